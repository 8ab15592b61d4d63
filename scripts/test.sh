#!/usr/bin/env bash
# Installs what is missing, builds Sealwise with its tests and runs the whole suite
# on Qt's offscreen platform. Exits non-zero when any test fails.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages
build_sealwise "${SEALWISE_SHARED_OPTIONS[@]}" "$@"
cd "$SEALWISE_BUILD"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error --parallel "$(nproc)"
