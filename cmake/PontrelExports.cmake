# pontrel_export_only(target list-file)
# A platform library exports the functions its list names and nothing else: the list (one
# function name a line, '#' comments) becomes the library's linker version script, and the
# CTest check <target>_exports runs nm on the built library and fails on any exported symbol
# the list does not name (a helper made public by mistake, an internal a caller came to rely
# on). The names are those of the public headers plus, where a module is loaded, the narrow
# interface declared for it.
function(pontrel_export_only target list)
  file(STRINGS ${list} _lines)
  set(_c "")
  set(_cxx "")
  foreach(_line ${_lines})
    string(STRIP "${_line}" _name)
    if(_name STREQUAL "" OR _name MATCHES "^#")
      continue()
    endif()
    # A C++ declaration is matched by its name and any arguments; a longer name that the
    # pattern also matches is caught by the check below.
    string(APPEND _c "    ${_name};\n")
    string(APPEND _cxx "      ${_name}*;\n")
  endforeach()
  set(_script "{\n  global:\n${_c}    extern \"C++\" {\n${_cxx}    };\n  local: *;\n};\n")
  set(_map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(WRITE ${_map}.in "${_script}")
  configure_file(${_map}.in ${_map} COPYONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  target_link_options(${target} PRIVATE "LINKER:--version-script=${_map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${_map})
  if(PONTREL_TESTS)
    add_test(NAME ${target}_exports
             COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${target}> -DLIST=${list}
                     -DNM=${CMAKE_NM} -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
  endif()
endfunction()
