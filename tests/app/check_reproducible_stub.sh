#!/usr/bin/env bash
# check_reproducible_stub.sh SOURCE BUILD TWIN EMULATOR
# Builds the stub and sfxkit.exe a second time from SOURCE, in TWIN, configured like BUILD (the
# tree that built them first), then compares: the two stubs byte for byte, and what the two
# sfxkit.exe make of the same folder (run through EMULATOR, the Wine wrapper); and looks for the
# source and build folders' paths inside the stub. Prints what differs or what it found.
set -uo pipefail
source=${1:?usage: check_reproducible_stub.sh SOURCE BUILD TWIN EMULATOR}
build=${2:?}
twin=${3:?}
emulator=${4:?}

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
toolchain=$(cache_value CMAKE_TOOLCHAIN_FILE)
build_type=$(cache_value CMAKE_BUILD_TYPE)
generator=$(cache_value CMAKE_GENERATOR)
libdeflate=$(cache_value SFX_LIBDEFLATE_SOURCE_DIR)

echo "second build in $twin (first: $build; $generator, $build_type)"
cmake -S "$source" -B "$twin" -G "$generator" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE="$build_type" -DSFX_LIBDEFLATE_SOURCE_DIR="$libdeflate" -DSFX_TESTS=OFF >"$twin.configure.log" 2>&1 ||
  { cat "$twin.configure.log"; exit 1; }
cmake --build "$twin" --target stub sfxkit >"$twin.build.log" 2>&1 ||
  { tail -40 "$twin.build.log"; exit 1; }

# Both files the same, or the count of differing bytes and the first few offsets.
same() {
  local a=$1 b=$2 what=$3
  if cmp -s "$a" "$b"; then
    echo "$what: the same $(stat -c %s "$a") bytes, sha256 $(sha256sum <"$a" | cut -c1-64)"
    return 0
  fi
  local sizes differing
  sizes="$(stat -c %s "$a") and $(stat -c %s "$b") bytes"
  differing=$(cmp -l "$a" "$b" 2>/dev/null | wc -l)
  echo "$what differ: $sizes, $differing bytes differ, at (offset from 1, octal values):"
  cmp -l "$a" "$b" 2>/dev/null | head -8 | sed 's/^/  /'
  # The PE header's fields a build could set from the clock or the machine.
  local pe
  pe=$(od -An -t u4 -j 60 -N 4 "$a" | tr -d ' ')
  while read -r offset _; do
    offset=$((offset - 1))
    if [ "$offset" -ge $((pe + 8)) ] && [ "$offset" -lt $((pe + 12)) ]; then
      echo "  offset $offset is in the PE header's time stamp"
    elif [ "$offset" -ge $((pe + 88)) ] && [ "$offset" -lt $((pe + 92)) ]; then
      echo "  offset $offset is in the PE header's checksum"
    fi
  done < <(cmp -l "$a" "$b" 2>/dev/null | head -8)
  echo "  $a"
  echo "  $b"
  return 1
}

status=0
same "$build/bin/stub.exe" "$twin/bin/stub.exe" "stub.exe of the two builds" || status=1

# No path of this machine inside, in 8-bit or UTF-16 form: the source folder is the same for both
# builds, so only a search finds it.
for folder in "$source" "$build" "$libdeflate"; do
  for encoding in UTF-8 UTF-16LE; do
    # Bytes as " xx" each, so that a match starts on a byte.
    pattern=$(printf '%s' "$folder" | iconv -f UTF-8 -t "$encoding" | od -An -v -tx1 | tr -s ' \n' ' ')
    if od -An -v -tx1 "$build/bin/stub.exe" | tr -s ' \n' ' ' | grep -qF -- "${pattern% }"; then
      echo "stub.exe holds the path $folder ($encoding)"
      status=1
    fi
  done
done

work=$(mktemp -d "$twin.pack.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in/docs"
seq 1 20000 >"$work/in/numbers.txt"
printf 'read me\r\n' >"$work/in/docs/readme.txt"
printf 'tool' >"$work/in/tool.exe"
for copy in first:"$build" second:"$twin"; do
  name=${copy%%:*}
  tree=${copy#*:}
  (cd "$work" && "$emulator" "$tree/bin/sfxkit.exe" pack in -o "$name.exe" --run tool.exe \
    --desktop-shortcut --shortcut-name Tool >"$name.log" 2>&1) ||
    { echo "sfxkit.exe of $tree failed:"; cat "$work/$name.log"; exit 1; }
done
same "$work/first.exe" "$work/second.exe" "sfxkit pack of one folder with the two builds" ||
  status=1
exit $status
