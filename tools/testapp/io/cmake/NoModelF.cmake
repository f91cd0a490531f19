# cmake -DPROGRAMS="a;b" -P NoModelF.cmake: fails when a program built from
# the model-U libraries holds the model-F property model (a model-bound
# library linked by its model-F name would bring it in beside model U's, and
# the linker would mix the two settings images without a word).
foreach(program ${PROGRAMS})
  execute_process(COMMAND nm -C ${program} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm ${program} failed")
  endif()
  if(symbols MATCHES "tprop_modelF")
    message(FATAL_ERROR "${program} holds the model-F property model")
  endif()
  if(NOT symbols MATCHES "tprop_modelU")
    message(FATAL_ERROR "${program} does not hold the model-U property model")
  endif()
endforeach()
