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

# Runs a command `runs` times; prints the best wall time (s) and its peak RSS (KiB).
measure() {
    local best_time="" best_rss=""
    for _ in $(seq "$runs"); do
        /usr/bin/time -f '%e %M' -o "$work/time" "$@" > /dev/null
        read -r seconds rss < "$work/time"
        if [ -z "$best_time" ] || awk "BEGIN{exit !($seconds < $best_time)}"; then
            best_time=$seconds best_rss=$rss
        fi
    done
    echo "$best_time $best_rss"
}

report() { # name, ours (s rss), openssl (s rss)
    local name=$1 our_s=$2 our_rss=$3 ssl_s=$4 ssl_rss=$5
    awk -v n="$name" -v m="$mib" -v os="$our_s" -v or="$our_rss" -v ss="$ssl_s" -v sr="$ssl_rss" 'BEGIN {
        printf "%-5s %5d MiB  sealwise-cli %6.2f s %7.0f MiB/s peak %6.1f MiB | openssl %6.2f s %7.0f MiB/s peak %6.1f MiB | ratio %.2f\n",
            n, m, os, m / os, or / 1024, ss, m / ss, sr / 1024, ss / os }'
}

read -r seal_s seal_rss < <(measure "$cli" seal --password-file "$work/password" "$work/plain")
read -r ssl_seal_s ssl_seal_rss < <(measure openssl enc -aes-256-cbc -a -A -K "$key" -iv "$iv" -in "$work/plain")
read -r open_s open_rss < <(measure "$cli" open --password-file "$work/password" "$work/envelope")
read -r ssl_open_s ssl_open_rss < <(measure openssl enc -d -aes-256-cbc -a -A -K "$key" -iv "$iv" -in "$work/openssl-envelope")

echo "best of $runs runs, input read from a file, output to /dev/null"
report seal "$seal_s" "$seal_rss" "$ssl_seal_s" "$ssl_seal_rss"
report open "$open_s" "$open_rss" "$ssl_open_s" "$ssl_open_rss"
