# make install and make package (the native tree only): sfxkit with the stub built into it, its
# manual page sfxkit(1) and the README. The package is a Debian one made by CPack,
# sfxkit_VERSION_ARCH.deb, installing below /usr; its library dependencies come from
# dpkg-shlibdeps.
include(GNUInstallDirs)

install(TARGETS sfxkit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${SFX_MANUAL_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sfxkit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "builds self-extracting archives for Windows")
# CPack puts the summary first and indents the lines of the description itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "sfxkit packs folders into self-extracting Windows executables: a small 32-bit
stub, built into sfxkit, extracts the files below a preset or chosen folder,
makes shortcuts and starts a program. sfxkit also lists, verifies, extracts
and signs such files.")
set(CPACK_PACKAGE_CONTACT "The sfxkit developers <sfxkit@users.noreply.example>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS osslsigncode)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
