# libdeflate, compiled here from Debian's source package (scripts/libdeflate-source fetches it
# once into SFX_LIBDEFLATE_SOURCE_DIR), the same release for every tree: the native sfxkit and
# sfxkit.exe compress with the same code and so give the same bytes, and the stub inflates with it.
#
#   libdeflate_decompress  whole-buffer zlib decompression (what the stub links) and Adler-32
#   libdeflate_compress    deflate compression, for the builder
#
# Both are plain archives compiled at -O2 as libdeflate's own build does, whatever the build
# type: the stub links them as they are, outside its -Os whole-program build (app/CMakeLists.txt
# walks only the sfx_ libraries). They are C that calls nothing but the C library's memory
# functions, and have no unwind tables: no exception ever passes through them (checked for the
# stub by app/check_replaced_symbols.sh).
set(SFX_LIBDEFLATE_SOURCE_DIR "${CMAKE_BINARY_DIR}/libdeflate" CACHE PATH
  "libdeflate's sources, as Debian's source package unpacks them (fetched when missing)")
if(NOT EXISTS "${SFX_LIBDEFLATE_SOURCE_DIR}/lib/deflate_decompress.c")
  execute_process(
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/libdeflate-source ${SFX_LIBDEFLATE_SOURCE_DIR}
    RESULT_VARIABLE sfx_libdeflate_fetch)
  if(NOT sfx_libdeflate_fetch EQUAL 0)
    message(FATAL_ERROR "libdeflate: its sources could not be fetched into "
      "${SFX_LIBDEFLATE_SOURCE_DIR} (scripts/libdeflate-source)")
  endif()
endif()
file(STRINGS "${SFX_LIBDEFLATE_SOURCE_DIR}/libdeflate.h" sfx_libdeflate_version
  REGEX "#define LIBDEFLATE_VERSION_STRING")
string(REGEX MATCH "\"[^\"]*\"" sfx_libdeflate_version "${sfx_libdeflate_version}")
message(STATUS "libdeflate ${sfx_libdeflate_version} from ${SFX_LIBDEFLATE_SOURCE_DIR}")

set(sfx_libdeflate_lib ${SFX_LIBDEFLATE_SOURCE_DIR}/lib)
set(sfx_libdeflate_arch_sources "")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86_64|AMD64|amd64)$")
  set(sfx_libdeflate_arch_sources ${sfx_libdeflate_lib}/x86/cpu_features.c)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(arm|aarch64)")
  set(sfx_libdeflate_arch_sources ${sfx_libdeflate_lib}/arm/cpu_features.c)
endif()

function(sfx_libdeflate_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} SYSTEM PUBLIC ${SFX_LIBDEFLATE_SOURCE_DIR})
  # -ffile-prefix-map keeps the source folder's path out of the objects, as the rest of a
  # reproducible build does; the warnings are libdeflate's business.
  target_compile_options(${name} PRIVATE -O2 -fomit-frame-pointer -std=c99 -w
    -fno-asynchronous-unwind-tables -fno-unwind-tables
    -ffile-prefix-map=${SFX_LIBDEFLATE_SOURCE_DIR}=libdeflate)
  target_compile_definitions(${name} PRIVATE _ANSI_SOURCE)
  if(NOT WIN32)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
endfunction()

sfx_libdeflate_library(libdeflate_decompress
  ${sfx_libdeflate_lib}/deflate_decompress.c
  ${sfx_libdeflate_lib}/zlib_decompress.c
  ${sfx_libdeflate_lib}/adler32.c
  ${sfx_libdeflate_lib}/utils.c
  ${sfx_libdeflate_arch_sources})
sfx_libdeflate_library(libdeflate_compress
  ${sfx_libdeflate_lib}/deflate_compress.c
  ${sfx_libdeflate_lib}/zlib_compress.c)
target_link_libraries(libdeflate_compress PUBLIC libdeflate_decompress)
