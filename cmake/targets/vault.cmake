# The vault, exchange and publishing unit tests alone, for quick runs of that
# area (`cmake --build <dir> --target vesk_vault_area_tests`). Not built by
# default: the same files are part of vesk_unit_tests, which ctest runs.
file(GLOB VESK_VAULT_AREA_TESTS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/tests/unit/vault_*_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/unit/exchange_*_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/unit/publishing_*_test.cpp)
add_executable(vesk_vault_area_tests EXCLUDE_FROM_ALL ${VESK_VAULT_AREA_TESTS})
target_link_libraries(vesk_vault_area_tests PRIVATE vesk_core GTest::gtest GTest::gtest_main vesk_flags)
target_compile_definitions(vesk_vault_area_tests PRIVATE
  VESK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  VESK_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
