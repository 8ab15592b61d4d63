#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target ...]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
SEALWISE_PACKAGES+=(clang libclang-rt-dev)
install_missing_packages
root="$SEALWISE_ROOT"
seconds="${1:-60}"
shift || true
build="$root/build-fuzz"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DSEALWISE_FUZZ=ON -DSEALWISE_BUILD_TESTS=OFF -DSEALWISE_BUILD_BENCHMARKS=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fsanitize=fuzzer-no-link" >/dev/null
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
    targets=(open_envelope envelope_stream read_key_text decrypt_passphrase vector_paths)
fi
cmake --build "$build" --target "${targets[@]/#/fuzz_}"
status=0
for target in "${targets[@]}"; do
    work="$build/corpus/$target"
    mkdir -p "$work" "$build/findings/$target"
    cp -n "$root/fuzz/corpus/$target/"* "$work/" 2>/dev/null || true
    echo "== fuzz_$target for ${seconds}s"
    if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
        -artifact_prefix="$build/findings/$target/" "$work" 2>"$build/fuzz_$target.log"; then
        status=1
        echo "   FINDING: see $build/fuzz_$target.log and $build/findings/$target/"
    fi
    grep -E '^#[0-9]+ +DONE|stat::number_of_executed_units|cov:' "$build/fuzz_$target.log" | tail -2 || true
done
exit "$status"
