#!/usr/bin/env python3
"""sealwise-cli against the tools people know, process against process, on the same input
and in the same run: each pair is run in turn (ours, theirs, ours, theirs...) so that a
machine whose speed drifts affects both alike, and each figure is the median of its runs.

Ratios are sealwise-cli's time over the reference's: below 1.00 sealwise-cli is faster.
Big texts are set against openssl enc -aes-256-cbc -K -iv without Base64 (the AES-only
process, the ceiling of a Base64 format), with -a -A, and against age -r / age -d (where
installed); seal is also given as a share of one core's AES-256-CBC rate as
openssl speed -evp aes-256-cbc reports it in the same run. Small commands are set against
openssl enc, ssh-keygen -lf, openssl pkeyutl and openssl version.

Usage: bench_cli.py PATH/TO/sealwise-cli
Environment: BENCH_SIZES (MiB, default "1 64 1024"), BENCH_RUNS (big texts, default 5),
BENCH_SMALL_RUNS (default 20), TMPDIR (default /dev/shm where it exists: files in memory).
"""

import hashlib
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PASSWORD = "bench password"
IV = "00112233445566778899aabbccddeeff"


def run(command):
    """Wall seconds of one run; output thrown away."""
    start = time.perf_counter()
    status = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL).returncode
    seconds = time.perf_counter() - start
    if status != 0:
        sys.exit(f"failed ({status}): {' '.join(command)}")
    return seconds


def peak_memory(command):
    """Peak resident memory in MiB of one run, as GNU time reports it (a process forked from
    this script would count the script's own memory too), or None without it."""
    if not os.path.exists("/usr/bin/time"):
        return None
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        return int(report.read().split()[-1]) / 1024


def pair(ours, theirs, runs):
    """Medians of each, the median of the per-pair ratios, and ours' peak memory (MiB)."""
    run(ours)
    run(theirs)  # a warm-up each: caches, page cache
    mine, reference, ratios = [], [], []
    for _ in range(runs):
        a = run(ours)
        b = run(theirs)
        mine.append(a)
        reference.append(b)
        ratios.append(a / b)
    return statistics.median(mine), statistics.median(reference), statistics.median(ratios), peak_memory(ours)


def memory(peak):
    return f"{peak:6.1f} MiB" if peak is not None else "     n/a"


def mixed_text(path, mib):
    """UTF-8 text, mostly ASCII with two-, three- and four-byte characters."""
    unit = "Grüße aus Köln, 東京 and São Paulo \U0001F600 — a line of ordinary text.\n".encode()
    block = (unit * (1048576 // len(unit) + 1))[:1048576]
    with open(path, "wb") as out:
        for _ in range(mib):
            out.write(block)


def aes_rate():
    """One core's AES-256-CBC encryption rate in MiB/s, by openssl speed (16 KiB blocks)."""
    output = subprocess.run(["openssl", "speed", "-evp", "aes-256-cbc", "-bytes", "16384", "-seconds", "3"],
                            capture_output=True, text=True).stdout
    match = re.search(r"^AES-256-CBC\s+([\d.]+)k", output, re.MULTILINE)
    return float(match.group(1)) * 1000 / 1048576 if match else None


def load():
    return os.getloadavg()[0]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    cli = os.path.abspath(sys.argv[1])
    sizes = [int(size) for size in os.environ.get("BENCH_SIZES", "1 64 1024").split()]
    runs = int(os.environ.get("BENCH_RUNS", "5"))
    small_runs = int(os.environ.get("BENCH_SMALL_RUNS", "20"))
    base = os.environ.get("TMPDIR") or ("/dev/shm" if os.path.isdir("/dev/shm") else None)
    age = shutil.which("age") and shutil.which("age-keygen")

    with tempfile.TemporaryDirectory(prefix="sealwise-bench-", dir=base) as work:
        def at(name):
            return os.path.join(work, name)

        with open(at("password"), "w") as out:
            out.write(PASSWORD + "\n")
        key = hashlib.sha256(PASSWORD.encode()).hexdigest()
        aes = ["openssl", "enc", "-aes-256-cbc", "-K", key, "-iv", IV]
        if age:
            subprocess.run(["age-keygen", "-o", at("age.key")], check=True, capture_output=True)
            recipient = subprocess.run(["age-keygen", "-y", at("age.key")], check=True, capture_output=True,
                                       text=True).stdout.strip()
        cores = os.cpu_count()
        print(f"{cores} processors, load {load():.1f} at the start; {runs} pairs a row (big texts), "
              f"{small_runs} (small commands); input and output in {base or 'the temporary folder'}")
        rate = aes_rate()
        if rate:
            print(f"openssl speed -evp aes-256-cbc: {rate:.0f} MiB/s on one core (encryption, 16 KiB blocks)")
        print()
        print("time ratio = sealwise-cli / reference (median of the pairs; below 1.00: sealwise-cli is faster)")
        print(f"{'':24} {'sealwise-cli':>14} {'reference':>12} {'ratio':>7} {'peak':>9}  reference")
        for mib in sizes:
            mixed_text(at("plain"), mib)
            subprocess.run([cli, "seal", "--password-file", at("password"), "-o", at("envelope"), at("plain")],
                           check=True, stderr=subprocess.DEVNULL)
            subprocess.run(aes + ["-in", at("plain"), "-out", at("aes")], check=True)
            subprocess.run(aes + ["-a", "-A", "-in", at("plain"), "-out", at("aes.b64")], check=True)
            if age:
                subprocess.run(["age", "-r", recipient, "-o", at("age"), at("plain")], check=True)
            seal = [cli, "seal", "--password-file", at("password"), "-o", "/dev/null", at("plain")]
            open_ = [cli, "open", "--password-file", at("password"), "-o", "/dev/null", at("envelope")]
            rows = [
                ("seal", seal, aes + ["-in", at("plain"), "-out", "/dev/null"], "openssl enc (AES only)"),
                ("seal", seal, aes + ["-a", "-A", "-in", at("plain"), "-out", "/dev/null"], "openssl enc -a -A"),
                ("open", open_, aes + ["-d", "-in", at("aes"), "-out", "/dev/null"], "openssl enc -d (AES only)"),
                ("open", open_, aes + ["-d", "-a", "-A", "-in", at("aes.b64"), "-out", "/dev/null"],
                 "openssl enc -d -a -A"),
            ]
            if age:
                rows.insert(2, ("seal", seal, ["age", "-r", recipient, "-o", "/dev/null", at("plain")], "age -r"))
                rows.append(("open", open_, ["age", "-d", "-i", at("age.key"), "-o", "/dev/null", at("age")],
                             "age -d"))
            for what, ours, theirs, name in rows:
                mine, reference, ratio, peak = pair(ours, theirs, runs)
                line = (f"{what + ' ' + str(mib) + ' MiB':24} {mine * 1000:11.1f} ms {reference * 1000:9.1f} ms "
                        f"{ratio:7.2f} {memory(peak)}  {name}")
                if what == "seal" and rate and name.startswith("openssl enc (AES"):
                    line += f"; seal at {mib / mine / rate * 100:.0f} % of one core's AES rate"
                print(line, flush=True)
            for name in ("plain", "envelope", "aes", "aes.b64", "age"):
                if os.path.exists(at(name)):
                    os.remove(at(name))

        # Small commands, each against what does the same work.
        with open(at("small.txt"), "wb") as out:
            out.write(("A short message of about a kilobyte. Grüße! " * 24)[:1024].encode())
        subprocess.run([cli, "seal", "--password-file", at("password"), "-o", at("small.env"), at("small.txt")],
                       check=True, stderr=subprocess.DEVNULL)
        subprocess.run(aes + ["-in", at("small.txt"), "-out", at("small.aes")], check=True)
        keys = at("keys")
        os.mkdir(keys)
        subprocess.run([cli, "keygen", "--dir", keys, "--name", "bench", "--ssh"], check=True,
                       capture_output=True)
        public, private = os.path.join(keys, "bench_public_key.PEM"), os.path.join(keys, "bench_private_key.PEM")
        with open(at("phrase"), "w") as out:
            out.write("correct horse battery staple\n")
        subprocess.run([cli, "exchange-encrypt", "--key", public, "--password-file", at("phrase"), "-o",
                        at("cipher.hex")], check=True)
        with open(at("cipher.hex")) as hex_file, open(at("cipher.bin"), "wb") as out:
            out.write(bytes.fromhex(hex_file.read().strip()))
        small = [
            ("seal 1 KiB", [cli, "seal", "--password-file", at("password"), "-o", "/dev/null", at("small.txt")],
             aes + ["-in", at("small.txt"), "-out", "/dev/null"], "openssl enc"),
            ("open 1 KiB", [cli, "open", "--password-file", at("password"), "-o", "/dev/null", at("small.env")],
             aes + ["-d", "-in", at("small.aes"), "-out", "/dev/null"], "openssl enc -d"),
            ("fingerprint", [cli, "fingerprint", public],
             ["ssh-keygen", "-lf", os.path.join(keys, "bench_pub_id_rsa.pub")], "ssh-keygen -lf"),
            ("exchange-encrypt", [cli, "exchange-encrypt", "--key", public, "--password-file", at("phrase"), "-o",
                                  "/dev/null"],
             ["openssl", "pkeyutl", "-encrypt", "-pubin", "-inkey", public, "-in", at("phrase"), "-out",
              "/dev/null"], "openssl pkeyutl -encrypt"),
            ("exchange-decrypt", [cli, "exchange-decrypt", "--key", private, "-o", "/dev/null", at("cipher.hex")],
             ["openssl", "pkeyutl", "-decrypt", "-inkey", private, "-in", at("cipher.bin"), "-out", "/dev/null"],
             "openssl pkeyutl -decrypt"),
            ("--version", [cli, "--version"], ["openssl", "version"], "openssl version"),
        ]
        for what, ours, theirs, name in small:
            mine, reference, ratio, peak = pair(ours, theirs, small_runs)
            print(f"{what:24} {mine * 1000:11.1f} ms {reference * 1000:9.1f} ms {ratio:7.2f} {memory(peak)}  {name}",
                  flush=True)
        print(f"\nload {load():.1f} at the end")


if __name__ == "__main__":
    main()
