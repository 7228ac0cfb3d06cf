#!/usr/bin/env bash
# The installed desktop entry, started the way a desktop starts it
# (gtk-launch, found through XDG_DATA_DIRS), opens the window, and the window's
# WM_CLASS is the entry's StartupWMClass, so a dock groups the two. Then the
# window is closed like a window manager's close button does, and the process
# must end.
# usage: desktop_launch.sh BUILD_DIR CLOSE_WINDOW_TOOL   (run under xvfb-run)
set -u
build=$1 closer=$2
id=com.corvane.veskwallet
title="Vesk Wallet — the Plim guards your coins"

work=$(mktemp -d)
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null && kill -9 "$pid"
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install"; }
class=$(sed -n 's/^StartupWMClass=//p' "$prefix/share/applications/$id.desktop")
[[ -n "$class" ]] || fail "the desktop entry has no StartupWMClass"

# A private home, so the web view's data lands in the scratch folder.
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache
export XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME"
export XDG_DATA_DIRS=$prefix/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}
export PATH=$prefix/bin:$PATH
export VESKCHAT_HOME=/nonexistent-vesk-home

gtk-launch "$id" || fail "gtk-launch $id failed"

# Wait for the window (up to 60 s on a busy machine) and read its class.
window=""
for _ in $(seq 1 600); do
  window=$(xwininfo -root -tree 2>/dev/null | grep -F "\"$title\"" | head -1)
  [[ -n "$window" ]] && break
  sleep 0.1
done
[[ -n "$window" ]] || fail "no window titled '$title' appeared"
wid=$(awk '{print $1}' <<<"$window")
pid=$(xprop -id "$wid" _NET_WM_PID | sed -n 's/.* = //p')
wm_class=$(xprop -id "$wid" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = //p')
[[ "$wm_class" == "\"$class\", \"$class\"" ]] || fail "WM_CLASS is $wm_class, the entry says $class"
[[ "$(readlink "/proc/$pid/exe")" == "$prefix/bin/vesk-wallet" ]] || fail "the window is not the installed executable's"

"$closer" "Vesk Wallet " || fail "could not close the window"
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "still running 10 s after its window was closed"
pid=""
echo "desktop launch: the entry opens the window with WM_CLASS $wm_class; closing it ends the process"
