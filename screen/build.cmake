# screen_png: a dump of the 4000 bytes of text video memory as a PNG picture.
add_executable(screen_png tools/screen_png.cc)
target_link_libraries(screen_png PRIVATE notepull_core)

# The screen tests run the tool on a dump.
if(BUILD_TESTING)
  add_dependencies(notepull_tests screen_png)
  add_dependencies(screen_tests screen_png)
  target_compile_definitions(notepull_tests PRIVATE
    SCREEN_PNG_TOOL="$<TARGET_FILE:screen_png>")
  target_compile_definitions(screen_tests PRIVATE
    SCREEN_PNG_TOOL="$<TARGET_FILE:screen_png>")
endif()
