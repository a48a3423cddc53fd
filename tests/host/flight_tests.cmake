# The flight instruments on the built module: through the host's own reader,
# each face against its needles' calibration, the Altimeter's disc and the
# Altimeter read as a clock; through the installed gaugehost, the dumped
# records against each gauge's table (expected/<gauge>.json).
find_package(GTest REQUIRED)
include(GoogleTest)
include("${CMAKE_CURRENT_LIST_DIR}/gauge_checks.cmake")

add_executable(flight_tests
  "${CMAKE_CURRENT_LIST_DIR}/airspeed_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/altimeter_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/vertical_speed_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/g_force_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/flight_dump_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/run_host.cpp")
target_link_libraries(flight_tests PRIVATE gaugehost_cli gauge_checks GTest::gtest_main)
target_compile_definitions(flight_tests PRIVATE
  KVL_MODULE_PATH="${KVL_MODULE}"
  KVL_HOST_PATH="${KVL_OUT_DIR}/gaugehost"
  KVL_EXPECTED_DIR="${CMAKE_CURRENT_LIST_DIR}/expected")
target_compile_options(flight_tests PRIVATE -Wall -Wextra -Werror)
add_dependencies(flight_tests gaugehost)
gtest_discover_tests(flight_tests TEST_PREFIX "flight." PROPERTIES TIMEOUT 120 LABELS flight)
