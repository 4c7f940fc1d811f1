# The options of `sfxkit pack` that say how the self-extracting file behaves, shared by
# sfxkit_add_self_extractor() and the CPack package script: one place that turns the keywords
# into options and checks the ones that need each other.
#
# _sfxkit_pack_options(<out-var> <where> <spelling> CUSTOM_COMMAND|EXECUTE_PROCESS
#     [TARGET_DIR <dir>] [RUN <file>] [SHORTCUT_NAME <name>] [ICON <file.ico>]
#     [PRODUCT_NAME <text>] [PRODUCT_VERSION <text>] [FILE_VERSION <a.b.c.d>] [COMPANY <text>]
#     [DESCRIPTION <text>] [COPYRIGHT <text>] [LEVEL <0-12>] [EXCLUDE <pattern>...]
#     [RUN_AFTER] [DESKTOP_SHORTCUT] [START_MENU_SHORTCUT] [REQUIRE_ADMIN])
# <where> opens each error message ("sfxkit_add_self_extractor(setup)"), <spelling> comes before
# each keyword in it ("" for the function's keywords, "CPACK_SFXKIT_" for the CPack variables).
# The list returned is for a COMMAND of add_custom_command (with COMMAND_EXPAND_LISTS) or of
# execute_process; a ";" inside a value is escaped so that the value stays one argument there.
# An empty value counts as not given.
include_guard(GLOBAL)

set(_SFXKIT_PACK_FLAGS RUN_AFTER DESKTOP_SHORTCUT START_MENU_SHORTCUT REQUIRE_ADMIN)
set(_SFXKIT_PACK_VALUES TARGET_DIR RUN SHORTCUT_NAME ICON PRODUCT_NAME PRODUCT_VERSION FILE_VERSION
  COMPANY DESCRIPTION COPYRIGHT LEVEL)

# A value as it may travel in a CMake list: TARGET_DIR without "\" or "/" at its end (the stub
# adds one when it is missing, so nothing changes for it), and no other value ending in "\",
# which a list would take as the escape of the ";" that follows. The ";" inside are escaped.
function(_sfxkit_option_value out where spelling keyword value)
  if(keyword STREQUAL "TARGET_DIR")
    string(REGEX REPLACE "(.)[/\\]+$" "\\1" value "${value}")
  elseif(value MATCHES "\\\\$")
    message(FATAL_ERROR "${where}: ${spelling}${keyword} \"${value}\" ends in \"\\\", which "
      "does not reach sfxkit through CMake's lists; drop it.")
  endif()
  string(REPLACE ";" "\\;" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(_sfxkit_pack_options out where spelling command)
  # Lists are expanded once more in a custom command's COMMAND_EXPAND_LISTS.
  if(command STREQUAL "CUSTOM_COMMAND")
    set(semicolon "\\\\;")
  else()
    set(semicolon "\\;")
  endif()
  cmake_parse_arguments(PARSE_ARGV 4 O "${_SFXKIT_PACK_FLAGS}" "${_SFXKIT_PACK_VALUES}" "EXCLUDE")
  # Its callers pass keywords only; anything else is a value that a ";" split.
  if(DEFINED O_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${where}: a value was split at a \";\" on its way to sfxkit "
      "(${O_UNPARSED_ARGUMENTS}).")
  endif()
  set(options)
  foreach(flag IN ITEMS RUN_AFTER DESKTOP_SHORTCUT START_MENU_SHORTCUT)
    if(O_${flag} AND "${O_RUN}" STREQUAL "")
      message(FATAL_ERROR "${where}: ${spelling}${flag} needs ${spelling}RUN, the program inside "
        "the archive that the shortcuts point to and that is started.")
    endif()
  endforeach()
  if(NOT "${O_SHORTCUT_NAME}" STREQUAL "" AND NOT O_DESKTOP_SHORTCUT AND NOT O_START_MENU_SHORTCUT)
    message(FATAL_ERROR "${where}: ${spelling}SHORTCUT_NAME names shortcuts that are not made; "
      "add ${spelling}DESKTOP_SHORTCUT or ${spelling}START_MENU_SHORTCUT.")
  endif()
  if(NOT "${O_LEVEL}" STREQUAL "" AND NOT "${O_LEVEL}" MATCHES "^([0-9]|1[0-2])$")
    message(FATAL_ERROR "${where}: ${spelling}LEVEL is \"${O_LEVEL}\"; it takes a compression "
      "level from 0 (stored) to 12 (smallest).")
  endif()

  foreach(pair IN ITEMS TARGET_DIR:--target-dir RUN:--run SHORTCUT_NAME:--shortcut-name
      ICON:--icon PRODUCT_NAME:--product-name PRODUCT_VERSION:--product-version
      FILE_VERSION:--file-version COMPANY:--company DESCRIPTION:--description
      COPYRIGHT:--copyright LEVEL:--level)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 keyword)
    list(GET pair 1 option)
    if(NOT "${O_${keyword}}" STREQUAL "")
      string(REPLACE ";" "${semicolon}" value "${O_${keyword}}")
      list(APPEND options "${option}" "${value}")
    endif()
  endforeach()
  foreach(pair IN ITEMS RUN_AFTER:--run-after DESKTOP_SHORTCUT:--desktop-shortcut
      START_MENU_SHORTCUT:--start-menu-shortcut REQUIRE_ADMIN:--require-admin)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 keyword)
    list(GET pair 1 option)
    if(O_${keyword})
      list(APPEND options "${option}")
    endif()
  endforeach()
  foreach(pattern IN LISTS O_EXCLUDE)
    list(APPEND options --exclude "${pattern}")
  endforeach()
  set(${out} "${options}" PARENT_SCOPE)
endfunction()
