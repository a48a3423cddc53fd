# gaugehost check on the built module, patched copies of it and the
# cross-built fixtures, and on panel.cfg files (the sample, and the fixtures
# of tests/fixtures/panel in a simulator's folder), run as a user runs it.
find_package(GTest REQUIRED)
find_package(nlohmann_json REQUIRED)
include(GoogleTest)

add_executable(check_cli_tests "${CMAKE_CURRENT_LIST_DIR}/check_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/panel_check_test.cpp" "${CMAKE_CURRENT_LIST_DIR}/run_host.cpp")
target_link_libraries(check_cli_tests PRIVATE gaugehost_format nlohmann_json::nlohmann_json GTest::gtest_main)
target_compile_options(check_cli_tests PRIVATE -Wall -Wextra -Werror)
target_compile_definitions(check_cli_tests PRIVATE
  KVL_HOST_PATH="${KVL_HOST}"
  KVL_MODULE_PATH="${KVL_MODULE}"
  KVL_FIXTURE_DIR="${KVL_CROSS_DIR}/tests/fixtures"
  KVL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_dependencies(check_cli_tests gaugehost)
gtest_discover_tests(check_cli_tests TEST_PREFIX "check." PROPERTIES TIMEOUT 300 LABELS host)
