#!/usr/bin/env bash
# Two checks of what the stub links, run by the build (app/CMakeLists.txt) before the linker.
#
# check_replaced_symbols.sh runtime NM CXXFILT REPLACEMENTS... -- OBJECTS... -- ARCHIVES...
#   The stub replaces parts of libstdc++, libgcc and winpthread (exception_support.cpp,
#   library_errors.cpp and the start-up's few C-runtime pieces). The library members whose
#   symbols those replacements define must never be linked beside them: the linker would find
#   two definitions, or, for libstdc++'s std::__throw_* object, crash. Starting from what the
#   stub's objects need, this follows the archives' members the way the linker pulls them and
#   stops with the list of symbols that would pull a replaced member in.
#
# check_replaced_symbols.sh c-only WHAT NM OBJECTS...
#   C objects that go into the stub without unwind tables (zlib's inflate objects, libdeflate's
#   decompressor; WHAT names them in the message): that is safe only while everything they call
#   is C that cannot throw. This lists any call to something else. OBJECTS may be archives.
#
# NM must read the compiler's link-time-optimisation objects (gcc-nm). Exits 1 with the list,
# 0 when there is nothing to say.
set -euo pipefail

mode=${1:?usage: check_replaced_symbols.sh runtime|c-only ...}
shift

# "file: address type symbol" or "file: type symbol" for an undefined one; nm -A puts the
# archive member into the file name as archive:member.
symbols_of() {
  "$nm" -A -g "$@" 2>/dev/null | awk '{ sub(/:[^:]*$/, "", $1); print $1, $(NF-1), $NF }'
}

if [ "$mode" = c-only ]; then
  what=$1
  nm=$2
  shift 2
  # The C memory functions and the two checksums of zlib_checksums.cpp (all noexcept).
  allowed="_malloc _free _calloc _memcpy _memmove _memset _memcmp _strlen _adler32 _crc32"
  symbols_of "$@" | awk -v allowed="$allowed" -v what="$what" '
    BEGIN { n = split(allowed, list, " "); for (i = 1; i <= n; ++i) ok[list[i]] = 1 }
    $2 == "U" { needed[$3] = 1; next }
    { defined[$3] = 1 }
    END {
      bad = ""
      for (s in needed) if (!(s in defined) && !(s in ok)) bad = bad " " s
      if (bad != "") {
        print "stub: " what ", linked without unwind tables, now call" bad ";"
        print "stub: an exception thrown below such a call would end the program without a word."
        print "stub: Check that each is C that cannot throw and add it to the allowed list in"
        print "stub: app/check_replaced_symbols.sh, or keep their unwind tables."
        exit 1
      }
    }'
  exit
fi

[ "$mode" = runtime ] || { echo "check_replaced_symbols.sh: unknown mode $mode" >&2; exit 2; }
nm=$1
cxxfilt=$2
shift 2
replacements=()
while [ "$1" != "--" ]; do replacements+=("$1"); shift; done
shift
objects=()
while [ "$1" != "--" ]; do objects+=("$1"); shift; done
shift
archives=("$@")

report=$(
  {
    symbols_of "${replacements[@]}" | awk '{ print "R", $0 }'
    symbols_of "${objects[@]}" | awk '{ print "O", $0 }'
    for archive in "${archives[@]}"; do symbols_of "$archive" | awk '{ print "A", $0 }'; done
  } | awk '
    # Kinds of definition that take part in linking; "U" is a reference.
    function defines(type) { return type ~ /^[TDRBWVCi]$/ }
    # What the replacements stand in for: their C-linkage symbols and the library functions of
    # std and __gnu_cxx they define (std::__throw_*, the terminate handler). The typeinfo and
    # inline library code an object carries, as every object does, replaces nothing.
    $1 == "R" {
      if (defines($3) && ($4 !~ /^__Z/ || $4 ~ /^__ZSt[0-9]+__throw_/ ||
                          $4 ~ /^__ZN9__gnu_cxx[0-9]+__verbose_terminate_handler/)) replaced[$4] = 1
      next
    }
    $1 == "O" {
      if ($3 == "U") needed[$4] = 1; else if (defines($3)) own[$4] = 1
      next
    }
    $1 == "A" {
      member = $2
      if ($3 == "U") { refs[member] = refs[member] " " $4; next }
      if (!defines($3)) next
      if (!($4 in first)) first[$4] = member
      if ($4 in replaced) clash[member] = 1
      next
    }
    END {
      # Code generation adds calls the objects do not list: every cleanup calls _Unwind_Resume.
      needed["__Unwind_Resume"] = 1
      n = 0
      for (s in needed) if (!(s in own)) queue[++n] = s
      for (i = 1; i <= n; ++i) {
        s = queue[i]
        if (s in own || s in seen) continue
        seen[s] = 1
        if (!(s in first)) continue   # kernel32, msvcrt, zlib and the like
        m = first[s]
        if (m in clash) { print s "\t" m; continue }
        if (m in pulled) continue
        pulled[m] = 1
        k = split(refs[m], more, " ")
        for (j = 1; j <= k; ++j) queue[++n] = more[j]
      }
    }' | sort -u
)
[ -z "$report" ] && exit 0

echo "stub: the stub's objects need these symbols of the C++ run-time, which its replacements"
echo "stub: (app/library_errors.cpp, app/exception_support.cpp, app/startup.cpp) do not provide:"
while IFS=$'\t' read -r symbol member; do
  archive=${member%:*}
  printf 'stub:   %s   in %s(%s)\n' "$(echo "$symbol" | "$cxxfilt")" "${archive##*/}" "${member##*:}"
done <<<"$report"
echo "stub: Linking would bring those library members in beside the replacements, which define"
echo "stub: some of their symbols too (for std::__throw_* ld crashes). Replace each symbol in"
echo "stub: app/library_errors.cpp, or do without the code that needs it."
exit 1
