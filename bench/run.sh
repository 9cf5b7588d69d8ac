#!/usr/bin/env bash
# Benchmarks of the real door with its caller on a pseudo-terminal: start-up to the first byte,
# idle CPU at a reply, echo latency, and a whole scripted campaign (wall time, peak memory).
# Usage: bench/run.sh [--headless] [--only startup|idle|echo|campaign] [...]
# Builds the binary as a sysop would (the default RelWithDebInfo) in build-bench unless
# MARCHFIELD_BINARY names one.
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
binary="${MARCHFIELD_BINARY:-}"
if [[ -z "$binary" ]]; then
    build_dir="${MARCHFIELD_BENCH_BUILD:-$source_dir/build-bench}"
    cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    if ! build_log="$(cmake --build "$build_dir" --target marchfield 2>&1)"; then
        echo "$build_log" >&2
        echo "bench: the door did not build" >&2
        exit 1
    fi
    binary="$build_dir/marchfield"
fi
exec python3 "$source_dir/bench/door_bench.py" --binary "$binary" "$@"
