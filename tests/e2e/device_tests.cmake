# End-to-end tests and benchmarks of the whole device as `make run` starts it:
# vorn-sim, orvex-ipc, vorn-f-app and orvex-communication in their own network
# namespace, driven by TCP clients (comm_system with its device option).
if(TARGET vorn-f-app)
  set(ORVEX_DEVICE_PROGRAMS orvex-ipc orvex-communication vorn-f-app vorn-sim vorn-simctl cmdtool)
  if(TARGET adau_standin_images)
    list(APPEND ORVEX_DEVICE_PROGRAMS adau_standin_images)
  endif()
  orvex_add_gtest(NAME device_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_e2e_test.cpp
    LIBS orvex_e2e_comm_system orvex::utilities orvex::command
    HUB NETNS TIMEOUT 900)
  if(TARGET device_e2e_test)
    add_dependencies(device_e2e_test ${ORVEX_DEVICE_PROGRAMS})
  endif()
  # The same device on a board whose SHARC window carries no simulator
  # mark, as the device's: the application's mailbox waits on the wall clock.
  # The simulated cores must answer within 100 ms of wall time, which a
  # loaded machine that keeps vorn-sim off a CPU can miss: it retries once.
  orvex_add_gtest(NAME device_wall_clock_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_wall_clock_e2e_test.cpp
    LIBS orvex_e2e_comm_system orvex::utilities
    HUB NETNS TIMEOUT 600 RETRY_ONCE)
  if(TARGET device_wall_clock_e2e_test)
    add_dependencies(device_wall_clock_e2e_test ${ORVEX_DEVICE_PROGRAMS})
  endif()
  orvex_add_bench(NAME device_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_bench.cpp
    LIBS orvex_e2e_comm_system_bench orvex::utilities
    HUB NETNS)
  if(TARGET device_bench)
    target_include_directories(device_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    add_dependencies(device_bench ${ORVEX_DEVICE_PROGRAMS})
    if(TARGET vorn-u-app)
      add_dependencies(device_bench vorn-u-app)
    endif()
    # Preloaded into vorn-f-app by StartUp: the sleeps its start-up asks for.
    add_library(orvex_sleep_meter MODULE ${CMAKE_CURRENT_LIST_DIR}/sleep_meter.cpp)
    target_link_libraries(orvex_sleep_meter PRIVATE ${CMAKE_DL_LIBS})
    set_target_properties(orvex_sleep_meter PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
    add_dependencies(device_bench orvex_sleep_meter)
    target_compile_definitions(device_bench PRIVATE ORVEX_SLEEP_METER_LIB="$<TARGET_FILE:orvex_sleep_meter>")
  endif()
endif()

# The same device as a Vorn U: vorn-sim as a Vorn U board and vorn-u-app.
if(TARGET vorn-u-app)
  orvex_add_gtest(NAME device_u_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_u_e2e_test.cpp
    LIBS orvex_e2e_comm_system orvex::utilities orvex::command
    HUB NETNS TIMEOUT 900)
  if(TARGET device_u_e2e_test)
    add_dependencies(device_u_e2e_test orvex-ipc orvex-communication vorn-u-app vorn-sim vorn-simctl cmdtool)
    if(TARGET adau_standin_images)
      add_dependencies(device_u_e2e_test adau_standin_images)
    endif()
  endif()
endif()
