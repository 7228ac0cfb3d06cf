#!/bin/sh
# Builds the libFuzzer targets with clang and runs each in turn.
# Usage: tests/fuzz/run.sh [SECONDS] [TARGET...]   (default 180 s each;
# targets: passkey_parsers passkey_messages json_boundary, all by default)
# The committed seeds stay untouched; the growing corpus and any crash
# artifacts go under the fuzz build directory.
set -eu
seconds=${1:-180}
[ $# -gt 0 ] && shift
targets=${*:-passkey_parsers passkey_messages json_boundary}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VESK_FUZZ_BUILD:-$root/build-fuzz}
jobs=${FUZZ_JOBS:-1}

CXX=${FUZZ_CXX:-clang++-14} cmake -S "$root/tests/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
for target in $targets; do
    seeds=$root/tests/fuzz/corpus/$target
    work=$build/corpus/$target
    artifacts=$build/artifacts/$target/
    log=$build/fuzz-$target.log
    cmake --build "$build" -j2 --target "vesk_${target}_fuzz" >/dev/null
    mkdir -p "$work" "$artifacts"

    echo "fuzzing $target for ${seconds}s (corpus $work, seeds $seeds)"
    status=0
    "$build/vesk_${target}_fuzz" "$work" "$seeds" \
        -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
        -jobs="$jobs" -workers="$jobs" -artifact_prefix="$artifacts" -print_final_stats=1 \
        2>"$log" || status=$?
    grep -E '^(stat::|#[0-9]+ +DONE|==[0-9]+==ERROR|SUMMARY)' "$log" || true
    if [ "$status" -ne 0 ]; then
        echo "fuzzer $target stopped with status $status; see $log and $artifacts" >&2
        exit "$status"
    fi
    echo "no findings in $target; corpus now $(ls "$work" | wc -l) inputs"
done
