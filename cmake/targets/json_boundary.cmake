# JSON boundary: the fuzz corpus of the readers of service replies, tool
# output, history files and bridge requests, replayed through the normal
# build so every input the fuzzer kept stays a regression test. The libFuzzer
# build lives in tests/fuzz (clang; run with tests/fuzz/run.sh or make fuzz).
add_executable(vesk_json_boundary_fuzz_replay
  ${CMAKE_SOURCE_DIR}/tests/fuzz/json_boundary_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
target_link_libraries(vesk_json_boundary_fuzz_replay PRIVATE vesk_core vesk_flags)
vesk_test_code(vesk_json_boundary_fuzz_replay)
add_test(NAME json_boundary_fuzz_corpus_replay
  COMMAND vesk_json_boundary_fuzz_replay ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/json_boundary)
set_tests_properties(json_boundary_fuzz_corpus_replay PROPERTIES TIMEOUT 120)
