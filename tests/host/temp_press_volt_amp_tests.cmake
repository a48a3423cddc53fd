# The Engine Temp/Press and Volt/Amp gauges on the built module: through the
# host's own reader and compositor, readings against the faces' marks, the
# covers over the hubs and the Volt/Amp's knob; through the installed
# gaugehost, the dumped records against each gauge's table
# (expected/<gauge>.json).
include("${CMAKE_CURRENT_LIST_DIR}/gauge_checks.cmake")

kvl_gauge_tests(temp_press_volt_amp_tests engine engine
  "${CMAKE_CURRENT_LIST_DIR}/engine_temp_press_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/volt_amp_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/temp_press_volt_amp_dump_test.cpp")
