# The whole device with its run's root below a folder only root may enter.
if(TARGET vorn-f-app AND TARGET orvex_cmdtool_lib)
  orvex_add_gtest(NAME closed_root_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/closed_root_e2e_test.cpp
    LIBS orvex_e2e_comm_system orvex::utilities orvex::command orvex_cmdtool_lib
    HUB NETNS TIMEOUT 600)
  if(TARGET closed_root_e2e_test)
    add_dependencies(closed_root_e2e_test orvex-ipc orvex-communication vorn-f-app vorn-sim vorn-simctl)
  endif()
endif()
