# The hardware test application's start-up, save and exit on the simulated
# board.
if(ORVEX_TESTS AND TARGET hwtest_f AND TARGET orvex-communication AND TARGET vorn-sim)
  orvex_add_gtest(NAME hwtest_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hwtest_e2e_test.cpp
    LIBS orvex_e2e_comm_system orvex_testapp_property orvex::utilities HUB NETNS TIMEOUT 600 SHARDS 3
    ENV HWTEST_PROGRAM=$<TARGET_FILE:hwtest_f>)
  add_dependencies(hwtest_e2e_test orvex-ipc orvex-communication vorn-sim cmdtool hwtest_f)
endif()
