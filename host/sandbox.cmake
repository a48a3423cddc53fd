# The sandbox that runs a module's routines in unicorn-engine's 32-bit x86.
find_package(PkgConfig REQUIRED)
pkg_check_modules(UNICORN REQUIRED IMPORTED_TARGET unicorn)

add_library(gaugehost_sandbox STATIC "${CMAKE_CURRENT_LIST_DIR}/sandbox.cpp")
target_include_directories(gaugehost_sandbox PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(gaugehost_sandbox PUBLIC PkgConfig::UNICORN)
target_compile_options(gaugehost_sandbox PRIVATE -Wall -Wextra -Werror)
