# Default evaluation directory ${CMAKE_BINARY_DIR}/eval.
#
# The learned default is kept in the repository in its compact, factorised
# form (data/default_eval/factors.tar.xz); the build expands it with the
# engine's "evalexpand" into the three table files and checks their checksum
# against data/default_eval/checksum.txt. The expansion reruns only when the
# compact form changes (or the tables are missing).
#
# ${CMAKE_BINARY_DIR}/eval_zero always holds all-zero tables (sparse files),
# for tests and for comparing evaluations; -DENGINE_ZERO_EVAL=ON puts zero
# tables into build/eval too.
#
# Included by the project, it adds the targets; run with -P it does the work
# (MODE zero: EVAL_DIR; MODE expand: ENGINE, ARCHIVE, WORK_DIR, EVAL_DIR,
# CHECKSUM_FILE, STAMP).

# The table files as name=bytes, read from the engine's own list.
set(_TABLE_FILES_HEADER "${CMAKE_CURRENT_LIST_DIR}/../src/eval/eval_table_files.h")
file(STRINGS "${_TABLE_FILES_HEADER}" _table_lines REGEX "^  {\"[A-Za-z_]+\\.bin\", [0-9]+},$")
set(_DEFAULT_EVAL_FILES "")
foreach(line IN LISTS _table_lines)
  string(REGEX REPLACE "^  {\"([A-Za-z_]+\\.bin)\", ([0-9]+)},$" "\\1=\\2" entry "${line}")
  list(APPEND _DEFAULT_EVAL_FILES "${entry}")
endforeach()
list(LENGTH _DEFAULT_EVAL_FILES _table_count)
if(NOT _table_count EQUAL 3)
  message(FATAL_ERROR "expected three table files in ${_TABLE_FILES_HEADER}, found: ${_DEFAULT_EVAL_FILES}")
endif()

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT EVAL_DIR)
    message(FATAL_ERROR "EVAL_DIR not set")
  endif()
  file(MAKE_DIRECTORY "${EVAL_DIR}")
  if(MODE STREQUAL "expand")
    file(REMOVE_RECURSE "${WORK_DIR}")
    file(MAKE_DIRECTORY "${WORK_DIR}")
    file(ARCHIVE_EXTRACT INPUT "${ARCHIVE}" DESTINATION "${WORK_DIR}")
    execute_process(COMMAND "${ENGINE}" evalexpand "${WORK_DIR}/factors.bin" "${EVAL_DIR}" , quit
      OUTPUT_VARIABLE out RESULT_VARIABLE rc)
    file(REMOVE_RECURSE "${WORK_DIR}")
    file(READ "${CHECKSUM_FILE}" want)
    string(STRIP "${want}" want)
    if(NOT rc EQUAL 0 OR NOT out MATCHES "checksum = ([0-9]+)")
      message(FATAL_ERROR "expanding the default evaluation failed:\n${out}")
    endif()
    if(NOT CMAKE_MATCH_1 STREQUAL want)
      message(FATAL_ERROR "default evaluation checksum ${CMAKE_MATCH_1}, expected ${want}")
    endif()
    message(STATUS "Default evaluation expanded into ${EVAL_DIR} (checksum ${want})")
    file(TOUCH "${STAMP}")
    return()
  endif()
  foreach(entry IN LISTS _DEFAULT_EVAL_FILES)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 size)
    set(path "${EVAL_DIR}/${name}")
    set(have -1)
    if(EXISTS "${path}")
      file(SIZE "${path}" have)
    endif()
    if(NOT have EQUAL size)
      message(STATUS "Writing zero evaluation file ${path} (${size} bytes)")
      file(REMOVE "${path}")
      file(TOUCH "${path}")
      execute_process(COMMAND truncate -s ${size} "${path}" RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "could not size ${path}")
      endif()
    endif()
  endforeach()
  return()
endif()

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_TABLE_FILES_HEADER}")
option(ENGINE_ZERO_EVAL "Put all-zero tables into build/eval instead of the learned default" OFF)
set(DEFAULT_EVAL_ARCHIVE ${CMAKE_SOURCE_DIR}/data/default_eval/factors.tar.xz)
set(DEFAULT_EVAL_CHECKSUM ${CMAKE_SOURCE_DIR}/data/default_eval/checksum.txt)

add_custom_target(zero_eval ALL
  COMMAND ${CMAKE_COMMAND} -DEVAL_DIR=${CMAKE_BINARY_DIR}/eval_zero -P ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Checking the zero evaluation directory"
  VERBATIM)

if(ENGINE_ZERO_EVAL OR NOT EXISTS ${DEFAULT_EVAL_ARCHIVE})
  add_custom_target(default_eval ALL
    COMMAND ${CMAKE_COMMAND} -DEVAL_DIR=${CMAKE_BINARY_DIR}/eval -P ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Checking the default (zero) evaluation directory"
    VERBATIM)
else()
  set(_stamp ${CMAKE_BINARY_DIR}/eval/.expanded_from_factors)
  add_custom_command(OUTPUT ${_stamp}
    COMMAND ${CMAKE_COMMAND} -DMODE=expand -DENGINE=$<TARGET_FILE:engine> -DARCHIVE=${DEFAULT_EVAL_ARCHIVE}
            -DWORK_DIR=${CMAKE_BINARY_DIR}/eval_factors -DEVAL_DIR=${CMAKE_BINARY_DIR}/eval
            -DCHECKSUM_FILE=${DEFAULT_EVAL_CHECKSUM} -DSTAMP=${_stamp} -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS ${DEFAULT_EVAL_ARCHIVE} ${DEFAULT_EVAL_CHECKSUM}
    COMMENT "Expanding the default evaluation into ${CMAKE_BINARY_DIR}/eval"
    VERBATIM)
  add_custom_target(default_eval ALL DEPENDS ${_stamp})
  add_dependencies(default_eval engine)
endif()
