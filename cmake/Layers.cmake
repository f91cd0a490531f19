# The layering check: every include and every link points down.
# firmware/hal, bsp, components and modules never include the application;
# sim/ and services/ never include the device firmware (scripts/check-layers).
# No target below firmware/app links the application state, directly or
# through another library: the walk below runs once every folder has been
# read and writes the offending links to layering-links.txt in the build tree,
# which the same test reads.

set(ORVEX_LOWER_FLOORS firmware/hal firmware/bsp firmware/components firmware/modules)
set(ORVEX_LAYER_FORBIDDEN orvex_app_state)

function(_orvex_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _orvex_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The real name of a link item, or empty when it is not a target.
function(_orvex_link_target item out)
  set(name "")
  if(item MATCHES "^\\$<LINK_ONLY:(.+)>$")
    set(item ${CMAKE_MATCH_1})
  endif()
  if(NOT item MATCHES "^\\$<" AND TARGET ${item})
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(name ${aliased})
    else()
      set(name ${item})
    endif()
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

function(_orvex_check_layer_links)
  set(lines "")
  foreach(floor ${ORVEX_LOWER_FLOORS})
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${floor}/CMakeLists.txt)
      continue()
    endif()
    _orvex_targets_below(${CMAKE_SOURCE_DIR}/${floor} targets)
    foreach(start ${targets})
      # Breadth-first over direct and interface links.
      set(queue ${start})
      set(seen "")
      while(queue)
        list(POP_FRONT queue current)
        if(current IN_LIST seen)
          continue()
        endif()
        list(APPEND seen ${current})
        if(current IN_LIST ORVEX_LAYER_FORBIDDEN)
          string(APPEND lines "${floor}: ${start} links ${current}\n")
          break()
        endif()
        get_target_property(type ${current} TYPE)
        set(items "")
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
          get_target_property(direct ${current} LINK_LIBRARIES)
          if(direct)
            list(APPEND items ${direct})
          endif()
        endif()
        get_target_property(iface ${current} INTERFACE_LINK_LIBRARIES)
        if(iface)
          list(APPEND items ${iface})
        endif()
        foreach(item ${items})
          _orvex_link_target("${item}" name)
          if(name)
            list(APPEND queue ${name})
          endif()
        endforeach()
      endwhile()
    endforeach()
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/layering-links.txt "${lines}")
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _orvex_check_layer_links)

if(ORVEX_TESTS)
  add_test(NAME layering_check
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-layers ${CMAKE_SOURCE_DIR}
            --outside --links ${CMAKE_BINARY_DIR}/layering-links.txt
            firmware/hal firmware/bsp firmware/components firmware/modules)
endif()
