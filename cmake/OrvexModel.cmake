# orvex_add_model_library(<name> SOURCES ... [INCLUDE dirs...] [MODEL_LIBS names...] [LIBS targets...])
#
#   A library whose sources include a property-model header, built once per
#   model from the same sources: orvex_<name>_vorn_f against
#   orvex::properties_vorn_f and orvex_<name>_vorn_u against
#   orvex::properties_vorn_u. MODEL_LIBS names other model libraries by their
#   <name>; each build links the same model's build of them. LIBS are linked
#   as they stand (model-free libraries).
#
#   Targets: orvex::<name>_vorn_f, orvex::<name>_vorn_u, and orvex::<name>
#   for model F's build (what the existing programs and tests link).
#
#   No program links two models: the model libraries keep the same C names.

set(ORVEX_MODELS vorn_f vorn_u)

function(orvex_add_model_library name)
  cmake_parse_arguments(M "" "" "SOURCES;INCLUDE;MODEL_LIBS;LIBS" ${ARGN})
  foreach(model IN LISTS ORVEX_MODELS)
    set(target orvex_${name}_${model})
    add_library(${target} STATIC ${M_SOURCES})
    add_library(orvex::${name}_${model} ALIAS ${target})
    if(M_INCLUDE)
      target_include_directories(${target} PUBLIC ${M_INCLUDE})
    endif()
    set(libs "")
    foreach(lib IN LISTS M_MODEL_LIBS)
      list(APPEND libs orvex::${lib}_${model})
    endforeach()
    target_link_libraries(${target} PUBLIC ${libs} orvex::properties_${model} ${M_LIBS})
  endforeach()
  add_library(orvex::${name} ALIAS orvex_${name}_vorn_f)
endfunction()
