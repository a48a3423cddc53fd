# The cockpit controls through the installed gaugehost: the dumped records
# against each gauge's table (expected/<gauge>.json), clicks on and round
# every box, and click-to-picture end to end. All of it on the built module.
include("${CMAKE_CURRENT_LIST_DIR}/gauge_checks.cmake")

kvl_gauge_tests(controls_tests controls controls
  "${CMAKE_CURRENT_LIST_DIR}/controls_test.cpp")
