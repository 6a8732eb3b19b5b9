# Shared build settings for the project's own targets.

set(KELTO_WARNINGS -Wall -Wextra)

if(KELTO_SANITIZE)
  set(KELTO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
else()
  set(KELTO_SANITIZER_FLAGS)
endif()
if(KELTO_FUZZ)
  # Coverage for libFuzzer in every library of ours a fuzz target links.
  list(APPEND KELTO_SANITIZER_FLAGS -fsanitize=fuzzer-no-link)
endif()

# Applies warnings and sanitizers to one of our own targets (never to JUCE).
function(kelto_target_defaults target)
  target_compile_options(${target} PRIVATE ${KELTO_WARNINGS} ${KELTO_SANITIZER_FLAGS})
  if(KELTO_SANITIZE)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
endfunction()

# kelto_add_library(name SOURCES ... [DEPS ...] [PUBLIC_INCLUDE dir])
function(kelto_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;INCLUDE" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  if(ARG_INCLUDE)
    target_include_directories(${name} PUBLIC ${ARG_INCLUDE})
  else()
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  kelto_target_defaults(${name})
endfunction()

# kelto_add_test(name SOURCES ... [DEPS ...]) -- one GoogleTest executable registered with CTest.
function(kelto_add_test name)
  if(NOT KELTO_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE KELTO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             KELTO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  kelto_target_defaults(${name})
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# kelto_add_bench(name SOURCES ... [DEPS ...]) -- a Google Benchmark executable (not run by CTest).
function(kelto_add_bench name)
  if(NOT KELTO_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  kelto_target_defaults(${name})
endfunction()

# kelto_add_subsystem(name DEPS ... [TEST_DEPS ...])
# The convention for a subsystem folder: every .cpp under src/ goes into the static
# library `name`, every .cpp under tests/ into one test binary `name_tests`, and every
# .cpp under bench/ into one benchmark binary `name_bench`.
function(kelto_add_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE lib_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(lib_sources)
    kelto_add_library(${name} SOURCES ${lib_sources} DEPS ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(test_sources)
    kelto_add_test(${name}_tests SOURCES ${test_sources} DEPS ${name} ${ARG_TEST_DEPS})
  endif()
  file(GLOB_RECURSE bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  if(bench_sources)
    kelto_add_bench(${name}_bench SOURCES ${bench_sources} DEPS ${name})
  endif()
endfunction()

# kelto_add_fuzzer(name SOURCES ... [DEPS ...] [SEED_SOURCES ...])
# A libFuzzer target `fuzz_<name>` (clang only, built when KELTO_FUZZ is on). When
# SEED_SOURCES are given they form `fuzz_<name>_seeds`, a program that writes seed inputs
# made by our own writers into the folder named by its first argument. Committed seeds and
# inputs that once broke a reader live in the target's corpus/ folder beside its sources.
# CTest runs the seed writer, then the fuzzer over all seeds for a short fixed budget.
function(kelto_add_fuzzer name)
  if(NOT KELTO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;SEED_SOURCES" ${ARGN})
  set(target fuzz_${name})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  kelto_target_defaults(${target})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)

  set(generated ${CMAKE_CURRENT_BINARY_DIR}/seeds)
  set(corpus_dirs ${generated})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
    list(APPEND corpus_dirs ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  endif()

  if(ARG_SEED_SOURCES)
    add_executable(${target}_seeds ${ARG_SEED_SOURCES})
    target_link_libraries(${target}_seeds PRIVATE ${ARG_DEPS})
    kelto_target_defaults(${target}_seeds)
  endif()

  if(KELTO_TESTS)
    if(ARG_SEED_SOURCES)
      add_test(NAME fuzz.${name}.seeds
               COMMAND ${CMAKE_COMMAND} -E env $<TARGET_FILE:${target}_seeds> ${generated})
      set_tests_properties(fuzz.${name}.seeds PROPERTIES FIXTURES_SETUP fuzz_${name}_seeds LABELS fuzz)
    else()
      file(MAKE_DIRECTORY ${generated})
    endif()
    # A private scratch corpus so the committed folders are never written.
    set(scratch ${CMAKE_CURRENT_BINARY_DIR}/scratch)
    add_test(NAME fuzz.${name}
             COMMAND ${CMAKE_SOURCE_DIR}/tools/fuzz-run.sh $<TARGET_FILE:${target}> ${scratch}
                     ${KELTO_FUZZ_CI_RUNS} ${corpus_dirs})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
    if(ARG_SEED_SOURCES)
      set_tests_properties(fuzz.${name} PROPERTIES FIXTURES_REQUIRED fuzz_${name}_seeds)
    endif()
  endif()
endfunction()
