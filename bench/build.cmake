# Measurements, not tests: built on request, run by hand.
#   cmake --build build --target catalog_memory && build/catalog_memory
add_executable(catalog_memory EXCLUDE_FROM_ALL bench/catalog_memory.cc)
target_link_libraries(catalog_memory PRIVATE notepull_core)
