# End-to-end tests of the device application: the device as `make run`
# starts it (commtest::CommSystem) without the communication service, the
# test as the IPC client in its place.
if(ORVEX_TESTS AND TARGET orvex-ipc AND TARGET vorn-f-app)
  orvex_add_gtest(NAME app_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_e2e_test.cpp
    LIBS orvex_e2e_comm_system orvex::ipc orvex::command HUB NETNS TIMEOUT 300)
  add_dependencies(app_e2e_test orvex-ipc orvex-communication vorn-f-app vorn-sim vorn-simctl adau_standin_images)
endif()
