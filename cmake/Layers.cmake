# The layering check: every include and every link points down.
# The floors and the directions they may reach are a table at the top of
# scripts/check-layers, which CTest runs as layering_check over the source
# tree and over the target graph written below; layering_check_test plants
# each kind of offence in a scratch copy and sees the check fail.
#
# Once every folder has been read, the walk below writes every target of the
# tree to layering-links.txt in the build tree:
#   target NAME FOLDER SOURCE...   (folder and sources relative to the source dir)
#   link NAME OTHER                (a direct or interface link to another target)

function(_orvex_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _orvex_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The real name of a link item, or empty when it is not a target of the tree.
function(_orvex_link_target item out)
  set(name "")
  if(item MATCHES "^\\$<(LINK_ONLY|TARGET_NAME_IF_EXISTS):([^$<>]+)>$")
    set(item ${CMAKE_MATCH_2})
  endif()
  if(NOT item MATCHES "^\\$<" AND TARGET ${item})
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    get_target_property(imported ${item} IMPORTED)
    if(NOT imported)
      set(name ${item})
    endif()
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

function(_orvex_write_layer_links)
  _orvex_targets_below(${CMAKE_SOURCE_DIR} targets)
  set(lines "")
  foreach(target ${targets})
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${dir})
    get_target_property(type ${target} TYPE)
    set(sources "")
    set(items "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(all_sources ${target} SOURCES)
      foreach(source ${all_sources})
        if(NOT source MATCHES "^\\$<" AND NOT source MATCHES "^${CMAKE_BINARY_DIR}/")
          if(IS_ABSOLUTE ${source})
            file(RELATIVE_PATH source ${dir} ${source})
          endif()
          string(APPEND sources " ${source}")
        endif()
      endforeach()
      get_target_property(direct ${target} LINK_LIBRARIES)
      if(direct)
        list(APPEND items ${direct})
      endif()
    endif()
    get_target_property(iface ${target} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND items ${iface})
    endif()
    string(APPEND lines "target ${target} ${folder}${sources}\n")
    set(linked "")
    foreach(item ${items})
      _orvex_link_target("${item}" name)
      if(name AND NOT name IN_LIST linked)
        list(APPEND linked ${name})
        string(APPEND lines "link ${target} ${name}\n")
      endif()
    endforeach()
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/layering-links.txt "${lines}")
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _orvex_write_layer_links)

if(ORVEX_TESTS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME layering_check
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/check-layers ${CMAKE_SOURCE_DIR}
            --links ${CMAKE_BINARY_DIR}/layering-links.txt)
  add_test(NAME layering_check_test
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/check-layers-test ${CMAKE_SOURCE_DIR}
            ${CMAKE_BINARY_DIR}/layering-links.txt ${CMAKE_COMMAND})
endif()
