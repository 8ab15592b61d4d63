#!/usr/bin/env bash
# Installs what is missing, builds Sealwise and starts it (needs a desktop session).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages
SEALWISE_BUILD="$SEALWISE_ROOT/build-app"
build_sealwise -DSEALWISE_BUILD_TESTS=OFF -DSEALWISE_BUILD_BENCHMARKS=OFF
exec "$SEALWISE_BUILD/sealwise" "$@"
