# Installing like a desktop application: `cmake --install <build> [--prefix P]`
# (or `make install PREFIX=P`) lays out the executable, its desktop entry,
# hicolor icons, AppStream metainfo and man page under the usual share/
# folders; `make package` turns the same layout into a Debian package.
include(GNUInstallDirs)

# Installing and packaging take what is built and never start a build of
# their own (the Makefile's install and package targets build first), so the
# package test can run cpack next to other tests without compiling anything.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(VESK_APP_ID com.corvane.veskwallet)
set(VESK_HOMEPAGE "https://corvane.com/vesk-wallet" CACHE STRING
  "Project home page; the metainfo's screenshot is published under it (packaging/screenshots/)")
set(VESK_MAINTAINER "Corvane Vesk Wallet maintainers <veskwallet@corvane.com>" CACHE STRING
  "Maintainer field of the Debian package")
set(VESK_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(VESK_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)

configure_file(${VESK_PACKAGING_DIR}/${VESK_APP_ID}.metainfo.xml.in
  ${VESK_PACKAGING_OUT}/${VESK_APP_ID}.metainfo.xml @ONLY)

# Debian ships man pages compressed (gzip -n keeps the package reproducible).
find_program(GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${VESK_PACKAGING_OUT}/vesk-wallet.1.gz
  COMMAND ${GZIP} -9 -n -c ${VESK_PACKAGING_DIR}/vesk-wallet.1 > ${VESK_PACKAGING_OUT}/vesk-wallet.1.gz
  DEPENDS ${VESK_PACKAGING_DIR}/vesk-wallet.1
  COMMENT "Compressing the man page")
add_custom_target(vesk_manpage ALL DEPENDS ${VESK_PACKAGING_OUT}/vesk-wallet.1.gz)

# The changelog a Debian package carries, compressed the same way.
add_custom_command(OUTPUT ${VESK_PACKAGING_OUT}/changelog.gz
  COMMAND ${GZIP} -9 -n -c ${VESK_PACKAGING_DIR}/changelog > ${VESK_PACKAGING_OUT}/changelog.gz
  DEPENDS ${VESK_PACKAGING_DIR}/changelog
  COMMENT "Compressing the changelog")
add_custom_target(vesk_changelog ALL DEPENDS ${VESK_PACKAGING_OUT}/changelog.gz)

install(TARGETS vesk-wallet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped executable (the package's) also loses the compiler's .comment
# and .note sections, which only say which compiler built it.
find_program(OBJCOPY objcopy REQUIRED)
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${OBJCOPY}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vesk-wallet\"
      RESULT_VARIABLE vesk_objcopy_failed)
    if(vesk_objcopy_failed)
      message(FATAL_ERROR \"objcopy could not remove the .comment section\")
    endif()
  endif()")
install(FILES ${VESK_PACKAGING_DIR}/${VESK_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VESK_PACKAGING_OUT}/${VESK_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${VESK_PACKAGING_OUT}/vesk-wallet.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Licence (GPL-3.0-or-later, in the machine-readable copyright format) and
# changelog where Debian tools and people look for them, and the one lintian
# note that is about a third-party library's text.
install(FILES ${VESK_PACKAGING_DIR}/copyright ${VESK_PACKAGING_OUT}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vesk-wallet)
install(FILES ${VESK_PACKAGING_DIR}/vesk-wallet.lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME vesk-wallet)

# hicolor icons, all rendered from design/logo.svg by design/render-icons.sh.
set(VESK_ICON_32 32x32.png)
set(VESK_ICON_48 48x48.png)
set(VESK_ICON_64 64x64.png)
set(VESK_ICON_128 128x128.png)
set(VESK_ICON_256 128x128@2x.png)
set(VESK_ICON_512 icon.png)
foreach(size 32 48 64 128 256 512)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${VESK_ICON_${size}}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME ${VESK_APP_ID}.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/design/logo.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME ${VESK_APP_ID}.svg)

# Debian package. Dependencies come from dpkg-shlibdeps over the installed
# executable, so they name the runtime libraries only, never -dev packages.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vesk-wallet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Corvane)
set(CPACK_PACKAGE_CONTACT ${VESK_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Vesks wallet, encrypted chat and compute, guarded by the Plim")
set(CPACK_PACKAGE_DESCRIPTION
  "Vesk Wallet puts in one window a wallet for the Vesks currency, an end-to-end\n\
encrypted messenger, a view of the local compute market and a currency exchange\n\
view, behind an app-password vault with optional passkeys. It holds no money\n\
and no keys of its own: it talks to the ledger, relay, market and social\n\
services on the local machine and runs their command-line tools with Python 3.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VESK_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VESK_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The sibling tools the window runs are Python 3 programs installed apart;
# spell-checking in the window needs a hunspell dictionary (any language).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3, hunspell-en-us | hunspell-dictionary")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
