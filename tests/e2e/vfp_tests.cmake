# End-to-end tests of the voice file player: a real hub, the service, a
# recording responder that sees what the service publishes, and `cmdtool send`.
if(ORVEX_TESTS AND TARGET orvex-ipc AND TARGET orvex-voicefileplayer)
  orvex_add_gtest(NAME vfp_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/vfp_e2e_test.cpp LIBS orvex::utilities HUB
    TIMEOUT 240)
  add_dependencies(vfp_e2e_test orvex-ipc orvex-voicefileplayer comm_test_responder cmdtool)
  target_include_directories(vfp_e2e_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../libs/ipc/tests)
endif()
if(ORVEX_TESTS AND TARGET orvex-ipc AND TARGET orvex-voicefileplayer)
  # Shards side by side: the program mostly waits for real-time playback and
  # time-outs. The service runs with freed memory filled, so that a use after
  # free inside libstdc++ (which is not instrumented) ends it.
  orvex_add_gtest(NAME vfp_play_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/vfp_play_e2e_test.cpp LIBS orvex::utilities
    HUB TIMEOUT 240 SHARDS 3 ENV ASAN_OPTIONS=max_free_fill_size=4096)
  add_dependencies(vfp_play_e2e_test orvex-ipc orvex-voicefileplayer comm_test_responder cmdtool)
  target_include_directories(vfp_play_e2e_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../libs/ipc/tests)
endif()
