# Checks shared by the install tests (sourced; the caller defines fail()).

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
