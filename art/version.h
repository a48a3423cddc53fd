// The project's version: the module's version block and `gaugehost
// --version` both take it from here. CMake reads the three numbers below.
#define KVL_VERSION_MAJOR 1
#define KVL_VERSION_MINOR 0
#define KVL_VERSION_PATCH 0
#define KVL_VERSION_TEXT "1.0.0"
