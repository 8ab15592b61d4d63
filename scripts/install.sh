#!/usr/bin/env bash
# Builds a Debian package of Sealwise and installs it (program, menu entry, icon, AppStream data).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages
SEALWISE_BUILD="$SEALWISE_ROOT/build-package"
build_sealwise -DCMAKE_BUILD_TYPE=Release -DSEALWISE_BUILD_TESTS=OFF -DSEALWISE_BUILD_BENCHMARKS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr
(cd "$SEALWISE_BUILD" && cpack -G DEB)
package="$(ls -t "$SEALWISE_BUILD"/sealwise_*.deb | head -n 1)"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
"${sudo[@]}" apt-get install -y "$package"
