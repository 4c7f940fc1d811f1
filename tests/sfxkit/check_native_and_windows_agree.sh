#!/usr/bin/env bash
# check_native_and_windows_agree.sh NATIVE_SFXKIT WINDOWS_SFXKIT EMULATOR
# Packs one folder with the native sfxkit and with sfxkit.exe (run through EMULATOR, the Wine
# wrapper) at several levels and thread counts: every output of a level must be the same bytes
# as the native one-thread output of that level. The folder has pieces of every kind: files of
# several pieces, text that compresses and bytes that do not (stored blocks), small and empty
# files. Exits 77 (skipped) when the native sfxkit has not been built.
set -uo pipefail
native=${1:?usage: check_native_and_windows_agree.sh NATIVE_SFXKIT WINDOWS_SFXKIT EMULATOR}
windows=${2:?}
emulator=${3:?}
if [ ! -x "$native" ]; then
  echo "no native sfxkit at $native (make build builds it after the Windows tree)"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/sfxkit-agree.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in/text" "$work/in/bin"
seq 1 400000 | sed 's/$/ lines of numbers and words/' >"$work/in/text/numbers.txt"
head -c 2600000 /dev/urandom >"$work/in/bin/random.bin"
for i in $(seq 1 20); do printf 'file %d\r\n' "$i" >"$work/in/text/small-$i.txt"; done
: >"$work/in/empty.dat"

status=0
cd "$work" || exit 1
for level in 0 1 2 9 12; do
  "$native" pack in -o "native-$level.exe" --level "$level" --jobs 1 --quiet ||
    { echo "native sfxkit failed at level $level"; exit 1; }
  for jobs in 3 16; do
    "$native" pack in -o "n.exe" --level "$level" --jobs "$jobs" --quiet ||
      { echo "native sfxkit failed at level $level, $jobs jobs"; exit 1; }
    "$emulator" "$windows" pack in -o "w.exe" --level "$level" --jobs "$jobs" --quiet ||
      { echo "sfxkit.exe failed at level $level, $jobs jobs"; exit 1; }
    for out in n.exe w.exe; do
      if ! cmp -s "native-$level.exe" "$out"; then
        echo "level $level, $jobs jobs: $out differs from the native one-thread output" \
          "($(stat -c %s "native-$level.exe") and $(stat -c %s "$out") bytes)"
        status=1
      fi
    done
  done
  echo "level $level: $(stat -c %s "native-$level.exe") bytes from both, for 1, 3 and 16 jobs"
done
exit $status
