# Manifold Pressure, Coolant Temperature and Fuel Quantity through the host's
# own reader: each face against its needle's calibration, and each cover
# against the needle it hides. All of it on the built module.
find_package(GTest REQUIRED)
include(GoogleTest)

add_executable(engine_scales_tests
  "${CMAKE_CURRENT_LIST_DIR}/manifold_pressure_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/coolant_temperature_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/fuel_quantity_test.cpp")
target_link_libraries(engine_scales_tests PRIVATE gaugehost_core GTest::gtest_main)
target_compile_definitions(engine_scales_tests PRIVATE KVL_MODULE_PATH="${KVL_MODULE}")
target_compile_options(engine_scales_tests PRIVATE -Wall -Wextra -Werror)
gtest_discover_tests(engine_scales_tests TEST_PREFIX "engine_scales." PROPERTIES TIMEOUT 120
  LABELS engine_scales)
