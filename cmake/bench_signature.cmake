# The bench signature: runs "bench 64 1 10" on the zero evaluation tables and
# compares the node count with the number stored in the repository.
# Run with -P; ENGINE, EVAL_DIR and SIGNATURE_FILE are set by the test.
file(STRINGS "${SIGNATURE_FILE}" lines REGEX "^[0-9]+$")
list(GET lines -1 expected)
execute_process(COMMAND "${ENGINE}" setoption name EvalDir value "${EVAL_DIR}" , bench 64 1 10 , quit
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES "Nodes searched  : ([0-9]+)")
  message(FATAL_ERROR "bench did not finish (exit ${rc}):\n${out}")
endif()
set(nodes "${CMAKE_MATCH_1}")
message(STATUS "bench 64 1 10 on zero tables: ${nodes} nodes (signature ${expected})")
if(NOT nodes STREQUAL expected)
  message(FATAL_ERROR "bench signature changed: ${nodes} nodes, ${SIGNATURE_FILE} says ${expected}")
endif()
