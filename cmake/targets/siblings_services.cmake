# Reference sibling services (siblings/services, launcher siblings/stack): one ctest entry per
# Python suite, each starting its own services on free loopback ports in a temporary directory.
# Debian's /usr/bin/python3 carries python3-cryptography; no bytecode is written into the tree.
set(VESK_SERVICES_TEST_DIR ${CMAKE_SOURCE_DIR}/tests/siblings/services)
# These suites mostly wait on services starting and answering: they start
# among the page tests (COST), whose CPU use fills those waits, not at the end
# of the run where two of them would leave both cores idle.
foreach(suite ledger relay market_chain social exchange stack)
  add_test(NAME siblings_services_${suite}
    COMMAND /usr/bin/python3 -B -m unittest -v test_${suite}
    WORKING_DIRECTORY ${VESK_SERVICES_TEST_DIR})
  set_tests_properties(siblings_services_${suite} PROPERTIES
    TIMEOUT 180
    COST 45
    LABELS siblings
    ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")
endforeach()
