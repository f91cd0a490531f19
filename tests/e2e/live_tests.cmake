# End-to-end tests of the level meters and paging on the whole device (as
# device_tests.cmake starts it): binary TCP clients as subscribers and paging
# stations, levels and paging words in the simulated SHARC.
if(TARGET vorn-f-app)
  orvex_add_gtest(NAME live_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/live_e2e_test.cpp
    LIBS orvex_e2e_comm_system orvex::utilities orvex::command
    HUB NETNS TIMEOUT 900)
  if(TARGET live_e2e_test)
    add_dependencies(live_e2e_test orvex-ipc orvex-communication vorn-f-app vorn-sim vorn-simctl)
    if(TARGET adau_standin_images)
      add_dependencies(live_e2e_test adau_standin_images)
    endif()
  endif()
endif()
