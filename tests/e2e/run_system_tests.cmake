# `make run` as a person uses it (scripts/run-system on this build): stops in
# order on Ctrl-C, TERM and a closed terminal, refuses a second run, and
# cleans up after a run killed with -9. Its own namespace name, network and
# port: a person's run on the machine goes on.
if(ORVEX_TESTS AND TARGET vorn-f-app AND TARGET vorn-u-app AND TARGET orvex-monitor AND TARGET vorn-sim)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME run_system_e2e_test COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_system_e2e_test.py)
  set_tests_properties(run_system_e2e_test PROPERTIES TIMEOUT 900 COST 300 LABELS "netns"
    ENVIRONMENT "ORVEX_BIN_DIR=${CMAKE_BINARY_DIR}/bin;ORVEX_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endif()

# The how-tos of the READMEs, pasted as a person would under `make run` of
# this build (scripts/check-howtos): what each prints must be what its README
# says. Its own namespace name, network and port, like the test above.
if(ORVEX_TESTS AND TARGET vorn-f-app AND TARGET orvex-monitor AND TARGET vorn-sim AND TARGET cmdtool)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME check_howtos COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check-howtos ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(check_howtos PROPERTIES TIMEOUT 1800 COST 200 LABELS "netns")
  # The update's how-tos end their run (the device restarts after an install).
  add_test(NAME check_howtos_update
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check-howtos ${CMAKE_BINARY_DIR}/bin --run update)
  set_tests_properties(check_howtos_update PROPERTIES TIMEOUT 900 COST 200 LABELS "netns")
endif()

# The production and service tools, each started as `make run APP=<tool>`
# starts it (scripts/run-tool): the how-tos of their READMEs, with their
# input scripted, and a run of each on a terminal that must end cleanly.
if(ORVEX_TESTS AND TARGET Vorn_prod_tests AND TARGET Vorn_prod_audio AND TARGET vorn-recovery
   AND TARGET filebrowser-setup AND TARGET vorn-sim AND TARGET hwtest_f AND TARGET propget-hwtest)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME check_howtos_tools
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check-howtos ${CMAKE_BINARY_DIR}/bin --run tools)
  set_tests_properties(check_howtos_tools PROPERTIES TIMEOUT 600 COST 100 LABELS "netns")
  add_test(NAME run_tool_e2e_test COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_tool_e2e_test.py)
  set_tests_properties(run_tool_e2e_test PROPERTIES TIMEOUT 600 COST 100 LABELS "netns"
    ENVIRONMENT "ORVEX_BIN_DIR=${CMAKE_BINARY_DIR}/bin;ORVEX_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endif()
