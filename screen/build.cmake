# screen_png: a dump of the 4000 bytes of text video memory as a PNG picture.
add_executable(screen_png tools/screen_png.cc)
target_link_libraries(screen_png PRIVATE notepull_core)
