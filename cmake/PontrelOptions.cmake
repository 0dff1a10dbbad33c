# Warnings and sanitizers for every target of the project.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(PONTREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # GCC's flow analysis sees the sanitizers' checks as uses and warns of uninitialised members
  # inside the standard library (std::regex's states); the normal build keeps the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()
if(PONTREL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PONTREL_FUZZ needs clang (CXX=clang++)")
  endif()
  # coverage for the fuzzer in every layer; the fuzz targets link libFuzzer itself
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# pontrel_add_test(name SOURCES a.cpp b.cpp LIBS x y [READER_ONLY] [ADDRESS_LIMITED])
# One GoogleTest executable, registered with CTest test by test. Every test belongs to the
# sanitizer suite (label "sanitizer", built by the target sanitizer_suite) but those marked
# READER_ONLY: they compare Open CASCADE's reading of files that other tests already run through
# our code, so under the sanitizers they would check Open CASCADE's memory, slowly; and those
# marked ADDRESS_LIMITED: they run the programs under a limit of address space, which the
# sanitizers' shadow memory alone exceeds.
function(pontrel_add_test name)
  cmake_parse_arguments(T "READER_ONLY;ADDRESS_LIMITED" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set(_env "PONTREL_SOURCE_DIR=${PROJECT_SOURCE_DIR};PONTREL_BINARY_DIR=${PROJECT_BINARY_DIR}")
  # A test listed when the tests were built but no longer in the program (a list of corpus files
  # made where the corpus was elsewhere) selects nothing, which GoogleTest reports as success.
  set(_none "Running 0 tests from 0 test suites")
  if(T_READER_ONLY OR T_ADDRESS_LIMITED)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES FAIL_REGULAR_EXPRESSION "${_none}" ENVIRONMENT "${_env}")
  else()
    # LABELS first: the environment's list is the last property, read to the end
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS sanitizer FAIL_REGULAR_EXPRESSION "${_none}"
                         ENVIRONMENT "${_env}")
    set_property(GLOBAL APPEND PROPERTY PONTREL_SANITIZER_SUITE ${name})
  endif()
  # After the discovered tests: their costs (cmake/PontrelTestCost.cmake).
  set(_cost ${CMAKE_CURRENT_BINARY_DIR}/${name}_cost.cmake)
  file(WRITE ${_cost} "set(_pontrel_tests \"\${${name}_TESTS}\")\n"
    "set(_pontrel_corpus \"${PROJECT_SOURCE_DIR}/../shared/corpus\")\n"
    "include(\"${PROJECT_SOURCE_DIR}/cmake/PontrelTestCost.cmake\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_cost})
endfunction()

# pontrel_link_internals(target layer)
# The program links the objects of a layer that hides its insides (<layer>_internals) in place
# of its shared library, and sees its private headers. It must link nothing that brings the
# shared library too (libPontrel.so, pontrel_internals, the programs' libraries): that would be
# two copies of the layer's state, two neutral models for gux. Its symbols are exported, so that
# the geometry kernel module, once loaded, calls the program's copy and not the one of the
# shared library the module pulls in.
function(pontrel_link_internals target layer)
  target_link_libraries(${target} PRIVATE ${layer}_internals)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/${layer}/src)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
endfunction()

# pontrel_add_layer_tests(layer [LIBS x y] [EXCLUDE stem...])
# One test program per *_test.cpp file of the calling tests/ folder, named <layer>_<stem>,
# linked with the layer and the shared test support, seeing the layer's private sources and
# its fixtures in tests/data/ (TEST_DATA_DIR). Returns the programs made in <layer>_TESTS.
# INTERNALS stem...: those programs link the layer's internals in place of the layer (below).
function(pontrel_add_layer_tests layer)
  cmake_parse_arguments(L "" "" "LIBS;EXCLUDE;INTERNALS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(_made)
  foreach(src ${_tests})
    get_filename_component(stem ${src} NAME_WE)
    if(stem IN_LIST L_EXCLUDE)
      continue()
    endif()
    if(stem IN_LIST L_INTERNALS)
      pontrel_add_test(${layer}_${stem} SOURCES ${src} LIBS pontrel_test_support ${L_LIBS})
      pontrel_link_internals(${layer}_${stem} ${layer})
    else()
      pontrel_add_test(${layer}_${stem} SOURCES ${src} LIBS ${layer} pontrel_test_support ${L_LIBS})
    endif()
    target_include_directories(${layer}_${stem} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../src)
    target_compile_definitions(${layer}_${stem} PRIVATE TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
    list(APPEND _made ${layer}_${stem})
  endforeach()
  set(${layer}_TESTS ${_made} PARENT_SCOPE)
endfunction()
