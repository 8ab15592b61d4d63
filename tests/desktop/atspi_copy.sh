#!/usr/bin/env bash
# The private key box copied by an assistive tool over the real accessibility
# bus (AT-SPI's EditableText CopyText), under Xvfb: the copy on the X
# clipboard carries the password managers' hint and is gone after the
# (shortened) delay. Exit 77 (skipped) where a tool is missing.
set -u
probe="$1"
for tool in Xvfb xclip xprop dbus-run-session /usr/libexec/at-spi-bus-launcher /usr/libexec/at-spi2-registryd; do
    command -v "$tool" > /dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2> /dev/null \
    || { echo "SKIP: python3-gi with Atspi is not installed"; exit 77; }

work="$(mktemp -d)"
trap 'kill $(cat "$work"/pids 2> /dev/null) 2> /dev/null; rm -rf "$work"' EXIT
# A display of our own: the first free one from 70 up.
display=70
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -noreset -screen 0 1280x1024x24 > "$work/xvfb.log" 2>&1 &
echo $! >> "$work/pids"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"

export PROBE="$probe" WORK="$work" SCRIPT_DIR="$(dirname "$0")"
dbus-run-session -- bash -c '
set -u
/usr/libexec/at-spi-bus-launcher --launch-immediately > "$WORK/launcher.log" 2>&1 &
echo $! >> "$WORK/pids"
# Qt registers only when the bus address is on the root window at its start.
for _ in $(seq 50); do xprop -root AT_SPI_BUS 2> /dev/null | grep -q unix: && break; sleep 0.1; done
/usr/libexec/at-spi2-registryd > "$WORK/registryd.log" 2>&1 &
echo $! >> "$WORK/pids"
sleep 0.5
mkfifo "$WORK/in"
sleep 300 > "$WORK/in" &
echo $! >> "$WORK/pids"
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_XCB_GL_INTEGRATION=none "$PROBE" --clear-after 3000 \
    < "$WORK/in" > "$WORK/out" 2> "$WORK/err" &
echo $! >> "$WORK/pids"
for _ in $(seq 100); do grep -q "^ready" "$WORK/out" && break; sleep 0.1; done
# The box holds a private key (copied once the ordinary way, which is not what is checked).
echo key > "$WORK/in"
for _ in $(seq 50); do grep -q "^copied" "$WORK/out" && break; sleep 0.1; done
echo -n "something else" | xclip -selection clipboard -i
sleep 0.3
/usr/bin/python3 "$SCRIPT_DIR/atspi_copy.py" "Your private key" || exit 1
sleep 0.5
text="$(xclip -o -selection clipboard 2> /dev/null)"
targets="$(xclip -o -selection clipboard -t TARGETS 2> /dev/null)"
case "$text" in "-----BEGIN RSA PRIVATE KEY-----"*) ;; *) echo "FAIL: the copy is not the key: [$text]"; exit 1 ;; esac
echo "$targets" | grep -qx "x-kde-passwordManagerHint" || { echo "FAIL: the copy has no hint: $targets"; exit 1; }
sleep 4
text="$(xclip -o -selection clipboard 2> /dev/null)"
[ -z "$text" ] || { echo "FAIL: still on the clipboard after the delay: [$text]"; exit 1; }
echo "PASS: the accessibility copy was marked and cleared"
'
