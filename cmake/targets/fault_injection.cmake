# Fault injection for the file writes and reads of the host: an LD_PRELOAD
# shim (tests/support/fault_fs) that makes write, fsync, close, open or read
# fail under one folder, and the tests that run with it preloaded. Test-only:
# never installed.
add_library(vesk_fault_fs MODULE ${CMAKE_SOURCE_DIR}/tests/support/fault_fs/fault_fs.c)
set_target_properties(vesk_fault_fs PROPERTIES PREFIX "" C_STANDARD 11)
target_compile_options(vesk_fault_fs PRIVATE -Wall -Wextra -Werror)
target_link_libraries(vesk_fault_fs PRIVATE ${CMAKE_DL_LIBS})

file(GLOB VESK_FAULT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/faults/*_test.cpp)
add_executable(vesk_fault_tests ${VESK_FAULT_TESTS})
target_link_libraries(vesk_fault_tests PRIVATE vesk_core GTest::gtest GTest::gtest_main vesk_flags)
vesk_test_code(vesk_fault_tests)
target_compile_definitions(vesk_fault_tests PRIVATE
  VESK_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
  VESK_WALLET_EXE="$<TARGET_FILE:vesk-wallet>"
  VESK_FAULT_SHIM="$<TARGET_FILE:vesk_fault_fs>")
add_dependencies(vesk_fault_tests vesk_fault_fs vesk-wallet)
# The shim is preloaded into the whole test process (and the host commands it
# starts); each case turns faults on for its own folder only. A sanitizer
# runtime must come first in the preload list, so its order check is off.
add_test(NAME faults.durable_files COMMAND vesk_fault_tests)
set_tests_properties(faults.durable_files PROPERTIES
  ENVIRONMENT "LD_PRELOAD=$<TARGET_FILE:vesk_fault_fs>;ASAN_OPTIONS=verify_asan_link_order=0"
  TIMEOUT 120 LABELS unit)
