# End-to-end tests of orvex-monitor: real processes under a private root,
# update servers on 127.0.0.1, private mount namespaces.
if(ORVEX_TESTS AND TARGET orvex-monitor)
  add_executable(monitor_test_child ${CMAKE_CURRENT_LIST_DIR}/monitor_test_child.cpp)
  set_target_properties(monitor_test_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

  orvex_add_gtest(NAME monitor_supervise_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/monitor_supervise_e2e_test.cpp
    LIBS orvex_e2e_monitor_system TIMEOUT 180)
  add_dependencies(monitor_supervise_e2e_test orvex-monitor monitor_test_child)

  orvex_add_gtest(NAME monitor_update_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/monitor_update_e2e_test.cpp
    LIBS orvex_e2e_monitor_system orvex::utilities TIMEOUT 300)
  add_dependencies(monitor_update_e2e_test orvex-monitor monitor_test_child)
endif()
