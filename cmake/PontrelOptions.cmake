# Warnings and sanitizers for every target of the project.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(PONTREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# pontrel_add_test(name SOURCES a.cpp b.cpp LIBS x y)
# One GoogleTest executable, registered with CTest test by test.
function(pontrel_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "PONTREL_SOURCE_DIR=${PROJECT_SOURCE_DIR};PONTREL_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()
