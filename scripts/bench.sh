#!/usr/bin/env bash
# Builds the benchmark programs and runs each; every figure is printed next to its
# reference, measured in the same run on this machine: in process against an in-process
# AES pass (bench_envelope), and the command line against openssl, age and ssh-keygen as
# processes (bench_cli.py). Figures taken while the machine is busy are noisy: run it on a
# quiet one, and compare ratios rather than times.
# Usage: scripts/bench.sh [bench_cli.py's settings in the environment: BENCH_SIZES, BENCH_RUNS, ...]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
SEALWISE_PACKAGES+=(age)
install_missing_packages
SEALWISE_BUILD="$SEALWISE_ROOT/build-bench"
build_sealwise -DCMAKE_BUILD_TYPE=Release -DSEALWISE_BUILD_TESTS=OFF -DSEALWISE_BUILD_BENCHMARKS=ON
for program in "$SEALWISE_BUILD"/bench/bench_*; do
    [ -f "$program" ] && [ -x "$program" ] || continue
    echo "== $(basename "$program")"
    QT_QPA_PLATFORM=offscreen "$program"
done
echo "== bench_cli.py"
python3 "$SEALWISE_ROOT/bench/bench_cli.py" "$SEALWISE_BUILD/sealwise-cli"
