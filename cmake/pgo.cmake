# Profile-guided optimisation, -DENGINE_PGO=ON (GCC). The build first makes
# an instrumented engine in a sub-build (build/pgo/generate), lets it search
# the bench positions on the default tables, and compiles the real build with
# that profile and link-time optimisation: about 5% more nodes per second,
# the same moves and node counts, and the engine built twice.
#
# Both builds name their profile files by the object's path below their own
# build directory (-fprofile-prefix-path), so the sub-build's files fit the
# objects of the real build. The sub-build is rebuilt on every build; a
# changed source is compiled again in both, and the profile is recorded again
# whenever the instrumented engine changes; a profile that no longer fits an
# unchanged object is never read.
#
# Included by the project, it sets the flags; run with -P (ENGINE, EVAL_DIR,
# PROFILE_DIR) it records the profile.

if(CMAKE_SCRIPT_MODE_FILE)
  # The profile of an unchanged instrumented engine would come out the same.
  set(_stamp "${PROFILE_DIR}/.recorded")
  if(EXISTS "${_stamp}" AND "${_stamp}" IS_NEWER_THAN "${ENGINE}")
    return()
  endif()
  file(GLOB _old "${PROFILE_DIR}/*.gcda")
  if(_old)
    file(REMOVE ${_old})
  endif()
  execute_process(COMMAND "${ENGINE}" setoption name EvalDir value "${EVAL_DIR}" , bench 64 1 13 , quit
    OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "Nodes searched")
    message(FATAL_ERROR "the profiling run failed:\n${out}")
  endif()
  file(TOUCH "${_stamp}")
  message(STATUS "Search profile recorded in ${PROFILE_DIR}")
  return()
endif()

option(ENGINE_PGO "Compile with a profile of the engine's own bench run (GCC; builds the engine twice)" OFF)
# Set by the parent build for its instrumented sub-build only.
set(ENGINE_PGO_GENERATE "" CACHE INTERNAL "profile folder of the instrumented sub-build")

if(ENGINE_PGO OR ENGINE_PGO_GENERATE)
  # The compiler cache may not see which profile an object was compiled with.
  set(CMAKE_CXX_COMPILER_LAUNCHER "")
endif()

if(ENGINE_PGO_GENERATE)
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
  add_compile_options(-fprofile-generate -fprofile-update=prefer-atomic -fprofile-dir=${ENGINE_PGO_GENERATE}
                      -fprofile-prefix-path=${CMAKE_BINARY_DIR})
  add_link_options(-fprofile-generate)
elseif(ENGINE_PGO)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "ENGINE_PGO needs GCC")
  endif()
  if(ENGINE_SANITIZE OR ENGINE_TSAN OR ENGINE_FUZZ)
    message(FATAL_ERROR "ENGINE_PGO is for release builds, not with the sanitizers or fuzzers")
  endif()
  include(ExternalProject)
  # The sub-build does not share the parent's make job slots, and the parent
  # waits for it: it takes all the cores.
  cmake_host_system_information(RESULT _pgo_jobs QUERY NUMBER_OF_LOGICAL_CORES)
  set(_pgo_profile ${CMAKE_BINARY_DIR}/pgo/profile)
  ExternalProject_Add(pgo_profile
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/pgo/generate
    PREFIX ${CMAKE_BINARY_DIR}/pgo
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
               -DENGINE_PGO_GENERATE=${_pgo_profile} -DENGINE_TESTS=OFF -DENGINE_BENCHMARKS=OFF
               -DENGINE_PORTABLE=${ENGINE_PORTABLE} -DENGINE_ZERO_EVAL=${ENGINE_ZERO_EVAL}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target engine default_eval --parallel ${_pgo_jobs}
    INSTALL_COMMAND ${CMAKE_COMMAND} -DENGINE=<BINARY_DIR>/engine -DEVAL_DIR=<BINARY_DIR>/eval
                    -DPROFILE_DIR=${_pgo_profile} -P ${CMAKE_CURRENT_LIST_FILE}
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON)
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
  add_compile_options(-fprofile-use -fprofile-dir=${_pgo_profile} -fprofile-prefix-path=${CMAKE_BINARY_DIR}
                      -fprofile-correction -Wno-missing-profile -Wno-error=coverage-mismatch)
endif()

# Every target that compiles sources waits for the profile.
function(engine_pgo_wait target)
  if(ENGINE_PGO AND NOT ENGINE_PGO_GENERATE)
    add_dependencies(${target} pgo_profile)
  endif()
endfunction()
