# The flight instruments on the built module: through the host's own reader,
# each face against its needles' calibration, the Altimeter's disc and the
# Altimeter read as a clock; through the installed gaugehost, the dumped
# records against each gauge's table (expected/<gauge>.json).
include("${CMAKE_CURRENT_LIST_DIR}/gauge_checks.cmake")

kvl_gauge_tests(flight_tests flight flight
  "${CMAKE_CURRENT_LIST_DIR}/airspeed_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/altimeter_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/vertical_speed_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/g_force_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/flight_dump_test.cpp")
