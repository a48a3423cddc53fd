# The Engine Temp/Press and Volt/Amp gauges through the host's own reader and
# compositor, on the built module: readings against the faces' marks, the
# covers over the hubs, and the Volt/Amp's knob.
find_package(GTest REQUIRED)
include(GoogleTest)

add_executable(temp_press_volt_amp_tests
  "${CMAKE_CURRENT_LIST_DIR}/engine_temp_press_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/volt_amp_test.cpp")
target_link_libraries(temp_press_volt_amp_tests PRIVATE gaugehost_core GTest::gtest_main)
target_compile_definitions(temp_press_volt_amp_tests PRIVATE KVL_MODULE_PATH="${KVL_MODULE}")
target_compile_options(temp_press_volt_amp_tests PRIVATE -Wall -Wextra -Werror)
gtest_discover_tests(temp_press_volt_amp_tests TEST_PREFIX "engine." PROPERTIES TIMEOUT 120 LABELS engine)
