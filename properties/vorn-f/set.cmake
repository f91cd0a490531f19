# The SET side of the Vorn F property model: request dispatcher, per-type
# setters, typed builders, links and defaults as changes. Included by this
# folder's CMakeLists.txt right after the library target is defined.
target_sources(orvex_properties_vorn_f PRIVATE
  src/set/Callbacks.cpp
  src/set/LinkTable.cpp
  src/set/Limits.cpp
  src/set/FieldWalk.cpp
  src/set/Setters.cpp
  src/set/ModuleValues.cpp
  src/set/Dispatch.cpp
  src/set/Builders.cpp
  src/set/Links.cpp
  src/set/Defaults.cpp
)

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/set/CMakeLists.txt)
  add_subdirectory(tests/set)
endif()
