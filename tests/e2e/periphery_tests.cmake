# End-to-end tests of the device's periphery (snapshots, time server) on the
# whole device as `make run` starts it, driven by TCP clients.
if(TARGET vorn-f-app AND TARGET orvex_cmdtool_lib)
  orvex_add_gtest(NAME periphery_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/periphery_e2e_test.cpp
    LIBS orvex_e2e_comm_system orvex::utilities orvex::command orvex_cmdtool_lib
    HUB NETNS TIMEOUT 900)
  if(TARGET periphery_e2e_test)
    add_dependencies(periphery_e2e_test orvex-ipc orvex-communication vorn-f-app vorn-sim vorn-simctl)
    if(TARGET adau_standin_images)
      add_dependencies(periphery_e2e_test adau_standin_images)
    endif()
  endif()
endif()
