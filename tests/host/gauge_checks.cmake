# What the gauge tests share (gauge_checks.h): the built module as the host
# reads it and the checks on its faces, covers and composed gauges. Built
# once, linked by every family's test program that looks at a gauge.
include_guard(GLOBAL)
find_package(GTest REQUIRED)

add_library(gauge_checks STATIC "${CMAKE_CURRENT_LIST_DIR}/gauge_checks.cpp")
target_include_directories(gauge_checks PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(gauge_checks PUBLIC gaugehost_draw GTest::gtest)
target_compile_definitions(gauge_checks PRIVATE KVL_MODULE_PATH="${KVL_MODULE}")
target_compile_options(gauge_checks PRIVATE -Wall -Wextra -Werror)
