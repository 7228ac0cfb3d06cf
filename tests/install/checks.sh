# Checks shared by the install tests (sourced): the failure count, fail(),
# and the checks both the installed tree and the unpacked package go through.

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# end_checks: exits 1 with the count when a check failed.
end_checks() {
  if ((failures)); then
    echo "$failures check(s) failed"
    exit 1
  fi
}

# check_executable EXE SOURCE_DIR SCRATCH_DIR: the executable states its
# version and, headless, lists the identities of a fixture chat-tool home.
check_executable() {
  local exe=$1 src=$2 scratch=$3 home got
  got=$("$exe" --version)
  [[ "$got" == "vesk-wallet 0.1.0" ]] || fail "$exe --version says '$got'"
  home=$scratch/veskchat
  mkdir -p "$home/data/identities"
  touch "$home/veskchat.py"
  cp "$src/tests/fixtures/identity/listing/"* "$home/data/identities/"
  got=$(cd "$scratch" && VESKCHAT_HOME=$home "$exe" call list_identities)
  [[ "$got" == '["alice","bob"]' ]] || fail "$exe call list_identities gave '$got'"
}
