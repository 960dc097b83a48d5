# Measurements, not tests: built on request, run by hand.
#   cmake --build build --target catalog_memory && build/catalog_memory
add_executable(catalog_memory EXCLUDE_FROM_ALL bench/catalog_memory.cc)
target_link_libraries(catalog_memory PRIVATE notepull_core)

# The batch benchmark (bench/run.sh) and the catalog's micro-benchmarks.
add_executable(bench_runner EXCLUDE_FROM_ALL bench/bench_runner.cc)
target_link_libraries(bench_runner PRIVATE Threads::Threads)
find_package(benchmark QUIET)
if(benchmark_FOUND)
  # The line-at-a-time routines it measures are test support.
  add_executable(catalog_bench EXCLUDE_FROM_ALL bench/catalog_bench.cc
                 tests/catalog_lines.cc)
  target_link_libraries(catalog_bench PRIVATE notepull_core benchmark::benchmark)
endif()
add_executable(batch_parts EXCLUDE_FROM_ALL bench/batch_parts.cc)
target_link_libraries(batch_parts PRIVATE notepull_core)
