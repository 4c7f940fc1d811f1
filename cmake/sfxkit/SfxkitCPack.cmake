# include(SfxkitCPack), after find_package(sfxkit) and before include(CPack): `cpack -G External`
# (or plain `cpack` when the project names no CPACK_GENERATOR) turns the project's install tree
# into the self-extracting <package>-<version>.exe through sfxkit. The version, vendor,
# description and icon come from CPACK_PACKAGE_*, the rest from CPACK_SFXKIT_* (docs/cmake.md);
# SfxkitCPackPackage.cmake reads them when cpack runs.
if(DEFINED CPack_CMake_INCLUDED)
  message(FATAL_ERROR "include(SfxkitCPack) comes before include(CPack), which writes CPack's "
    "configuration when it is included.")
endif()
if(NOT TARGET sfxkit::sfxkit)
  message(FATAL_ERROR "include(SfxkitCPack) needs find_package(sfxkit) first.")
endif()

if(NOT DEFINED CPACK_GENERATOR)
  set(CPACK_GENERATOR External)
endif()
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/SfxkitCPackPackage.cmake")
if(NOT DEFINED CPACK_SFXKIT_EXECUTABLE)
  get_target_property(CPACK_SFXKIT_EXECUTABLE sfxkit::sfxkit IMPORTED_LOCATION)
endif()
