# screen_shots: the README's pictures of the setup form and the work screen.
# It borrows the tests' private tmpfs to give the form a neutral program
# path.
add_executable(screen_shots EXCLUDE_FROM_ALL tools/screen_shots.cc
  tests/test_util.cc)
target_link_libraries(screen_shots PRIVATE notepull_core)
