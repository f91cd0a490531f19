# The front panel's pincode lock and default-settings action on the whole
# device as `make run` starts it (vorn-sim's dial and display).
if(TARGET vorn-f-app)
  orvex_add_gtest(NAME panel_lock_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/panel_lock_e2e_test.cpp
    LIBS orvex_e2e_comm_system orvex::utilities orvex::command orvex::gui
    HUB NETNS TIMEOUT 600)
  if(TARGET panel_lock_e2e_test)
    add_dependencies(panel_lock_e2e_test orvex-ipc orvex-communication vorn-f-app vorn-sim vorn-simctl)
  endif()
endif()
