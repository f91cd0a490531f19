# End-to-end tests of the production programs: each on a pseudo-terminal in
# its own PID and mount namespaces under a private root, with stand-ins of
# the service scripts and system programs.
if(ORVEX_TESTS AND TARGET Vorn_prod_audio)
  add_library(orvex_e2e_prod_run OBJECT ${CMAKE_CURRENT_LIST_DIR}/prod_run.cpp)
  target_include_directories(orvex_e2e_prod_run PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(orvex_e2e_prod_run PUBLIC GTest::gtest)

  orvex_add_gtest(NAME prod_audio_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/prod_audio_e2e_test.cpp
    LIBS orvex_e2e_prod_run util TIMEOUT 120 COST 10)
  add_dependencies(prod_audio_e2e_test Vorn_prod_audio)
endif()

if(ORVEX_TESTS AND TARGET Vorn_prod_tests)
  orvex_add_gtest(NAME prod_tests_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/prod_tests_e2e_test.cpp
    LIBS orvex_e2e_prod_run orvex::sim_testing util TIMEOUT 600 COST 40)
  add_dependencies(prod_tests_e2e_test Vorn_prod_tests vorn-sim)
endif()

# The audio menu with the real hardware test application and its hub on
# vorn-sim.
if(ORVEX_TESTS AND TARGET Vorn_prod_audio AND TARGET hwtest_f AND TARGET vorn-sim)
  orvex_add_gtest(NAME prod_audio_hwtest_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/prod_audio_hwtest_e2e_test.cpp
    LIBS orvex_e2e_prod_run orvex::sim_testing orvex_testapp_property util HUB TIMEOUT 600 COST 20)
  add_dependencies(prod_audio_hwtest_e2e_test Vorn_prod_audio hwtest_f orvex-ipc vorn-sim)
endif()
