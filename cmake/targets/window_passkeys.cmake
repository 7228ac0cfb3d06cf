# The window's passkeys under Xvfb: a test build of the window (never the
# installed executable) whose security key is the software authenticator,
# showing the real embedded page with the real host commands.
if(TARGET vesk_soft_fido)
  add_executable(vesk_window_passkey_tests ${CMAKE_SOURCE_DIR}/tests/window/passkey_window_test.cpp)
  target_include_directories(vesk_window_passkey_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/window)
  target_link_libraries(vesk_window_passkey_tests PRIVATE vesk_app vesk_page vesk_soft_fido GTest::gtest vesk_flags)
  vesk_test_code(vesk_window_passkey_tests)
  find_program(XVFB_RUN xvfb-run REQUIRED)
  add_test(NAME window.passkeys
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1600x1000x24 -noreset" $<TARGET_FILE:vesk_window_passkey_tests>)
  set_tests_properties(window.passkeys PROPERTIES TIMEOUT 300 RESOURCE_LOCK xvfb COST 100)
endif()
