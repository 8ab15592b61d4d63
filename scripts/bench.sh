#!/usr/bin/env bash
# Builds the benchmark programs and runs each; every figure is printed next to its
# reference, measured in the same run on this machine.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages
SEALWISE_BUILD="$SEALWISE_ROOT/build-bench"
build_sealwise -DCMAKE_BUILD_TYPE=Release -DSEALWISE_BUILD_TESTS=OFF -DSEALWISE_BUILD_BENCHMARKS=ON
for program in "$SEALWISE_BUILD"/bench/bench_*; do
    [ -f "$program" ] && [ -x "$program" ] || continue
    echo "== $(basename "$program")"
    QT_QPA_PLATFORM=offscreen "$program"
done
echo "== bench_cli.sh"
"$SEALWISE_ROOT/bench/bench_cli.sh" "$SEALWISE_BUILD/sealwise-cli"
