# The bound of repeated log lines across the whole device under a flood of
# bad input (comm_system with the device and the event handler).
if(ORVEX_TESTS AND TARGET vorn-f-app AND TARGET orvex-eventhandler)
  orvex_add_gtest(NAME log_bound_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_bound_e2e_test.cpp
    LIBS orvex_e2e_comm_system orvex::utilities orvex::log
    HUB NETNS TIMEOUT 900)
  add_dependencies(log_bound_e2e_test orvex-ipc orvex-communication vorn-f-app vorn-sim vorn-simctl
    orvex-eventhandler)
  if(TARGET adau_standin_images)
    add_dependencies(log_bound_e2e_test adau_standin_images)
  endif()
endif()
if(TARGET vorn-f-app AND TARGET orvex-eventhandler AND TARGET orvex-voicefileplayer)
  orvex_add_bench(NAME log_flood_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_flood_bench.cpp
    LIBS orvex_e2e_comm_system_bench orvex::utilities
    HUB NETNS)
  if(TARGET log_flood_bench)
    add_dependencies(log_flood_bench orvex-ipc orvex-communication vorn-f-app vorn-sim vorn-simctl orvex-eventhandler
      orvex-voicefileplayer)
    if(TARGET adau_standin_images)
      add_dependencies(log_flood_bench adau_standin_images)
    endif()
  endif()
endif()
