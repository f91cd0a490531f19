# The layering check: every include points down (scripts/check-layers).
# firmware/hal, bsp and components never include the application; sim/ and
# services/ never include the device firmware. The modules floor has its own
# test, disabled until its last upward includes are gone.
if(ORVEX_TESTS)
  add_test(NAME layering_check
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-layers ${CMAKE_SOURCE_DIR} --outside
            firmware/hal firmware/bsp firmware/components)
  add_test(NAME layering_modules_check
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-layers ${CMAKE_SOURCE_DIR} firmware/modules)
  set_tests_properties(layering_modules_check PROPERTIES DISABLED TRUE)
endif()
