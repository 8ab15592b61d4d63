#!/usr/bin/env python3
"""Writes crypto/BlowfishTables.h: Blowfish's initial P-array and S-boxes.

Blowfish (Schneier, 1993) starts from the hexadecimal digits of pi after the
point: the first 18 32-bit words are the P-array, the next 1024 the four
S-boxes. They are worked out here with Machin's formula in integers, so the
table comes from its definition and not from a copy.

    python3 scripts/make-blowfish-tables.py          # write the header
    python3 scripts/make-blowfish-tables.py --check  # exit 1 if it differs
"""

import os
import sys

WORDS = 18 + 4 * 256
GUARD = 16  # hexadecimal digits beyond those needed, against the rounding of the last ones
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "crypto", "BlowfishTables.h")


def arctan_inverse(x, scale):
    """arctan(1/x) * scale, in integers."""
    total = term = scale // x
    n, sign, x2 = 1, 1, x * x
    while term:
        term //= x2
        n += 2
        sign = -sign
        total += sign * (term // n)
    return total


def pi_fraction_words():
    digits = WORDS * 8
    scale = 16 ** (digits + GUARD)
    pi = 16 * arctan_inverse(5, scale) - 4 * arctan_inverse(239, scale)
    fraction = (pi - 3 * scale) >> (4 * GUARD)
    return [(fraction >> (32 * (WORDS - 1 - i))) & 0xFFFFFFFF for i in range(WORDS)]


def header():
    words = pi_fraction_words()
    # The well-known first words of the P-array and of the first S-box.
    assert words[0] == 0x243F6A88 and words[1] == 0x85A308D3 and words[18] == 0xD1310BA6
    lines = [
        "#pragma once",
        "",
        "// Made by scripts/make-blowfish-tables.py from the hexadecimal digits of pi: do not edit.",
        "// Blowfish's initial state, the P-array and then the four S-boxes.",
        "",
        "#include <cstdint>",
        "",
        "namespace blowfish_tables {",
        "",
        "// clang-format off",
    ]

    def table(name, values):
        lines.append("constexpr std::uint32_t %s[%d] = {" % (name, len(values)))
        for i in range(0, len(values), 6):
            lines.append("    " + " ".join("0x%08X," % v for v in values[i:i + 6]))
        lines.append("};")
        lines.append("")

    table("initialP", words[:18])
    lines.append("constexpr std::uint32_t initialS[4][256] = {")
    for box in range(4):
        values = words[18 + 256 * box:18 + 256 * (box + 1)]
        lines.append("    {")
        for i in range(0, 256, 6):
            lines.append("        " + " ".join("0x%08X," % v for v in values[i:i + 6]))
        lines.append("    },")
    lines.append("};")
    lines.append("")
    lines.append("// clang-format on")
    lines.append("")
    lines.append("} // namespace blowfish_tables")
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    text = header()
    if "--check" in sys.argv[1:]:
        old = open(OUT).read() if os.path.exists(OUT) else None
        sys.exit(0 if old == text else 1)
    with open(OUT, "w") as f:
        f.write(text)
