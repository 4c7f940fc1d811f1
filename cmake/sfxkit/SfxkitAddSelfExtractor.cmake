# sfxkit_add_self_extractor(): a custom target that packs a build's files into a self-extracting
# Windows .exe with `sfxkit pack`. The reference is docs/cmake.md; in short:
#
#   sfxkit_add_self_extractor(<name>
#       OUTPUT <file.exe>
#       [TARGETS <target>...] [DIRECTORIES <dir>...] [FILES <file>...] [DESTINATION <folder>]
#       [TARGET_DIR <dir>] [RUN <file inside the archive>] [RUN_AFTER]
#       [DESKTOP_SHORTCUT] [START_MENU_SHORTCUT] [SHORTCUT_NAME <name>]
#       [ICON <file.ico>] [PRODUCT_NAME <text>] [PRODUCT_VERSION <text>] [FILE_VERSION <a.b.c.d>]
#       [COMPANY <text>] [DESCRIPTION <text>] [COPYRIGHT <text>] [REQUIRE_ADMIN]
#       [EXCLUDE <pattern>...] [LEVEL <0-12>] [ALL])
#
# The .exe is made again when an input changes and not otherwise: sfxkit writes a depfile naming
# every packed file and every folder it read (a folder's time changes when an entry is added or
# removed), the command depends on the targets, the files, the icon and sfxkit itself, and the
# options are written to a file of their own that changes only when they do.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/SfxkitPackOptions.cmake")

# A DESTINATION or a folder inside the archive as sfxkit takes it: "/" between the parts, none at
# either end; empty for the top.
function(_sfxkit_archive_folder out where keyword value)
  string(REPLACE "\\" "/" folder "${value}")
  string(REGEX REPLACE "/+$" "" folder "${folder}")
  string(REGEX REPLACE "^(\\./)+" "" folder "${folder}")
  if(folder STREQUAL ".")
    set(folder "")
  endif()
  if(folder MATCHES "^/" OR folder MATCHES "^[A-Za-z]:")
    message(FATAL_ERROR "${where}: ${keyword} \"${value}\" is an absolute path; it names a folder "
      "inside the archive, such as \"bin\".")
  endif()
  if(folder MATCHES ";")
    message(FATAL_ERROR "${where}: ${keyword} \"${value}\" holds \";\", which CMake's lists "
      "cannot carry to sfxkit.")
  endif()
  if("/${folder}/" MATCHES "/\\.\\./")
    message(FATAL_ERROR "${where}: ${keyword} \"${value}\" climbs out of the archive with \"..\".")
  endif()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

# A word that stays one word inside a generator expression's argument.
function(_sfxkit_genex_quote out text)
  string(REPLACE ">" "$<ANGLE-R>" text "${text}")
  string(REPLACE "," "$<COMMA>" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(sfxkit_add_self_extractor name)
  set(where "sfxkit_add_self_extractor(${name})")
  set(flags ${_SFXKIT_PACK_FLAGS} ALL)
  set(values OUTPUT DESTINATION ${_SFXKIT_PACK_VALUES})
  set(lists TARGETS DIRECTORIES FILES EXCLUDE)
  cmake_parse_arguments(PARSE_ARGV 1 SFX "${flags}" "${values}" "${lists}")

  if(NOT name MATCHES "^[A-Za-z0-9_.+-]+$")
    message(FATAL_ERROR "${where}: \"${name}\" cannot name a target; use letters, digits and "
      "_ . + - only.")
  endif()
  if(TARGET "${name}")
    message(FATAL_ERROR "${where}: a target named \"${name}\" exists already.")
  endif()
  if(DEFINED SFX_UNPARSED_ARGUMENTS)
    list(GET SFX_UNPARSED_ARGUMENTS 0 unknown)
    list(JOIN flags ", " flagList)
    list(JOIN values ", " valueList)
    list(JOIN lists ", " listList)
    message(FATAL_ERROR "${where}: unknown argument \"${unknown}\"; the keywords are "
      "${valueList} (each with one value), ${listList} (each with a list) and the flags "
      "${flagList}.")
  endif()
  if(DEFINED SFX_KEYWORDS_MISSING_VALUES)
    list(GET SFX_KEYWORDS_MISSING_VALUES 0 keyword)
    message(FATAL_ERROR "${where}: ${keyword} is given without a value.")
  endif()
  if("${SFX_OUTPUT}" STREQUAL "")
    message(FATAL_ERROR "${where}: OUTPUT is missing; it names the self-extracting file to make, "
      "such as OUTPUT setup.exe.")
  endif()
  if(NOT DEFINED SFX_TARGETS AND NOT DEFINED SFX_DIRECTORIES AND NOT DEFINED SFX_FILES)
    message(FATAL_ERROR "${where}: nothing to pack; give TARGETS, DIRECTORIES or FILES.")
  endif()
  if(NOT TARGET sfxkit::sfxkit)
    message(FATAL_ERROR "${where}: the target sfxkit::sfxkit is missing; call "
      "find_package(sfxkit) first.")
  endif()

  cmake_path(ABSOLUTE_PATH SFX_OUTPUT BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    NORMALIZE OUTPUT_VARIABLE output)
  _sfxkit_archive_folder(destination "${where}" DESTINATION "${SFX_DESTINATION}")
  _sfxkit_genex_quote(destinationInGenex "${destination}")

  # The sources, each as `sfxkit pack` takes it: a path alone for the top of the archive,
  # "--under FOLDER PATH" below a folder.
  set(sources)
  set(depends)
  set(targetFiles)
  foreach(target IN LISTS SFX_TARGETS)
    if(NOT TARGET "${target}")
      message(FATAL_ERROR "${where}: TARGETS names \"${target}\", which is no target (define it "
        "before this call; or is it a misspelt keyword?).")
    endif()
    get_target_property(type "${target}" TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|(SHARED|MODULE|STATIC|UNKNOWN)_LIBRARY)$")
      message(FATAL_ERROR "${where}: TARGETS names \"${target}\", a target of type ${type}, which "
        "has no file to pack.")
    endif()
    list(APPEND targetFiles "$<TARGET_FILE:${target}>")
    # The DLLs that an executable or DLL of the project needs at run time, its own and imported
    # ones. (An imported program's are not known to CMake.)
    get_target_property(imported "${target}" IMPORTED)
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$" AND NOT imported)
      list(APPEND targetFiles "$<TARGET_RUNTIME_DLLS:${target}>")
    endif()
    list(APPEND depends "${target}")
  endforeach()
  set(genexFiles)
  foreach(file IN LISTS SFX_FILES)
    if(file MATCHES "\\$<")
      list(APPEND genexFiles "${file}")
      list(APPEND depends "${file}")
      continue()
    endif()
    if(file MATCHES "^[A-Z][A-Z0-9_]*$" AND NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
      message(FATAL_ERROR "${where}: FILES names \"${file}\", which is no file here; is it a "
        "misspelt keyword? (A file made later in the build is named by its full path.)")
    endif()
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
    list(APPEND depends "${file}")
    if(destination STREQUAL "")
      list(APPEND sources "${file}")
    else()
      list(APPEND sources --under "${destination}" "${file}")
    endif()
  endforeach()
  # Target files and generator expressions may name one file twice (a DLL listed and also
  # needed by an executable) or none: one list, duplicates removed, each with its own --under.
  list(APPEND targetFiles ${genexFiles})
  if(targetFiles)
    list(JOIN targetFiles "$<SEMICOLON>" joined)
    set(files "$<REMOVE_DUPLICATES:${joined}>")
    if(destination STREQUAL "")
      list(APPEND sources "${files}")
    else()
      set(under "--under$<SEMICOLON>${destinationInGenex}$<SEMICOLON>")
      list(APPEND sources "$<$<BOOL:${files}>:${under}$<JOIN:${files},$<SEMICOLON>${under}>>")
    endif()
  endif()
  foreach(dir IN LISTS SFX_DIRECTORIES)
    if(dir MATCHES "\\$<")
      message(FATAL_ERROR "${where}: DIRECTORIES \"${dir}\" holds a generator expression; name "
        "folders by their paths.")
    endif()
    if(dir MATCHES "^[A-Z][A-Z0-9_]*$" AND NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
      message(FATAL_ERROR "${where}: DIRECTORIES names \"${dir}\", which is no folder here; is it "
        "a misspelt keyword? (A folder made later in the build is named by its full path.)")
    endif()
    # As install(DIRECTORY): "data" is stored as the folder data, "data/" as its contents.
    set(contentsOnly FALSE)
    if(dir MATCHES "[/\\\\]$")
      set(contentsOnly TRUE)
    endif()
    cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
    string(REGEX REPLACE "(.)/+$" "\\1" dir "${dir}")
    set(folder "${destination}")
    if(NOT contentsOnly)
      cmake_path(GET dir FILENAME last)
      if(folder STREQUAL "")
        set(folder "${last}")
      else()
        set(folder "${folder}/${last}")
      endif()
    endif()
    # Writing the output (or the depfile) into a packed folder would change the folder's time,
    # and the .exe would be made again on every build.
    foreach(written IN ITEMS "${output}" "${CMAKE_CURRENT_BINARY_DIR}")
      cmake_path(IS_PREFIX dir "${written}" NORMALIZE inside)
      if(inside)
        message(FATAL_ERROR "${where}: DIRECTORIES \"${dir}\" holds \"${written}\", which the "
          "build writes; pack a folder that the build does not write into.")
      endif()
    endforeach()
    if(folder STREQUAL "")
      list(APPEND sources "${dir}")
    else()
      list(APPEND sources --under "${folder}" "${dir}")
    endif()
  endforeach()

  set(packOptions)
  foreach(keyword IN LISTS _SFXKIT_PACK_FLAGS)
    if(SFX_${keyword})
      list(APPEND packOptions ${keyword})
    endif()
  endforeach()
  foreach(keyword IN LISTS _SFXKIT_PACK_VALUES)
    if(DEFINED SFX_${keyword})
      set(value "${SFX_${keyword}}")
      if(keyword STREQUAL "ICON" AND NOT value STREQUAL "")
        cmake_path(ABSOLUTE_PATH value BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
        list(APPEND depends "${value}")
      endif()
      _sfxkit_option_value(value "${where}" "" ${keyword} "${value}")
      list(APPEND packOptions ${keyword} "${value}")
    endif()
  endforeach()
  if(DEFINED SFX_EXCLUDE)
    list(APPEND packOptions EXCLUDE ${SFX_EXCLUDE})
  endif()
  _sfxkit_pack_options(options "${where}" "" CUSTOM_COMMAND ${packOptions})

  set(work "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${name}.sfxkit")
  set(depfile "${work}/${name}.d")
  set(command "$<TARGET_FILE:sfxkit::sfxkit>" pack ${sources} -o "${output}" --depfile
    "${depfile}")
  # Appended as it is: expanding it here would take away the escape of a ";" in a value.
  if(options)
    list(APPEND command "${options}")
  endif()
  # A changed option changes this file, and so makes the .exe again under every generator.
  list(JOIN command "\n" commandText)
  set(optionsFile "${work}/command-$<CONFIG>.txt")
  file(GENERATE OUTPUT "${optionsFile}" CONTENT "${commandText}\n")

  cmake_path(GET output PARENT_PATH outputFolder)
  file(RELATIVE_PATH shown "${CMAKE_BINARY_DIR}" "${output}")
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${outputFolder}" "${work}"
    COMMAND ${command}
    DEPENDS "$<TARGET_FILE:sfxkit::sfxkit>" "${optionsFile}" ${depends}
    DEPFILE "${depfile}"
    COMMENT "Packing ${shown} with sfxkit"
    VERBATIM COMMAND_EXPAND_LISTS)
  if(SFX_ALL)
    set(all ALL)
  else()
    set(all)
  endif()
  add_custom_target("${name}" ${all} DEPENDS "${output}")
  set_target_properties("${name}" PROPERTIES SFXKIT_OUTPUT "${output}")
endfunction()
