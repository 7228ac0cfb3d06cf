#!/usr/bin/env bash
# The Debian package built by CPack: maintainer fields filled in, dependencies
# that name runtime libraries only (no -dev package) and cover every library
# the executable links, the same file layout as `cmake --install` under /usr,
# an executable that runs from the unpacked tree, and lintian's approval.
# usage: debian_package.sh BUILD_DIR SOURCE_DIR
set -u
build=$1 src=$2
id=com.corvane.veskwallet
source "$(dirname "$0")/checks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
debs=("$work"/out/vesk-wallet_*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || { echo "FAIL: expected one vesk-wallet_*.deb, got: ${debs[*]}"; exit 1; }
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[[ "$(basename "$deb")" == "vesk-wallet_0.1.0_$arch.deb" ]] || fail "package file is $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == "vesk-wallet" ]] || fail "Package is '$(field Package)'"
[[ "$(field Version)" == "0.1.0" ]] || fail "Version is '$(field Version)'"
[[ "$(field Architecture)" == "$arch" ]] || fail "Architecture is '$(field Architecture)'"
for f in Maintainer Description Section Priority Homepage; do
  [[ -n "$(field "$f")" ]] || fail "empty $f field"
done
[[ "$(field Maintainer)" == *"<"*"@"*">" ]] || fail "Maintainer has no e-mail address: $(field Maintainer)"

depends=$(field Depends)
[[ -n "$depends" ]] || fail "no Depends field"
names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*//; s/[[:space:]]//g' | grep -v '^$' | sort -u)
grep -q -- '-dev$' <<<"$names" && fail "Depends names a -dev package: $depends"
# Every library the executable needs directly comes from a package in Depends.
dpkg-deb -x "$deb" "$work/root"
exe=$work/root/usr/bin/vesk-wallet
[[ -x "$exe" ]] || fail "usr/bin/vesk-wallet missing from the package"
declare -A spellings owner_of
for lib in $(objdump -p "$exe" | awk '$1 == "NEEDED" {print $2}'); do
  path=$(ldconfig -p | awk -v l="$lib" '$1 == l {print $NF; exit}')
  [[ -n "$path" ]] || { fail "cannot resolve $lib"; continue; }
  # dpkg knows a file under one spelling: /lib or /usr/lib (merged /usr), link or target.
  spellings[$lib]=""
  for p in "$path" "$(readlink -f "$path")"; do
    for q in "$p" "${p#/usr}" "/usr$p"; do spellings[$lib]+="$q "; done
  done
done
# One query for every spelling: dpkg reads its whole database on each call.
# Each answer is "owner[:arch]: path"; spellings nobody owns go unanswered.
while IFS= read -r line; do
  owner_of[${line##*: }]=${line%%:*}
done < <(dpkg -S ${spellings[*]} 2>/dev/null)
for lib in "${!spellings[@]}"; do
  owner=""
  for q in ${spellings[$lib]}; do
    [[ -n "$owner" ]] || owner=${owner_of[$q]:-}
  done
  [[ -n "$owner" ]] || { fail "no package owns the file of $lib (${spellings[$lib]% })"; continue; }
  grep -qx -- "$owner" <<<"$names" || fail "$lib comes from $owner, which Depends does not name"
done
# Passkeys in the window reach security keys through libfido2 at run time.
grep -qx -- 'libfido2-1' <<<"$names" || fail "Depends does not name libfido2-1: $depends"

# The package holds exactly what `cmake --install` lays out, under /usr.
cmake --install "$build" --prefix "$work/plain/usr" >/dev/null 2>&1 || fail "cmake --install"
diff <(cd "$work/root" && find . -type f | sort) <(cd "$work/plain" && find . -type f | sort) >"$work/layout.diff" \
  || fail "package layout differs from the installed tree: $(cat "$work/layout.diff")"
file -b "$exe" | grep -q 'not stripped' && fail "the packaged executable is not stripped"

# lintian, Debian's package checker: no error and no warning. Notes (I:) and
# overridden tags (O:) are printed for the log but do not fail the check.
if ! command -v lintian >/dev/null; then
  fail "lintian is not installed (make deps installs it)"
else
  lintian --allow-root --fail-on error,warning --display-info --show-overrides "$deb" >"$work/lintian.log" 2>&1
  status=$?
  cat "$work/lintian.log"
  bad=$(grep -E '^[EW]: ' "$work/lintian.log")
  [[ -z "$bad" ]] || fail "lintian reports errors or warnings: $bad"
  [[ $status -le 1 ]] || fail "lintian could not check the package (exit status $status)"
  [[ $status -eq 0 || -n "$bad" ]] || fail "lintian failed the package without an E: or W: line"
fi

# The unpacked executable runs.
check_executable "$exe" "$src" "$work"

end_checks
echo "debian package $(basename "$deb"): Depends: $depends"
