# Static checks of the embedded page: JSDoc types (tsc --checkJs), lint, and
# no cycle in its static import graph. They run from the source tree with the
# pinned npm tools in node_modules/ (the cycle check needs node only).
add_test(NAME page_typecheck
  COMMAND ${CMAKE_SOURCE_DIR}/node_modules/.bin/tsc -p tsconfig.json
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
add_test(NAME page_lint
  COMMAND ${CMAKE_SOURCE_DIR}/node_modules/.bin/eslint --max-warnings 0 ui tests/page eslint.config.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
# Seconds of CPU each: started among the page tests, not last.
set_tests_properties(page_typecheck page_lint PROPERTIES COST 20)
add_test(NAME page_import_cycles
  COMMAND ${NODE} scripts/import_cycles.mjs ui
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(page_typecheck page_lint page_import_cycles PROPERTIES TIMEOUT 120 LABELS page)
