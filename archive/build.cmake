# The scripted child program of the program-execution and archiver-window
# tests.
add_executable(notepull_script_child EXCLUDE_FROM_ALL
  tests/children/script_child.cc)
if(BUILD_TESTING)
  foreach(tests notepull_tests archive_tests platform_tests)
    if(TARGET ${tests})
      add_dependencies(${tests} notepull_script_child)
      target_compile_definitions(${tests} PRIVATE
        NOTEPULL_SCRIPT_CHILD="$<TARGET_FILE:notepull_script_child>")
    endif()
  endforeach()
endif()

# The end-to-end tests of the archive subsystem run a configured copy of the
# real program (notepull-config comes from config/build.cmake).
if(BUILD_TESTING AND TARGET archive_tests)
  add_dependencies(archive_tests notepull notepull-config)
  target_compile_definitions(archive_tests PRIVATE
    NOTEPULL_CONFIG_TOOL="$<TARGET_FILE:notepull-config>")
endif()

# The stand-in archiver of the batch fault and bad-input tests
# (driver/faults_test.cc, driver/bad_input_test.cc).
add_executable(notepull_fake_archiver EXCLUDE_FROM_ALL
  tests/children/fake_archiver.cc)
if(BUILD_TESTING)
  foreach(tests notepull_tests driver_tests)
    if(TARGET ${tests})
      add_dependencies(${tests} notepull_fake_archiver notepull notepull-config)
      target_compile_definitions(${tests} PRIVATE
        NOTEPULL_FAKE_ARCHIVER="$<TARGET_FILE:notepull_fake_archiver>")
    endif()
  endforeach()
  if(TARGET driver_tests)
    target_compile_definitions(driver_tests PRIVATE
      NOTEPULL_CONFIG_TOOL="$<TARGET_FILE:notepull-config>")
  endif()
endif()

# notepull-reader: the reader of the formats the batch has no archiver for
# (archive/library_formats.h), a child the batch starts as it starts an
# archiver.  Built beside notepull, where the batch looks for it, and
# installed beside it.  Only the reader links libarchive.
find_package(LibArchive REQUIRED)
add_executable(notepull-reader tools/notepull_reader.cc
  archive/library_formats.cc platform/proc/reply.cc platform/core/sys.cc)
target_link_libraries(notepull-reader PRIVATE LibArchive::LibArchive)
add_dependencies(notepull notepull-reader)
install(TARGETS notepull-reader RUNTIME DESTINATION bin)
if(BUILD_TESTING)
  foreach(tests notepull_tests archive_tests)
    if(TARGET ${tests})
      add_dependencies(${tests} notepull-reader)
      target_compile_definitions(${tests} PRIVATE
        NOTEPULL_READER="$<TARGET_FILE:notepull-reader>")
    endif()
  endforeach()
endif()
