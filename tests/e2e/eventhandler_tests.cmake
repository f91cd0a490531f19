# End-to-end tests of the event handler's actions: a real hub, recording
# responders, actions fired from the test process, and `cmdtool send`.
if(ORVEX_TESTS AND TARGET orvex-ipc)
  orvex_add_gtest(NAME eventhandler_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/eventhandler_e2e_test.cpp
    LIBS orvex::eventhandler_core orvex::ipc HUB TIMEOUT 180)
  add_dependencies(eventhandler_e2e_test orvex-ipc comm_test_responder cmdtool)
  target_include_directories(eventhandler_e2e_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../libs/ipc/tests)
  # The service's start, answers, contact edges and saves: no window of real
  # time to miss (the kill during a save fakes a clock that only runs fast).
  orvex_add_gtest(NAME eventhandler_service_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/eventhandler_service_e2e_test.cpp
    LIBS orvex::ipc HUB TIMEOUT 420 SHARDS 2 COST 120)
  add_dependencies(eventhandler_service_e2e_test orvex-ipc orvex-eventhandler comm_test_responder cmdtool)
  target_include_directories(eventhandler_service_e2e_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../libs/ipc/tests)
  # The time triggers on the service's wall clock faked by libfaketime, which
  # runs at the real rate (a slowed clock slows the service's sleeps with
  # it): the service must see each jump of the clock within the 4 to 9
  # seconds before the trigger falls due. Of the event handler's tests these
  # alone wait on real time they cannot step (the rules themselves are pinned
  # by the service test on a stepped clock), so they are a program of their
  # own, run once more when it fails (make test-run: label retry_once). One
  # test: its six cases take about two minutes.
  orvex_add_gtest(NAME eventhandler_fakedclock_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/eventhandler_fakedclock_e2e_test.cpp
    LIBS orvex::ipc HUB TIMEOUT 600 COST 150 RETRY_ONCE)
  add_dependencies(eventhandler_fakedclock_e2e_test orvex-ipc orvex-eventhandler comm_test_responder cmdtool)
  target_include_directories(eventhandler_fakedclock_e2e_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../libs/ipc/tests)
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
