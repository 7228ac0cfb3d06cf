#!/usr/bin/env bash
# The process's own start and end: without a display it reports the failure
# on standard error and exits non-zero; with one, closing the window exits 0.
set -u
wallet=$1 closer=$2
fail() { echo "FAIL: $*"; exit 1; }

err=$(env -u DISPLAY -u WAYLAND_DISPLAY "$wallet" 2>&1 >/dev/null); code=$?
[[ $code -ne 0 ]] || fail "no display, yet exit status 0"
[[ "$err" == "error while running Vesk Wallet: "* ]] || fail "unexpected start-up failure text: $err"

run_and_close() {
  "$wallet" & pid=$!
  "$closer" "Vesk Wallet " || { kill $pid; fail "could not close the window"; }
  for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null && { kill -9 $pid; fail "still running 10 s after its window was closed"; }
  wait $pid
}
export -f run_and_close fail
xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" bash -c "wallet='$wallet' closer='$closer'; $(declare -f run_and_close fail); run_and_close"
code=$?
[[ $code -eq 0 ]] || fail "closing the window gave exit status $code"
echo "1 passed, 0 failed"
