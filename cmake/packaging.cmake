# make install and make package (the native tree only): sfxkit with the stub built into it, its
# manual page sfxkit(1), sfxkit's CMake package (lib/cmake/sfxkit: find_package,
# sfxkit_add_self_extractor, SfxkitCPack; docs/cmake.md), and the documentation folder: the
# README, docs/ with the images the README shows, the copyright file with the licences of
# everything sfxkit carries, and the changelog. The package is a Debian one made by CPack,
# sfxkit_VERSION_ARCH.deb, installing below /usr; its library dependencies come from
# dpkg-shlibdeps, and lintian finds nothing in it (cmake/debian/lintian-overrides says why the
# stub carries zlib and libdeflate).
include(GNUInstallDirs)

install(TARGETS sfxkit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${SFX_MANUAL_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The README's links (docs/format.md, docs/signing.md, the pictures) hold in the installed copy.
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
  FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
# A library added to the stub or to sfxkit gets a paragraph and its licence in the copyright file.
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME sfxkit)

# The changelog, compressed as Debian wants it (no name or time in the gzip header, so the
# package stays the same bytes). Its newest entry must be this version.
file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/debian/changelog sfx_changelog_head LIMIT_COUNT 1)
if(NOT sfx_changelog_head MATCHES "^sfxkit \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog begins with \"${sfx_changelog_head}\", not with an "
    "entry for version ${PROJECT_VERSION}; add one")
endif()
set(sfx_changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${sfx_changelog}
  COMMAND gzip -9n < ${CMAKE_SOURCE_DIR}/cmake/debian/changelog > ${sfx_changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/debian/changelog
  COMMENT "Compressing the changelog")
add_custom_target(sfxkit_changelog ALL DEPENDS ${sfx_changelog})
install(FILES ${sfx_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The CMake files are the same on every machine, so they go below lib/cmake rather than the
# multiarch library folder; the config finds sfxkit relative to itself, wherever the tree lands.
include(CMakePackageConfigHelpers)
set(SFX_CMAKE_PACKAGE_DIR lib/cmake/sfxkit)
set(SFX_HOST_EXECUTABLE_SUFFIX "${CMAKE_EXECUTABLE_SUFFIX}")
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/sfxkit/sfxkitConfig.cmake.in
  ${CMAKE_BINARY_DIR}/cmake/sfxkitConfig.cmake
  INSTALL_DESTINATION ${SFX_CMAKE_PACKAGE_DIR}
  PATH_VARS CMAKE_INSTALL_BINDIR)
# The tool runs on the build machine whatever a project builds for, so no check of the pointer
# size (a 32-bit Windows build must find the 64-bit Linux sfxkit).
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/sfxkitConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES
  ${CMAKE_BINARY_DIR}/cmake/sfxkitConfig.cmake
  ${CMAKE_BINARY_DIR}/cmake/sfxkitConfigVersion.cmake
  ${CMAKE_SOURCE_DIR}/cmake/sfxkit/SfxkitAddSelfExtractor.cmake
  ${CMAKE_SOURCE_DIR}/cmake/sfxkit/SfxkitPackOptions.cmake
  ${CMAKE_SOURCE_DIR}/cmake/sfxkit/SfxkitCPack.cmake
  ${CMAKE_SOURCE_DIR}/cmake/sfxkit/SfxkitCPackPackage.cmake
  DESTINATION ${SFX_CMAKE_PACKAGE_DIR})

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
