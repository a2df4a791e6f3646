# What keeps the build short enough to compile the tree three times per test run (the full
# build and the two sanitizer builds) on a two-core machine:
#   - the heavy headers (nlohmann/json and the standard library; GoogleTest in the tests) are
#     precompiled once per target instead of parsed by every file;
#   - each test program compiles its files in batches (unity build), so the headers and the
#     GoogleTest templates they instantiate are compiled once per batch, not once per file;
#   - the sanitizer builds (clang) compile the core libraries (orv_base, orv_core), whose files
#     are much of their time, in batches too, each batch from one source folder, so that the
#     layer check can still read from the objects which folder uses which symbol. The full build
#     (GCC 12, -O2) compiles them file by file: batched, its wider inlining brings -Warray-bounds
#     and -Wstringop-overflow reports inside std::string's own code;
#   - RelWithDebInfo and the sanitizer builds keep line tables only (-g1): enough for
#     backtraces, sanitizer reports and profiles, with objects a fifth smaller to write and link
#     than with full debug information. Other Debug builds keep it for stepping through;
#   - in optimised builds the test programs' own code compiles at -O1; the libraries they test
#     keep the build type's optimisation;
#   - programs link with LLVM's lld where it is installed: the GNU linker takes half a minute
#     for the sanitizer build's unit test program alone, at the end of the build where nothing
#     else runs beside it.
# Both precompiling and batching can be turned off, e.g. to check that every file includes what
# it uses: -DORV_PCH=OFF -DORV_UNITY_TESTS=OFF -DORV_UNITY_LIBRARIES=OFF.

option(ORV_PCH "Precompile the heavy library headers" ON)
option(ORV_UNITY_TESTS "Compile the test programs in batches of files (unity build)" ON)
set(ORV_UNITY_BATCH_SIZE 8 CACHE STRING "Test files compiled together in one batch")
option(ORV_UNITY_LIBRARIES "Compile the core libraries in batches of files (unity build)" OFF)
set(ORV_UNITY_LIBRARY_BATCH_SIZE 8 CACHE STRING "Library files compiled together in one batch")

add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)

option(ORV_LLD "Link with lld when it is installed" ON)
if(ORV_LLD)
  find_program(ORV_LLD_PROGRAM ld.lld)
  if(ORV_LLD_PROGRAM)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
if(ORV_SANITIZE OR ORV_SANITIZE_THREAD)
  add_compile_options(-g1)
endif()

# Headers that most of the libraries' files include.
set(ORV_PCH_LIBRARY_HEADERS
  <nlohmann/json.hpp> <algorithm> <atomic> <chrono> <cstdint> <functional> <map> <memory>
  <mutex> <optional> <string> <string_view> <thread> <utility> <vector>)
set(ORV_PCH_TEST_HEADERS
  ${ORV_PCH_LIBRARY_HEADERS} <gtest/gtest.h> <filesystem> <fstream> <sstream>)

# orv_precompile(target [headers...]): precompiles the library headers (and any given) for the
# target's C++ files.
function(orv_precompile target)
  if(ORV_PCH)
    target_precompile_headers(${target} PRIVATE ${ORV_PCH_LIBRARY_HEADERS} ${ARGN})
  endif()
endfunction()

# orv_library_batches(target): compiles the library's files in unity batches when asked to.
# A batch holds files of one source folder only, named "<folder>__<n>", so that the layer check
# can still tell each folder's symbols apart in the objects.
function(orv_library_batches target)
  if(NOT ORV_UNITY_LIBRARIES)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR}/src ${source})
    string(REGEX REPLACE "/.*" "" folder "${relative}")
    if(NOT DEFINED files_in_${folder})
      set(files_in_${folder} 0)
    endif()
    math(EXPR batch "${files_in_${folder}} / ${ORV_UNITY_LIBRARY_BATCH_SIZE}")
    math(EXPR files_in_${folder} "${files_in_${folder}} + 1")
    set_property(SOURCE ${source} TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP
                 "${folder}__${batch}")
  endforeach()
  # As in the tests, a batch shares one scope: helpers in the files' anonymous namespaces must
  # have names of their own across the library.
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# orv_test_program(target [headers...]): a GoogleTest program compiled in unity batches with
# the test headers (and any given) precompiled.
function(orv_test_program target)
  if(ORV_PCH)
    target_precompile_headers(${target} PRIVATE ${ORV_PCH_TEST_HEADERS} ${ARGN})
  endif()
  if(ORV_UNITY_TESTS)
    # Files of one batch share one translation unit: helpers in their anonymous namespaces
    # must not share a name with another test file's.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                                               UNITY_BUILD_BATCH_SIZE ${ORV_UNITY_BATCH_SIZE})
  endif()
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
endfunction()

# libFuzzer needs clang. With clang, the AddressSanitizer build is also the fuzzing build: the
# libraries the fuzz targets link are instrumented for coverage, and only the fuzz targets link
# libFuzzer itself, so the tests in the same build are ordinary programs.
if(ORV_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(ORV_FUZZ ON)
else()
  set(ORV_FUZZ OFF)
endif()

# orv_fuzz_coverage(targets...): instruments the targets for the fuzzer in the fuzzing build.
function(orv_fuzz_coverage)
  if(ORV_FUZZ)
    foreach(target IN LISTS ARGN)
      target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    endforeach()
  endif()
endfunction()
