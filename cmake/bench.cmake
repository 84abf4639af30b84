# Benchmarks: every bench/*_bench.cpp is its own Google Benchmark program
# (each file brings its BENCHMARK_MAIN). Run on purpose; ctest does not.
find_package(benchmark REQUIRED)

file(GLOB BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*_bench.cpp)
foreach(src ${BENCH_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE billowmere_core billowmere_fakes bm_asset_testing benchmark::benchmark)
endforeach()

# The engine's own floor for bench/startup_bench.py: a bare GTK + WebKitGTK host
# serving the same embedded pages. Only with the desktop shell's libraries.
if(TARGET billowmere_shell)
  add_executable(minimal_host ${CMAKE_SOURCE_DIR}/bench/minimal_host.cpp)
  target_link_libraries(minimal_host PRIVATE billowmere_core PkgConfig::GTK3 PkgConfig::WEBKIT)
endif()
