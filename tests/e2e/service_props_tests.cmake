# The services' own NAME, ADDRESS and VERSION from the network: the event
# handler and the voice file player behind the communication service.
if(ORVEX_TESTS AND TARGET orvex-eventhandler AND TARGET orvex-voicefileplayer)
  orvex_add_gtest(NAME service_props_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/service_props_e2e_test.cpp
    LIBS orvex_e2e_comm_system orvex::utilities orvex::command
    HUB NETNS TIMEOUT 600)
  add_dependencies(service_props_e2e_test orvex-ipc orvex-communication comm_test_responder orvex-eventhandler
    orvex-voicefileplayer)
endif()
