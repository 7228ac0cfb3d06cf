# The page's in-page confirm and prompt in the real window under Xvfb (the
# embedded page with the real host commands; WebKitGTK's stock box must not open).
add_executable(vesk_window_dialog_tests ${CMAKE_SOURCE_DIR}/tests/window/dialog_window_test.cpp)
target_include_directories(vesk_window_dialog_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/window)
target_link_libraries(vesk_window_dialog_tests PRIVATE vesk_app vesk_page GTest::gtest vesk_flags)
vesk_test_code(vesk_window_dialog_tests)
find_program(XVFB_RUN xvfb-run REQUIRED)
add_test(NAME window.dialogs
  COMMAND ${XVFB_RUN} -a -s "-screen 0 1600x1000x24 -noreset" $<TARGET_FILE:vesk_window_dialog_tests>)
set_tests_properties(window.dialogs PROPERTIES TIMEOUT 180 RESOURCE_LOCK xvfb COST 100)
