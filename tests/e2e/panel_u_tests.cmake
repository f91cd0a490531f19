# End-to-end test of the Vorn U's front panel: the device as `make run
# MODEL=U` starts it (commtest::CommSystem with the U model), the dial turned
# and pressed and the I/O board's contacts set through vorn-sim's control
# socket.
if(ORVEX_TESTS AND TARGET orvex-ipc AND TARGET vorn-u-app)
  orvex_add_gtest(NAME panel_u_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/panel_u_e2e_test.cpp
    LIBS orvex_e2e_comm_system orvex::gui orvex::lcd_golden HUB NETNS TIMEOUT 600)
  if(TARGET panel_u_e2e_test)
    add_dependencies(panel_u_e2e_test orvex-ipc orvex-communication vorn-u-app vorn-sim vorn-simctl cmdtool)
    if(TARGET adau_standin_images)
      add_dependencies(panel_u_e2e_test adau_standin_images)
    endif()
  endif()
endif()
