# What the gauge tests share (gauge_checks.h): the built module as the host
# reads it and the checks on its faces, covers and composed gauges. Built
# once, linked by every family's test program that looks at a gauge.
include_guard(GLOBAL)
find_package(GTest REQUIRED)
include(GoogleTest)

add_library(gauge_checks STATIC "${CMAKE_CURRENT_LIST_DIR}/gauge_checks.cpp")
target_include_directories(gauge_checks PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(gauge_checks PUBLIC gaugehost_draw GTest::gtest)
target_compile_definitions(gauge_checks PRIVATE KVL_MODULE_PATH="${KVL_MODULE}")
target_compile_options(gauge_checks PRIVATE -Wall -Wextra -Werror)

# One family's gauge tests as one program: the checks above, the installed
# gaugehost run as users run it, and each gauge's table under expected/.
#   kvl_gauge_tests(TARGET PREFIX LABEL SOURCE...)
function(kvl_gauge_tests target prefix label)
  add_executable(${target} ${ARGN} "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/run_host.cpp")
  target_link_libraries(${target} PRIVATE gaugehost_cli gauge_checks GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    KVL_MODULE_PATH="${KVL_MODULE}"
    KVL_HOST_PATH="${KVL_OUT_DIR}/gaugehost"
    KVL_EXPECTED_DIR="${CMAKE_CURRENT_FUNCTION_LIST_DIR}/expected")
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  add_dependencies(${target} gaugehost)
  gtest_discover_tests(${target} TEST_PREFIX "${prefix}." PROPERTIES TIMEOUT 120 LABELS ${label})
endfunction()
