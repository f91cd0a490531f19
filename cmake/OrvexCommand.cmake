# orvex_add_command_library(<target> [LIST_CAPACITY <bytes>] [VARIANT <name>] [INDEX_WITHIN_COUNT])
#
# Builds one variant of the command protocol library from the single source of
# libs/command. LIST_CAPACITY is the capacity of one record's parameter list
# (default 1116); it is published to the target's users, since it shapes
# cmd_record_t. VARIANT selects a per-service name table:
#   COMM  the communication service's tables (no AEC_MODE, FINGRLINK_SETTINGS,
#         EVENT_LIST command names, no SNAPSHOTS channel type).
# INDEX_WITHIN_COUNT selects the older array rule of the test applications: an
# indexed entry (mode 1) only replaces an element below the count (the device
# rule also takes an index equal to the count, as an append), and the members
# of one multi-field decode share one element count that starts at 0. It is
# published to the users, so the field walk built on top follows it too.
get_filename_component(ORVEX_COMMAND_DIR ${CMAKE_CURRENT_LIST_DIR}/../libs/command ABSOLUTE)

#
# A variant asked for a second time (the same capacity and variant) is the
# first one under another name: its sources are compiled once.
function(orvex_add_command_library target)
  cmake_parse_arguments(C "INDEX_WITHIN_COUNT" "LIST_CAPACITY;VARIANT" "" ${ARGN})
  if(NOT C_LIST_CAPACITY)
    set(C_LIST_CAPACITY 1116)
  endif()
  set(key ORVEX_COMMAND_LIBRARY_${C_LIST_CAPACITY}_${C_VARIANT}_${C_INDEX_WITHIN_COUNT})
  get_property(first GLOBAL PROPERTY ${key})
  if(first)
    add_library(${target} ALIAS ${first})
    return()
  endif()
  set_property(GLOBAL PROPERTY ${key} ${target})
  set(dir ${ORVEX_COMMAND_DIR})
  add_library(${target} STATIC
    ${dir}/src/cmd_framing.cpp
    ${dir}/src/cmd_list_codec.cpp
    ${dir}/src/cmd_list_readers.cpp
    ${dir}/src/cmd_list_writers.cpp
    ${dir}/src/cmd_limit_helpers.cpp
    ${dir}/src/cmdstr_names.cpp
    ${dir}/src/cmdstr.cpp
    ${dir}/src/cmd_processor.cpp
  )
  target_include_directories(${target} PUBLIC ${dir}/include PRIVATE ${dir}/src)
  target_compile_definitions(${target} PUBLIC ORVEX_CMD_LIST_CAPACITY=${C_LIST_CAPACITY})
  if(C_INDEX_WITHIN_COUNT)
    target_compile_definitions(${target} PUBLIC ORVEX_CMD_INDEX_WITHIN_COUNT=1)
  endif()
  if(C_VARIANT)
    string(TOUPPER ${C_VARIANT} variant)
    if(NOT variant STREQUAL "COMM")
      message(FATAL_ERROR "orvex_add_command_library: unknown VARIANT ${C_VARIANT}")
    endif()
    target_compile_definitions(${target} PRIVATE ORVEX_CMD_VARIANT_${variant}=1)
  endif()
  target_link_libraries(${target} PUBLIC orvex::log orvex::utilities)
endfunction()
