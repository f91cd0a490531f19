# End-to-end tests of the device application: the hub, the simulated board
# and vorn-f-app, with the test as an IPC client.
if(ORVEX_TESTS AND TARGET orvex-ipc AND TARGET vorn-f-app)
  orvex_add_gtest(NAME app_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_e2e_test.cpp
    LIBS orvex::ipc orvex::command orvex::sim_testing HUB TIMEOUT 300)
  add_dependencies(app_e2e_test orvex-ipc vorn-f-app vorn-sim adau_standin_images)
endif()
