# What keeps a clean build short on a machine of two cores: the headers that nearly every test
# source parses are precompiled, test code is not optimised, and lld links when it is there.
# The program's own libraries get no precompiled header: with one, GCC 12 reports its false
# -Warray-bounds findings inside <string> that it keeps quiet about in a system header.

option(LUMENFOLD_PCH "Precompile the headers that most test sources include" ON)
# Each test program's sources are compiled as one, in the order its list gives, so that the
# headers and templates they share are compiled once and their tests still run in that order.
option(LUMENFOLD_UNITY "Compile each test program's sources as one" ON)
# The program's libraries compiled as one source each: a clean build parses their shared headers
# once a library instead of once a source, which the passes that build from clean want; a build
# that is edited and rebuilt wants one object per source, so the default keeps it off.
option(LUMENFOLD_UNITY_LIBRARIES "Compile each of the program's libraries as one source" OFF)

# The standard and third-party headers that most of the tests include; our own headers change
# too often to be worth it.
set(LF_PCH_HEADERS
  <nlohmann/json.hpp>
  <algorithm> <atomic> <chrono> <cstdint> <expected> <filesystem> <fstream> <functional> <map>
  <memory> <mutex> <optional> <sstream> <string> <string_view> <thread> <vector>)

# lf_library_code(TARGET): TARGET is one of the program's libraries.
function(lf_library_code target)
  if(LUMENFOLD_UNITY_LIBRARIES)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  endif()
endfunction()

# lf_test_code(TARGET): TARGET is test code. Its own code is compiled without optimisation, where
# -O2 of GoogleTest's and nlohmann/json's templates would cost more than half of its compile time
# (and, with the precompiled header, brings GCC 12's false string warnings out of <string>); the
# program's libraries that it tests keep their own flags. The one
# precompiled header of the tests is built by lf_fixtures, and the other test targets reuse it,
# which needs the same compiler options everywhere.
function(lf_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O0>)
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock)
  if(LUMENFOLD_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  endif()
  if(NOT LUMENFOLD_PCH)
    return()
  endif()
  if(target STREQUAL lf_fixtures)
    target_precompile_headers(${target} PRIVATE ${LF_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
  else()
    target_precompile_headers(${target} REUSE_FROM lf_fixtures)
  endif()
endfunction()

if(NOT LUMENFOLD_FUZZ)
  find_program(LF_LLD ld.lld)
  if(LF_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
