# The package script of CPack's External generator as include(SfxkitCPack) sets it up: CPack has
# installed the project below CPACK_TEMPORARY_DIRECTORY (one folder a component when there are
# components); this packs that tree, the chosen components together, into one self-extracting
# .exe and hands it back to CPack, which copies it into the package folder.
include("${CMAKE_CURRENT_LIST_DIR}/SfxkitPackOptions.cmake")
set(where "cpack (SfxkitCPack)")

if(DEFINED CPACK_COMPONENTS_ALL AND NOT "${CPACK_COMPONENTS_ALL}" STREQUAL "")
  set(components "${CPACK_COMPONENTS_ALL}")
  if(DEFINED CPACK_SFXKIT_COMPONENTS)
    foreach(component IN LISTS CPACK_SFXKIT_COMPONENTS)
      if(NOT component IN_LIST CPACK_COMPONENTS_ALL)
        string(REPLACE ";" ", " known "${CPACK_COMPONENTS_ALL}")
        message(FATAL_ERROR "${where}: CPACK_SFXKIT_COMPONENTS names \"${component}\", which is "
          "no component of this project (it has ${known}).")
      endif()
    endforeach()
    set(components "${CPACK_SFXKIT_COMPONENTS}")
  endif()
  set(roots)
  foreach(component IN LISTS components)
    list(APPEND roots "${CPACK_TEMPORARY_DIRECTORY}/${component}")
  endforeach()
else()
  set(roots "${CPACK_TEMPORARY_DIRECTORY}")
endif()

# Each root holds the install tree below the packaging prefix ("/" unless the project sets one).
set(sources)
foreach(root IN LISTS roots)
  if(NOT "${CPACK_PACKAGING_INSTALL_PREFIX}" STREQUAL "" AND
      NOT "${CPACK_PACKAGING_INSTALL_PREFIX}" STREQUAL "/")
    string(APPEND root "${CPACK_PACKAGING_INSTALL_PREFIX}")
  endif()
  # A component that installs nothing leaves no folder.
  if(IS_DIRECTORY "${root}")
    list(APPEND sources "${root}")
  endif()
endforeach()
if(NOT sources)
  message(FATAL_ERROR "${where}: the install tree is empty; install() some files, or name "
    "components that hold some in CPACK_SFXKIT_COMPONENTS.")
endif()

# The version as a.b.c.d for the file version, when it is one to four numbers.
set(fileVersion "${CPACK_SFXKIT_FILE_VERSION}")
if(fileVersion STREQUAL "" AND "${CPACK_PACKAGE_VERSION}" MATCHES
    "^([0-9]+)(\\.([0-9]+))?(\\.([0-9]+))?(\\.([0-9]+))?$")
  set(fileVersion "${CMAKE_MATCH_1}")
  foreach(i IN ITEMS 3 5 7)
    if("${CMAKE_MATCH_${i}}" STREQUAL "")
      string(APPEND fileVersion ".0")
    else()
      string(APPEND fileVersion ".${CMAKE_MATCH_${i}}")
    endif()
  endforeach()
  if(NOT fileVersion MATCHES "^[0-9]{1,5}\\.[0-9]{1,5}\\.[0-9]{1,5}\\.[0-9]{1,5}$")
    set(fileVersion "")
  endif()
endif()

# CPack's own stand-in when a project names no vendor.
set(company "${CPACK_SFXKIT_COMPANY}")
if(company STREQUAL "" AND NOT "${CPACK_PACKAGE_VENDOR}" STREQUAL "Humanity")
  set(company "${CPACK_PACKAGE_VENDOR}")
endif()

macro(_sfxkit_first out)
  set(${out} "")
  foreach(candidate IN ITEMS ${ARGN})
    if(NOT "${${candidate}}" STREQUAL "")
      set(${out} "${${candidate}}")
      break()
    endif()
  endforeach()
endmacro()
_sfxkit_first(productName CPACK_SFXKIT_PRODUCT_NAME CPACK_PACKAGE_NAME)
_sfxkit_first(productVersion CPACK_SFXKIT_PRODUCT_VERSION CPACK_PACKAGE_VERSION)
_sfxkit_first(description CPACK_SFXKIT_DESCRIPTION CPACK_PACKAGE_DESCRIPTION_SUMMARY)
_sfxkit_first(icon CPACK_SFXKIT_ICON CPACK_PACKAGE_ICON)

set(targetDir "${CPACK_SFXKIT_TARGET_DIR}")
set(run "${CPACK_SFXKIT_RUN}")
set(shortcutName "${CPACK_SFXKIT_SHORTCUT_NAME}")
set(copyright "${CPACK_SFXKIT_COPYRIGHT}")
set(level "${CPACK_SFXKIT_LEVEL}")
# Only the values given: an empty one would be an empty argument after its keyword.
set(packOptions)
foreach(pair IN ITEMS TARGET_DIR:targetDir RUN:run SHORTCUT_NAME:shortcutName ICON:icon
    PRODUCT_NAME:productName PRODUCT_VERSION:productVersion FILE_VERSION:fileVersion
    COMPANY:company DESCRIPTION:description COPYRIGHT:copyright LEVEL:level)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 keyword)
  list(GET pair 1 variable)
  if(NOT "${${variable}}" STREQUAL "")
    _sfxkit_option_value(value "${where}" CPACK_SFXKIT_ ${keyword} "${${variable}}")
    list(APPEND packOptions ${keyword} "${value}")
  endif()
endforeach()
foreach(flag IN LISTS _SFXKIT_PACK_FLAGS)
  if(CPACK_SFXKIT_${flag})
    list(APPEND packOptions ${flag})
  endif()
endforeach()
if(DEFINED CPACK_SFXKIT_EXCLUDE)
  list(APPEND packOptions EXCLUDE ${CPACK_SFXKIT_EXCLUDE})
endif()
_sfxkit_pack_options(options "${where}" CPACK_SFXKIT_ EXECUTE_PROCESS ${packOptions})

if("${CPACK_SFXKIT_FILE_NAME}" STREQUAL "")
  set(fileName "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}.exe")
else()
  set(fileName "${CPACK_SFXKIT_FILE_NAME}.exe")
endif()
set(output "${CPACK_TOPLEVEL_DIRECTORY}/${fileName}")
execute_process(COMMAND "${CPACK_SFXKIT_EXECUTABLE}" pack ${sources} -o "${output}" ${options}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${where}: sfxkit did not make ${fileName} (${status}); its reason is "
    "above.")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${output}")
