# Run with -P: installs BUILD_DIR into a scratch prefix, then checks that the
# installed engine, started from "/", finds the installed tables and answers
# "readyok". The prefix is removed whatever the outcome.
string(RANDOM LENGTH 10 _tag)
set(_tmp "/tmp")
if(NOT "$ENV{TMPDIR}" STREQUAL "")
  set(_tmp "$ENV{TMPDIR}")
endif()
set(prefix "${_tmp}/engine_install_test_${_tag}")
set(engine "${prefix}/${ENGINE_BINDIR}/engine")

function(fail what)
  file(REMOVE_RECURSE "${prefix}")
  message(FATAL_ERROR "${what}")
endfunction()

execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  fail("cmake --install failed:\n${log}")
endif()
foreach(f "${ENGINE_BINDIR}/engine" "${ENGINE_BINDIR}/kif_filter" share/man/man1/engine.1 share/man/man1/kif_filter.1)
  if(NOT EXISTS "${prefix}/${f}")
    fail("${f} not installed")
  endif()
endforeach()

execute_process(COMMAND "${engine}" usi , isready , quit WORKING_DIRECTORY /
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "\nreadyok\n")
  fail("installed engine did not answer readyok (exit ${rc}):\n${out}${err}")
endif()
file(GLOB _eval_dir LIST_DIRECTORIES true "${prefix}/share/*/eval")
if(NOT out MATCHES "info string evaluation tables from ${_eval_dir}\n")
  fail("installed engine did not name ${_eval_dir}:\n${out}")
endif()
if(out MATCHES "Error!")
  fail("error line at start-up:\n${out}")
endif()

execute_process(COMMAND "${engine}" --version WORKING_DIRECTORY / RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^Tessarine ")
  fail("--version (exit ${rc}): ${out}")
endif()
file(REMOVE_RECURSE "${prefix}")
