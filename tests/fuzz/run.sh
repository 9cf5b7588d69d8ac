#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer on)
# and runs each one for a bounded time. Usage: tests/fuzz/run.sh [seconds per target]
# The build folder is build-fuzz beside the sources unless MARCHFIELD_FUZZ_BUILD names another.
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${MARCHFIELD_FUZZ_BUILD:-$source_dir/build-fuzz}"
seconds="${1:-30}"
targets=(DropFilesFuzz NumericValueFuzz TelnetFuzz DropFileKindsFuzz KeyDecoderFuzz DoorFuzz
    AttachInputFuzz LeaguePacketFuzz)

cmake -S "$source_dir" -B "$build_dir" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DMARCHFIELD_FUZZ=ON -DMARCHFIELD_SANITIZE=ON >/dev/null
cmake --build "$build_dir" --target "${targets[@]}"

for target in "${targets[@]}"; do
    corpus="$build_dir/fuzz-corpus/$target"
    mkdir -p "$corpus"
    seeds="$source_dir/tests/fuzz/seeds/$target"
    seed_args=()
    [[ -d "$seeds" ]] && seed_args=("$seeds")
    echo "== $target for ${seconds}s"
    # Fuzzing runs in a scratch folder: the drop-file target writes its files in the current one.
    (cd "$build_dir" && "./$target" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
        -print_final_stats=1 "$corpus" "${seed_args[@]}")
done
