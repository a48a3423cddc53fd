# The sandbox's own tests: hand-assembled routines, and the built module.
find_package(GTest REQUIRED)
include(GoogleTest)

add_executable(sandbox_tests "${CMAKE_CURRENT_LIST_DIR}/sandbox_routines_test.cpp")
target_link_libraries(sandbox_tests PRIVATE gaugehost_sandbox GTest::gtest_main)
target_compile_options(sandbox_tests PRIVATE -Wall -Wextra -Werror)
gtest_discover_tests(sandbox_tests TEST_PREFIX "sandbox." PROPERTIES TIMEOUT 60 LABELS sandbox)
