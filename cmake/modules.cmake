# lf_module(NAME DIR [RECURSE] [DEPS ...] [APART ...]): a static library of every .cpp in DIR.
# APART names the sources (in DIR) that keep an object of their own when the library is compiled as
# one source (LUMENFOLD_UNITY_LIBRARIES), where GCC warns about them only among the others: one whose
# class holds a type of its anonymous namespace, which GCC reports (-Wsubobject-linkage) in any file
# but the one it compiles, or one whose code inlined with its neighbours' brings a false finding.
function(lf_module name)
  cmake_parse_arguments(M "RECURSE" "DIR" "DEPS;APART" ${ARGN})
  if(M_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${M_DIR}/*.cpp)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${M_DIR}/*.cpp)
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC lf_base ${M_DEPS})
    lf_warnings(${name})
    lf_library_code(${name})
    foreach(apart ${M_APART})
      set_source_files_properties(${M_DIR}/${apart} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE lf_base ${M_DEPS})
  endif()
endfunction()

# lf_test(NAME SOURCES ... LIBS ... [LABELS ...] [PROPERTIES ...] [ALONE pattern ...]): a GoogleTest
# binary registered with CTest. Its tests run in one process, as one CTest test named NAME: a
# process per test would start its X server, bus and web views again for each. A test that needs
# a process of its own (it checks what only a fresh process has) is named in ALONE, as a
# --gtest_filter pattern, and runs as the CTest test NAME/pattern. A program whose tests all run
# under ThreadSanitizer carries the label "tsan"; TSAN names the --gtest_filter patterns of the
# tests that do when not all of them do (in a ThreadSanitizer build, each runs as NAME/tsan/pattern).
function(lf_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;PROPERTIES;ALONE;TSAN" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  lf_warnings(${name})
  lf_test_code(${name})
  target_link_libraries(${name} PRIVATE lf_base ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    LUMENFOLD_SOURCE_DIR="${CMAKE_SOURCE_DIR}" LUMENFOLD_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  set(tests ${name})
  if(T_ALONE)
    list(JOIN T_ALONE ":" alone)
    add_test(NAME ${name} COMMAND ${name} --gtest_filter=-${alone})
    foreach(pattern ${T_ALONE})
      add_test(NAME ${name}/${pattern} COMMAND ${name} --gtest_filter=${pattern})
      list(APPEND tests ${name}/${pattern})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  # The program is named as a required file, so that a pass that runs only some tests can build
  # only their programs (scripts/test.sh).
  set_tests_properties(${tests} PROPERTIES LABELS "${T_LABELS}" REQUIRED_FILES $<TARGET_FILE:${name}> ${T_PROPERTIES})
  if(T_TSAN AND CMAKE_CXX_FLAGS MATCHES "sanitize=thread")
    foreach(pattern ${T_TSAN})
      add_test(NAME ${name}/tsan/${pattern} COMMAND ${name} --gtest_filter=${pattern})
      # ThreadSanitizer runs the program several times slower than its own limit allows for.
      set_tests_properties(${name}/tsan/${pattern} PROPERTIES LABELS tsan REQUIRED_FILES $<TARGET_FILE:${name}>
                                                              ${T_PROPERTIES} TIMEOUT 600)
    endforeach()
  endif()
endfunction()
