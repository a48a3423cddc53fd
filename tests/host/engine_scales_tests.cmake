# Manifold Pressure, Coolant Temperature and Fuel Quantity on the built
# module: through the host's own reader, each face against its needle's
# calibration and each cover against the needle it hides; through the
# installed gaugehost, the dumped records against each gauge's table
# (expected/<gauge>.json).
find_package(GTest REQUIRED)
include(GoogleTest)
include("${CMAKE_CURRENT_LIST_DIR}/gauge_checks.cmake")

add_executable(engine_scales_tests
  "${CMAKE_CURRENT_LIST_DIR}/manifold_pressure_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/coolant_temperature_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/fuel_quantity_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/engine_scales_dump_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/run_host.cpp")
target_link_libraries(engine_scales_tests PRIVATE gaugehost_cli gauge_checks GTest::gtest_main)
target_compile_definitions(engine_scales_tests PRIVATE
  KVL_MODULE_PATH="${KVL_MODULE}"
  KVL_HOST_PATH="${KVL_OUT_DIR}/gaugehost"
  KVL_EXPECTED_DIR="${CMAKE_CURRENT_LIST_DIR}/expected")
target_compile_options(engine_scales_tests PRIVATE -Wall -Wextra -Werror)
add_dependencies(engine_scales_tests gaugehost)
gtest_discover_tests(engine_scales_tests TEST_PREFIX "engine_scales." PROPERTIES TIMEOUT 120
  LABELS engine_scales)
