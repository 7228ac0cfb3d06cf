# Passkey parsers: the fuzz corpus replayed through the normal build, so every
# input the fuzzer ever kept stays a regression test. The libFuzzer build
# itself lives in tests/fuzz (clang; run with tests/fuzz/run.sh or make fuzz).
add_executable(vesk_passkey_fuzz_replay
  ${CMAKE_SOURCE_DIR}/tests/fuzz/passkey_parsers_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
target_link_libraries(vesk_passkey_fuzz_replay PRIVATE vesk_core vesk_flags)
vesk_test_code(vesk_passkey_fuzz_replay)
add_test(NAME passkey_fuzz_corpus_replay
  COMMAND vesk_passkey_fuzz_replay ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/passkey_parsers)
set_tests_properties(passkey_fuzz_corpus_replay PROPERTIES TIMEOUT 120)

# The reader of the window's credentials-script messages, the same way.
add_executable(vesk_passkey_messages_fuzz_replay
  ${CMAKE_SOURCE_DIR}/tests/fuzz/passkey_messages_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp
  ${CMAKE_SOURCE_DIR}/src/app/passkey_messages.cpp)
target_link_libraries(vesk_passkey_messages_fuzz_replay PRIVATE vesk_core vesk_flags)
vesk_test_code(vesk_passkey_messages_fuzz_replay)
add_test(NAME passkey_messages_fuzz_corpus_replay
  COMMAND vesk_passkey_messages_fuzz_replay ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/passkey_messages)
set_tests_properties(passkey_messages_fuzz_corpus_replay PROPERTIES TIMEOUT 120)
