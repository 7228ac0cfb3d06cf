# Sibling tool suites (veskchat, vault, phrasekit, rerozoz, veskx, demo peer): Python unittest
# against the reference services, each suite starting its own stack on free loopback ports.
set(VESK_SIBLING_TOOL_TESTS_DIR ${CMAKE_SOURCE_DIR}/tests/siblings/tools)
set(VESK_SIBLING_TOOL_SUITES
  test_chat_tool
  test_chat_tool_loading
  test_history_append
  test_groups
  test_vault_and_phrase
  test_publishing_and_exchange
  test_demo_peer)
foreach(suite ${VESK_SIBLING_TOOL_SUITES})
  add_test(NAME siblings_tools.${suite}
    COMMAND /usr/bin/python3 -B -m unittest -v ${suite}
    WORKING_DIRECTORY ${VESK_SIBLING_TOOL_TESTS_DIR})
  set_tests_properties(siblings_tools.${suite} PROPERTIES TIMEOUT 600 COST 12 LABELS "siblings;tools")
endforeach()

# The same flows through the host's headless front-end, one test per command family.
add_test(NAME siblings_tools.test_host_e2e
  COMMAND /usr/bin/python3 -B -m unittest -v test_host_e2e
  WORKING_DIRECTORY ${VESK_SIBLING_TOOL_TESTS_DIR})
set_tests_properties(siblings_tools.test_host_e2e PROPERTIES TIMEOUT 900 COST 30 LABELS "siblings;tools;e2e"
  ENVIRONMENT "VESK_WALLET=$<TARGET_FILE:vesk-wallet>")
