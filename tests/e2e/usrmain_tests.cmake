# End-to-end tests of the device application's monitoring on the whole device
# (as device_tests.cmake starts it): its threads, the status LEDs, the load
# figures and the board MCU's news, down to the power button's shutdown.
if(TARGET vorn-f-app)
  orvex_add_gtest(NAME usrmain_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/usrmain_e2e_test.cpp
    LIBS orvex_e2e_comm_system orvex::utilities orvex::command
    HUB NETNS TIMEOUT 900)
  if(TARGET usrmain_e2e_test)
    add_dependencies(usrmain_e2e_test orvex-ipc orvex-communication vorn-f-app vorn-sim vorn-simctl)
    if(TARGET adau_standin_images)
      add_dependencies(usrmain_e2e_test adau_standin_images)
    endif()
  endif()
endif()
