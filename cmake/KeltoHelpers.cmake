# Shared build settings for the project's own targets.

# Programs link through lld when it is installed: much faster than the default linker (ld.bfd
# with gcc) on our programs, each of which carries JUCE.
find_program(KELTO_LLD ld.lld)
if(KELTO_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Every test, fuzz and benchmark program carries JUCE and our libraries whole, so debug builds
# grow large: debug sections are stored compressed (the symbolizer and gdb read them), and
# programs link at a fixed address, which spares the dynamic relocations of position-independent
# ones (a fifth of a sanitizer program).
add_link_options(-Wl,--compress-debug-sections=zlib
                 $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)

set(KELTO_WARNINGS -Wall -Wextra -Wshadow)
# Every vector form of a kernel rounds as its one-lane reference does: no multiply is fused
# into the add it feeds behind our back (GCC would, in C++, wherever a target has fused
# multiply-add, as the AVX-512 forms do).
set(KELTO_FLOAT_FLAGS -ffp-contract=off)

# The checked builds and the optimised tree keep line tables only by default: a sanitizer's
# report, a backtrace and a profile still name function, file and line, while full debug
# information made objects and programs about half as large again and the time to write and
# link them longer (the generated code is the same either way). KELTO_DEBUG_INFO=full keeps
# everything, for a debugger.
set(KELTO_DEBUG_INFO lines CACHE STRING "Debug information in the checked and the optimised builds: lines or full")
set_property(CACHE KELTO_DEBUG_INFO PROPERTY STRINGS lines full)
if(KELTO_DEBUG_INFO STREQUAL "lines")
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(kelto_line_tables -gline-tables-only)
  else()
    set(kelto_line_tables -g1)
  endif()
  if((KELTO_SANITIZE OR KELTO_TSAN) AND CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(kelto_lines_config DEBUG)
  elseif(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    set(kelto_lines_config RELWITHDEBINFO)
  endif()
  if(kelto_lines_config)
    foreach(language C CXX)
      string(REGEX REPLACE "(^| )-g( |$)" "\\1${kelto_line_tables}\\2" CMAKE_${language}_FLAGS_${kelto_lines_config}
             "${CMAKE_${language}_FLAGS_${kelto_lines_config}}")
    endforeach()
  endif()
endif()

if(KELTO_SANITIZE AND KELTO_TSAN)
  message(FATAL_ERROR "KELTO_SANITIZE and KELTO_TSAN exclude each other")
endif()
if(KELTO_SANITIZE)
  set(KELTO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  set(KELTO_SANITIZER_LINK_FLAGS -fsanitize=address,undefined)
elseif(KELTO_TSAN)
  set(KELTO_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  set(KELTO_SANITIZER_LINK_FLAGS -fsanitize=thread)
else()
  set(KELTO_SANITIZER_FLAGS)
  set(KELTO_SANITIZER_LINK_FLAGS)
endif()
# A sanitized debug build compiles the libraries (ours and JUCE) at -O1, as the sanitizers
# advise: the tests spend most of their time in them, rendering, decoding and painting, which
# runs about three times as fast as at -O0 (with every check kept: the float rules above hold at
# any level). Test programs' own code stays at -O0: GoogleTest's macros cost more to optimise
# than they would gain.
if((KELTO_SANITIZE OR KELTO_TSAN) AND CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(KELTO_CHECKED_LIBRARY_FLAGS -O1)
else()
  set(KELTO_CHECKED_LIBRARY_FLAGS)
endif()
if(KELTO_FUZZ)
  # Coverage for libFuzzer in our libraries, which the fuzz targets link. Test programs and
  # benchmarks go without: it would only slow their build and their runs.
  set(KELTO_COVERAGE_FLAGS -fsanitize=fuzzer-no-link)
else()
  set(KELTO_COVERAGE_FLAGS)
endif()

# kelto_source_revision(<var>) -- the first seven hexadecimal digits of the commit the tree is
# configured from, asked of git at configure time; "0000000" outside a git checkout.
function(kelto_source_revision out)
  execute_process(COMMAND git rev-parse --short=7 HEAD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE result ERROR_QUIET)
  string(LENGTH "${revision}" length)
  if(NOT result EQUAL 0 OR NOT length EQUAL 7)
    set(revision "0000000")
  endif()
  set(${out} ${revision} PARENT_SCOPE)
endfunction()

# Applies warnings, the float contraction rule and sanitizers to one of our own targets (never
# to JUCE).
function(kelto_target_defaults target)
  get_target_property(type ${target} TYPE)
  set(coverage)
  if(type STREQUAL "STATIC_LIBRARY")
    set(coverage ${KELTO_COVERAGE_FLAGS})
  endif()
  target_compile_options(${target} PRIVATE ${KELTO_WARNINGS} ${KELTO_FLOAT_FLAGS} ${KELTO_SANITIZER_FLAGS} ${coverage})
  get_target_property(program_part ${target} KELTO_PROGRAM_PART)
  if(type MATCHES "LIBRARY" AND NOT program_part)
    target_compile_options(${target} PRIVATE ${KELTO_CHECKED_LIBRARY_FLAGS})
  endif()
  if(KELTO_SANITIZER_LINK_FLAGS)
    target_link_options(${target} PUBLIC ${KELTO_SANITIZER_LINK_FLAGS})
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (KELTO_SANITIZER_LINK_FLAGS OR KELTO_FUZZ)
     AND type STREQUAL "SHARED_LIBRARY")
    # clang links the sanitizer runtimes into programs only: a shared library takes them from
    # the program that loads it, so its sanitizer symbols stay undefined (this overrides
    # --no-undefined, as the last -z option counts).
    target_link_options(${target} PRIVATE -Wl,-z,undefs)
  endif()
endfunction()

# kelto_precompile(<header>... TARGETS <target>...) -- most of the time of a translation unit
# of the UI, the editor, the plug-in and their tests goes to parsing JUCE (and GoogleTest and
# Boost.Signals2): those targets parse such headers once, into a precompiled header, and test
# programs add GoogleTest's. Only headers of libraries the target links may be named, so the
# include check still holds; KELTO_PRECOMPILED_HEADERS=OFF builds without (a forgotten include
# then shows).
option(KELTO_PRECOMPILED_HEADERS "Precompile the heaviest library headers of our targets" ON)
# Without its build time inside, a precompiled header is the same bytes each build, so the
# compiler cache can key on it; the header itself is never taken from the cache (it names the
# tree it was built in: tools/ccache-launcher.sh).
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache$")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${PROJECT_SOURCE_DIR}/tools/ccache-launcher.sh;${CMAKE_CXX_COMPILER_LAUNCHER}")
endif()
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(KELTO_PCH_FLAGS "SHELL:-Xclang -fno-pch-timestamp")
else()
  set(KELTO_PCH_FLAGS)
endif()
function(kelto_precompile)
  cmake_parse_arguments(ARG "" "" "TARGETS" ${ARGN})
  if(NOT KELTO_PRECOMPILED_HEADERS)
    return()
  endif()
  foreach(target IN LISTS ARG_TARGETS)
    if(NOT TARGET ${target})
      continue()
    endif()
    target_precompile_headers(${target} PRIVATE ${ARG_UNPARSED_ARGUMENTS})
    get_target_property(links ${target} LINK_LIBRARIES)
    if("GTest::gtest" IN_LIST links)
      target_precompile_headers(${target} PRIVATE <gtest/gtest.h>)
    endif()
    target_compile_options(${target} PRIVATE ${KELTO_PCH_FLAGS})
  endforeach()
endfunction()

# kelto_links_juce(<target> <var>) -- whether <target> links JUCE, directly or through others.
function(kelto_links_juce target out)
  set(queue ${target})
  set(seen)
  while(queue)
    list(POP_FRONT queue item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item STREQUAL "juce")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(NOT TARGET ${item} OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(type ${item} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${item} LINK_LIBRARIES)
    endif()
    get_target_property(interface_links ${item} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface_links)
      if(link AND NOT link MATCHES "-NOTFOUND$")
        list(APPEND queue ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# kelto_share_precompiled(<header>... TARGETS <target>...) -- one precompiled header for many
# one-file programs compiled alike (the fuzz targets; their seed programs): the first that links
# JUCE builds it, the others that do reuse it, so each such file skips parsing JUCE. Programs
# that do not link JUCE are left as they are.
function(kelto_share_precompiled)
  cmake_parse_arguments(ARG "" "" "TARGETS" ${ARGN})
  if(NOT KELTO_PRECOMPILED_HEADERS)
    return()
  endif()
  set(first "")
  foreach(target IN LISTS ARG_TARGETS)
    kelto_links_juce(${target} links)
    if(NOT links)
      continue()
    endif()
    if(first STREQUAL "")
      set(first ${target})
      target_precompile_headers(${target} PRIVATE ${ARG_UNPARSED_ARGUMENTS})
    else()
      target_precompile_headers(${target} REUSE_FROM ${first})
    endif()
    target_compile_options(${target} PRIVATE ${KELTO_PCH_FLAGS})
  endforeach()
endfunction()

# Every concurrency test binary, so that a ThreadSanitizer build can build and run them alone
# (`cmake --build <tree> --target kelto_stress_tests`, then `ctest -L stress`).
if(KELTO_TESTS AND NOT TARGET kelto_stress_tests)
  add_custom_target(kelto_stress_tests)
endif()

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

# Test programs compile their files a few to a translation unit (a unity build): each file
# repeats the parsing of our own heavy headers and the code generation of every inline function
# and template it uses, which one unit of several files does once. Names a test file keeps to
# itself must therefore differ between the files of one program (its helpers in a namespace
# named after the file, or names of their own); a file that cannot share a unit says so with
# the source property SKIP_UNITY_BUILD_INCLUSION. KELTO_UNITY_TESTS=OFF compiles every file
# alone (a clash then hides, a missing include shows).
option(KELTO_UNITY_TESTS "Compile test programs a few files to a unit" ON)
set(KELTO_UNITY_BATCH_SIZE 8 CACHE STRING "Files of a test program per unit when KELTO_UNITY_TESTS is on")

# The JUCE-heavy libraries (the UI library, the editor libraries) compile their files a few to
# a unit too, for the same reason. The units of such a library never mix its parts: a unit
# holds the files of one part, so the include check still holds each part to its layer. The
# same rule of names then applies to the files of one part: what a file keeps to itself
# (helpers, constants of its anonymous namespace) is named apart from the other files' (a
# name of its own, or a namespace named after the file). KELTO_UNITY_LIBRARIES=OFF compiles
# every file alone.
option(KELTO_UNITY_LIBRARIES "Compile the UI and editor libraries a few files to a unit" ON)
set(KELTO_UNITY_LIBRARY_BATCH_SIZE 8 CACHE STRING "Files of a library part per unit when KELTO_UNITY_LIBRARIES is on")

# kelto_unity_library(<target> ROOTS <part folder>...) -- the library's files under each part's
# src/ in units of at most KELTO_UNITY_LIBRARY_BATCH_SIZE files of that part, spread evenly.
function(kelto_unity_library target)
  cmake_parse_arguments(ARG "" "" "ROOTS" ${ARGN})
  if(NOT KELTO_UNITY_LIBRARIES)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set(batch ${KELTO_UNITY_LIBRARY_BATCH_SIZE})
  if(batch LESS 1)
    set(batch 1)
  endif()
  foreach(root IN LISTS ARG_ROOTS)
    set(files)
    foreach(source IN LISTS sources)
      string(FIND "${source}" "${root}/src/" at)
      if(at EQUAL 0)
        list(APPEND files ${source})
      endif()
    endforeach()
    list(LENGTH files count)
    if(count EQUAL 0)
      continue()
    endif()
    file(RELATIVE_PATH part ${CMAKE_CURRENT_SOURCE_DIR} ${root})
    string(MAKE_C_IDENTIFIER "part_${part}" group)
    math(EXPR units "(${count} + ${batch} - 1) / ${batch}")
    set(index 0)
    foreach(source IN LISTS files)
      math(EXPR unit "${index} * ${units} / ${count}")
      set_property(SOURCE ${source} PROPERTY UNITY_GROUP ${group}_${unit})
      math(EXPR index "${index} + 1")
    endforeach()
  endforeach()
endfunction()

# Cases of a test program per CTest test (kelto_add_test): a program runs as a few processes,
# each running a share of its cases, as a process's start and the leak check at its end cost
# 0.2-0.5 s under the sanitizers. Small enough that the share of a long program is a short
# piece of the whole run, so the cores finish together.
set(KELTO_CASES_PER_SHARE 24 CACHE STRING "GoogleTest cases of a test program per CTest test")
set(KELTO_TEST_SHARES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/KeltoTestShares.cmake)

# kelto_add_test(name [STRESS] [ISOLATED] [CASES_PER_SHARE n] SOURCES ... [DEPS ...]) -- one
# GoogleTest executable registered with CTest as tests named <name>.<share>/<shares>, each
# running a share of its cases in one process (KELTO_CASES_PER_SHARE cases or fewer, or n for a
# program whose cases take seconds each; cmake/KeltoTestShares.cmake), each case in a HOME and
# data folders of its own (testing/main/TestMain.cpp). ISOLATED registers every case as a test
# of its own, <name>.<suite>.<case>, run alone in a process: for a program whose cases cannot
# share one. STRESS marks concurrency tests: label "stress", part of kelto_stress_tests.
function(kelto_add_test name)
  if(NOT KELTO_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "STRESS;ISOLATED" "CASES_PER_SHARE" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_CASES_PER_SHARE)
    set(ARG_CASES_PER_SHARE ${KELTO_CASES_PER_SHARE})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(KELTO_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KELTO_UNITY_BATCH_SIZE})
  endif()
  # Our own main: each case in a HOME and data folders of its own (testing/main).
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock kelto_testing_main)
  target_compile_definitions(${name} PRIVATE KELTO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             KELTO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  kelto_target_defaults(${name})
  # Nobody answers a dialog in a test run, even under a virtual display.
  set(environment KELTO_NO_DIALOGS=1)
  set(labels)
  if(ARG_STRESS)
    add_dependencies(kelto_stress_tests ${name})
    set(labels stress)
  endif()
  if(ARG_ISOLATED)
    # The whole-state tests take minutes under the sanitizers when the machine is shared.
    set(timeout 600)
    if(ARG_STRESS)
      set(timeout 300)
    endif()
    set(properties TIMEOUT ${timeout} ENVIRONMENT ${environment})
    if(labels)
      list(APPEND properties LABELS ${labels})
    endif()
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX ${name}.
                         PROPERTIES ${properties})
    return()
  endif()
  # A share holds several cases, a few of them minutes long under the sanitizers on a shared
  # machine.
  set(timeout 1500)
  if(ARG_STRESS)
    set(timeout 900)
  endif()
  # As gtest_discover_tests(PRE_TEST) does: CTest lists the cases again whenever the program
  # (or this file, or the script) is newer than the list it wrote.
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(list_file ${base}_shares.cmake)
  string(CONCAT content
    "if(EXISTS [==[$<TARGET_FILE:${name}>]==])\n"
    "  if(NOT EXISTS [==[${list_file}]==] OR\n"
    "     NOT [==[${list_file}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${name}>]==] OR\n"
    "     NOT [==[${list_file}]==] IS_NEWER_THAN [==[${KELTO_TEST_SHARES_SCRIPT}]==] OR\n"
    "     NOT [==[${list_file}]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    include([==[${KELTO_TEST_SHARES_SCRIPT}]==])\n"
    "    kelto_write_test_shares(PROGRAM [==[$<TARGET_FILE:${name}>]==] NAME [==[${name}]==]\n"
    "      OUTPUT [==[${list_file}]==] WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]\n"
    "      CASES_PER_SHARE ${ARG_CASES_PER_SHARE} TIMEOUT ${timeout} DISCOVERY_TIMEOUT 60\n"
    "      LABELS ${labels} ENVIRONMENT ${environment})\n"
    "  endif()\n"
    "  include([==[${list_file}]==])\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT ${base}_include.cmake CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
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

# kelto_add_subsystem(name [UNITY] [PARTS folder...] DEPS ... [TEST_DEPS ...])
# The convention for a subsystem folder: every .cpp under src/ goes into the static
# library `name`, every .cpp under tests/ into one test binary `name_tests`, and every
# .cpp under bench/ into one benchmark binary `name_bench`. Concurrency tests, in files
# named tests/*StressTests.cpp, form `name_stress_tests` instead (see kelto_add_test), with
# the support sources of tests/ (those not named *Tests.cpp). With PARTS, the library is
# made of several sub-folders of one concern each, every one laid out like that (its own
# include/, src/, tests/ and bench/), still one library and one test binary; "." names the
# folder itself. UNITY compiles the library a few files of a part to a unit (kelto_unity_library).
function(kelto_add_subsystem name)
  cmake_parse_arguments(ARG "UNITY" "" "PARTS;DEPS;TEST_DEPS" ${ARGN})
  set(roots)
  if(ARG_PARTS)
    foreach(part IN LISTS ARG_PARTS)
      if(part STREQUAL ".")
        list(APPEND roots ${CMAKE_CURRENT_SOURCE_DIR})
      else()
        list(APPEND roots ${CMAKE_CURRENT_SOURCE_DIR}/${part})
      endif()
    endforeach()
  else()
    set(roots ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(lib_sources)
  set(include_dirs)
  foreach(root IN LISTS roots)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${root}/src/*.cpp)
    list(APPEND lib_sources ${found})
    list(APPEND include_dirs ${root}/include)
  endforeach()
  if(lib_sources)
    kelto_add_library(${name} SOURCES ${lib_sources} DEPS ${ARG_DEPS} INCLUDE ${include_dirs})
    if(ARG_UNITY)
      kelto_unity_library(${name} ROOTS ${roots})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${include_dirs})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  # The part names, for the layer table's part layers (kelto_require_layers(PARTS_OF ...)).
  set_property(TARGET ${name} PROPERTY KELTO_PARTS "${ARG_PARTS}")
  kelto_add_subsystem_tests(${name} ROOTS ${roots} TEST_DEPS ${ARG_TEST_DEPS})
endfunction()

# kelto_add_subsystem_tests(name ROOTS folder... [TEST_DEPS ...])
# The test, stress test and benchmark binaries of library `name` (as kelto_add_subsystem
# makes them) from the tests/ and bench/ folders of the given folders. A library made of
# layered parts, each a library of its own, keeps one set of binaries this way.
function(kelto_add_subsystem_tests name)
  cmake_parse_arguments(ARG "" "" "ROOTS;TEST_DEPS" ${ARGN})
  set(test_sources)
  set(bench_sources)
  foreach(root IN LISTS ARG_ROOTS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${root}/tests/*.cpp)
    list(APPEND test_sources ${found})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${root}/bench/*.cpp)
    list(APPEND bench_sources ${found})
  endforeach()
  # Sources under tests/ not named *Tests.cpp support the tests (an environment, helpers):
  # both binaries get them.
  set(support_sources ${test_sources})
  list(FILTER support_sources EXCLUDE REGEX "Tests\\.cpp$")
  set(stress_sources ${test_sources})
  list(FILTER stress_sources INCLUDE REGEX "StressTests\\.cpp$")
  list(FILTER test_sources EXCLUDE REGEX "StressTests\\.cpp$")
  if(test_sources)
    kelto_add_test(${name}_tests SOURCES ${test_sources} DEPS ${name} ${ARG_TEST_DEPS})
  endif()
  if(stress_sources)
    kelto_add_test(${name}_stress_tests STRESS SOURCES ${stress_sources} ${support_sources}
                   DEPS ${name} ${ARG_TEST_DEPS})
  endif()
  if(bench_sources)
    kelto_add_bench(${name}_bench SOURCES ${bench_sources} DEPS ${name} kelto_testing)
  endif()
endfunction()

# kelto_add_fuzzer(name SOURCES ... [DEPS ...] [INCLUDES ...] [SEED_SOURCES ... | SEEDS_FROM other]
#                  [SEED_FOLDERS ...] [RUNS n] [INPUT_TIMEOUT s])
# A libFuzzer target (clang only, built when KELTO_FUZZ is on). Every target is a part of one
# program, `kelto_fuzz` (fuzz/CMakeLists.txt), which runs the target its first argument or
# KELTO_FUZZ_TARGET names: a build links one program instead of one per target. The part is
# the object library `fuzz_<name>`, compiled with its own include folders and definitions; its
# file registers its entry points under <name> (fuzz/support/FuzzRegistry.h). A source outside
# the target's folder (a file of the plug-in) is compiled into the program once. When
# SEED_SOURCES are given they form `fuzz_<name>_seeds`, a part of the program `kelto_fuzz_seeds`:
# `kelto_fuzz_seeds <name> <folder>` writes seed inputs made by our own writers into the folder;
# SEEDS_FROM takes the seed writer of another target instead of building the same one twice.
# Committed seeds and inputs that once broke a reader live in the target's corpus/ folder
# beside its sources.
# SEED_FOLDERS adds folders of seeds made elsewhere in the build (the product's content, by
# reader, in KELTO_CONTENT_SEEDS_DIR) or shipped in the source tree. INCLUDES are header
# folders the target and its seed writer share with tests (fixtures), beside fuzz/support/.
# CTest runs the seed writer, then the fuzzer over all seeds for a fixed number of runs
# (RUNS, else KELTO_FUZZ_CI_RUNS), each in a HOME and data folders of its own
# (tools/private-home.sh); any crash, sanitizer report, leak or input slower than
# five seconds (INPUT_TIMEOUT for targets whose inputs restore a whole model or render) fails
# the test. tools/fuzz.sh runs every target for longer, from the description
# each target leaves in <build>/fuzz-targets/<name>.env.
function(kelto_add_fuzzer name)
  if(NOT KELTO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "RUNS;SEEDS_FROM;INPUT_TIMEOUT" "SOURCES;DEPS;INCLUDES;SEED_SOURCES;SEED_FOLDERS" ${ARGN})
  if(NOT ARG_RUNS)
    set(ARG_RUNS ${KELTO_FUZZ_CI_RUNS})
  endif()
  if(NOT ARG_INPUT_TIMEOUT)
    set(ARG_INPUT_TIMEOUT 5)
  endif()
  set(target fuzz_${name})
  kelto_add_fuzz_part(${target} KELTO_FUZZ SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS} INCLUDES ${ARG_INCLUDES})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)

  # The seed programs write into this folder; it exists before they run.
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/seeds)
  file(MAKE_DIRECTORY ${generated})
  set(corpus_dirs ${generated})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
    list(APPEND corpus_dirs ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  endif()
  list(APPEND corpus_dirs ${ARG_SEED_FOLDERS})

  set(seed_writer "")
  if(ARG_SEED_SOURCES)
    set(seed_writer ${name})
    kelto_add_fuzz_part(${target}_seeds KELTO_FUZZ_SEEDS SOURCES ${ARG_SEED_SOURCES} DEPS ${ARG_DEPS}
                        INCLUDES ${ARG_INCLUDES})
  elseif(ARG_SEEDS_FROM)
    set(seed_writer ${ARG_SEEDS_FROM})
  endif()
  set(seed_target "")
  set(seed_program "")
  if(seed_writer)
    set(seed_target kelto_fuzz_seeds)
    set(seed_program $<TARGET_FILE:kelto_fuzz_seeds>)
  endif()

  # What tools/fuzz.sh runs: the program, the target's name in it, the seed program and the
  # name of the writer in it.
  list(JOIN corpus_dirs " " corpus_text)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets/${name}.env
       CONTENT "fuzzer='$<TARGET_FILE:kelto_fuzz>'\ntarget='${name}'\nseed_target='${seed_target}'\nseed_program='${seed_program}'\nseed_writer='${seed_writer}'\nseeds='${generated}'\ncorpus='${corpus_text}'\ninput_timeout='${ARG_INPUT_TIMEOUT}'\n")

  if(KELTO_TESTS)
    if(seed_writer)
      add_test(NAME fuzz.${name}.seeds
               COMMAND ${CMAKE_SOURCE_DIR}/tools/private-home.sh ${CMAKE_CURRENT_BINARY_DIR}/seeds-home ${seed_program}
                       ${seed_writer} ${generated})
      set_tests_properties(fuzz.${name}.seeds PROPERTIES FIXTURES_SETUP fuzz_${name}_seeds LABELS fuzz)
    endif()
    # A private scratch corpus so the committed folders are never written.
    set(scratch ${CMAKE_CURRENT_BINARY_DIR}/scratch)
    add_test(NAME fuzz.${name}
             COMMAND ${CMAKE_COMMAND} -E env KELTO_FUZZ_TARGET=${name} KELTO_FUZZ_INPUT_TIMEOUT=${ARG_INPUT_TIMEOUT}
                     ${CMAKE_SOURCE_DIR}/tools/private-home.sh ${CMAKE_CURRENT_BINARY_DIR}/home
                     ${CMAKE_SOURCE_DIR}/tools/fuzz-run.sh $<TARGET_FILE:kelto_fuzz> ${scratch} ${ARG_RUNS}
                     ${corpus_dirs})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
    if(seed_writer)
      set_tests_properties(fuzz.${name} PROPERTIES FIXTURES_REQUIRED fuzz_${name}_seeds)
    endif()
  endif()
endfunction()

# kelto_add_fuzz_part(<part> <list> SOURCES ... [DEPS ...] [INCLUDES ...]) -- the object library
# of one target (or seed writer) in the program of all of them. The global properties
# <list>_PARTS (the parts), <list>_DEPS (what the program links) and <list>_SHARED_SOURCES
# (sources from outside the target's folder, compiled into the program once) make the program
# (fuzz/CMakeLists.txt).
function(kelto_add_fuzz_part part list)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;INCLUDES" ${ARGN})
  set(own)
  set(shared)
  foreach(source IN LISTS ARG_SOURCES)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    cmake_path(IS_PREFIX CMAKE_CURRENT_SOURCE_DIR ${source} NORMALIZE inside)
    if(inside)
      list(APPEND own ${source})
    else()
      list(APPEND shared ${source})
    endif()
  endforeach()
  add_library(${part} OBJECT ${own})
  # A part of a program, not a library: compiled as a program's own code, and the include check
  # lets its folder's headers be read by the other parts.
  set_target_properties(${part} PROPERTIES KELTO_PROGRAM_PART TRUE)
  target_link_libraries(${part} PRIVATE ${ARG_DEPS})
  kelto_target_defaults(${part})
  # Helpers shared by the targets (fuzz/support/) and the source tree's place.
  target_include_directories(${part} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/support ${ARG_INCLUDES})
  target_compile_definitions(${part} PRIVATE KELTO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set_property(GLOBAL APPEND PROPERTY ${list}_PARTS ${part})
  set_property(GLOBAL APPEND PROPERTY ${list}_DEPS ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY ${list}_SHARED_SOURCES ${shared})
endfunction()
