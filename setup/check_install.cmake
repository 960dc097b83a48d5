# Installs the build into PREFIX and checks that the installed notepull is
# the built one, byte for byte (its size stamp stays true).
file(REMOVE_RECURSE ${PREFIX})
execute_process(
  COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E compare_files ${BUILT} ${PREFIX}/bin/notepull
  RESULT_VARIABLE differ)
file(REMOVE_RECURSE ${PREFIX})
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "the installed notepull differs from ${BUILT}")
endif()
