# Manifold Pressure, Coolant Temperature and Fuel Quantity on the built
# module: through the host's own reader, each face against its needle's
# calibration and each cover against the needle it hides; through the
# installed gaugehost, the dumped records against each gauge's table
# (expected/<gauge>.json).
include("${CMAKE_CURRENT_LIST_DIR}/gauge_checks.cmake")

kvl_gauge_tests(engine_scales_tests engine_scales engine_scales
  "${CMAKE_CURRENT_LIST_DIR}/manifold_pressure_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/coolant_temperature_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/fuel_quantity_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/engine_scales_dump_test.cpp")
