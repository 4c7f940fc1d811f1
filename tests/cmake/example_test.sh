#!/usr/bin/env bash
# example_test.sh NATIVE_BUILD WINDRIVER_EXE WORK
#
# The CMake example (examples/cmake) as a user meets it, inside the Wine test session: sfxkit
# installed from NATIVE_BUILD into a prefix of its own; the example configured against it with
# its own mingw toolchain file, built (hello-setup.exe through sfxkit_add_self_extractor), built
# again with nothing changed (the .exe stays) and after touching one packed file (it is made
# again); packed by cpack (hello-1.2.3.exe); then both .exe files run under Wine through the
# window driver: the files extracted exactly, the shortcut made, hello.exe started with its DLL
# and data. A failing step is named with the output that shows why.
set -uo pipefail
native=${1:?usage: example_test.sh NATIVE_BUILD WINDRIVER_EXE WORK}
windriver=${2:?}
work=${3:?}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
: "${WINEPREFIX:?example_test.sh runs inside scripts/wine-session}"

fail() {
  echo "cmake example: $*" >&2
  exit 1
}

# step NAME COMMAND...: runs COMMAND with its output in WORK/NAME.log; on failure names the step
# and shows the end of that output.
step() {
  local name=$1
  shift
  if ! "$@" >"$work/$name.log" 2>&1 </dev/null; then
    echo "cmake example: the $name step failed: $*" >&2
    tail -n 40 "$work/$name.log" | sed 's/^/  | /' >&2
    exit 1
  fi
}

rm -rf "$work"
mkdir -p "$work"
step install cmake --install "$native" --prefix "$work/prefix"
# A copy of the example, so that the test may touch its files.
cp -r "$root/examples/cmake" "$work/src"
build=$work/build
step configure cmake -S "$work/src" -B "$build" -G Ninja \
  --toolchain "$work/src/mingw-w64-i686.cmake" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_BUILD_TYPE=MinSizeRel
step build cmake --build "$build"
setup=$build/hello-setup.exe
[ -f "$setup" ] || fail "the build step made no $setup"
grep -q "Packing hello-setup.exe with sfxkit" "$work/build.log" ||
  fail "the build step did not run sfxkit: $(cat "$work/build.log")"

stamp() { stat -c %Y.%y "$setup"; }
before=$(stamp)
step rebuild-unchanged cmake --build "$build"
if grep -q "Packing" "$work/rebuild-unchanged.log" || [ "$(stamp)" != "$before" ]; then
  fail "the rebuild step with nothing changed made hello-setup.exe again:" \
    "$(cat "$work/rebuild-unchanged.log")"
fi
touch "$work/src/data/lang/zh.txt"
step rebuild-touched cmake --build "$build"
grep -q "Packing hello-setup.exe with sfxkit" "$work/rebuild-touched.log" ||
  fail "the rebuild step after touching data/lang/zh.txt did not make hello-setup.exe again:" \
    "$(cat "$work/rebuild-touched.log")"

step cpack cmake -E chdir "$build" cpack -G External
packaged=$build/hello-1.2.3.exe
[ -f "$packaged" ] || fail "the cpack step made no $packaged: $(cat "$work/cpack.log")"

# What both .exe files must extract: the program, its DLL and the data folder; not the import
# library or the header of the devel component, which the cpack set-up leaves out.
expected=$work/expected
mkdir -p "$expected"
cp "$build/hello.exe" "$build/greeting.dll" "$expected/"
cp -r "$work/src/data" "$expected/data"

target_unix="$WINEPREFIX/drive_c/Program Files/Hello sfxkit"
target='C:\Program Files\Hello sfxkit'
user=$(ls -d "$WINEPREFIX"/drive_c/users/*/ | grep -v /Public/ | head -n1)
desktop_link="${user}Desktop/Hello sfxkit.lnk"
menu_link="${user}AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Hello sfxkit.lnk"
caption="Hello from the sfxkit CMake example"

clean_target() {
  wine taskkill /im hello.exe >/dev/null 2>&1 </dev/null
  for _ in $(seq 50); do
    xwininfo -display "$DISPLAY" -root -tree 2>/dev/null | grep -qF "\"$caption\"" || break
    sleep 0.1
  done
  rm -rf "$target_unix" "$desktop_link" "$menu_link"
}

# run NAME EXE LINK OTHER_LINK: runs EXE through the window driver and checks what it did: LINK
# made, OTHER_LINK not.
run() {
  local name=$1 exe=$2 link=$3 other=$4
  clean_target
  # The driver's output goes to a file: hello.exe, started by the stub, inherits its handles and
  # would keep a pipe open after the test.
  local log="$work/$name.log"
  # Log lines: two before the files, one a file, the completion, the shortcut, the start.
  if ! wine "$windriver" --timeout 60000 --step window --step wait-log:9 --step log --step exit \
    "$(winepath -w "$exe")" >"$log" 2>&1 </dev/null; then
    fail "the $name step: the window driver failed on $(basename "$exe"): $(tr -d '\r' <"$log")"
  fi
  local out
  out=$(tr -d '\r' <"$log")
  grep -qx "log: 解压完成！共 4 个文件。" <<<"$out" ||
    fail "the $name step: $(basename "$exe") did not extract 4 files: $out"
  grep -qxF "log: 正在运行: $target\\hello.exe" <<<"$out" ||
    fail "the $name step: $(basename "$exe") did not start hello.exe: $out"
  grep -qx "exit.code: 0" <<<"$out" || fail "the $name step: $(basename "$exe") failed: $out"
  local diff
  if ! diff=$(diff -r "$expected" "$target_unix" 2>&1); then
    fail "the $name step: the files below $target differ from the ones packed: $diff"
  fi
  [ -f "$link" ] || fail "the $name step: no shortcut $link"
  [ ! -e "$other" ] || fail "the $name step: a shortcut $other that was not asked for"
  # Wine writes the link's target as an ANSI path.
  grep -qaF "$target\\hello.exe" "$link" || fail "the $name step: $link does not lead to hello.exe"
  # The program's window, with the caption greeting.dll read from data/greeting.txt.
  local seen=
  for _ in $(seq 200); do
    if xwininfo -display "$DISPLAY" -root -tree 2>/dev/null |
      grep -qF "\"$caption\": (\"hello.exe\""; then
      seen=1
      break
    fi
    sleep 0.1
  done
  [ -n "$seen" ] || fail "the $name step: no window \"$caption\" of hello.exe appeared"
  clean_target
}

run run-function-exe "$setup" "$desktop_link" "$menu_link"
run run-cpack-exe "$packaged" "$menu_link" "$desktop_link"
rm -rf "$work"
echo "cmake example: configure, build, rebuild, cpack and both runs passed"
