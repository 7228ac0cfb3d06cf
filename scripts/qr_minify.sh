#!/usr/bin/env bash
# Makes ui/lib/qrcode.min.js from its readable source ui/lib/qrcode.js with the pinned
# terser. With --stdout the result is printed instead of written (the page
# test compares that with the committed file).
set -euo pipefail
cd "$(dirname "$0")/.."
terser=node_modules/.bin/terser
[[ -x $terser ]] || { echo "qr_minify: $terser is missing — run make deps" >&2; exit 2; }
run() { "$terser" ui/lib/qrcode.js --compress passes=2 --mangle --comments some --ecma 2020; }
if [[ ${1:-} == --stdout ]]; then
  run
else
  run > ui/lib/qrcode.min.js.tmp
  mv ui/lib/qrcode.min.js.tmp ui/lib/qrcode.min.js
fi
