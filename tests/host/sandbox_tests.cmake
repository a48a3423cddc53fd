# The sandbox's own tests: hand-assembled routines, the fixture DLLs and the
# built module, and the `click` and `call` verbs of the installed gaugehost.
find_package(GTest REQUIRED)
include(GoogleTest)


set(KVL_SANDBOX_TEST_PATHS
  KVL_MODULE_PATH="${KVL_MODULE}"
  KVL_FIXTURE_DIR="${KVL_CROSS_DIR}/tests/fixtures"
  KVL_HOST_PATH="${KVL_OUT_DIR}/gaugehost")

function(kvl_sandbox_test name library)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE ${library} GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE ${KVL_SANDBOX_TEST_PATHS})
  target_compile_options(${name} PRIVATE -Wall -Wextra -Werror)
  gtest_discover_tests(${name} TEST_PREFIX "sandbox." PROPERTIES TIMEOUT 120 LABELS sandbox)
endfunction()

kvl_sandbox_test(sandbox_tests gaugehost_sim "${CMAKE_CURRENT_LIST_DIR}/sandbox_routines_test.cpp")
kvl_sandbox_test(sandbox_module_tests gaugehost_draw "${CMAKE_CURRENT_LIST_DIR}/sandbox_module_test.cpp")
kvl_sandbox_test(sandbox_cli_tests gaugehost_sim "${CMAKE_CURRENT_LIST_DIR}/sandbox_cli_test.cpp")
add_dependencies(sandbox_cli_tests gaugehost)
