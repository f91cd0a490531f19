# The test applications' IPC link against a real orvex-ipc.
if(TARGET orvex_testapp_property AND TARGET orvex-ipc)
  add_executable(testapp-link-host ${CMAKE_CURRENT_LIST_DIR}/testapp_link_host.cpp)
  target_link_libraries(testapp-link-host PRIVATE orvex_testapp_property orvex::config)
  set_target_properties(testapp-link-host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endif()

if(ORVEX_TESTS AND TARGET testapp-link-host AND TARGET ipc_client_tool)
  orvex_add_gtest(NAME testapp_link_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/testapp_link_e2e_test.cpp
    LIBS orvex::ipc HUB TIMEOUT 180)
  add_dependencies(testapp_link_e2e_test orvex-ipc testapp-link-host ipc_client_tool cmdtool)
  target_include_directories(testapp_link_e2e_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../libs/ipc/tests)
endif()

if(ORVEX_TESTS AND TARGET testapp-link-host AND TARGET orvex-communication)
  orvex_add_gtest(NAME testapp_comm_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/testapp_comm_e2e_test.cpp
    LIBS orvex_e2e_comm_system orvex::utilities HUB NETNS TIMEOUT 300)
  add_dependencies(testapp_comm_e2e_test orvex-ipc orvex-communication testapp-link-host)
endif()
