#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target (fuzz/*_fuzzer.cpp) for SECONDS each (default
# 30), two at a time, under AddressSanitizer + UndefinedBehaviorSanitizer. Each starts from its
# corpus in fuzz/corpus/<target>/, copied to a working folder so that the tree is not written.
# Fails, naming the target and the input that crashed it, on any crash, sanitizer report,
# violated property or hang. Crash inputs and logs stay in build/fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"

started=$SECONDS
cmake --preset fuzz
cmake --build --preset fuzz -j "$(nproc)"
echo "fuzz build: $((SECONDS - started)) s"

# tmpfs where there is one: the FTP target lays its scratch drive anew for every input.
work="$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)"
trap 'rm -rf "$work"' EXIT
findings="$PWD/build/fuzz/findings"
rm -rf "$findings"
# The targets' scratch folders go below the working folder too, so that a crash leaves none.
export TMPDIR="$work"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

run_target() {
    local target="$1"
    mkdir -p "$work/$target" "$findings/$target"
    cp -r "fuzz/corpus/$target/." "$work/$target/"
    local status=0
    "build/fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 -max_len=4096 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/$target/" \
        "$work/$target" >"$findings/$target/log" 2>&1 || status=$?
    echo "$status" >"$findings/$target/status"
}

targets=()
for source in fuzz/*_fuzzer.cpp; do
    targets+=("$(basename "$source" .cpp)")
done
started=$SECONDS
for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge 2 ]; do
        wait -n || true
    done
    run_target "$target" &
done
wait
echo "fuzz runs: $((SECONDS - started)) s, ${seconds} s per target"

failed=0
for target in "${targets[@]}"; do
    status="$(cat "$findings/$target/status")"
    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$findings/$target/log" | grep -o '[0-9]*$' || echo '?')"
    if [ "$status" = 0 ]; then
        echo "fuzz $target: ok, $runs runs"
        continue
    fi
    failed=1
    echo "fuzz $target: FAILED (exit status $status), log: $findings/$target/log"
    for input in "$findings/$target"/crash-* "$findings/$target"/leak-* \
        "$findings/$target"/timeout-* "$findings/$target"/oom-*; do
        [ -e "$input" ] && echo "  input: $input"
    done
    grep -E 'ERROR|runtime error|property violated|with:' "$findings/$target/log" | head -5 | sed 's/^/  /'
done
exit "$failed"
