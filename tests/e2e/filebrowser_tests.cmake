# End-to-end tests of filebrowser-setup against the python3 stand-in browser
# (tools/filebrowser-setup/standin/filebrowser_standin.py), each under a root
# of its own; and its benchmark (start to browser running, SIGTERM to exit).
if(TARGET filebrowser-setup)
  orvex_add_gtest(NAME filebrowser_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/filebrowser_e2e_test.cpp
    TIMEOUT 300 COST 30)
  if(TARGET filebrowser_e2e_test)
    target_include_directories(filebrowser_e2e_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    add_dependencies(filebrowser_e2e_test filebrowser-setup)
  endif()
endif()
if(TARGET filebrowser-setup)
  orvex_add_bench(NAME filebrowser_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/filebrowser_bench.cpp
    LIBS orvex::utilities)
  if(TARGET filebrowser_bench)
    target_include_directories(filebrowser_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    add_dependencies(filebrowser_bench filebrowser-setup)
  endif()
endif()
