# The hardware test application's start-up, save and exit on the simulated
# board.
if(ORVEX_TESTS AND TARGET hwtest_f AND TARGET orvex-communication AND TARGET vorn-sim)
  orvex_add_gtest(NAME hwtest_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hwtest_e2e_test.cpp
    LIBS orvex_e2e_comm_system orvex_testapp_property orvex::utilities HUB NETNS TIMEOUT 600 SHARDS 3
    ENV HWTEST_PROGRAM=$<TARGET_FILE:hwtest_f>)
  add_dependencies(hwtest_e2e_test orvex-ipc orvex-communication vorn-sim cmdtool hwtest_f)
endif()

# hwtest_u on a root without a board-type file: the board detection, the
# hand-off to hwtest_f on one board, the model-U start-up's own steps.
if(ORVEX_TESTS AND TARGET hwtest_u AND TARGET hwtest_f AND TARGET vorn-sim)
  orvex_add_gtest(NAME hwtest_u_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hwtest_u_e2e_test.cpp
    LIBS orvex_e2e_comm_system orvex::utilities HUB NETNS TIMEOUT 600 SHARDS 3
    ENV HWTEST_U_PROGRAM=$<TARGET_FILE:hwtest_u> HWTEST_F_PROGRAM=$<TARGET_FILE:hwtest_f>)
  add_dependencies(hwtest_u_e2e_test orvex-ipc vorn-sim vorn-simctl cmdtool hwtest_u hwtest_f)
endif()
