# The hardware test application's Dante names, front panel, status LEDs and
# load figures on the simulated board.
if(ORVEX_TESTS AND TARGET hwtest_f AND TARGET orvex-communication AND TARGET vorn-sim)
  orvex_add_gtest(NAME hwtest_panel_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hwtest_panel_e2e_test.cpp
    LIBS orvex_e2e_comm_system orvex::lcd_golden orvex::utilities HUB NETNS TIMEOUT 600 SHARDS 3
    ENV HWTEST_PROGRAM=$<TARGET_FILE:hwtest_f>)
  add_dependencies(hwtest_panel_e2e_test orvex-ipc orvex-communication vorn-sim vorn-simctl cmdtool hwtest_f)
endif()
