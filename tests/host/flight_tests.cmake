# The flight instruments through the host's own reader: each face against
# its needles' calibration, the Altimeter's disc, and the Altimeter read as
# a clock. All of it on the built module.
find_package(GTest REQUIRED)
include(GoogleTest)

add_executable(flight_tests
  "${CMAKE_CURRENT_LIST_DIR}/airspeed_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/altimeter_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/vertical_speed_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/g_force_test.cpp")
target_link_libraries(flight_tests PRIVATE gaugehost_core GTest::gtest_main)
target_compile_definitions(flight_tests PRIVATE KVL_MODULE_PATH="${KVL_MODULE}")
target_compile_options(flight_tests PRIVATE -Wall -Wextra -Werror)
gtest_discover_tests(flight_tests TEST_PREFIX "flight." PROPERTIES TIMEOUT 120 LABELS flight)
