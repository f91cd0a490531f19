# End-to-end tests of orvex-ipc with real client processes.
if(ORVEX_TESTS AND TARGET orvex-ipc)
  add_executable(ipc_client_tool ${CMAKE_CURRENT_LIST_DIR}/ipc_client_tool.cpp)
  target_link_libraries(ipc_client_tool PRIVATE orvex::ipc)
  set_target_properties(ipc_client_tool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

  orvex_add_gtest(NAME ipc_hub_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ipc_hub_e2e_test.cpp
    LIBS orvex::ipc HUB TIMEOUT 180)
  add_dependencies(ipc_hub_e2e_test orvex-ipc ipc_client_tool)
  target_include_directories(ipc_hub_e2e_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../libs/ipc/tests)
endif()
# The hub held with SIGSTOP at the moments of a client's life where a stall
# must be survived, with the event handler and cmdtool as its clients.
if(ORVEX_TESTS AND TARGET orvex-ipc)
  orvex_add_gtest(NAME ipc_hub_stall_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ipc_hub_stall_e2e_test.cpp
    LIBS orvex::ipc HUB TIMEOUT 420 COST 90)
  add_dependencies(ipc_hub_stall_e2e_test orvex-ipc orvex-eventhandler comm_test_responder cmdtool)
  target_include_directories(ipc_hub_stall_e2e_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../libs/ipc/tests)
endif()
# Who reads each pair, beside clients that misbehave: one row per kind of
# trouble, with the real hub.
if(ORVEX_TESTS AND TARGET orvex-ipc)
  orvex_add_gtest(NAME ipc_hub_pairs_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ipc_hub_pairs_e2e_test.cpp
    LIBS orvex::ipc HUB TIMEOUT 300 COST 60)
  add_dependencies(ipc_hub_pairs_e2e_test orvex-ipc ipc_client_tool)
  # The test applications' older client (tests/e2e/testapp_tests.cmake).
  if(TARGET orvex_testapp_property)
    add_dependencies(ipc_hub_pairs_e2e_test testapp-link-host)
  endif()
  target_include_directories(ipc_hub_pairs_e2e_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../libs/ipc/tests)
endif()
