#!/usr/bin/env bash
# sealwise-cli seal and open against openssl enc -aes-256-cbc -a -A on the same
# UTF-8 text (1 GiB unless BENCH_CLI_MIB says otherwise), side by side in one
# run: wall time, throughput, ratio to openssl (> 1: faster) and peak resident
# memory of each process (GNU time -v).
# Usage: bench_cli.sh PATH/TO/sealwise-cli
set -euo pipefail

cli=${1:?give the path of sealwise-cli}
mib=${BENCH_CLI_MIB:-1024}
runs=${BENCH_CLI_RUNS:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/sealwise-bench-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT

password='bench password'
printf '%s\n' "$password" > "$work/password"
key=$(printf %s "$password" | openssl dgst -sha256 -r | cut -c1-64)
iv=00112233445566778899aabbccddeeff

# Mixed UTF-8 text: mostly ASCII with two-, three- and four-byte characters.
python3 - "$work/plain" "$mib" <<'PY'
import sys
unit = "Grüße aus Köln, 東京 and São Paulo \U0001F600 — a line of ordinary text.\n".encode()
block = unit * (1048576 // len(unit) + 1)
with open(sys.argv[1], "wb") as out:
    for _ in range(int(sys.argv[2])):
        out.write(block[:1048576])
PY
"$cli" seal --password-file "$work/password" -o "$work/envelope" "$work/plain"
openssl enc -aes-256-cbc -a -A -K "$key" -iv "$iv" -in "$work/plain" -out "$work/openssl-envelope"

# Runs a command `runs` times; prints the best wall time (s), the processor
# time (user + system, s) of that run and its peak RSS (KiB). Processor time
# is the steadier figure on a machine that others share.
measure() {
    local best="" line
    for _ in $(seq "$runs"); do
        /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" > /dev/null
        read -r seconds user system rss < "$work/time"
        line="$seconds $(awk "BEGIN{print $user + $system}") $rss"
        if [ -z "$best" ] || awk "BEGIN{exit !($seconds < ${best%% *})}"; then
            best=$line
        fi
    done
    echo "$best"
}

report() { # name, ours (wall cpu rss), openssl (wall cpu rss)
    awk -v n="$1" -v m="$mib" -v ow="$2" -v oc="$3" -v or="$4" -v sw="$5" -v sc="$6" -v sr="$7" 'BEGIN {
        printf "%-5s %d MiB: sealwise-cli %.2f s (%.0f MiB/s), cpu %.2f s, peak %.1f MiB | openssl %.2f s (%.0f MiB/s), cpu %.2f s, peak %.1f MiB | ratio wall %.2f, cpu %.2f\n",
            n, m, ow, m / ow, oc, or / 1024, sw, m / sw, sc, sr / 1024, sw / ow, sc / oc }'
}

read -r -a seal < <(measure "$cli" seal --password-file "$work/password" "$work/plain")
read -r -a ssl_seal < <(measure openssl enc -aes-256-cbc -a -A -K "$key" -iv "$iv" -in "$work/plain")
read -r -a open < <(measure "$cli" open --password-file "$work/password" "$work/envelope")
read -r -a ssl_open < <(measure openssl enc -d -aes-256-cbc -a -A -K "$key" -iv "$iv" -in "$work/openssl-envelope")

echo "best of $runs runs, input read from a file, output to /dev/null; ratio > 1: sealwise-cli is faster"
report seal "${seal[@]}" "${ssl_seal[@]}"
report open "${open[@]}" "${ssl_open[@]}"
