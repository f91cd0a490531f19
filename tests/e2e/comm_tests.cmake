# End-to-end tests of orvex-communication (hub, service, test responder, real clients).
orvex_add_gtest(NAME comm_e2e_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/comm_e2e_test.cpp ${CMAKE_CURRENT_LIST_DIR}/comm_clients_e2e_test.cpp
  LIBS orvex_e2e_comm_system orvex::utilities
  HUB NETNS TIMEOUT 600 SHARDS 3
  OWN_UNIT ${CMAKE_CURRENT_LIST_DIR}/comm_clients_e2e_test.cpp)
if(TARGET comm_e2e_tests)
  add_dependencies(comm_e2e_tests orvex-ipc orvex-communication comm_test_responder vorn-sim vorn-simctl)
endif()
