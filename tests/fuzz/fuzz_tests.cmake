# The fuzzers' short run in `make test`: one test builds the fuzz tree with
# clang++ and writes the seeds from the built module and the fixtures, then
# each target runs for KVL_FUZZ_SECONDS. `make fuzz FUZZ_SECONDS=N` runs the
# same targets for as long as asked. Not in the sanitizer tree: the fuzz
# tree carries its own sanitizers.
if(NOT KVL_SANITIZE)
  find_program(KVL_CLANGXX clang++ REQUIRED)
  set(KVL_FUZZ_SECONDS 50 CACHE STRING "seconds each fuzz target runs in make test")
  set(KVL_FUZZ_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/run_fuzz.sh")

  add_test(NAME fuzz_build
    COMMAND "${KVL_FUZZ_SCRIPT}" build "${PROJECT_SOURCE_DIR}" "${KVL_OUT_DIR}" "${KVL_CROSS_DIR}")
  set_tests_properties(fuzz_build PROPERTIES FIXTURES_SETUP fuzz TIMEOUT 900 LABELS fuzz)

  math(EXPR kvl_fuzz_timeout "${KVL_FUZZ_SECONDS} + 120")
  foreach(target reader records dib panel_cfg bmp)
    add_test(NAME fuzz_${target}
      COMMAND "${KVL_FUZZ_SCRIPT}" run "${KVL_OUT_DIR}" ${target} ${KVL_FUZZ_SECONDS})
    set_tests_properties(fuzz_${target} PROPERTIES
      FIXTURES_REQUIRED fuzz TIMEOUT ${kvl_fuzz_timeout} LABELS fuzz)
  endforeach()
endif()
