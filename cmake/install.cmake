# Install layout (GNUInstallDirs): engine and kif_filter into bin, the
# evaluation tables the build generated in ${CMAKE_BINARY_DIR}/eval into
# share/<project>/eval, a man page per program.
#
# The engine looks for relative data directories below the installed data
# directory too; it finds it from its own binary directory, so a tree
# installed under another prefix (cmake --install --prefix) works as well.
include(GNUInstallDirs)

set(ENGINE_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME})
file(RELATIVE_PATH _engine_data_from_bin ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/${PROJECT_NAME})
add_compile_definitions(ENGINE_DATA_DIR_FROM_BIN="${_engine_data_from_bin}"
                        ENGINE_DATA_DIR="${CMAKE_INSTALL_FULL_DATADIR}/${PROJECT_NAME}")

# The rules name the targets, so they run after the whole project is read.
function(_engine_install_rules)
  install(TARGETS engine RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(TARGET kif_filter)
    install(TARGETS kif_filter RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  install(DIRECTORY ${CMAKE_BINARY_DIR}/eval/ DESTINATION ${ENGINE_INSTALL_DATADIR}/eval)
  install(FILES ${PROJECT_SOURCE_DIR}/man/engine.1 ${PROJECT_SOURCE_DIR}/man/kif_filter.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  if(ENGINE_TESTS)
    # Install into a scratch prefix and play from another working directory.
    add_test(NAME install_and_run
             COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DENGINE_BINDIR=${CMAKE_INSTALL_BINDIR}
                     -P ${PROJECT_SOURCE_DIR}/cmake/install_test.cmake)
    set_tests_properties(install_and_run PROPERTIES TIMEOUT 600)
  endif()
endfunction()
cmake_language(DEFER CALL _engine_install_rules)
