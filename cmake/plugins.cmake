# add_panel_plugin(<name> SOURCES <files> DATA <files>)
# Builds plugins/<name>/<name>.so into the staged tree, with its data files beside it.
function(add_panel_plugin name)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR" "SOURCES;DATA;LIBRARIES" ${ARGN})
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${STAGE_DIR}/plugins/${name})
  endif()
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN/../../lib")
  target_link_libraries(${name} PRIVATE panelui ${ARG_LIBRARIES})
  foreach(file ${ARG_DATA})
    get_filename_component(base ${file} NAME)
    configure_file(${file} ${ARG_OUTPUT_DIR}/${base} COPYONLY)
  endforeach()
endfunction()
