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

# Tool homes: real folders in the state tree holding links to the tools, so
# everything the tools and the host write lands under STATE.
homes="$state/tools"
mkdir -p "$homes/veskchat/data"
for f in "$root"/siblings/veskchat/*.py; do ln -sfn "$f" "$homes/veskchat/$(basename "$f")"; done
for d in phrasekit rerozoz veskx; do ln -sfn "$root/siblings/$d" "$homes/$d"; done

export VESKCHAT_HOME="$homes/veskchat"
export VESKCHAT_PYTHON="$python"
export REROZOZ_HOME="$homes/rerozoz"
export VESKX_HOME="$homes/veskx"
echo "services: $(cat "$state/services/stack.json" 2>/dev/null || echo started)"
echo "tool homes: $homes"
exec "$build/vesk-wallet"
