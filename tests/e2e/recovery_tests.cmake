# End-to-end tests of vorn-recovery: the tool on the simulated board, its
# disks and flash as image files below a private root, every system program
# a stand-in (recovery-standin, tools/recovery/standin), in network and mount namespaces of its own.
if(ORVEX_TESTS AND TARGET vorn-recovery)
  orvex_add_gtest(NAME recovery_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/recovery/recovery_e2e_test.cpp ${CMAKE_CURRENT_LIST_DIR}/recovery/recovery_run.cpp
    LIBS orvex::utilities orvex::sim_testing orvex_recovery
    NETNS TIMEOUT 900 SHARDS 3)
  if(TARGET recovery_e2e_test)
    target_include_directories(recovery_e2e_test PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/recovery)
    add_dependencies(recovery_e2e_test vorn-recovery vorn-sim vorn-simctl recovery-standin)
  endif()
endif()

# The fixture reports through GoogleTest's assertions, also in the benchmark.
if(ORVEX_BENCH AND TARGET vorn-recovery)
  find_package(GTest)
  if(GTest_FOUND)
    orvex_add_bench(NAME recovery_bench
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/recovery/recovery_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/recovery/recovery_run.cpp
      LIBS orvex::utilities orvex::sim_testing GTest::gtest
      NETNS)
    target_include_directories(recovery_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/recovery)
    add_dependencies(recovery_bench vorn-recovery vorn-sim vorn-simctl recovery-standin)
  endif()
endif()
