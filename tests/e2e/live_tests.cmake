# End-to-end tests of the level meters and paging on the whole device (as
# device_tests.cmake starts it): binary TCP clients as subscribers and paging
# stations, levels and paging words in the simulated SHARC.
if(TARGET vorn-f-app)
  orvex_add_gtest(NAME live_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/live_e2e_test.cpp
    LIBS orvex_e2e_comm_system orvex::utilities orvex::command
    HUB NETNS TIMEOUT 900 SHARDS 3
    # One case a shard. The paging stations' case keeps a station alive
    # within the device's real-time windows (2.2 s from ask to start, 7.7 s
    # between keep-alives), which a test kept off a loaded core can miss. It
    # alone of these waits on real time it cannot step: it is the test
    # live_e2e_paging_stations, run once more when it fails (make test-run:
    # label retry_once).
    RETRY_ONCE_CASES live_e2e_paging_stations=LiveE2E.TwoStationsRequestStartPreemptAndStop)
  if(TARGET live_e2e_test)
    add_dependencies(live_e2e_test orvex-ipc orvex-communication vorn-f-app vorn-sim vorn-simctl)
    if(TARGET adau_standin_images)
      add_dependencies(live_e2e_test adau_standin_images)
    endif()
  endif()
endif()
