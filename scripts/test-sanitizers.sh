#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs the whole test suite.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages
SEALWISE_BUILD="$SEALWISE_ROOT/build-asan"
build_sealwise -DSEALWISE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DSEALWISE_BUILD_BENCHMARKS=OFF
cd "$SEALWISE_BUILD"
# intercept_strndup=0: libxkbcommon-x11, which Qt's X11 platform loads for the
# tests on an X server, hands strndup a name that is not NUL-terminated within
# its buffer (the length bounds the read; the strict interceptor reads on).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_strndup=0"
export LSAN_OPTIONS="suppressions=$SEALWISE_ROOT/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error --parallel "$(nproc)"
