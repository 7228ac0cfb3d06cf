# HTTP client benchmark: built by `make bench` (through vesk_benchmarks), never run by ctest.
add_executable(vesk_bench_net EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/net_http_json_bench.cpp)
target_link_libraries(vesk_bench_net PRIVATE vesk_core PkgConfig::HTTPLIB vesk_flags)
if(TARGET vesk_benchmarks)
  add_dependencies(vesk_benchmarks vesk_bench_net)
endif()
