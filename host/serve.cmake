# gaugehost serve: the live panel over HTTP (Debian's cpp-httplib), with its
# page embedded in the program at build time so the host stays one file.
pkg_check_modules(KVL_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(nlohmann_json REQUIRED)

set(KVL_SERVE_PAGE "${CMAKE_CURRENT_LIST_DIR}/serve_page.html")
set(KVL_SERVE_PAGE_CPP "${CMAKE_CURRENT_BINARY_DIR}/serve_page_html.cpp")
add_custom_command(OUTPUT "${KVL_SERVE_PAGE_CPP}"
  COMMAND ${CMAKE_COMMAND} -DINPUT=${KVL_SERVE_PAGE} -DOUTPUT=${KVL_SERVE_PAGE_CPP} -DSYMBOL=serve_page_html
          -P "${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake"
  DEPENDS "${KVL_SERVE_PAGE}" "${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake"
  COMMENT "Embedding the live panel's page")

target_sources(gaugehost PRIVATE
  "${CMAKE_CURRENT_LIST_DIR}/verb_serve.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/serve_panel.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/serve_api.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/serve_png.cpp"
  "${KVL_SERVE_PAGE_CPP}")
target_link_libraries(gaugehost PRIVATE PkgConfig::KVL_HTTPLIB nlohmann_json::nlohmann_json)
