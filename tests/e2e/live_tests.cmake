# End-to-end tests of the level meters and paging on the whole device (as
# device_tests.cmake starts it): binary TCP clients as subscribers and paging
# stations, levels and paging words in the simulated SHARC.
if(TARGET vorn-f-app)
  orvex_add_gtest(NAME live_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/live_e2e_test.cpp
    LIBS orvex_e2e_comm_system orvex::utilities orvex::command
    HUB NETNS TIMEOUT 900 SHARDS 4)
  if(TARGET live_e2e_test)
    # One test a shard. The third (TwoStationsRequestStartPreemptAndStop)
    # keeps a paging station alive within the device's real-time windows
    # (2.2 s from ask to start, 7.7 s between keep-alives), which a test kept
    # off a loaded core can miss: it runs once more when it fails (make
    # test-run: label retry_once).
    set_property(TEST live_e2e_test/2 APPEND PROPERTY LABELS retry_once)
    add_dependencies(live_e2e_test orvex-ipc orvex-communication vorn-f-app vorn-sim vorn-simctl)
    if(TARGET adau_standin_images)
      add_dependencies(live_e2e_test adau_standin_images)
    endif()
  endif()
endif()
