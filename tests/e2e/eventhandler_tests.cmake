# End-to-end tests of the event handler's actions: a real hub, recording
# responders, actions fired from the test process, and `cmdtool send`.
if(ORVEX_TESTS AND TARGET orvex-ipc)
  orvex_add_gtest(NAME eventhandler_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/eventhandler_e2e_test.cpp
    LIBS orvex::eventhandler_core orvex::ipc HUB TIMEOUT 180)
  add_dependencies(eventhandler_e2e_test orvex-ipc comm_test_responder cmdtool)
  target_include_directories(eventhandler_e2e_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../libs/ipc/tests)
  orvex_add_gtest(NAME eventhandler_service_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/eventhandler_service_e2e_test.cpp
    LIBS orvex::ipc HUB TIMEOUT 420 SHARDS 4 COST 120)
  add_dependencies(eventhandler_service_e2e_test orvex-ipc orvex-eventhandler comm_test_responder cmdtool)
  target_include_directories(eventhandler_service_e2e_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../libs/ipc/tests)
  # Every shard holds a case on the service's wall clock faked by libfaketime,
  # which runs at the real rate (a slowed clock slows the service's sleeps
  # with it): the service must see each jump of the clock within the 4 to 9
  # seconds before the trigger falls due. The rules themselves are pinned by
  # the service test on a stepped clock. Run once more when they fail (make
  # test-run: label retry_once).
  foreach(shard RANGE 3)
    set_property(TEST eventhandler_service_e2e_test/${shard} APPEND PROPERTY LABELS retry_once)
  endforeach()
endif()
# The service with the real device as `make run` starts it
# (commtest::CommSystem); an input injected on the simulated board fires an
# event that switches an output.
if(ORVEX_TESTS AND TARGET orvex-ipc AND TARGET vorn-f-app)
  orvex_add_gtest(NAME eventhandler_device_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/eventhandler_device_e2e_test.cpp
    LIBS orvex_e2e_comm_system orvex::ipc HUB NETNS TIMEOUT 480)
  add_dependencies(eventhandler_device_e2e_test orvex-ipc orvex-eventhandler vorn-f-app vorn-sim vorn-simctl cmdtool
    adau_standin_images)
endif()
