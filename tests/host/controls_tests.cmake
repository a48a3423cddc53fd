# The cockpit controls through the installed gaugehost: the dumped records
# against each gauge's table (expected/<gauge>.json), clicks on and round
# every box, and click-to-picture end to end. All of it on the built module.
find_package(GTest REQUIRED)
include(GoogleTest)
include("${CMAKE_CURRENT_LIST_DIR}/gauge_checks.cmake")

add_executable(controls_tests "${CMAKE_CURRENT_LIST_DIR}/controls_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/run_host.cpp")
target_link_libraries(controls_tests PRIVATE gaugehost_cli gauge_checks GTest::gtest_main)
target_compile_definitions(controls_tests PRIVATE
  KVL_MODULE_PATH="${KVL_MODULE}"
  KVL_HOST_PATH="${KVL_OUT_DIR}/gaugehost"
  KVL_EXPECTED_DIR="${CMAKE_CURRENT_LIST_DIR}/expected")
target_compile_options(controls_tests PRIVATE -Wall -Wextra -Werror)
add_dependencies(controls_tests gaugehost)
gtest_discover_tests(controls_tests TEST_PREFIX "controls." PROPERTIES TIMEOUT 120 LABELS controls)
