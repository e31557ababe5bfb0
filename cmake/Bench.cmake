# bench/*.cpp: one Google Benchmark program each.
find_package(benchmark REQUIRED)
file(GLOB bench_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
foreach(src IN LISTS bench_srcs)
  get_filename_component(name ${src} NAME_WE)
  add_executable(bench_${name} ${src})
  target_link_libraries(bench_${name} PRIVATE vorka_all vorka_hooks_preinstalled benchmark::benchmark)
  target_compile_definitions(bench_${name} PRIVATE VORKA_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
endforeach()
