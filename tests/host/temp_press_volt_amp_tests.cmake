# The Engine Temp/Press and Volt/Amp gauges on the built module: through the
# host's own reader and compositor, readings against the faces' marks, the
# covers over the hubs and the Volt/Amp's knob; through the installed
# gaugehost, the dumped records against each gauge's table
# (expected/<gauge>.json).
find_package(GTest REQUIRED)
include(GoogleTest)
include("${CMAKE_CURRENT_LIST_DIR}/gauge_checks.cmake")

add_executable(temp_press_volt_amp_tests
  "${CMAKE_CURRENT_LIST_DIR}/engine_temp_press_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/volt_amp_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/temp_press_volt_amp_dump_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/run_host.cpp")
target_link_libraries(temp_press_volt_amp_tests PRIVATE gaugehost_cli gauge_checks GTest::gtest_main)
target_compile_definitions(temp_press_volt_amp_tests PRIVATE
  KVL_MODULE_PATH="${KVL_MODULE}"
  KVL_HOST_PATH="${KVL_OUT_DIR}/gaugehost"
  KVL_EXPECTED_DIR="${CMAKE_CURRENT_LIST_DIR}/expected")
target_compile_options(temp_press_volt_amp_tests PRIVATE -Wall -Wextra -Werror)
add_dependencies(temp_press_volt_amp_tests gaugehost)
gtest_discover_tests(temp_press_volt_amp_tests TEST_PREFIX "engine." PROPERTIES TIMEOUT 120 LABELS engine)
