# Generators the build runs (the ADAU1466 stand-in images, the picture and
# font tables) run on the build machine, whatever the target.
#
#   orvex_add_host_tool(NAME n SOURCES ... [LIBS ...])
#     A program the build runs. A build for this machine makes it and lists
#     it in orvex-host-tools.cmake of its build folder. A cross build makes
#     none: it takes the programs of such a build, named by ORVEX_HOST_TOOLS
#     (the Makefile's TARGET=armhf builds them in build/host-tools first).
#
#   orvex_host_tool(n out)
#     out: the command that runs the program n on the build machine (a path
#     in a cross build, the target in one for this machine); empty where the
#     program is not there (its library is missing).
#
# A cross build's own programs run under CMAKE_CROSSCOMPILING_EMULATOR, the
# build machine's never do: commands name them by path.

set(ORVEX_HOST_TOOLS "" CACHE FILEPATH "orvex-host-tools.cmake of a build for the build machine (cross builds)")
set_property(GLOBAL PROPERTY ORVEX_HOST_TOOL_NAMES "")
if(CMAKE_CROSSCOMPILING)
  if(NOT EXISTS "${ORVEX_HOST_TOOLS}")
    message(FATAL_ERROR "A cross build runs the generators of a build for this machine: "
                        "set ORVEX_HOST_TOOLS to its orvex-host-tools.cmake (make build TARGET=... does)")
  endif()
  include(${ORVEX_HOST_TOOLS})
endif()

function(orvex_add_host_tool)
  cmake_parse_arguments(H "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  add_executable(${H_NAME} ${H_SOURCES})
  target_link_libraries(${H_NAME} PRIVATE ${H_LIBS})
  set_property(GLOBAL APPEND PROPERTY ORVEX_HOST_TOOL_NAMES ${H_NAME})
endfunction()

function(orvex_host_tool name out)
  if(CMAKE_CROSSCOMPILING AND TARGET orvex_host::${name})
    set(${out} $<TARGET_FILE:orvex_host::${name}> PARENT_SCOPE)
  elseif(NOT CMAKE_CROSSCOMPILING AND TARGET ${name})
    set(${out} ${name} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

function(_orvex_export_host_tools)
  get_property(names GLOBAL PROPERTY ORVEX_HOST_TOOL_NAMES)
  set(file ${CMAKE_BINARY_DIR}/orvex-host-tools.cmake)
  if(names)
    export(TARGETS ${names} NAMESPACE orvex_host:: FILE ${file})
  else()
    file(WRITE ${file} "")
  endif()
endfunction()
if(NOT CMAKE_CROSSCOMPILING)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _orvex_export_host_tools)
endif()
