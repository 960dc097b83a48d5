# The executable's size stamp and the configuration writer.

# notepull-stamp writes the size of the linked notepull into it, in place.
# It is built from the stamp record's own source, so it finds the same
# marker the program carries.
add_executable(notepull-stamp tools/stamp_exe_size.cc config/exe_size.cc)
add_dependencies(notepull notepull-stamp)
add_custom_command(TARGET notepull POST_BUILD
  COMMAND notepull-stamp $<TARGET_FILE:notepull>
  COMMENT "Stamping the file size into notepull"
  VERBATIM)
# Linked as it is installed, so that nothing needs rewriting at install
# time: no RPATH.
set_target_properties(notepull PROPERTIES
  BUILD_WITH_INSTALL_RPATH ON
  INSTALL_RPATH "")

# notepull-config EXE ARJPATH PKUNZIPPATH NODESCTEXT: the settings written
# without the form.
add_executable(notepull-config tools/notepull_config.cc)
target_link_libraries(notepull-config PRIVATE notepull_core)
target_compile_definitions(notepull-config PRIVATE ${NOTEPULL_VERSION_DEFINITION})
install(TARGETS notepull-config RUNTIME DESTINATION bin)

# notepull itself: byte for byte as built (the size stamp stays true), put
# in place by one rename, and carrying the settings of the notepull it
# replaces.
install(CODE "
  set(NOTEPULL_BUILT \"$<TARGET_FILE:notepull>\")
  set(NOTEPULL_CONFIG_TOOL \"$<TARGET_FILE:notepull-config>\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/install_notepull.cmake\")
")

if(BUILD_TESTING)
  foreach(tests notepull_tests config_tests setup_tests)
    if(TARGET ${tests})
      add_dependencies(${tests} notepull notepull-config)
      target_compile_definitions(${tests} PRIVATE
        NOTEPULL_CONFIG_TOOL="$<TARGET_FILE:notepull-config>")
    endif()
  endforeach()
  # The installed notepull is the built one, byte for byte, and an install
  # over a configured one keeps its settings.
  add_test(NAME SetupInstall.KeepsTheStampedExecutableAndItsSettings
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${CMAKE_BINARY_DIR}
      -DBUILT=$<TARGET_FILE:notepull>
      -DCONFIG_TOOL=$<TARGET_FILE:notepull-config>
      -DPREFIX=${CMAKE_BINARY_DIR}/install-check
      -P ${CMAKE_SOURCE_DIR}/config/check_install.cmake)
  # Two to six seconds: an install into a prefix, twice.
  set_tests_properties(SetupInstall.KeepsTheStampedExecutableAndItsSettings PROPERTIES
    LABELS slow)
endif()
