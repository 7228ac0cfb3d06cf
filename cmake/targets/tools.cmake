# Tool runner, chat and group commands: a quick stand-alone test target for
# this area (`cmake --build <dir> --target vesk_tools_area_tests`, not built by
# default; the same test files are part of vesk_unit_tests, which ctest runs)
# and the area's benchmarks, built by `make bench`.
set(VESK_TOOLS_AREA_SOURCES
  ${CMAKE_SOURCE_DIR}/src/core/ascii_text.cpp
  ${CMAKE_SOURCE_DIR}/src/core/json_text.cpp
  ${CMAKE_SOURCE_DIR}/src/core/codec.cpp
  ${CMAKE_SOURCE_DIR}/src/core/text_rules.cpp
  ${CMAKE_SOURCE_DIR}/src/bridge/args.cpp)
file(GLOB VESK_TOOLS_AREA_OWN_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/tools/*.cpp
  ${CMAKE_SOURCE_DIR}/src/commands/common/chat_files.cpp
  ${CMAKE_SOURCE_DIR}/src/commands/common/chat_text.cpp
  ${CMAKE_SOURCE_DIR}/src/commands/chat/*.cpp
  ${CMAKE_SOURCE_DIR}/src/commands/groups/*.cpp)
add_library(vesk_tools_area_core STATIC EXCLUDE_FROM_ALL ${VESK_TOOLS_AREA_SOURCES} ${VESK_TOOLS_AREA_OWN_SOURCES})
target_include_directories(vesk_tools_area_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(vesk_tools_area_core PUBLIC nlohmann_json::nlohmann_json PkgConfig::OPENSSL PRIVATE vesk_flags)

file(GLOB VESK_TOOLS_AREA_TESTS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/tests/unit/tools_*_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/unit/chat_*_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/unit/groups_*_test.cpp)
add_executable(vesk_tools_area_tests EXCLUDE_FROM_ALL ${VESK_TOOLS_AREA_TESTS})
target_link_libraries(vesk_tools_area_tests PRIVATE vesk_tools_area_core GTest::gtest GTest::gtest_main vesk_flags)
target_compile_definitions(vesk_tools_area_tests PRIVATE
  VESK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  VESK_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")

# Benchmarks (vesk_bench_* executables are run by scripts/bench.sh).
foreach(bench tools_history tools_runner)
  add_executable(vesk_bench_${bench} EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/${bench}_bench.cpp)
  target_link_libraries(vesk_bench_${bench} PRIVATE vesk_core vesk_flags)
  set_target_properties(vesk_bench_${bench} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_dependencies(vesk_benchmarks vesk_bench_${bench})
endforeach()
