# Run by CTest once a test program's tests are defined; _pontrel_tests holds their names and
# _pontrel_corpus the corpus folder the lists were made from. A test of one corpus file costs
# that file's size in kilobytes: a run with no timings of its own (a fresh tree, as in CI)
# then starts the largest files first, and the long tests do not end up alone at the end of
# the run. Later runs order by the times CTest measured.
if(DEFINED ENV{PONTREL_CORPUS_DIR})
  set(_pontrel_corpus "$ENV{PONTREL_CORPUS_DIR}")
endif()
foreach(_pontrel_test IN LISTS _pontrel_tests)
  # (the match is read in a second test: a condition's arguments are expanded before it runs)
  if(_pontrel_test MATCHES "GetParam\\(\\) = \"([^\"]+)\"")
    set(_pontrel_file "${_pontrel_corpus}/${CMAKE_MATCH_1}")
    if(EXISTS "${_pontrel_file}" AND NOT IS_DIRECTORY "${_pontrel_file}")
      file(SIZE "${_pontrel_file}" _pontrel_size)
      math(EXPR _pontrel_size "${_pontrel_size} / 1024")
      set_tests_properties("${_pontrel_test}" PROPERTIES COST ${_pontrel_size})
    endif()
  endif()
endforeach()
