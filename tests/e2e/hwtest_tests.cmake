# The hardware test application's start-up, save and exit on the simulated
# board: hwtest_f once it is built, until then the spine with the stand-ins
# of its unit tests (tapp-spine-host).
if(TARGET hwtest_f)
  set(_hwtest_program $<TARGET_FILE:hwtest_f>)
  set(_hwtest_target hwtest_f)
elseif(TARGET tapp-spine-host)
  set(_hwtest_program $<TARGET_FILE:tapp-spine-host>)
  set(_hwtest_target tapp-spine-host)
endif()

if(ORVEX_TESTS AND _hwtest_target AND TARGET orvex-communication AND TARGET vorn-sim)
  orvex_add_gtest(NAME hwtest_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hwtest_e2e_test.cpp
    LIBS orvex_e2e_comm_system orvex_testapp_property orvex::utilities HUB NETNS TIMEOUT 600 SHARDS 3
    ENV HWTEST_PROGRAM=${_hwtest_program})
  add_dependencies(hwtest_e2e_test orvex-ipc orvex-communication vorn-sim cmdtool ${_hwtest_target})
endif()
