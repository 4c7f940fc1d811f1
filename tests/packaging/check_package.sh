#!/usr/bin/env bash
# check_package.sh BUILD SOURCE: what make install puts below DESTDIR (the program, its manual page
# and the whole documentation folder, with every link of the README leading to an installed
# file), and, when lintian is installed, that lintian finds nothing in the Debian package.
set -euo pipefail
build=${1:?usage: check_package.sh BUILD SOURCE}
source=${2:?usage: check_package.sh BUILD SOURCE}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >/dev/null
doc="$work/stage/usr/share/doc/sfxkit"
for f in usr/bin/sfxkit usr/share/man/man1/sfxkit.1.gz usr/share/lintian/overrides/sfxkit \
         usr/share/doc/sfxkit/README.md usr/share/doc/sfxkit/copyright \
         usr/share/doc/sfxkit/changelog.gz; do
  [ -f "$work/stage/$f" ] || { echo "make install did not install $f" >&2; fail=1; }
done
# Every relative link of the README (documents and pictures) holds in the installed copy.
links=$(grep -oE '\]\([^)#:]+\)' "$source/README.md" | sed -E 's/^\]\((.*)\)$/\1/' | sort -u)
[ -n "$links" ] || { echo "the README links to no file" >&2; fail=1; }
for link in $links; do
  [ -f "$doc/$link" ] || { echo "the installed README links to $link, which is not installed" >&2; fail=1; }
done
zcat "$doc/changelog.gz" | head -1 | grep -q '^sfxkit (' || {
  echo "the installed changelog.gz is no Debian changelog" >&2; fail=1; }

if command -v lintian >/dev/null 2>&1; then
  if ! (cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1); then
    cat "$work/cpack.log" >&2
    exit 1
  fi
  deb=$(ls "$work"/package/sfxkit_*.deb)
  # lintian warns about being run as root; that says nothing about the package.
  findings=$(lintian "$deb" 2>&1 | grep -v '^running with root privileges' || true)
  if [ -n "$findings" ]; then
    echo "lintian finds in $(basename "$deb"):" >&2
    echo "$findings" >&2
    fail=1
  fi
else
  echo "lintian is not installed: the package was not checked (scripts/setup installs it)"
fi
exit $fail
