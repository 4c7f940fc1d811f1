# cmake -DPREFIX=<sfxkit installed there> -DWORK=<scratch folder> -DGENERATOR=<generator>
#       -P rebuild_test.cmake
#
# sfxkit_add_self_extractor() makes the .exe again exactly when an input changed: a packed file, a
# file added to or removed from a listed folder, a target's file, an option; and it stores what
# it is given where TARGETS, DIRECTORIES (with and without a trailing slash), FILES and
# DESTINATION say, leaving out what EXCLUDE names. The project has no compiler: its one target is an imported program.
cmake_minimum_required(VERSION 3.21)
foreach(var IN ITEMS PREFIX WORK GENERATOR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "rebuild_test: -D${var}=... is missing")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
set(src "${WORK}/src")
set(bin "${WORK}/build tree")
set(exe "${bin}/out/setup.exe")

file(WRITE "${src}/CMakeLists.txt" [=[
cmake_minimum_required(VERSION 3.21)
project(rebuild LANGUAGES NONE)
find_package(sfxkit REQUIRED)
add_executable(tool IMPORTED)
set_target_properties(tool PROPERTIES IMPORTED_LOCATION ${CMAKE_CURRENT_SOURCE_DIR}/tool.exe)
# A trailing "\\" is dropped (the stub adds it), and must not swallow what follows.
set(SETUP_DIR "C:\\Tools\\" CACHE STRING "")
sfxkit_add_self_extractor(setup ALL
  OUTPUT out/setup.exe
  TARGETS tool
  DIRECTORIES assets "more files/"
  FILES notes.txt
  DESTINATION "app, v1"
  TARGET_DIR "${SETUP_DIR}"
  RUN "app, v1/tool.exe" DESKTOP_SHORTCUT
  EXCLUDE "*.pdb" "!keep.pdb"
  DESCRIPTION "one; two")  # stays one argument, or sfxkit is asked to pack " two"
]=])
set(inputs tool.exe assets/a.txt assets/deep/b.txt assets/skip.pdb assets/deep/keep.pdb
  "more files/c.txt" "more files/skip.pdb" notes.txt)
foreach(file IN LISTS inputs)
  file(WRITE "${src}/${file}" "${file}\n")
endforeach()

set(failures 0)
macro(fail text)
  message(SEND_ERROR "rebuild_test (${GENERATOR}): ${text}")
  math(EXPR failures "${failures} + 1")
endmacro()

# build(<what happened> <made again?>): builds and checks whether the .exe was made.
macro(build what expected)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${bin}" RESULT_VARIABLE status
    OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    fail("the build after ${what} failed:\n${out}")
  endif()
  if(out MATCHES "Packing out/setup.exe")
    set(made TRUE)
  else()
    set(made FALSE)
  endif()
  if(NOT made STREQUAL "${expected}")
    if(${expected})
      fail("${what} did not make the .exe again:\n${out}")
    else()
      fail("${what} made the .exe again:\n${out}")
    endif()
  endif()
endmacro()

function(configure)
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${src}" -B "${bin}" -G "${GENERATOR}"
    "-DCMAKE_PREFIX_PATH=${PREFIX}" ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "rebuild_test (${GENERATOR}): configuring failed:\n${out}")
  endif()
endfunction()

# expect_entries(<step> <name>...): the stored names of the .exe, in sfxkit list's order.
function(expect_entries step)
  execute_process(COMMAND "${PREFIX}/bin/sfxkit" list --json "${exe}" OUTPUT_VARIABLE json
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(SEND_ERROR "rebuild_test (${GENERATOR}): sfxkit list failed after ${step}")
    return()
  endif()
  string(JSON count LENGTH "${json}" entries)
  set(names)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${json}" entries ${i} name)
    list(APPEND names "${name}")
  endforeach()
  string(JSON dir GET "${json}" target_dir)
  if(NOT names STREQUAL "${ARGN}")
    message(SEND_ERROR "rebuild_test (${GENERATOR}): after ${step} the .exe holds \"${names}\", "
      "not \"${ARGN}\"")
  endif()
  set(targetDir "${dir}" PARENT_SCOPE)
endfunction()

set(d "app, v1")  # DESTINATION
configure()
build("configuring" TRUE)
expect_entries("the first build" "${d}/assets/a.txt" "${d}/assets/deep/b.txt"
  "${d}/assets/deep/keep.pdb" "${d}/c.txt" "${d}/notes.txt" "${d}/tool.exe")
if(NOT targetDir STREQUAL "C:\\Tools")
  fail("the target folder is \"${targetDir}\", not \"C:\\Tools\"")
endif()
build("nothing changed" FALSE)
file(TOUCH "${src}/assets/deep/b.txt")
build("touching a file in a listed folder" TRUE)
build("nothing changed since" FALSE)
file(TOUCH "${src}/tool.exe")
build("touching a target's file" TRUE)
file(TOUCH "${src}/notes.txt")
build("touching a listed file" TRUE)
file(WRITE "${src}/assets/deep/new.txt" "new\n")
build("adding a file to a listed folder" TRUE)
expect_entries("adding a file" "${d}/assets/a.txt" "${d}/assets/deep/b.txt"
  "${d}/assets/deep/keep.pdb" "${d}/assets/deep/new.txt" "${d}/c.txt" "${d}/notes.txt"
  "${d}/tool.exe")
build("nothing changed since" FALSE)
configure("-DSETUP_DIR=D:\\Other")
build("changing an option" TRUE)
expect_entries("changing an option" "${d}/assets/a.txt" "${d}/assets/deep/b.txt"
  "${d}/assets/deep/keep.pdb" "${d}/assets/deep/new.txt" "${d}/c.txt" "${d}/notes.txt"
  "${d}/tool.exe")
if(NOT targetDir STREQUAL "D:\\Other")
  fail("after changing an option the target folder is \"${targetDir}\", not \"D:\\Other\"")
endif()
configure("-DSETUP_DIR=D:\\Other")
build("configuring again with the same options" FALSE)
file(REMOVE "${src}/assets/deep/new.txt")
build("removing a file from a listed folder" TRUE)
# The Makefile generators of CMake 3.25 keep a removed file among the dependencies they read from
# a depfile, so the .exe is made on every build after that (docs/cmake.md): only Ninja is exact.
if(GENERATOR STREQUAL "Ninja")
  build("nothing changed since" FALSE)
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "rebuild_test (${GENERATOR}): ${failures} check(s) failed")
endif()
file(REMOVE_RECURSE "${WORK}")
