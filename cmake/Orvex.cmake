# Build helpers shared by every folder.
#
#   orvex_add_gtest(NAME n SOURCES ... LIBS ... [HUB] [NETNS] [TIMEOUT s] [COST c] [SHARDS n] [ENV k=v ...]
#                   [OWN_UNIT sources...] [RETRY_ONCE] [RETRY_ONCE_CASES test=Suite.Case ...])
#     A GoogleTest program run by CTest as one test. HUB: the test starts an
#     orvex-ipc; scripts/ipc-ns-run gives it a private IPC namespace (queues
#     vanish with it, msg_max raised to 20) and a user id of its own, so its
#     queue memory is its own and HUB tests run side by side. NETNS: the test
#     creates network namespaces (under names of its own). COST: how
#     long the test takes, relative to the others (CTest starts the costly
#     ones first); a HUB test without one counts as long. SHARDS n: the
#     program's tests are split into n CTest tests (n/0 .. n/n-1, GoogleTest's
#     sharding), which run side by side: for long programs that mostly wait.
#     RETRY_ONCE: the program's cases wait on real time that they cannot
#     step (a window of the device or of a faked clock that a process kept
#     off a loaded core can miss); its tests carry the label retry_once, and
#     `make test-run` runs them after the others and once more when they
#     fail. RETRY_ONCE_CASES: only the cases named so wait on real time; each
#     runs as a CTest test of its own, `test`, with the label retry_once, and
#     the program's other tests (its shards) leave it out.
#     OWN_UNIT: sources (of SOURCES) that compile on their own, outside the
#     program's unity build (ORVEX_TEST_UNITY): their file-local fixtures
#     share names with those of the program's other sources.
#
#   Both link the capturing logger of the tests (log/testing/LogCapture.hpp).
#
#   Each CTest test of a GoogleTest program writes GoogleTest's XML report to
#   test-reports/ of the build (orvex_gtest_report); test-reports.list names
#   the report of each, and scripts/test-summary reads them after a run: the
#   skipped tests, which CTest alone cannot see.
#
#   orvex_add_fuzz(NAME n SOURCES ... LIBS ... [RUNS n] [MAX_LEN n] [SEEDS files...] [HUB])
#     A bounded fuzz target: the sources define LLVMFuzzerTestOneInput; the
#     shared driver feeds it seeds and seeded random mutations. HUB: the
#     target creates the IPC queues, so it runs like a HUB test (its own IPC
#     namespace and user id).
#
#   orvex_add_bench(NAME n SOURCES ... LIBS ... [HUB])
#     A Google Benchmark (or own driver) program run by `make bench`. It links
#     orvex::bench_pass: in CI's short pass (ORVEX_BENCH_SHORT=1) it runs
#     once, briefly, and no goal decides its exit status.
#
#   orvex_add_tsan_test(NAME n SOURCES ... COPY_LIBS ... [INCLUDE_LIBS ...] [INCLUDES dirs...] [LINK ...]
#                       [LINK_OPTIONS ...] [TSAN_OPTIONS ...] [TIMEOUT s])
#     A GoogleTest program once more under ThreadSanitizer, for lock-order and
#     lifetime tests. The rest of the build carries AddressSanitizer, which
#     cannot share a program with it, so the program compiles its own copies
#     of the sources of COPY_LIBS (their include folders come along);
#     INCLUDE_LIBS lend only their include folders (header-only libraries).
#     A cross build whose target has no ThreadSanitizer (GCC has none for
#     32-bit ARM) leaves them out and says so at configure; natively a
#     -fsanitize=thread that does not link fails the configure. TSAN_OPTIONS
#     adds to the run's options (die_after_fork=0 for a test that forks
#     beside threads).
#
#   orvex_add_tsan_program(NAME n SOURCES ... COPY_LIBS ... [INCLUDE_LIBS ...] [INCLUDES ...] [LINK ...] [LINK_OPTIONS ...])
#     A program (its own main) built the same way, for a ThreadSanitizer
#     test to start: in build/test/tests.
#
#   orvex_add_unsanitized_program(NAME n SOURCES ... COPY_LIBS ... [INCLUDE_LIBS ...] [INCLUDES ...] [LINK ...] [LINK_OPTIONS ...])
#     The same without a sanitizer, for a test of what a sanitizer's own
#     runtime does not stand: clang 14's AddressSanitizer allocator has no
#     fork handlers, so a child forked while another thread allocates can
#     wait on its lock for good.
#
#   In a cross build CTest runs the tests under CMAKE_CROSSCOMPILING_EMULATOR,
#   and the programs they start through the kernel's binfmt entry:
#   orvex_emulator_env.cmake gives every test ORVEX_EMULATOR (the emulator's
#   name, for the cases that cannot pass under it:
#   utilities/testing/Emulator.hpp) and QEMU_LD_PREFIX (the target's
#   libraries), also where CTest runs the tests of one folder of the tree
#   (each folder of the tree includes it too). Scripts run on this machine's Python, named by path, so no
#   emulator comes in front of it. A HUB test starts through scripts/ipc-ns-run, which shows it the
#   sysroot at a folder its user id reaches without capabilities (/tmp/orvex-emulator-sysroot, a mount of
#   the run's own).

set(ORVEX_IPC_NS_RUN ${CMAKE_SOURCE_DIR}/scripts/ipc-ns-run)

# The CTest test `test` (of a GoogleTest program) writes its XML report to
# test-reports/, one file per CTest test, so tests running side by side never
# share one; the list is rebuilt on each configure.
function(orvex_gtest_report test)
  string(REPLACE "/" "--" file "${test}")
  set(report ${CMAKE_BINARY_DIR}/test-reports/${file}.xml)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "GTEST_OUTPUT=xml:${report}")
  file(APPEND ${CMAKE_BINARY_DIR}/test-reports.list "${test}\t${report}\n")
endfunction()
file(REMOVE ${CMAKE_BINARY_DIR}/test-reports.list)
if(ORVEX_TESTS AND CMAKE_CROSSCOMPILING_EMULATOR)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 orvex_emulator)
  get_filename_component(orvex_emulator ${orvex_emulator} NAME)
  file(WRITE ${CMAKE_BINARY_DIR}/orvex_emulator_env.cmake
       "set(ENV{ORVEX_EMULATOR} \"${orvex_emulator}\")\nset(ENV{QEMU_LD_PREFIX} \"${CMAKE_SYSROOT}\")\n")
  set(ORVEX_EMULATOR_ENV ${CMAKE_BINARY_DIR}/orvex_emulator_env.cmake)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${ORVEX_EMULATOR_ENV})
endif()
if(ORVEX_TESTS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  # ThreadSanitizer's tests are left out only where the target has none
  # (GCC has none for 32-bit ARM), and that is said. On this machine a
  # -fsanitize=thread that does not link is a broken toolchain (its runtime
  # missing), not a reason to run fewer tests.
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fsanitize=thread ORVEX_TSAN_LINKS)
  if(NOT ORVEX_TSAN_LINKS)
    if(NOT CMAKE_CROSSCOMPILING)
      # Not kept in the cache: the next configure, once the runtime is
      # installed, checks again.
      unset(ORVEX_TSAN_LINKS CACHE)
      message(FATAL_ERROR "-fsanitize=thread does not link with ${CMAKE_CXX_COMPILER} (its runtime, libtsan, missing?): "
                          "the ThreadSanitizer tests need it (scripts/install-deps)")
    endif()
    message(STATUS "ThreadSanitizer does not link for ${CMAKE_SYSTEM_PROCESSOR}: its tests are left out of this cross build")
  endif()
  # scripts/test-summary on a table of made-up runs.
  add_test(NAME test_summary_test COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/test-summary-test)
  # scripts/install-deps-armhf's decisions on made-up machines (stand-in apt and dpkg): the sysroot's,
  # and the host's, which write the binfmt entry and skip without root (status 77: CTest shows a skip).
  add_test(NAME install_deps_armhf_test
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/install-deps-armhf-test Sysroot)
  add_test(NAME install_deps_armhf_host_test
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/install-deps-armhf-test Host)
  set_tests_properties(install_deps_armhf_host_test PROPERTIES SKIP_RETURN_CODE 77)
  # scripts/check-device-build on made-up bin folders.
  add_test(NAME check_device_build_test COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check-device-build-test)
  # scripts/ipc-ns-run under the emulator (the device's test build only): an ARM program started under a user id
  # of the pool, and one it starts without capabilities, find the target's libraries below a folder only root may
  # enter. CI's armhf-test step runs it.
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    add_test(NAME ipc_ns_run_emulator_test COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/ipc-ns-run-test
                                                   ${CMAKE_C_COMPILER} ${CMAKE_SYSROOT})
  endif()
  # scripts/run-road's way out, its steps replaced by stand-ins.
  add_test(NAME run_road_test COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/run-road-test)
  # scripts/run-benchmarks on a made-up build of small programs.
  add_test(NAME run_benchmarks_test COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/run-benchmarks-test)
endif()

# Build time of the test programs. Most of a sanitized build is the test
# sources: each parses the GoogleTest and GoogleMock headers and optimizes
# hundreds of expanded assertions. So:
#  - ORVEX_TEST_OPT: the optimization level of the test programs' own sources
#    (the libraries and programs under test keep the build type's flags).
#    Without optimization a test source compiles in about half the time and
#    keeps every sanitizer check.
#  - ORVEX_GTEST_PCH: the GoogleTest and GoogleMock headers are precompiled
#    once and every test program reuses that header. Off when a compiler
#    launcher (ccache) is set: ccache does not cache sources built with a
#    precompiled header unless told to be sloppy, and a cached build needs
#    neither.
set(ORVEX_TEST_OPT "-O0" CACHE STRING "Optimization flag of test sources (empty: the build type's)")
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(orvex_pch_default OFF)
else()
  set(orvex_pch_default ON)
endif()
option(ORVEX_GTEST_PCH "Precompile the GoogleTest and GoogleMock headers for the test programs" ${orvex_pch_default})
#  - ORVEX_TEST_UNITY: the sources of one test program compile as one unit
#    (CMake's unity build, up to ORVEX_TEST_UNITY_BATCH sources a unit), so
#    the project and standard headers they share are parsed and their inline
#    code generated once a program, not once a source. File-local helpers of
#    the sources of one program therefore carry distinct names.
option(ORVEX_TEST_UNITY "Compile the sources of each test program together (unity build)" ON)
set(ORVEX_TEST_UNITY_BATCH 8 CACHE STRING "Sources per unit of a test program's unity build")

if(ORVEX_TESTS AND ORVEX_GTEST_PCH)
  # The owner of the precompiled header: an executable like every test
  # program, so that its flags (-fPIE, sanitizers, optimization) match theirs.
  file(WRITE ${CMAKE_BINARY_DIR}/orvex_gtest_pch.cpp "int main() { return 0; }\n")
  add_executable(orvex_gtest_pch EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/orvex_gtest_pch.cpp)
  target_link_libraries(orvex_gtest_pch PRIVATE GTest::gtest GTest::gmock Threads::Threads)
  target_precompile_headers(orvex_gtest_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  if(ORVEX_TEST_OPT)
    target_compile_options(orvex_gtest_pch PRIVATE ${ORVEX_TEST_OPT})
  endif()
  set_target_properties(orvex_gtest_pch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/CMakeFiles)
endif()

# One CTest test `test` of the GoogleTest program of orvex_add_gtest (its
# variables T_*), with the environment and labels given.
function(_orvex_gtest_ctest test test_env test_labels)
  if(T_HUB)
    add_test(NAME ${test} COMMAND ${ORVEX_IPC_NS_RUN} $<TARGET_FILE:${T_NAME}>)
  else()
    add_test(NAME ${test} COMMAND ${T_NAME})
  endif()
  set_tests_properties(${test} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${test_env}")
  orvex_gtest_report(${test})
  if(test_labels)
    set_tests_properties(${test} PROPERTIES LABELS "${test_labels}")
  endif()
  if(T_COST)
    set_tests_properties(${test} PROPERTIES COST ${T_COST})
  endif()
endfunction()

function(orvex_add_gtest)
  if(NOT ORVEX_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "HUB;NETNS;RETRY_ONCE" "NAME;TIMEOUT;COST;SHARDS" "SOURCES;LIBS;ENV;OWN_UNIT;RETRY_ONCE_CASES"
                        ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} $<TARGET_NAME_IF_EXISTS:orvex_log_testing>
                        $<TARGET_NAME_IF_EXISTS:orvex_utilities_testing> GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(ORVEX_TEST_OPT)
    target_compile_options(${T_NAME} PRIVATE ${ORVEX_TEST_OPT})
  endif()
  if(TARGET orvex_gtest_pch)
    target_precompile_headers(${T_NAME} REUSE_FROM orvex_gtest_pch)
  endif()
  if(ORVEX_TEST_UNITY)
    set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ORVEX_TEST_UNITY_BATCH})
    if(T_OWN_UNIT)
      set_source_files_properties(${T_OWN_UNIT} TARGET_DIRECTORY ${T_NAME} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endif()
  if(T_HUB AND NOT T_COST)
    set(T_COST 60)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(labels "")
  if(T_HUB)
    list(APPEND labels hub)
  endif()
  if(T_NETNS)
    list(APPEND labels netns)
  endif()
  set(env "ORVEX_BIN_DIR=${CMAKE_BINARY_DIR}/bin;ORVEX_TEST_BIN_DIR=${CMAKE_BINARY_DIR}/tests;ORVEX_SOURCE_DIR=${CMAKE_SOURCE_DIR};${T_ENV}")
  set(program_labels ${labels})
  if(T_RETRY_ONCE)
    list(APPEND program_labels retry_once)
  endif()

  # The cases of RETRY_ONCE_CASES: a test each, and a negative GoogleTest
  # filter (-A.B:C.D) that keeps them out of the program's other tests;
  # GoogleTest filters before it shards.
  set(apart "")
  foreach(entry ${T_RETRY_ONCE_CASES})
    if(NOT entry MATCHES "^([^=]+)=([A-Za-z_][A-Za-z0-9_/]*\\.[A-Za-z_][A-Za-z0-9_/]*)$")
      message(FATAL_ERROR "orvex_add_gtest(${T_NAME}): RETRY_ONCE_CASES takes test=Suite.Case, not '${entry}'")
    endif()
    set(case_test ${CMAKE_MATCH_1})
    set(case ${CMAKE_MATCH_2})
    set(case_labels ${labels} retry_once)
    _orvex_gtest_ctest(${case_test} "${env};GTEST_FILTER=${case}" "${case_labels}")
    list(APPEND apart ${case})
  endforeach()
  if(apart)
    list(JOIN apart ":" apart)
    set(env "${env};GTEST_FILTER=-${apart}")
  endif()

  if(T_SHARDS)
    math(EXPR last "${T_SHARDS} - 1")
    foreach(shard RANGE ${last})
      _orvex_gtest_ctest(${T_NAME}/${shard} "${env};GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${shard}"
                         "${program_labels}")
    endforeach()
  else()
    _orvex_gtest_ctest(${T_NAME} "${env}" "${program_labels}")
  endif()
endfunction()

function(orvex_add_fuzz)
  if(NOT ORVEX_TESTS)
    return()
  endif()
  cmake_parse_arguments(F "HUB" "NAME;RUNS;MAX_LEN" "SOURCES;LIBS;SEEDS" ${ARGN})
  if(NOT F_RUNS)
    set(F_RUNS 20000)
  endif()
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 4096)
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} $<TARGET_NAME_IF_EXISTS:orvex_log_testing> orvex_fuzz_driver Threads::Threads)
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(F_HUB)
    add_test(NAME ${F_NAME} COMMAND ${ORVEX_IPC_NS_RUN} $<TARGET_FILE:${F_NAME}> --runs=${F_RUNS} --max-len=${F_MAX_LEN} ${F_SEEDS})
  else()
    add_test(NAME ${F_NAME} COMMAND ${F_NAME} --runs=${F_RUNS} --max-len=${F_MAX_LEN} ${F_SEEDS})
  endif()
  set_tests_properties(${F_NAME} PROPERTIES TIMEOUT 600 LABELS fuzz)
endfunction()

function(orvex_add_bench)
  if(NOT ORVEX_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "HUB;NETNS" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} orvex::bench_pass benchmark::benchmark Threads::Threads)
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  # scripts/run-benchmarks reads this list: name, then flags.
  set(flags "")
  if(B_HUB)
    set(flags "hub")
  endif()
  if(B_NETNS)
    set(flags "${flags} netns")
  endif()
  file(APPEND ${CMAKE_BINARY_DIR}/bench/benchmarks.list "${B_NAME} ${flags}\n")
endfunction()

# The program of orvex_add_tsan_test, orvex_add_tsan_program and
# orvex_add_unsanitized_program (their arguments T_*): its sources and the
# copies of COPY_LIBS', built with the sanitizer flags given in place of the
# folder's options.
function(_orvex_copies_executable sanitize)
  set(copies "")
  foreach(lib ${T_COPY_LIBS})
    get_target_property(lib_sources ${lib} SOURCES)
    get_target_property(lib_dir ${lib} SOURCE_DIR)
    foreach(source ${lib_sources})
      if(IS_ABSOLUTE "${source}")
        list(APPEND copies "${source}")
      else()
        list(APPEND copies "${lib_dir}/${source}")
      endif()
    endforeach()
  endforeach()
  add_executable(${T_NAME} ${T_SOURCES} ${copies})
  foreach(lib ${T_COPY_LIBS} ${T_INCLUDE_LIBS})
    target_include_directories(${T_NAME} PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  if(T_INCLUDES)
    target_include_directories(${T_NAME} PRIVATE ${T_INCLUDES})
  endif()
  # In place of the folder's options, which carry AddressSanitizer.
  set_target_properties(${T_NAME} PROPERTIES
    COMPILE_OPTIONS "-Wall;-Wextra;${sanitize};-fno-omit-frame-pointer"
    LINK_OPTIONS "${sanitize};${T_LINK_OPTIONS}"
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE Threads::Threads ${T_LINK})
endfunction()

function(orvex_add_tsan_test)
  if(NOT ORVEX_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;COPY_LIBS;INCLUDE_LIBS;INCLUDES;LINK;LINK_OPTIONS;TSAN_OPTIONS"
                        ${ARGN})
  if(NOT ORVEX_TSAN_LINKS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  _orvex_copies_executable(-fsanitize=thread)
  target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gtest_main)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  list(JOIN T_TSAN_OPTIONS " " more_options)
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "ORVEX_BIN_DIR=${CMAKE_BINARY_DIR}/bin;TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 ${more_options}")
  orvex_gtest_report(${T_NAME})
endfunction()

function(orvex_add_tsan_program)
  if(NOT ORVEX_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;COPY_LIBS;INCLUDE_LIBS;INCLUDES;LINK;LINK_OPTIONS" ${ARGN})
  if(NOT ORVEX_TSAN_LINKS)
    return()
  endif()
  _orvex_copies_executable(-fsanitize=thread)
endfunction()

function(orvex_add_unsanitized_program)
  if(NOT ORVEX_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;COPY_LIBS;INCLUDE_LIBS;INCLUDES;LINK;LINK_OPTIONS" ${ARGN})
  _orvex_copies_executable("")
endfunction()

# The bench list is rebuilt on each configure.
file(REMOVE ${CMAKE_BINARY_DIR}/bench/benchmarks.list)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
