# testapp_model_library(<name> SOURCES ... [PUBLIC ...] [PRIVATE ...] [PRIVATE_INCLUDE ...])
#
# Makes the two builds of one hardware-side library of the test applications
# from the same sources: orvex_<name> for hwtest_f (model F, over
# orvex_testapp_property) and orvex_<name>_u for hwtest_u (model U, over
# orvex_testapp_property_u), with the aliases orvex::<name> and
# orvex::<name>_u. Both take include/ as their public include folder.
#
# In PUBLIC and PRIVATE the libraries bound to a property model are named by
# their model-F target or alias (orvex_testapp_property, orvex::testapp_io,
# ...); the model-U build links their _u builds in their place. Every other
# library is linked by both builds as given. The list below names them ahead
# (a folder may link one configured after it); a library made here is added
# as well, so a later folder (the panel, the programs) can build its own pair
# over it the same way. (The list lives in a global property: the folders
# that call these functions have their own variable scopes.)
set_property(GLOBAL PROPERTY TESTAPP_MODEL_BOUND_LIBRARIES
  orvex_testapp_property orvex_testapp_dante
  orvex_testapp_io orvex_testapp_writers orvex_testapp_threads orvex_testapp_net orvex_testapp_monitor
  orvex::testapp_io orvex::testapp_writers orvex::testapp_threads orvex::testapp_net orvex::testapp_monitor)

function(testapp_model_libraries out suffix)
  get_property(bound GLOBAL PROPERTY TESTAPP_MODEL_BOUND_LIBRARIES)
  set(libs "")
  foreach(lib ${ARGN})
    if(lib IN_LIST bound)
      list(APPEND libs ${lib}${suffix})
    else()
      list(APPEND libs ${lib})
    endif()
  endforeach()
  set(${out} ${libs} PARENT_SCOPE)
endfunction()

function(testapp_model_library name)
  cmake_parse_arguments(L "" "" "SOURCES;PUBLIC;PRIVATE;PRIVATE_INCLUDE" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY TESTAPP_MODEL_BOUND_LIBRARIES orvex_${name} orvex::${name})
  foreach(suffix "" "_u")
    set(target orvex_${name}${suffix})
    add_library(${target} STATIC ${L_SOURCES})
    add_library(orvex::${name}${suffix} ALIAS ${target})
    target_include_directories(${target} PUBLIC include PRIVATE ${L_PRIVATE_INCLUDE})
    testapp_model_libraries(public "${suffix}" ${L_PUBLIC})
    testapp_model_libraries(private "${suffix}" ${L_PRIVATE})
    target_link_libraries(${target} PUBLIC ${public} PRIVATE ${private})
  endforeach()
  # The model-U build must never reach the model-F property model.
  if(NOT TARGET orvex_testapp_property_u)
    message(FATAL_ERROR "testapp_model_library(${name}): orvex_testapp_property_u is not defined")
  endif()
endfunction()

# The Dante link binding has one build, over model F; hwtest_u's writers need
# it over model U. Until its own folder builds the second one, it is made here
# from that folder's sources (nothing copied).
function(testapp_dante_model_u)
  if(TARGET orvex_testapp_dante_u OR NOT TARGET orvex_testapp_dante)
    return()
  endif()
  get_target_property(sources orvex_testapp_dante SOURCES)
  get_target_property(dir orvex_testapp_dante SOURCE_DIR)
  set(absolute "")
  foreach(s ${sources})
    if(IS_ABSOLUTE ${s})
      list(APPEND absolute ${s})
    else()
      list(APPEND absolute ${dir}/${s})
    endif()
  endforeach()
  get_target_property(links orvex_testapp_dante INTERFACE_LINK_LIBRARIES)
  testapp_model_libraries(links "_u" ${links})
  add_library(orvex_testapp_dante_u STATIC ${absolute})
  target_include_directories(orvex_testapp_dante_u PUBLIC ${dir}/include)
  target_link_libraries(orvex_testapp_dante_u PUBLIC ${links})
endfunction()
