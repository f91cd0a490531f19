# The front panel's update offer on the whole device as `make run` starts it
# (commtest::CommSystem): the monitor's exchange folder offers a newer
# release, the dial holds it.
if(ORVEX_TESTS AND TARGET orvex-ipc AND TARGET vorn-f-app)
  orvex_add_gtest(NAME panel_update_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/panel_update_e2e_test.cpp
    LIBS orvex_e2e_comm_system orvex::gui orvex::lcd_golden HUB NETNS TIMEOUT 300)
  add_dependencies(panel_update_e2e_test orvex-ipc vorn-f-app vorn-sim vorn-simctl adau_standin_images)
endif()
