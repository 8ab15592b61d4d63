#!/usr/bin/env bash
# Installs what is missing, builds Sealwise and starts it (needs a desktop session).
# Both programs are then in build/: build/sealwise and build/sealwise-cli.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages
configure_sealwise "${SEALWISE_SHARED_OPTIONS[@]}"
cmake --build "$SEALWISE_BUILD" --parallel "$(nproc)" --target sealwise sealwise-cli
exec "$SEALWISE_BUILD/sealwise" "$@"
