# Shared by the scripts in this folder: install what is missing, then configure and build.
set -euo pipefail

SEALWISE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SEALWISE_BUILD="${SEALWISE_BUILD:-$SEALWISE_ROOT/build}"

# Debian packages the build, the tests, the benchmarks and the program need: the tests check
# our formats with openssl and ssh-keygen, switch accessibility on through Qt's private
# headers and try the X11 selection on a virtual X server; the window prefers the Liberation
# fonts; the benchmark script measures memory with time and makes its text with python3; the
# release test validates the AppStream data with appstreamcli. The secret copies are checked on
# GNOME's compositor, headless, with XWayland and Qt's Wayland platform, in a D-Bus session of
# their own, read from outside with xclip and wl-paste; an assistive tool's copy on the AT-SPI bus
# is made with python3-gi's Atspi (xprop waits for the bus on the root window). The window clears
# natively on Wayland through the Wayland client library (libwayland-dev), checked on sway (with
# wtype for a key press) and KWin, both headless.
SEALWISE_PACKAGES=(cmake ninja-build g++ pkg-config qtbase5-dev qtbase5-dev-tools qtbase5-private-dev
    libssl-dev openssl openssh-client libzxcvbn-dev libzxcvbn0 fonts-liberation2 time python3 xvfb xauth
    appstream mutter xwayland qtwayland5 dbus-daemon wl-clipboard xclip at-spi2-core python3-gi gir1.2-atspi-2.0
    x11-utils libwayland-dev sway wtype kwin-wayland)

install_missing_packages() {
    local missing=()
    local package
    for package in "${SEALWISE_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    if [ "${#missing[@]}" -eq 0 ]; then
        return
    fi
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# run.sh and test.sh build in the one folder build/ with the one configuration below, so
# whichever runs second compiles only what the first did not (run.sh builds the two programs,
# test.sh the rest). The benchmarks have their own build (bench.sh) and are not built here.
SEALWISE_SHARED_OPTIONS=(-DSEALWISE_BUILD_TESTS=ON -DSEALWISE_BUILD_BENCHMARKS=OFF)

configure_sealwise() {
    cmake -S "$SEALWISE_ROOT" -B "$SEALWISE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
}

# Configures with the options given (after the defaults, so they win) and builds every target.
build_sealwise() {
    configure_sealwise "$@"
    cmake --build "$SEALWISE_BUILD" --parallel "$(nproc)"
}
