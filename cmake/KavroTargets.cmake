# kavro_library(<name> DIRS <dir>... [DEPS <target>...])
# A static library from every .cpp in the given folders (relative to the
# current source dir); an INTERFACE library while a folder has no sources yet.
function(kavro_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC kavro_options ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE kavro_options ${ARG_DEPS})
  endif()
endfunction()

# kavro_test(<name> SOURCES <file>... [DEPS <target>...] [LABELS <label>...])
# A GoogleTest executable registered with CTest (one CTest test per case).
function(kavro_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE kavro_options ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    KAVRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KAVRO_BIN_DIR="${KAVRO_OUTPUT_DIR}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # Tests get a home folder of their own, so a program run that makes its
  # user folder never writes into the home of whoever runs the suite.
  set(test_home ${CMAKE_BINARY_DIR}/test-home)
  file(MAKE_DIRECTORY ${test_home})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "HOME=${test_home}" TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()

# kavro_bench(<name> SOURCES <file>... [DEPS <target>...] [NEEDS <target>...] [OWN_MAIN])
# A Google Benchmark executable in build/<preset>/bench. NEEDS are programs
# it runs, built first where this build has them; OWN_MAIN for a benchmark
# that brings its own main().
function(kavro_bench name)
  cmake_parse_arguments(ARG "OWN_MAIN" "" "SOURCES;DEPS;NEEDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_compile_definitions(${name} PRIVATE KAVRO_BIN_DIR="${KAVRO_OUTPUT_DIR}")
  target_link_libraries(${name} PRIVATE kavro_options ${ARG_DEPS} benchmark::benchmark)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE benchmark::benchmark_main)
  endif()
  foreach(program IN LISTS ARG_NEEDS)
    if(TARGET ${program})
      add_dependencies(${name} ${program})
    endif()
  endforeach()
endfunction()
