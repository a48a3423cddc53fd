# gaugehost's own tests: the reader, decoder, needle rule and compositor on
# small fixtures built in memory, the panel.cfg reader and the BMP reader
# (host_tests), and the command line run on
# those fixtures, on panel.cfg files in the shape aircraft ship them
# (tests/fixtures/panel, laid out in a simulator's folder by sim_tree.h) and
# on the built module (host_cli_tests), including the shared angle table
# readings.tsv.
find_package(GTest REQUIRED)
include(GoogleTest)

add_executable(host_tests
  "${CMAKE_CURRENT_LIST_DIR}/needle_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/click_area_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/reader_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/records_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/compose_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/panel_cfg_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/bmp_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/resample_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/screen_layout_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/tiny_module.cpp")
target_link_libraries(host_tests PRIVATE gaugehost_draw gaugehost_panel GTest::gtest_main)
target_compile_options(host_tests PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
target_compile_definitions(host_tests PRIVATE KVL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
# One translation unit per batch of files: gtest and the rest are compiled
# once per batch instead of once per file.
set_target_properties(host_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 4)
gtest_discover_tests(host_tests TEST_PREFIX "host." PROPERTIES TIMEOUT 60 LABELS host)

add_executable(host_cli_tests
  "${CMAKE_CURRENT_LIST_DIR}/cli_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/readings_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/panel_window_cli_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/panel_place_cli_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/panel_fixtures_cli_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/screen_cli_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/on_demand_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/output_files_cli_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/run_host.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/tiny_module.cpp")
target_link_libraries(host_cli_tests PRIVATE gaugehost_draw GTest::gtest_main)
target_compile_options(host_cli_tests PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
target_compile_definitions(host_cli_tests PRIVATE
  KVL_HOST_PATH="${KVL_HOST}"
  KVL_MODULE_PATH="${KVL_MODULE}"
  KVL_READINGS_PATH="${CMAKE_CURRENT_LIST_DIR}/readings.tsv"
  KVL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_dependencies(host_cli_tests gaugehost)
# Listed when ctest runs, so a row added to readings.tsv needs no rebuild.
gtest_discover_tests(host_cli_tests TEST_PREFIX "host_cli." DISCOVERY_MODE PRE_TEST
  PROPERTIES TIMEOUT 120 LABELS host)

# What the live panel's patches rest on, on the built module's gauges: a part
# of a face drawn alone is that part of the face, and a turned needle stays
# within the bands said to hold it.
include("${CMAKE_CURRENT_LIST_DIR}/gauge_checks.cmake")
kvl_gauge_tests(face_region_tests face_region host "${CMAKE_CURRENT_LIST_DIR}/face_region_test.cpp")

# The PNG writer, read back by libpng and by zlib,
# on every gauge of the built module and on pictures of awkward shapes.
find_package(ZLIB REQUIRED)
kvl_gauge_tests(png_encode_tests png_encode host "${CMAKE_CURRENT_LIST_DIR}/png_encode_test.cpp")
target_link_libraries(png_encode_tests PRIVATE ZLIB::ZLIB)

# One save of a list of panel.cfg edits, on the real panel library: the
# lines written, changes on disk refused or merged, the lock, modes and
# owners kept; and saves failing where disks fail them, through stand-ins
# for close() and fsync() that pass every call through unless told
# otherwise (so these live in a program of their own).
add_executable(panel_save_tests
  "${CMAKE_CURRENT_LIST_DIR}/panel_edits_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/window_pos_edit_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/panel_save_faults_test.cpp")
target_link_libraries(panel_save_tests PRIVATE gaugehost_panel GTest::gtest_main ${CMAKE_DL_LIBS})
target_compile_options(panel_save_tests PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
target_compile_definitions(panel_save_tests PRIVATE KVL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
gtest_discover_tests(panel_save_tests TEST_PREFIX "host." PROPERTIES TIMEOUT 60 LABELS host)
# Every picture a verb writes or the live panel serves, decoded, is the one
# the host drew: render, sheet, window and panel against the compositor and
# the sheet and window drawn here, the server's faces and a step.
kvl_gauge_tests(picture_round_trip_tests picture_round_trip host "${CMAKE_CURRENT_LIST_DIR}/picture_round_trip_test.cpp")
target_compile_definitions(picture_round_trip_tests PRIVATE KVL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
