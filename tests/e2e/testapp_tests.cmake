# The test applications' IPC link against a real orvex-ipc.
if(TARGET orvex_testapp_property AND TARGET orvex-ipc)
  add_executable(testapp-link-host ${CMAKE_CURRENT_LIST_DIR}/testapp_link_host.cpp)
  target_link_libraries(testapp-link-host PRIVATE orvex_testapp_property orvex::config)
  set_target_properties(testapp-link-host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endif()
