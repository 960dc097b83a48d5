# screen_shots: the README's pictures of the setup form and the work screen.
add_executable(screen_shots EXCLUDE_FROM_ALL tools/screen_shots.cc)
target_link_libraries(screen_shots PRIVATE notepull_core)
