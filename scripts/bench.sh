#!/usr/bin/env bash
# make bench: runs every benchmark executable (vesk_bench_*) of the build,
# window benchmarks under Xvfb. Prints one JSON line (or a table) per result.
set -uo pipefail
build=$1
xrun=(xvfb-run -a -s "-screen 0 1600x1000x24")
run_window() { timeout 120 "${xrun[@]}" "$@"; }

echo "== window start-up and memory beside a bare WebKitGTK window (medians of 3, empty home)"
timeout 600 node "$(dirname "$0")/../bench/startup_ratio.mjs" "$build" 3
echo "== the same with compositing (one run each)"
run_window "$build/bench/vesk_bench_bare_window" --compositing
run_window "$build/bench/vesk_bench_window" --compositing
if [[ -n "${VESKCHAT_HOME:-}" ]]; then
  # Needs the reference stack and an identity, e.g. after `make run` with the
  # same VESKCHAT_HOME exported.
  echo "== time until the wallet shows a balance from the ledger"
  run_window "$build/bench/vesk_bench_window" --until-balance
fi
echo "== market tabs with long lists (page in headless Chromium)"
timeout 300 node "$(dirname "$0")/../bench/page_market_lists.mjs"
echo "== bridge round trip"
run_window "$build/bench/vesk_bench_window" --roundtrip 1000

for exe in $(find "$build" -type f -name 'vesk_bench_*' -perm -u+x | sort); do
  case "$(basename "$exe")" in vesk_bench_window|vesk_bench_bare_window|vesk_bench_message_floor) continue ;; esac
  echo "== $(basename "$exe")"
  timeout 900 "$exe"
done

echo "== chat threads of 100 to 20,000 messages, direct and group, and a rail of 1,000 conversations (headless Chromium; table in bench/results/chat_thread.md)"
timeout 1800 node "$(cd "$(dirname "$0")/.." && pwd)/bench/chat_thread_bench.mjs"

echo "== CPU of the app on a conversation of 100 and of 20,000 messages, idle and a message every 5 s, 60 s each (window under Xvfb; table in bench/results/chat_long_cpu.md)"
timeout 1200 node "$(cd "$(dirname "$0")/.." && pwd)/bench/chat_long_cpu.mjs" "$build" 60

echo "== what one received message costs the page: main thread, script, style and layout per message with a conversation of 100 and of 20,000 open, and the functions that ran longest (headless Chromium; table in bench/results/chat_message_cost.md)"
timeout 900 node "$(cd "$(dirname "$0")/.." && pwd)/bench/chat_message_cost.mjs"

echo "== the floor under one received message: a static page appending a bubble every 5 s in a bare WebKitGTK window, 60 s idle and 60 s with messages (window under Xvfb)"
timeout 300 "${xrun[@]}" "$build/bench/vesk_bench_message_floor" 60 5

echo "== CPU of the app sitting on an open conversation, 60 s, 1 and 3 relays (window under Xvfb)"
timeout 900 node "$(cd "$(dirname "$0")/.." && pwd)/bench/chat_idle_cpu.mjs" "$build" 60

echo "== CPU of the app sitting on the wallet tab, background receive every 30 s and off, 120 s each (window under Xvfb)"
timeout 900 node "$(cd "$(dirname "$0")/.." && pwd)/bench/wallet_idle_cpu.mjs" "$build" 120
