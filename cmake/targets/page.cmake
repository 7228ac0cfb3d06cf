# Static checks of the embedded page: JSDoc types (tsc --checkJs) and lint.
# Both run from the source tree with the pinned npm tools in node_modules/.
add_test(NAME page_typecheck
  COMMAND ${CMAKE_SOURCE_DIR}/node_modules/.bin/tsc -p tsconfig.json
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
add_test(NAME page_lint
  COMMAND ${CMAKE_SOURCE_DIR}/node_modules/.bin/eslint --max-warnings 0 ui tests/page eslint.config.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(page_typecheck page_lint PROPERTIES TIMEOUT 120 LABELS page)
