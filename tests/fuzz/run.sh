#!/bin/sh
# Builds the passkey parser fuzzer with clang and runs it.
# Usage: tests/fuzz/run.sh [SECONDS]   (default 180)
# The committed seeds stay untouched; the growing corpus and any crash
# artifacts go under the fuzz build directory.
set -eu
seconds=${1:-180}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VESK_FUZZ_BUILD:-$root/build-fuzz}
seeds=$root/tests/fuzz/corpus/passkey_parsers
work=$build/corpus/passkey_parsers
artifacts=$build/artifacts/
jobs=${FUZZ_JOBS:-1}

CXX=${FUZZ_CXX:-clang++-14} cmake -S "$root/tests/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target vesk_passkey_parsers_fuzz >/dev/null
mkdir -p "$work" "$artifacts"

echo "fuzzing the passkey parsers for ${seconds}s (corpus $work, seeds $seeds)"
status=0
"$build/vesk_passkey_parsers_fuzz" "$work" "$seeds" \
    -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -jobs="$jobs" -workers="$jobs" -artifact_prefix="$artifacts" -print_final_stats=1 \
    2>"$build/fuzz.log" || status=$?
grep -E '^(stat::|#[0-9]+ +DONE|==[0-9]+==ERROR|SUMMARY)' "$build/fuzz.log" || true
if [ "$status" -ne 0 ]; then
    echo "fuzzer stopped with status $status; see $build/fuzz.log and $artifacts" >&2
    exit "$status"
fi
echo "no findings; corpus now $(ls "$work" | wc -l) inputs"
