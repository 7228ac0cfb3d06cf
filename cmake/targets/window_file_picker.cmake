# File dialogs in the real window under Xvfb: a test build of the window whose
# picker the test answers, and the window's own GtkFileChooserNative dialogs
# (GTK's in-process ones), each shown from the page's buttons.
add_executable(vesk_window_picker_tests ${CMAKE_SOURCE_DIR}/tests/window/file_picker_window_test.cpp)
target_include_directories(vesk_window_picker_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/window)
target_link_libraries(vesk_window_picker_tests PRIVATE vesk_app vesk_page GTest::gtest vesk_flags)
vesk_test_code(vesk_window_picker_tests)
find_program(XVFB_RUN xvfb-run REQUIRED)
add_test(NAME window.file_dialogs
  COMMAND ${XVFB_RUN} -a -s "-screen 0 1600x1000x24 -noreset" $<TARGET_FILE:vesk_window_picker_tests>)
set_tests_properties(window.file_dialogs PROPERTIES TIMEOUT 180 RESOURCE_LOCK xvfb COST 100
  ENVIRONMENT "GSETTINGS_BACKEND=memory;NO_AT_BRIDGE=1")
