#!/usr/bin/env bash
# make run: start the reference sibling stack on the default loopback ports
# with its state under STATE, lay out the tool homes there (the tools' own
# code stays in the source tree, their data never does), and open the window.
set -euo pipefail
build=$1 state=$2 python=$3
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$state"

"$python" "$root/siblings/stack" start --state "$state/services"
# plimbot, a demo peer that answers messages, payments and group posts.
"$python" "$root/siblings/demo/plimbotctl" start --state "$state/demo"

# Tool homes: real folders in the state tree holding links to the tools'
# scripts, so everything the tools and the host write (data trees, preview
# files) lands under STATE. A home must never be a link to a source folder:
# the host resolves links, and writes would then land in the source tree.
homes="$state/tools"
for d in veskchat phrasekit rerozoz veskx; do
  [[ -L "$homes/$d" ]] && rm -f "$homes/$d"  # a link left by an earlier layout
  mkdir -p "$homes/$d"
  for f in "$root/siblings/$d"/*.py; do ln -sfn "$f" "$homes/$d/$(basename "$f")"; done
done
mkdir -p "$homes/veskchat/data"
# The mock store's locked photo is the app's logo, looked up beside the tool
# homes as wallet-app/ui/logo.png.
mkdir -p "$homes/wallet-app/ui"
ln -sfn "$root/ui/logo.png" "$homes/wallet-app/ui/logo.png"

export VESKCHAT_HOME="$homes/veskchat"
export VESKCHAT_PYTHON="$python"
export REROZOZ_HOME="$homes/rerozoz"
export VESKX_HOME="$homes/veskx"
echo "services: $(cat "$state/services/stack.json" 2>/dev/null || echo started)"
echo "tool homes: $homes"
exec "$build/vesk-wallet"
