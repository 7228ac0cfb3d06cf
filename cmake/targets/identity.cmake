# Identities, contacts and files: a quick stand-alone test target for this
# area (`cmake --build <dir> --target vesk_identity_area_tests`, not built by
# default; the same test files are part of vesk_unit_tests, which ctest runs)
# and the area's benchmark, built by `make bench`.
set(VESK_IDENTITY_AREA_SOURCES
  ${CMAKE_SOURCE_DIR}/src/core/json_text.cpp
  ${CMAKE_SOURCE_DIR}/src/core/codec.cpp
  ${CMAKE_SOURCE_DIR}/src/core/text_rules.cpp
  ${CMAKE_SOURCE_DIR}/src/bridge/args.cpp)
file(GLOB VESK_IDENTITY_AREA_OWN_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/tools/*.cpp
  ${CMAKE_SOURCE_DIR}/src/net/*.cpp
  ${CMAKE_SOURCE_DIR}/src/commands/common/identity_files.cpp
  ${CMAKE_SOURCE_DIR}/src/commands/identity/*.cpp
  ${CMAKE_SOURCE_DIR}/src/commands/contacts/*.cpp
  ${CMAKE_SOURCE_DIR}/src/commands/files/*.cpp)
add_library(vesk_identity_area_core STATIC EXCLUDE_FROM_ALL ${VESK_IDENTITY_AREA_SOURCES} ${VESK_IDENTITY_AREA_OWN_SOURCES})
target_include_directories(vesk_identity_area_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(vesk_identity_area_core PUBLIC nlohmann_json::nlohmann_json PkgConfig::CURL PkgConfig::OPENSSL
  Threads::Threads PRIVATE vesk_flags)

file(GLOB VESK_IDENTITY_AREA_TESTS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/tests/unit/identity_*_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/unit/contacts_*_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/unit/files_*_test.cpp)
add_executable(vesk_identity_area_tests EXCLUDE_FROM_ALL ${VESK_IDENTITY_AREA_TESTS})
target_link_libraries(vesk_identity_area_tests PRIVATE vesk_identity_area_core PkgConfig::HTTPLIB GTest::gtest
  GTest::gtest_main vesk_flags)
target_compile_definitions(vesk_identity_area_tests PRIVATE
  VESK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  VESK_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")

add_executable(vesk_bench_identity_contacts EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/identity_list_contacts_bench.cpp)
target_link_libraries(vesk_bench_identity_contacts PRIVATE vesk_core vesk_flags)
add_dependencies(vesk_benchmarks vesk_bench_identity_contacts)
