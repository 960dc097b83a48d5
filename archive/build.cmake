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
