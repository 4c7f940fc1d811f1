# cmake -DPREFIX=<sfxkit installed there> -DWORK=<scratch folder> -P function_calls_test.cmake
#
# Wrong calls of sfxkit_add_self_extractor() and of the CPack set-up stop the configure, the build
# or cpack with a sentence that names the problem; sfxkit's own refusals reach the build's output.
# Each case is a small project without a compiler.
cmake_minimum_required(VERSION 3.21)
foreach(var IN ITEMS PREFIX WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "function_calls_test: -D${var}=... is missing")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
set(failures 0)

# check(<case> <stage> <expected text> <CMakeLists body>): <stage> is configure, build or cpack,
# the first one that must fail; every stage before it must succeed.
function(check name stage expected body)
  set(src "${WORK}/${name}/src")
  set(bin "${WORK}/${name}/build")
  file(WRITE "${src}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.21)
project(calls LANGUAGES NONE)
find_package(sfxkit REQUIRED)
${body}
")
  file(WRITE "${src}/a.txt" "a\n")
  file(MAKE_DIRECTORY "${src}/dir")
  file(WRITE "${src}/dir/b.txt" "b\n")
  set(configure "${CMAKE_COMMAND}" -S "${src}" -B "${bin}" -G Ninja
    "-DCMAKE_PREFIX_PATH=${PREFIX}")
  set(build "${CMAKE_COMMAND}" --build "${bin}")
  set(cpack "${CMAKE_COMMAND}" -E chdir "${bin}" cpack -G External)
  foreach(step IN ITEMS configure build cpack)
    execute_process(COMMAND ${${step}} RESULT_VARIABLE status OUTPUT_VARIABLE out
      ERROR_VARIABLE out)
    if(step STREQUAL stage)
      break()
    endif()
    if(NOT status EQUAL 0)
      message(SEND_ERROR "${name}: the ${step} step failed before the ${stage} step:\n${out}")
      math(EXPR failures "${failures} + 1")
      set(failures ${failures} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  # CMake wraps its messages at the terminal's width: compare with the line breaks taken out.
  string(REGEX REPLACE "[\r\n]+ *" " " flat "${out}")
  if(status EQUAL 0)
    message(SEND_ERROR "${name}: the ${stage} step succeeded; it should have failed with "
      "\"${expected}\":\n${out}")
  elseif(NOT flat MATCHES "${expected}")
    message(SEND_ERROR "${name}: the ${stage} step failed without \"${expected}\":\n${out}")
  else()
    return()
  endif()
  math(EXPR failures "${failures} + 1")
  set(failures ${failures} PARENT_SCOPE)
endfunction()

set(S "sfxkit_add_self_extractor\\(setup\\)")
check(unknown_keyword configure "${S}: unknown argument \"RUNAFTER\"; the keywords are OUTPUT"
  "sfxkit_add_self_extractor(setup OUTPUT s.exe RUNAFTER FILES a.txt)")
check(misspelt_keyword_after_a_list configure
  "${S}: FILES names \"DESKTOP_SHORTCUTS\", which is no file here; is it a misspelt keyword"
  "sfxkit_add_self_extractor(setup OUTPUT s.exe FILES a.txt DESKTOP_SHORTCUTS)")
check(missing_output configure "${S}: OUTPUT is missing; it names the self-extracting file"
  "sfxkit_add_self_extractor(setup FILES a.txt)")
check(output_without_value configure "${S}: OUTPUT is given without a value"
  "sfxkit_add_self_extractor(setup FILES a.txt OUTPUT)")
check(nothing_to_pack configure "${S}: nothing to pack; give TARGETS, DIRECTORIES or FILES"
  "sfxkit_add_self_extractor(setup OUTPUT s.exe RUN a.txt)")
check(no_such_target configure "${S}: TARGETS names \"hello\", which is no target"
  "sfxkit_add_self_extractor(setup OUTPUT s.exe TARGETS hello)")
check(target_without_a_file configure "${S}: TARGETS names \"iface\", a target of type INTERFACE_LIBRARY"
  "add_library(iface INTERFACE)
sfxkit_add_self_extractor(setup OUTPUT s.exe TARGETS iface)")
check(name_taken configure "${S}: a target named \"setup\" exists already"
  "add_custom_target(setup)
sfxkit_add_self_extractor(setup OUTPUT s.exe FILES a.txt)")
check(run_after_without_run configure "${S}: RUN_AFTER needs RUN, the program inside the archive"
  "sfxkit_add_self_extractor(setup OUTPUT s.exe FILES a.txt RUN_AFTER)")
check(shortcut_name_without_shortcut configure
  "${S}: SHORTCUT_NAME names shortcuts that are not made"
  "sfxkit_add_self_extractor(setup OUTPUT s.exe FILES a.txt RUN a.txt SHORTCUT_NAME A)")
check(level_out_of_range configure "${S}: LEVEL is \"13\"; it takes a compression level from 0"
  "sfxkit_add_self_extractor(setup OUTPUT s.exe FILES a.txt LEVEL 13)")
check(destination_climbs_out configure "${S}: DESTINATION \"../up\" climbs out of the archive"
  "sfxkit_add_self_extractor(setup OUTPUT s.exe FILES a.txt DESTINATION ../up)")
check(destination_absolute configure "${S}: DESTINATION \"C:/Tools\" is an absolute path"
  "sfxkit_add_self_extractor(setup OUTPUT s.exe FILES a.txt DESTINATION C:/Tools)")
check(value_ending_in_a_backslash configure "${S}: COMPANY \"Example\\\\\" ends in \"\\\\\""
  "sfxkit_add_self_extractor(setup OUTPUT s.exe FILES a.txt COMPANY \"Example\\\\\")")
check(output_inside_a_packed_folder configure "${S}: DIRECTORIES \"[^\"]*/dir\" holds \"[^\"]*/dir/s.exe\", which the build writes"
  "sfxkit_add_self_extractor(setup OUTPUT \${CMAKE_CURRENT_SOURCE_DIR}/dir/s.exe DIRECTORIES dir)")
check(run_names_no_packed_file build
  "sfxkit: the program to run \"bin\\\\a.exe\" is not among the packed files; did you mean \"a.txt\"\\?"
  "sfxkit_add_self_extractor(setup ALL OUTPUT s.exe FILES a.txt RUN bin/a.exe RUN_AFTER)")
check(directory_missing build "sfxkit: cannot pack \"[^\"]*/src/nowhere\": no such file\\."
  "sfxkit_add_self_extractor(setup ALL OUTPUT s.exe DIRECTORIES nowhere)")
check(file_missing build "[^ ]*/src/missing.txt[^ ]*, needed by [^ ]*s.exe[^ ]*, missing"
  "sfxkit_add_self_extractor(setup ALL OUTPUT s.exe FILES missing.txt)")
check(file_version_refused build "sfxkit: .*1\\.2\\.x"
  "sfxkit_add_self_extractor(setup ALL OUTPUT s.exe FILES a.txt FILE_VERSION 1.2.x)")

set(C "cpack \\(SfxkitCPack\\)")
set(cpackProject "install(FILES a.txt DESTINATION . COMPONENT app)
install(DIRECTORY dir DESTINATION . COMPONENT data)
set(CPACK_PACKAGE_VERSION 1.0)")
check(cpack_after_cpack configure "include\\(SfxkitCPack\\) comes before include\\(CPack\\)"
  "${cpackProject}
include(CPack)
include(SfxkitCPack)")
check(cpack_unknown_component cpack
  "${C}: CPACK_SFXKIT_COMPONENTS names \"docs\", which is no component of this project \\(it has app, data\\)"
  "${cpackProject}
set(CPACK_SFXKIT_COMPONENTS app docs)
include(SfxkitCPack)
include(CPack)")
check(cpack_run_after_without_run cpack "${C}: CPACK_SFXKIT_RUN_AFTER needs CPACK_SFXKIT_RUN"
  "${cpackProject}
set(CPACK_SFXKIT_RUN_AFTER ON)
include(SfxkitCPack)
include(CPack)")
check(cpack_run_names_no_packed_file cpack
  "sfxkit: the program to run \"b.txt\" is not among the packed files; did you mean \"a.txt\"\\?.*${C}: sfxkit did not make calls-1.0.exe"
  "${cpackProject}
set(CPACK_SFXKIT_RUN b.txt)
include(SfxkitCPack)
include(CPack)")

if(failures GREATER 0)
  message(FATAL_ERROR "function_calls_test: ${failures} case(s) failed")
endif()
file(REMOVE_RECURSE "${WORK}")
