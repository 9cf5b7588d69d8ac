#!/usr/bin/env bash
# Benchmarks of the real door with its caller on a pseudo-terminal: start-up to the first byte,
# idle CPU at a reply, echo latency, and a whole scripted campaign (wall time, peak memory).
# Usage: bench/run.sh [--headless] [--only startup|idle|echo|campaign] [...]
#        bench/run.sh --wait [--headless] [--doors 1,100,500] [--only idle|echo|typed|startup]
#            [--compare OTHER_BINARY]   (each figure of another build beside this one, same run)
#        bench/run.sh --records [--runs N] [--doors 60] [--history 5000] [--board 100000]
#        bench/run.sh --league [--origins 50] [--records 2000] [--repeat 5]
# The second form runs only the wait benchmarks: each figure beside a C baseline, with the ratio.
# Builds the binary as a sysop would (the default Release) in build-bench unless
# MARCHFIELD_BINARY names one.
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
binary="${MARCHFIELD_BINARY:-}"
if [[ -z "$binary" ]]; then
    build_dir="${MARCHFIELD_BENCH_BUILD:-$source_dir/build-bench}"
    cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    if ! build_log="$(cmake --build "$build_dir" --target marchfield league_hub 2>&1)"; then
        echo "$build_log" >&2
        echo "bench: the door did not build" >&2
        exit 1
    fi
    binary="$build_dir/marchfield"
fi
# The records' cost: records on against --no-records, side by side.
if [[ "${1:-}" == "--records" ]]; then
    shift
    exec python3 "$source_dir/bench/records_bench.py" --binary "$binary" "$@"
fi
# The league step of a member taking a year of a busy league, beside verifying its signatures.
if [[ "${1:-}" == "--league" ]]; then
    shift
    helper="${MARCHFIELD_LEAGUE_HUB:-$(dirname "$binary")/league_hub}"
    exec python3 "$source_dir/bench/league_bench.py" --binary "$binary" --helper "$helper" "$@"
fi
# The C baselines the wait benchmarks run beside the door, built here with the system's compiler.
baselines="$(mktemp -d "${TMPDIR:-/tmp}/marchfield-baselines-XXXXXX")"
trap 'rm -rf "$baselines"' EXIT
for program in poll_forever tick_waker echo first_byte; do
    cc -O2 -Wall -o "$baselines/$program" "$source_dir/bench/baselines/$program.c"
done
if [[ "${1:-}" == "--wait" ]]; then
    shift
    python3 "$source_dir/bench/wait_bench.py" --binary "$binary" --baselines "$baselines" "$@"
else
    python3 "$source_dir/bench/door_bench.py" --binary "$binary" "$@"
    python3 "$source_dir/bench/wait_bench.py" --binary "$binary" --baselines "$baselines" \
        $([[ " $* " == *" --headless "* ]] && echo --headless)
fi
