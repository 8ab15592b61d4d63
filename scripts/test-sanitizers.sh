#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs the whole test suite.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages
SEALWISE_BUILD="$SEALWISE_ROOT/build-asan"
build_sealwise -DSEALWISE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DSEALWISE_BUILD_BENCHMARKS=OFF
cd "$SEALWISE_BUILD"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$SEALWISE_ROOT/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error --parallel "$(nproc)"
