# The window's WebAuthn client: FIDO2 security keys through libfido2. Kept
# apart from vesk_core so only the window (and its tests) carry libfido2.
pkg_check_modules(FIDO2 REQUIRED IMPORTED_TARGET libfido2)

file(GLOB VESK_WEBAUTHN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/webauthn/*.cpp)
add_library(vesk_webauthn STATIC ${VESK_WEBAUTHN_SOURCES})
target_include_directories(vesk_webauthn PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(vesk_webauthn PUBLIC vesk_core PkgConfig::FIDO2 Threads::Threads PRIVATE vesk_flags)

# A software FIDO2 authenticator speaking CTAPHID through libfido2's I/O hooks,
# for the unit tests here and the window's test build.
file(GLOB VESK_SOFT_FIDO_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/soft_fido/*.cpp)
if(VESK_SOFT_FIDO_SOURCES)
  add_library(vesk_soft_fido STATIC ${VESK_SOFT_FIDO_SOURCES})
  target_include_directories(vesk_soft_fido PUBLIC ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tests/unit)
  target_link_libraries(vesk_soft_fido PUBLIC vesk_core PkgConfig::FIDO2 PkgConfig::OPENSSL PkgConfig::SODIUM
    Threads::Threads PRIVATE vesk_flags)
  vesk_test_code(vesk_soft_fido)
endif()

# Unit tests of the client against the software authenticator (tests/unit/webauthn_*;
# kept out of vesk_unit_tests, which does not link libfido2).
file(GLOB VESK_WEBAUTHN_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/webauthn_*.cpp)
if(VESK_WEBAUTHN_TESTS AND TARGET vesk_soft_fido)
  # The reader of the credentials script's messages has no GTK in it; its
  # tests take it straight from the window's sources.
  add_executable(vesk_webauthn_tests ${VESK_WEBAUTHN_TESTS} ${CMAKE_SOURCE_DIR}/src/app/passkey_messages.cpp)
  target_link_libraries(vesk_webauthn_tests PRIVATE vesk_webauthn vesk_soft_fido GTest::gtest GTest::gtest_main vesk_flags)
  vesk_test_code(vesk_webauthn_tests)
  target_compile_definitions(vesk_webauthn_tests PRIVATE VESK_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
  vesk_gtest_shards(vesk_webauthn_tests webauthn.shard 1)
endif()
