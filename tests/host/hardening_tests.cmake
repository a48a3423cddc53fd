# Hostile input to gaugehost: small files that would cost the reader without
# bound (hardening_tests), and the cross-built hostile modules run through
# every verb of the installed gaugehost (hardening_cli_tests).
find_package(GTest REQUIRED)
include(GoogleTest)

add_executable(hardening_tests
  "${CMAKE_CURRENT_LIST_DIR}/hostile_reading_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/tiny_module.cpp")
target_link_libraries(hardening_tests PRIVATE gaugehost_cli GTest::gtest_main)
target_compile_options(hardening_tests PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
gtest_discover_tests(hardening_tests TEST_PREFIX "hardening." PROPERTIES TIMEOUT 120 LABELS host)

add_executable(hardening_cli_tests "${CMAKE_CURRENT_LIST_DIR}/hostile_modules_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/run_host.cpp")
target_link_libraries(hardening_cli_tests PRIVATE GTest::gtest_main)
target_compile_options(hardening_cli_tests PRIVATE -Wall -Wextra -Werror)
target_compile_definitions(hardening_cli_tests PRIVATE
  KVL_HOST_PATH="${KVL_HOST}"
  KVL_MODULE_PATH="${KVL_MODULE}"
  KVL_FIXTURE_DIR="${KVL_CROSS_DIR}/tests/fixtures")
add_dependencies(hardening_cli_tests gaugehost)
gtest_discover_tests(hardening_cli_tests TEST_PREFIX "hardening_cli." PROPERTIES TIMEOUT 300 LABELS host)
