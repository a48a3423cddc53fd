# What people who use gaugehost look at: calibration sheets, animated
# sweeps, each verb's example, the README's manual and the preview gallery,
# all through the installed gaugehost on the built module (and on copies of
# it with one table broken in place).
find_package(GTest REQUIRED)
include(GoogleTest)

add_executable(users_tests
  "${CMAKE_CURRENT_LIST_DIR}/users_sheet_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/users_sweep_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/users_manual_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/users_names_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/users_support.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/run_host.cpp")
target_link_libraries(users_tests PRIVATE gaugehost_cli GTest::gtest_main)
target_compile_options(users_tests PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
target_compile_definitions(users_tests PRIVATE
  KVL_HOST_PATH="${KVL_HOST}"
  KVL_MODULE_PATH="${KVL_MODULE}"
  KVL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_dependencies(users_tests gaugehost)
# One translation unit per batch of files: gtest and the rest are compiled
# once per batch instead of once per file.
set_target_properties(users_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 4)
gtest_discover_tests(users_tests TEST_PREFIX "users." PROPERTIES TIMEOUT 120 LABELS users)
