#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop and a
# user see there: every file in place, the desktop entry and metainfo valid
# for their validators and agreeing with each other, the man page rendering
# without a warning and naming every environment variable of the README, and
# the installed executable answering --version, --help and a headless call.
# usage: installed_tree.sh BUILD_DIR SOURCE_DIR
set -u
build=$1 src=$2
id=com.corvane.veskwallet
source "$(dirname "$0")/checks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi

# Files, and the icon sizes inside the PNGs (not just their folder names).
for f in bin/vesk-wallet share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/man/man1/vesk-wallet.1.gz share/icons/hicolor/scalable/apps/$id.svg \
         share/doc/vesk-wallet/copyright share/doc/vesk-wallet/changelog.gz share/lintian/overrides/vesk-wallet; do
  [[ -s "$prefix/$f" ]] || fail "missing $f"
done
[[ -x "$prefix/bin/vesk-wallet" ]] || fail "bin/vesk-wallet is not executable"
for size in 32 48 64 128 256 512; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
  got=$(python3 -c 'import struct,sys
d=open(sys.argv[1],"rb").read(24)
print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "not-png")' "$png" 2>/dev/null)
  [[ "$got" == "${size}x${size}" ]] || fail "icon $png is '$got', expected ${size}x${size}"
done
# Only the application goes into the prefix: no tests, no libraries, no headers.
extra=$(cd "$prefix" && find . -type f | grep -v -e "^./share/icons/hicolor/" -e "^./bin/vesk-wallet$" \
  -e "^./share/applications/$id.desktop$" -e "^./share/metainfo/$id.metainfo.xml$" \
  -e "^./share/man/man1/vesk-wallet.1.gz$" -e "^./share/doc/vesk-wallet/copyright$" \
  -e "^./share/doc/vesk-wallet/changelog.gz$" -e "^./share/lintian/overrides/vesk-wallet$")
[[ -z "$extra" ]] || fail "unexpected installed files: $extra"

# Validators: nothing to report at all, not even hints.
desktop=$prefix/share/applications/$id.desktop
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate failed: $out"
[[ -z "$out" ]] || fail "desktop-file-validate reports: $out"
out=$(appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$id.metainfo.xml" 2>&1) \
  || fail "appstreamcli validate failed: $out"
grep -q 'Validation was successful' <<<"$out" || fail "appstreamcli: $out"

# The entry, the metainfo, the icon and the window class all name one identifier.
entry() { sed -n "s/^$1=//p" "$desktop"; }
[[ "$(entry StartupWMClass)" == "$id" ]] || fail "StartupWMClass is '$(entry StartupWMClass)'"
[[ "$(entry Icon)" == "$id" ]] || fail "Icon is '$(entry Icon)'"
[[ "$(entry Exec)" == "vesk-wallet" ]] || fail "Exec is '$(entry Exec)'"
meta=$prefix/share/metainfo/$id.metainfo.xml
grep -q "<id>$id</id>" "$meta" || fail "metainfo id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$meta" || fail "metainfo launchable"
grep -q '<release version="0.1.0"' "$meta" || fail "metainfo has no release 0.1.0"
grep -q '<screenshot type="default">' "$meta" || fail "metainfo has no default screenshot"
[[ -s "$src/packaging/screenshots/wallet.png" ]] || fail "the screenshot to publish is missing"

# Licence: GPL-3.0-or-later, named alike in the copyright file, the metainfo
# and the LICENSE at the root, which holds the licence's full text.
copyright=$prefix/share/doc/vesk-wallet/copyright
head -1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
  || fail "copyright is not in the machine-readable format"
grep -q '^Files: \*$' "$copyright" || fail "copyright has no paragraph for every file"
[[ "$(awk '/^Files: \*$/ {f=1} f && /^License:/ {print $2; exit}' "$copyright")" == "GPL-3.0-or-later" ]] \
  || fail "copyright does not license the program GPL-3.0-or-later"
grep -q '^License: Apache-2.0$' "$copyright" || fail "copyright does not name the test vectors' licence"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$meta" || fail "metainfo project_license is not GPL-3.0-or-later"
head -3 "$src/LICENSE" | grep -q 'GNU GENERAL PUBLIC LICENSE' || fail "LICENSE is not the GPL"
grep -q 'Version 3, 29 June 2007' "$src/LICENSE" || fail "LICENSE is not version 3 of the GPL"
grep -q 'END OF TERMS AND CONDITIONS' "$src/LICENSE" || fail "LICENSE is not the full text"
[[ "$(zcat "$prefix/share/doc/vesk-wallet/changelog.gz" | head -1)" == "vesk-wallet (0.1.0) "* ]] \
  || fail "changelog does not start with the 0.1.0 entry"

# Man page: renders with groff warnings on and none reported.
page=$prefix/share/man/man1/vesk-wallet.1.gz
MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$work/man.txt" 2>"$work/man.err" || fail "man -l failed"
[[ ! -s "$work/man.err" ]] || fail "man -l warns: $(cat "$work/man.err")"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS COMMANDS ENVIRONMENT "EXIT STATUS"; do
  grep -q "^$section\$" "$work/man.txt" || fail "man page has no $section section"
done
for word in --help --version "call COMMAND"; do
  grep -q -e "$word" "$work/man.txt" || fail "man page does not mention $word"
done
vars=$(grep -o '^| `[A-Z_]*`' "$src/README.md" | tr -d '|` ')
[[ -n "$vars" ]] || fail "no environment variables found in README.md"
for v in $vars; do
  grep -q "^       $v\$" "$work/man.txt" || fail "man page does not describe $v"
done

# The installed executable itself.
"$prefix/bin/vesk-wallet" --help | head -1 | grep -q '^Usage: vesk-wallet$' || fail "--help does not start with a usage line"
check_executable "$prefix/bin/vesk-wallet" "$src" "$work"

end_checks
echo "installed tree: all checks passed"
