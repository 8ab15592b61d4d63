#!/usr/bin/env python3
"""Makes the published test vectors in this folder.

Every vector is made from committed inputs with tools that are not Sealwise:
Python's own SHA-256, Base64 and big integers, and the openssl and ssh-keygen
programs. The expected answer of every vector is worked out by the small
readers below, written from the rules in README.md, and each success is also
checked with openssl or ssh-keygen where they read the format.

Running it again gives the same files: the keys and the few things that need
randomness (key pairs, encrypted key files) are made once, when missing, and
committed; everything else is derived from fixed values.

    python3 tests/vectors/generate.py          # write the vectors
    python3 tests/vectors/generate.py --check  # fail if a committed vector differs
"""

import base64
import hashlib
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
KEYS = os.path.join(HERE, "keys")
CHECK = "--check" in sys.argv[1:]
written = {}


def run(args, data=b""):
    result = subprocess.run(args, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if result.returncode != 0:
        raise SystemExit("%s failed: %s" % (" ".join(args), result.stderr.decode(errors="replace")))
    return result.stdout


# ---- Files ----

def vector(name, headers, body):
    """One case: header lines, a blank line, then the body bytes exactly."""
    assert name not in written, name
    lines = []
    for key, value in headers:
        assert "\n" not in value and "\r" not in value, (name, key)
        lines.append("%s: %s" % (key, value) if value != "" else "%s:" % key)
    data = ("\n".join(lines) + "\n\n").encode("utf-8") + body
    written[name] = data


def key_path(name):
    return os.path.join(KEYS, name)


def once(name, make):
    """A key or key file made with randomness: made when missing, then kept."""
    path = key_path(name)
    if not os.path.exists(path):
        if CHECK:
            raise SystemExit("missing committed file keys/%s" % name)
        data = make()
        with open(path, "wb") as f:
            f.write(data)
    with open(path, "rb") as f:
        return f.read()


def derived(name, data):
    """A key file made without randomness from committed ones."""
    written["keys/" + name] = data
    return data


def flush():
    status = 0
    for name, data in sorted(written.items()):
        path = os.path.join(HERE, name)
        old = open(path, "rb").read() if os.path.exists(path) else None
        if old == data:
            continue
        if CHECK:
            print("differs: " + name)
            status = 1
        else:
            with open(path, "wb") as f:
                f.write(data)
    if not CHECK:
        known = set(written) | {"README.md", "generate.py"}
        for name in os.listdir(HERE):
            if os.path.isfile(os.path.join(HERE, name)) and name not in known:
                print("not made by this script: " + name)
    sys.exit(status)


def tmpfile(data):
    handle = tempfile.NamedTemporaryFile(delete=False)
    handle.write(data)
    handle.close()
    return handle.name


# ---- Small readers, written from the rules in README.md ----

ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def lenient_base64(text):
    """The envelope's Base64 reading; returns bytes or a failure name."""
    if any(ord(c) > 0xFF for c in text):
        return "character-above-latin1"
    out = bytearray()
    group = []
    fills_after_two = 0
    for c in text:
        if c in ALPHABET:
            group.append(ALPHABET.index(c))
            fills_after_two = 0
            if len(group) == 4:
                v = (group[0] << 18) | (group[1] << 12) | (group[2] << 6) | group[3]
                out += bytes([v >> 16, (v >> 8) & 0xFF, v & 0xFF])
                group = []
        elif c == "=":
            if len(group) == 3:
                v = (group[0] << 18) | (group[1] << 12) | (group[2] << 6)
                out += bytes([v >> 16, (v >> 8) & 0xFF])
                return bytes(out)
            if len(group) == 2:
                fills_after_two += 1
                if fills_after_two == 2:
                    v = (group[0] << 18) | (group[1] << 12)
                    out += bytes([v >> 16])
                    return bytes(out)
        # anything else is skipped
    if group:
        return "incomplete-base64"
    return bytes(out)


def envelope_key(password):
    return hashlib.sha256(password.encode("utf-8")).digest()


def aes(key, iv, data, decrypt=False):
    args = ["openssl", "enc", "-aes-256-cbc", "-nopad", "-K", key.hex(), "-iv", iv.hex()]
    return run(args + (["-d"] if decrypt else []), data)


def open_envelope(password, text):
    """Returns the plaintext text or a failure name."""
    data = lenient_base64(text)
    if isinstance(data, str):
        return data
    if len(data) < 16:
        return "too-short"
    iv, ciphertext = data[:16], data[16:]
    if not ciphertext or len(ciphertext) % 16:
        return "bad-ciphertext-length"
    plain = aes(envelope_key(password), iv, ciphertext, decrypt=True)
    p = plain[-1]
    if p < 1 or p > len(plain) or plain[-p:] != bytes([p]) * p:
        return "bad-padding"
    try:
        return plain[:-p].decode("utf-8")  # Python's decoder is strict UTF-8
    except UnicodeDecodeError:
        return "invalid-utf8"


def read_note_file(password, data):
    """A note file: UTF-8 text, one leading byte-order mark dropped; or UTF-16 in the byte order of the
    byte-order mark it begins with."""
    for mark, codec in ((b"\xff\xfe", "utf-16-le"), (b"\xfe\xff", "utf-16-be")):
        if data.startswith(mark):
            try:
                text = data[2:].decode(codec)  # strict: a unit cut in half or a lone surrogate fails
            except UnicodeDecodeError:
                return "not-utf8"
            return open_envelope(password, text)
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return "not-utf8"
    return open_envelope(password, text)


def seal(password, plaintext_bytes, iv, padding=None):
    """The envelope of plaintext_bytes; padding, when given, replaces PKCS#7."""
    if padding is None:
        p = 16 - len(plaintext_bytes) % 16
        padding = bytes([p]) * p
    data = plaintext_bytes + padding
    assert len(data) % 16 == 0
    return base64.b64encode(iv + aes(envelope_key(password), iv, data)).decode("ascii")


# ---- RSA ----

class Rsa:
    def __init__(self, pem_path):
        text = run(["openssl", "rsa", "-in", pem_path, "-noout", "-text"]).decode()
        self.n = self._field(text, "modulus")
        self.e = int(re.search(r"publicExponent: (\d+)", text).group(1))
        self.d = self._field(text, "privateExponent")
        self.k = (self.n.bit_length() + 7) // 8

    @staticmethod
    def _field(text, name):
        block = re.search(name + r":\n((?:\s+[0-9a-f:]+\n)+)", text).group(1)
        return int(re.sub(r"[\s:]", "", block), 16)


WHITESPACE = " \t\n\v\f\r"


def decrypt_passphrase(key, text, has_private=True):
    """Returns the passphrase or a failure name."""
    digits = []
    pending = ""
    line_start = True  # only blanks and quote marks since the line began
    for c in text:
        if c in "\n\r":
            if pending:
                return "not-hex"
            line_start = True
        elif c in WHITESPACE or (c == ">" and line_start):
            if pending:
                return "not-hex"
        elif c in "0123456789abcdefABCDEF":
            line_start = False
            pending += c
            if len(pending) == 2:
                digits.append(int(pending, 16))
                pending = ""
        else:
            return "not-hex"
    if pending:
        return "not-hex"
    if len(digits) >= 1024:
        return "exceeds-maximum-length"
    if len(digits) != key.k:
        return "not-valid-cipher"
    c = int.from_bytes(bytes(digits), "big")
    if c >= key.n:
        return "not-valid-cipher"
    if not has_private:
        return "wrong-private-key"
    em = pow(c, key.d, key.n).to_bytes(key.k, "big")
    if em[0] != 0 or em[1] != 2:
        return "wrong-private-key"
    separator = em.find(b"\x00", 2)
    if separator < 0 or separator < 10:
        return "wrong-private-key"
    try:
        return em[separator + 1:].decode("utf-8")
    except UnicodeDecodeError:
        return "not-valid-cipher"


def nonzero_stream(seed, size):
    """Fixed non-zero filler bytes, from SHA-256 in counter mode."""
    out = bytearray()
    counter = 0
    while len(out) < size:
        block = hashlib.sha256(seed.encode() + counter.to_bytes(4, "big")).digest()
        out += bytes(b for b in block if b != 0)
        counter += 1
    return bytes(out[:size])


def raw_rsa(key, em):
    assert len(em) == key.k
    return pow(int.from_bytes(em, "big"), key.e, key.n).to_bytes(key.k, "big")


def pkcs1_block(key, message, seed, ps_size=None):
    if ps_size is None:
        ps_size = key.k - len(message) - 3
    assert ps_size + len(message) + 3 == key.k
    return b"\x00\x02" + nonzero_stream(seed, ps_size) + b"\x00" + message


# ---- DER and PEM ----

def der_length(size):
    if size < 0x80:
        return bytes([size])
    raw = size.to_bytes((size.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(raw)]) + raw


def der(tag, content):
    return bytes([tag]) + der_length(len(content)) + content


def der_integer(value):
    raw = value.to_bytes(value.bit_length() // 8 + 1, "big")  # room for the sign bit
    return der(0x02, raw)


RSA_ALGORITHM = der(0x30, der(0x06, bytes.fromhex("2a864886f70d010101")) + b"\x05\x00")


def spki_der(n, e):
    return der(0x30, RSA_ALGORITHM + der(0x03, b"\x00" + der(0x30, der_integer(n) + der_integer(e))))


def pem(label, data):
    body = base64.b64encode(data).decode()
    lines = [body[i:i + 64] for i in range(0, len(body), 64)]
    return ("-----BEGIN %s-----\n%s\n-----END %s-----\n" % (label, "\n".join(lines), label)).encode()


def ssh_string(data):
    return len(data).to_bytes(4, "big") + data


def ssh_mpint(value):
    # Two's complement in the fewest bytes: a zero byte in front when the top bit is set.
    return ssh_string(value.to_bytes(value.bit_length() // 8 + 1, "big"))


def openssh_fingerprint(n, e):
    blob = ssh_string(b"ssh-rsa") + ssh_mpint(e) + ssh_mpint(n)
    return "SHA256:" + base64.b64encode(hashlib.sha256(blob).digest()).decode().rstrip("=")


def ssh_keygen_fingerprint(data):
    """ssh-keygen's own fingerprint of a key file: PEM private keys and OpenSSH
    lines directly, public PEM files through its PKCS#8 import."""
    path = tmpfile(data)
    os.chmod(path, 0o600)
    try:
        if b"PUBLIC KEY" in data:
            line = run(["ssh-keygen", "-i", "-m", "PKCS8", "-f", path])
            os.unlink(path)
            path = tmpfile(line)
        fields = run(["ssh-keygen", "-l", "-f", path]).decode().split()
        return int(fields[0]), fields[1]
    finally:
        os.unlink(path)


# ---- Primes, for the refused moduli ----

def is_probable_prime(n):
    if n < 2:
        return False
    for p in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37):
        if n % p == 0:
            return n == p
    d, s = n - 1, 0
    while d % 2 == 0:
        d, s = d // 2, s + 1
    for a in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53):
        x = pow(a, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = pow(x, 2, n)
            if x == n - 1:
                break
        else:
            return False
    return True


def fixed_prime(bits, seed):
    """The first prime above a number of the given size fixed by the seed."""
    value = int.from_bytes(nonzero_stream(seed, bits // 8), "big") | (1 << (bits - 1)) | 1
    while not is_probable_prime(value):
        value += 2
    # openssl's own test agrees
    assert b"is prime" in run(["openssl", "prime", str(value)]), value
    return value


# ---- The vectors ----

def envelope_vectors():
    password = "correct horse battery staple"
    iv = bytes.fromhex("000102030405060708090a0b0c0d0e0f")

    def success(name, comment, text, plaintext, password=password, sealed_iv=None, fmt="envelope"):
        body = text.encode("utf-8") if isinstance(text, str) else text
        got = open_envelope(password, text) if fmt == "envelope" else read_note_file(password, body)
        assert got == plaintext, (name, got)
        headers = [("format", fmt), ("expect", "success"), ("comment", comment), ("password", password)]
        raw = plaintext.encode("utf-8")
        if re.fullmatch(r"[ -~]*", plaintext) and not plaintext.startswith(" ") and not plaintext.endswith(" "):
            headers.append(("plaintext", plaintext))
        else:
            headers.append(("plaintext-hex", raw.hex()))
        if sealed_iv is not None:
            headers.append(("sealed-with-iv", sealed_iv.hex()))
        vector(name, headers, body)

    def failure(name, comment, text, kind, password=password, fmt="envelope"):
        body = text.encode("utf-8") if isinstance(text, str) else text
        got = open_envelope(password, text) if fmt == "envelope" else read_note_file(password, body)
        assert got == kind, (name, got)
        vector(name, [("format", fmt), ("expect", "failure"), ("failure", kind), ("comment", comment),
                      ("password", password)], body)

    # The examples of docs/FORMATS.md.
    for name, pw, ivhex, plain in (
            ("envelope_formats_doc_1", "correct horse", "000102030405060708090a0b0c0d0e0f", ""),
            ("envelope_formats_doc_2", "", "f0e1d2c3b4a5968778695a4b3c2d1e0f", "Attack at dawn!"),
            ("envelope_formats_doc_3", "pässwörd", "8899aabbccddeeff0011223344556677",
             "Grüße 🙂\nzweite Zeile")):
        iv_ = bytes.fromhex(ivhex)
        success(name, "the example of the same number in docs/FORMATS.md", seal(pw, plain.encode(), iv_), plain,
                password=pw, sealed_iv=iv_)

    text = "The quick brown fox"
    canonical = seal(password, text.encode(), iv)
    success("envelope_plain", "a sealed text as Sealwise writes it: IV, ciphertext, one run of Base64",
            canonical, text, sealed_iv=iv)
    success("envelope_empty_plaintext", "the empty text: one block of sixteen bytes of value 16, 44 characters",
            seal(password, b"", iv), "", sealed_iv=iv)
    success("envelope_15_bytes", "15 bytes take one byte of padding; the envelope is 44 characters",
            seal(password, b"fifteen bytes!!", iv), "fifteen bytes!!", sealed_iv=iv)
    success("envelope_16_bytes", "16 bytes gain a whole block of padding; the envelope is 64 characters",
            seal(password, b"sixteen bytes!!!", iv), "sixteen bytes!!!", sealed_iv=iv)
    success("envelope_line_breaks_in_plaintext", "line breaks in the message are LF bytes and come back as LF",
            seal(password, b"first line\nsecond line\n", iv), "first line\nsecond line\n", sealed_iv=iv)
    success("envelope_byte_order_mark_kept", "a plaintext beginning with U+FEFF keeps it: it is not stripped",
            seal(password, "\ufeffnote".encode(), iv), "\ufeffnote", sealed_iv=iv)
    success("envelope_password_untrimmed", "the password is used as typed, blanks at its ends included",
            seal(" " + password + " ", text.encode(), iv), text, password=" " + password + " ", sealed_iv=iv)

    long_text = "The envelope is a single run of Base64 that survives being pasted into mail or chat."
    long_env = seal(password, long_text.encode(), iv)
    wrapped = "\r\n".join(long_env[i:i + 64] for i in range(0, len(long_env), 64))
    success("envelope_wrapped_crlf", "wrapped in lines of 64 with CR LF: line breaks are skipped",
            wrapped, long_text)
    spaced = "  \t" + " ".join(long_env[i:i + 4] for i in range(0, len(long_env), 4)) + " \n\n"
    success("envelope_blanks_and_tabs", "blanks between every group, tabs and line breaks around the text",
            spaced, long_text)
    quoted = "> " + "\n> ".join(long_env[i:i + 40] for i in range(0, len(long_env), 40)) + "\n"
    success("envelope_quoted_reply", "each line quoted with \"> \" by a mail reply: \">\" and blanks are skipped",
            quoted, long_text)
    success("envelope_latin1_characters_skipped",
            "U+00A0 (no-break space) and U+00E9 are characters U+0080..U+00FF: skipped like blanks",
            long_env[:20] + "\u00a0" + long_env[20:40] + "\u00e9" + long_env[40:], long_text)
    success("envelope_punctuation_skipped",
            "characters outside the alphabet, \"-\", \"_\", \".\", \"*\" and \"!\" among them, are skipped",
            "*" + long_env[:10] + "-" + long_env[10:20] + "_" + long_env[20:30] + "." + long_env[30:] + "!",
            long_text)
    success("envelope_control_characters_skipped",
            "control characters (NUL, ESC, DEL) are outside the alphabet and skipped",
            long_env[:8] + "\x00" + long_env[8:16] + "\x1b" + long_env[16:] + "\x7f", long_text)

    one_fill = seal(password, b"twelve bytes", iv)  # 32 bytes: one "="
    assert one_fill.endswith("=") and not one_fill.endswith("==")
    success("envelope_text_after_single_fill",
            "the \"=\" after three data characters ends the data: what follows is ignored, letters too",
            one_fill + " Sent from my phone", "twelve bytes")
    two_fill = seal(password, b"thirty-three bytes of plaintext!!", iv)  # 64 bytes: "=="
    assert two_fill.endswith("==")
    success("envelope_text_after_double_fill",
            "the second \"=\" after two data characters ends the data: what follows is ignored",
            two_fill + "\nBest regards, Alice", "thirty-three bytes of plaintext!!")
    success("envelope_double_fill_split",
            "skipped characters between the two \"=\" of a group do not matter",
            two_fill[:-1] + " \r\n" + two_fill[-1:] + "tail", "thirty-three bytes of plaintext!!")
    success("envelope_stray_fill_skipped",
            "an \"=\" that completes no group (at a group's start, after one data character) is skipped",
            "=" + canonical[:4] + "=" + canonical[4:5] + "=" + canonical[5:], text)
    success("envelope_fill_then_data",
            "an \"=\" after two data characters followed by a data character is skipped: the group goes on",
            canonical[:6] + "=" + canonical[6:], text)
    assert one_fill[-2] in ALPHABET
    last = ALPHABET.index(one_fill[-2])
    changed = one_fill[:-2] + ALPHABET[last ^ 0b11] + "="
    success("envelope_low_bits_untested",
            "the two leftover low bits of the last character before \"=\" are not tested",
            changed, "twelve bytes")
    no_fill = seal(password, b"sixteen bytes!!!", iv)  # 48 bytes, no "="
    assert "=" not in no_fill

    def padded(name, comment, plain, padding, expect):
        env = seal(password, plain, iv, padding)
        if isinstance(expect, str) and expect in ("bad-padding", "invalid-utf8"):
            failure(name, comment, env, expect)
        else:
            success(name, comment, env, expect)

    padded("envelope_padding_two_blocks", "padding may be longer than a block: 18 bytes of value 18 are removed",
           b"fourteen bytes", b"\x12" * 18, "fourteen bytes")
    padded("envelope_padding_255", "the largest padding: 255 bytes of value 255 after one byte of text",
           b"A", b"\xff" * 255, "A")
    padded("envelope_padding_whole_length", "padding that is the whole decrypted length leaves the empty text",
           b"", b"\x20" * 32, "")
    padded("envelope_padding_zero", "a last byte of 0 is no padding", b"fifteen bytes!!", b"\x00", "bad-padding")
    padded("envelope_padding_longer_than_text", "a last byte of 33 with 32 decrypted bytes",
           b"", b"\x21" * 32, "bad-padding")
    padded("envelope_padding_inconsistent", "the last byte says 4 but one of the last four bytes differs",
           b"twelve bytes", b"\x04\x04\x05\x04", "bad-padding")
    padded("envelope_invalid_utf8_lone_continuation", "the unpadded bytes hold C3 28: not UTF-8",
           b"\xc3\x28", None, "invalid-utf8")
    padded("envelope_invalid_utf8_overlong", "an overlong form (C0 AF for \"/\") is refused",
           b"a\xc0\xafb", None, "invalid-utf8")
    padded("envelope_invalid_utf8_surrogate", "an encoded surrogate (ED A0 80) is refused",
           b"\xed\xa0\x80", None, "invalid-utf8")
    padded("envelope_invalid_utf8_above_max", "a value above U+10FFFF (F4 90 80 80) is refused",
           b"\xf4\x90\x80\x80", None, "invalid-utf8")
    padded("envelope_invalid_utf8_truncated", "a sequence cut off by the end (E2 82) is refused",
           b"price: \xe2\x82", None, "invalid-utf8")

    failure("envelope_character_above_latin1",
            "a zero-width space (U+200B) inside: a character above U+00FF fails the whole open",
            canonical[:10] + "\u200b" + canonical[10:], "character-above-latin1")
    failure("envelope_character_above_latin1_after_end",
            "a typographic quote (U+2019) after the ending \"=\" still fails: the text is read whole first",
            one_fill + " That\u2019s all", "character-above-latin1")
    failure("envelope_empty_text", "the empty text decodes to no bytes", "", "too-short")
    failure("envelope_blanks_only", "blanks and line breaks only decode to no bytes", " \n\t\r\n ", "too-short")
    failure("envelope_short", "15 bytes: not even a whole IV", base64.b64encode(iv[:15]).decode(), "too-short")
    failure("envelope_iv_only", "16 bytes: an IV and no ciphertext", base64.b64encode(iv).decode(),
            "bad-ciphertext-length")
    raw = base64.b64decode(canonical)
    failure("envelope_ciphertext_not_whole_blocks", "an IV and 31 bytes of ciphertext",
            base64.b64encode(raw[:-1]).decode(), "bad-ciphertext-length")
    failure("envelope_letters_after_unfilled_end",
            "an envelope ending without \"=\" takes the letters that follow as more data: 6 bytes too many",
            no_fill + "\nThanksok", "bad-ciphertext-length")
    failure("envelope_incomplete_one_character", "the text ends with one data character in its last group",
            canonical.rstrip("=") + "Q", "incomplete-base64")
    failure("envelope_incomplete_two_characters", "the text ends inside a group of two with no \"=\"",
            no_fill + "QU", "incomplete-base64")
    failure("envelope_incomplete_three_characters", "the \"=\" of a group of three is missing",
            one_fill[:-1], "incomplete-base64")
    failure("envelope_incomplete_single_fill_after_two",
            "two data characters and one \"=\": the second \"=\" is missing",
            two_fill[:-1], "incomplete-base64")
    failure("envelope_wrong_password", "a different password: the padding test fails",
            canonical, open_envelope("Correct horse battery staple", canonical),
            password="Correct horse battery staple")
    failure("envelope_password_trailing_blank", "a trailing blank makes another key",
            canonical, open_envelope(password + " ", canonical), password=password + " ")
    nfc = "caf\u00e9"
    failure("envelope_password_normal_form",
            "a password in another Unicode normal form (e + U+0301 for U+00E9) makes another key",
            seal(nfc, text.encode(), iv), open_envelope("cafe\u0301", seal(nfc, text.encode(), iv)),
            password="cafe\u0301")

    # Note files: bytes on disk, read as UTF-8 text.
    note = "Buy milk.\nCall Bob about the key."
    env = seal(password, note.encode(), iv)
    success("note_file_plain", "a note file as Sealwise writes it: the envelope, ASCII, no line break",
            env.encode(), note, fmt="note-file", sealed_iv=iv)
    success("note_file_trailing_line_break", "an editor added a line break at the end", (env + "\n").encode(),
            note, fmt="note-file")
    success("note_file_wrapped_crlf", "another editor wrapped it in lines of 20 with CR LF",
            "\r\n".join(env[i:i + 20] for i in range(0, len(env), 20)).encode() + b"\r\n", note, fmt="note-file")
    success("note_file_byte_order_mark", "a UTF-8 byte-order mark before the envelope is dropped",
            b"\xef\xbb\xbf" + env.encode() + b"\r\n", note, fmt="note-file")
    success("note_file_latin1_character_in_utf8",
            "U+00A0 written as UTF-8 (C2 A0) is one character U+0080..U+00FF: skipped",
            env[:8].encode() + b"\xc2\xa0" + env[8:].encode(), note, fmt="note-file")
    failure("note_file_two_byte_order_marks", "only one byte-order mark is dropped; a second is U+FEFF",
            b"\xef\xbb\xbf\xef\xbb\xbf" + env.encode(), "character-above-latin1", fmt="note-file")
    failure("note_file_not_utf8", "a byte A0 alone is not UTF-8 text", env[:8].encode() + b"\xa0" + env[8:].encode(),
            "not-utf8", fmt="note-file")
    success("note_file_utf16", "an editor saved it as UTF-16 with a byte-order mark (FF FE): two bytes a character",
            b"\xff\xfe" + env.encode("utf-16-le"), note, fmt="note-file")
    success("note_file_utf16_big_endian", "UTF-16 after the big-endian byte-order mark (FE FF), with CR LF",
            b"\xfe\xff" + (env + "\r\n").encode("utf-16-be"), note, fmt="note-file")
    success("note_file_utf16_without_mark",
            "UTF-16 without a byte-order mark is UTF-8 text whose zero bytes are skipped like any other",
            env.encode("utf-16-le"), note, fmt="note-file")
    failure("note_file_utf16_character_above_latin1", "in UTF-16 as in UTF-8, U+201C is no envelope's character",
            b"\xff\xfe" + ("\u201c" + env).encode("utf-16-le"), "character-above-latin1", fmt="note-file")
    failure("note_file_utf16_cut", "a UTF-16 file that ends inside a character",
            b"\xff\xfe" + env.encode("utf-16-le") + b"\x41", "not-utf8", fmt="note-file")
    failure("note_file_truncated", "a file cut off inside a group of four", env[:-3].encode(),
            "incomplete-base64", fmt="note-file")
    failure("note_file_empty", "an empty file", b"", "too-short", fmt="note-file")


def cipher_vectors():
    test_key = Rsa(key_path("test-1024.pem"))
    once("other-1024.pem", lambda: run(["openssl", "genrsa", "-traditional", "1024"]))
    other_key = Rsa(key_path("other-1024.pem"))

    def hexed(data):
        return data.hex()

    def openssl_decrypts(cipher, passphrase):
        path = tmpfile(bytes.fromhex(cipher))
        try:
            out = run(["openssl", "pkeyutl", "-decrypt", "-inkey", key_path("test-1024.pem"), "-in", path,
                       "-pkeyopt", "rsa_padding_mode:pkcs1"])
        finally:
            os.unlink(path)
        assert out == passphrase.encode("utf-8"), (out, passphrase)

    def success(name, comment, text, passphrase, key="test-1024.pem"):
        assert decrypt_passphrase(test_key, text) == passphrase, name
        openssl_decrypts(re.sub(r"[\s>]", "", text).lower(), passphrase)
        headers = [("format", "passphrase-cipher"), ("expect", "success"), ("comment", comment), ("key", "keys/" + key)]
        if re.fullmatch(r"[ -~]*", passphrase) and passphrase.strip() == passphrase:
            headers.append(("passphrase", passphrase))
        else:
            headers.append(("passphrase-hex", passphrase.encode().hex()))
        vector(name, headers, text.encode("utf-8"))

    def failure(name, comment, text, kind, key="test-1024.pem", has_private=True):
        assert decrypt_passphrase(test_key, text, has_private) == kind, (name, decrypt_passphrase(test_key, text))
        vector(name, [("format", "passphrase-cipher"), ("expect", "failure"), ("failure", kind),
                      ("comment", comment), ("key", "keys/" + key)], text.encode("utf-8"))

    doc = ("6b281fbbe4cff347f32c91b5a36fbb8eea0e79477ccb8aea3281310620ed9a007240e81f0fe6226f481dce68c42d2547"
           "ccd8210b6e7cc131b0f79a04f3465b65cf55c43d61cca2249f7220694b9736cfe06972079fce536762738e60a5f0d6c6"
           "6100350632a35e9c274588aa77db25456a65ec4330826e90bafbf6a7fb117156")
    success("cipher_formats_doc", "the example of docs/FORMATS.md, made by openssl pkeyutl", doc,
            "tangerine lantern 42")

    def made(message, seed, ps_size=None):
        return hexed(raw_rsa(test_key, pkcs1_block(test_key, message, seed, ps_size)))

    plain = made(b"a long and secure passphrase", "plain")
    success("cipher_plain", "a cipher as Sealwise writes it: 2k lowercase digits, no separators", plain,
            "a long and secure passphrase")
    success("cipher_upper_case", "upper-case digits read the same", plain.upper(), "a long and secure passphrase")
    success("cipher_wrapped_and_spaced",
            "whitespace before, between and after byte pairs: blanks, tabs, CR LF, vertical tab, form feed",
            "\r\n " + " ".join(plain[i:i + 2] for i in range(0, 64, 2)) + "\t\r\n" + plain[64:128] + "\x0b"
            + plain[128:192] + "\x0c\n" + plain[192:] + "\n\n", "a long and secure passphrase")
    success("cipher_quoted_in_a_mail_reply", "a reply quotes the cipher's lines with \"> \", as it quotes an envelope",
            "".join("> " + plain[i:i + 64] + "\n" for i in range(0, 256, 64)), "a long and secure passphrase")
    success("cipher_quoted_twice", "quote marks with or without blanks between them: \">> \", \"> > \", \">\"",
            ">> " + plain[:64] + "\r\n> > " + plain[64:128] + "\r\n>\r\n>" + plain[128:] + "\r\n",
            "a long and secure passphrase")
    success("cipher_empty_passphrase", "an empty message after the separator is the empty passphrase",
            made(b"", "empty"), "")
    longest = ("x" * 117).encode()
    success("cipher_longest_passphrase", "k - 11 = 117 bytes: the padding string is the shortest, 8 bytes",
            made(longest, "longest"), "x" * 117)
    success("cipher_utf8_passphrase", "the passphrase is UTF-8", made("mañana über 東京".encode(), "utf8"),
            "mañana über 東京")

    failure("cipher_empty_text", "the empty text decodes to no bytes: not k bytes", "", "not-valid-cipher")
    failure("cipher_whitespace_only", "whitespace only decodes to no bytes", " \r\n\t ", "not-valid-cipher")
    failure("cipher_odd_digit", "an odd digit at the end", plain + "a", "not-hex")
    failure("cipher_blank_inside_pair", "a blank between the two digits of a byte", plain[:9] + " " + plain[9:],
            "not-hex")
    failure("cipher_letter_beyond_f", "the letter g", plain[:-1] + "g", "not-hex")
    failure("cipher_full_width_digit", "a full-width digit (U+FF11) is not a hexadecimal digit",
            plain[:-1] + "\uff11", "not-hex")
    failure("cipher_prefix_0x", "a 0x prefix is not allowed", "0x" + plain, "not-hex")
    failure("cipher_quote_mark_inside_a_line", "a \">\" after a line's first byte pair is no quoting",
            plain[:64] + " > " + plain[64:], "not-hex")
    failure("cipher_envelope_pasted", "a shared-password envelope pasted in its place",
            seal("pw", b"hello", bytes(16)), "not-hex")
    failure("cipher_one_byte_short", "127 bytes for a 128-byte key", plain[2:], "not-valid-cipher")
    failure("cipher_one_byte_long", "129 bytes for a 128-byte key", "00" + plain, "not-valid-cipher")
    failure("cipher_1023_bytes", "1023 bytes: below the ceiling, but not k bytes", "ab" * 1023, "not-valid-cipher")
    failure("cipher_1024_bytes", "1024 bytes or more are refused before any RSA work", "ab" * 1024,
            "exceeds-maximum-length")
    failure("cipher_value_equal_to_n", "the cipher's value is n itself", hexed(test_key.n.to_bytes(128, "big")),
            "not-valid-cipher")
    failure("cipher_value_above_n", "the cipher's value is above n", "ff" * 128, "not-valid-cipher")
    failure("cipher_message_not_utf8", "a well-formed block whose message (C3 28) is not UTF-8",
            made(b"\xc3\x28", "notutf8"), "not-valid-cipher")
    failure("cipher_public_key_only", "a key without private part cannot decrypt a cipher of the right size",
            plain, "wrong-private-key", key="test-1024.pub.pem", has_private=False)

    # Every block that is not PKCS#1 v1.5 type 2 gets the one answer, whatever is wrong with it, so that
    # a cipher's answer tells an attacker nothing about the decrypted block.
    def bad_block(name, comment, em):
        failure(name, "one answer for every bad block: " + comment, hexed(raw_rsa(test_key, em)),
                "wrong-private-key")

    good = pkcs1_block(test_key, b"secret", "bad")
    bad_block("cipher_bad_block_first_byte", "the first byte is 01, not 00", b"\x01" + good[1:])
    bad_block("cipher_bad_block_type_1", "block type 01 (a signature's) in place of 02", b"\x00\x01" + good[2:])
    bad_block("cipher_bad_block_type_0", "block type 00", b"\x00\x00" + good[2:])
    bad_block("cipher_bad_block_type_3", "block type 03", b"\x00\x03" + good[2:])
    bad_block("cipher_bad_block_no_separator", "no zero byte after the padding string",
              b"\x00\x02" + nonzero_stream("nosep", 126))
    bad_block("cipher_bad_block_short_padding", "a padding string of 7 bytes, one short of 8",
              b"\x00\x02" + nonzero_stream("short", 7) + b"\x00" + nonzero_stream("short-msg", 118))
    bad_block("cipher_bad_block_empty_padding", "no padding string: the separator right after 00 02",
              b"\x00\x02\x00" + nonzero_stream("emptyps", 125))
    bad_block("cipher_bad_block_zero", "the block is all zero bytes (cipher value 0)", bytes(128))
    bad_block("cipher_bad_block_one", "the block is the value 1", bytes(127) + b"\x01")
    other_cipher = hexed(raw_rsa(other_key, pkcs1_block(other_key, b"for someone else", "other")))
    failure("cipher_made_for_another_key", "a cipher made with another 1024-bit public key (keys/other-1024.pem)",
            other_cipher, decrypt_passphrase(test_key, other_cipher))


def key_vectors():
    test_pem = once("test-1024.pem", lambda: run(["openssl", "genrsa", "-traditional", "1024"]))
    path = key_path("test-1024.pem")
    test_key = Rsa(path)
    public_pem = derived("test-1024.pub.pem", run(["openssl", "rsa", "-in", path, "-pubout"]))
    big_pem = once("test-2048.pem", lambda: run(["openssl", "genrsa", "-traditional", "2048"]))
    big_public = derived("test-2048.pub.pem", run(["openssl", "rsa", "-in", key_path("test-2048.pem"), "-pubout"]))

    def out(args):
        return run(["openssl"] + args)

    forms = {
        "pkcs1_private_pem": (test_pem, True),
        "pkcs8_private_pem": (out(["pkcs8", "-topk8", "-nocrypt", "-in", path]), True),
        "pkcs1_public_pem": (out(["rsa", "-in", path, "-RSAPublicKey_out"]), False),
        "spki_public_pem": (public_pem, False),
        "pkcs1_private_der": (out(["rsa", "-in", path, "-traditional", "-outform", "DER"]), True),
        "pkcs8_private_der": (out(["pkcs8", "-topk8", "-nocrypt", "-in", path, "-outform", "DER"]), True),
        "pkcs1_public_der": (out(["rsa", "-in", path, "-RSAPublicKey_out", "-outform", "DER"]), False),
        "spki_public_der": (out(["rsa", "-in", path, "-pubout", "-outform", "DER"]), False),
    }
    labels = {"pkcs1_private_pem": "RSA PRIVATE KEY", "pkcs8_private_pem": "PRIVATE KEY",
              "pkcs1_public_pem": "RSA PUBLIC KEY", "spki_public_pem": "PUBLIC KEY"}
    for name, label in labels.items():
        assert forms[name][0].startswith(b"-----BEGIN " + label.encode() + b"-----\n"), name
    keypath = tmpfile(test_pem)
    os.chmod(keypath, 0o600)
    ssh_line = run(["ssh-keygen", "-y", "-f", keypath]).split(b" ")
    os.unlink(keypath)
    ssh_line = ssh_line[0] + b" " + ssh_line[1].strip()

    def success(name, comment, body, private, writes, bits=1024, fmt="key-file"):
        vector(name, [("format", fmt), ("expect", "success"), ("comment", comment),
                      ("private", "yes" if private else "no"), ("bits", str(bits)), ("writes", writes)], body)

    def failure(name, comment, body, kind, fmt="key-file"):
        vector(name, [("format", fmt), ("expect", "failure"), ("failure", kind), ("comment", comment)], body)

    def writes(private):
        return "keys/test-1024.pem" if private else "keys/test-1024.pub.pem"

    descriptions = {"pkcs1_private": "PKCS#1 RSAPrivateKey", "pkcs8_private": "PKCS#8 PrivateKeyInfo",
                    "pkcs1_public": "PKCS#1 RSAPublicKey", "spki_public": "SubjectPublicKeyInfo"}
    for name, (body, private) in forms.items():
        structure = descriptions[name[:-4]]
        coding = "DER" if name.endswith("der") else "PEM"
        success("key_" + name, "the test key as %s %s, made by openssl; Sealwise writes it back as %s"
                % (structure, coding, "PKCS#1 private PEM" if private else "SubjectPublicKeyInfo PEM"),
                body, private, writes(private))
    success("key_openssh_line", "an OpenSSH public key line as ssh-keygen -y writes it, no comment, no line break",
            ssh_line, False, writes(False))
    success("key_openssh_line_comment", "an OpenSSH line with a comment and a line break: the comment is ignored",
            ssh_line + b" alice@example.org\n", False, writes(False))
    success("key_pem_crlf", "PEM with CR LF line breaks", test_pem.replace(b"\n", b"\r\n"), True, writes(True))
    success("key_pem_trailing_whitespace", "blanks and line breaks after the end line",
            public_pem + b"  \n\n", False, writes(False))
    success("key_pem_no_final_line_break", "PEM without a line break after the end line",
            public_pem.rstrip(b"\n"), False, writes(False))
    success("key_byte_order_mark_pem", "a file beginning with a UTF-8 byte-order mark (EF BB BF) before PEM",
            b"\xef\xbb\xbf" + test_pem, True, writes(True))
    success("key_byte_order_mark_openssh", "a UTF-8 byte-order mark before an OpenSSH line",
            b"\xef\xbb\xbf" + ssh_line + b"\n", False, writes(False))
    success("key_text_byte_order_mark", "pasted text beginning with U+FEFF before PEM",
            "\ufeff".encode() + public_pem, False, writes(False), fmt="key-text")
    success("key_2048_private_pem", "a 2048-bit private key as Sealwise generates them",
            big_pem, True, "keys/test-2048.pem", bits=2048)
    success("key_2048_openssh_line", "the 2048-bit key's OpenSSH line: 380 characters",
            b"ssh-rsa " + base64.b64encode(ssh_string(b"ssh-rsa") + ssh_mpint(65537)
                                         + ssh_mpint(Rsa(key_path("test-2048.pem")).n)),
            False, "keys/test-2048.pub.pem", bits=2048)

    # Crafted public keys: n and e chosen, as SubjectPublicKeyInfo PEM.
    def crafted(n, e):
        body = pem("PUBLIC KEY", spki_der(n, e))
        # openssl reads it and writes the same bytes back
        assert run(["openssl", "pkey", "-pubin", "-pubout"], body) == body
        return body

    e3 = derived("e3-1024.pub.pem", crafted(test_key.n, 3))
    success("key_exponent_3", "e = 3, the smallest exponent that can keep a secret, is accepted", e3, False,
            "keys/e3-1024.pub.pem")
    failure("key_exponent_1", "e = 1 leaves the message in clear", crafted(test_key.n, 1), "unsafe-key")
    failure("key_exponent_2", "e = 2 is below 3 and even", crafted(test_key.n, 2), "unsafe-key")
    failure("key_exponent_even", "an even e (65538) has no inverse: nobody could decrypt",
            crafted(test_key.n, 65538), "unsafe-key")
    failure("key_exponent_equal_to_modulus", "e = n (odd, as the test key's n is) is no RSA exponent, which is below n",
            crafted(test_key.n, test_key.n), "unsafe-key")
    above = test_key.n + 2
    above_line = b"ssh-rsa " + base64.b64encode(ssh_string(b"ssh-rsa") + ssh_mpint(above) + ssh_mpint(test_key.n))
    # ssh-keygen reads the line as the key it was made of
    assert ssh_keygen_fingerprint(above_line) == (1024, openssh_fingerprint(test_key.n, above)), above_line
    failure("key_exponent_above_modulus", "an OpenSSH line with e = n + 2, above n: the RSA primitive refuses it",
            above_line + b"\n", "unsafe-key")
    failure("key_modulus_even", "an even n (the test key's n + 1) is no product of two odd primes",
            crafted(test_key.n + 1, 65537), "unsafe-key")
    small = once("small-1016.pem", lambda: run(["openssl", "genrsa", "-traditional", "1016"]))
    failure("key_modulus_1016_bits", "n of 1016 bits: below the 1024 bits a key must have", small, "unsafe-key")
    prime = fixed_prime(1024, "prime modulus")
    failure("key_modulus_prime", "a prime n gives the private exponent away (d = e^-1 mod n - 1)",
            crafted(prime, 65537), "unsafe-key")
    q = fixed_prime(1024, "cofactor")
    for factor in (3, 65521):
        n = factor * q
        assert 1024 <= n.bit_length() <= 8184
        failure("key_modulus_small_factor_%d" % factor,
                "n = %d times a prime: a factor below 2^16 is found at once" % factor,
                crafted(n, 65537), "unsafe-key")

    failure("key_empty", "the empty text", b"", "unknown-form")
    failure("key_random_text", "text that is no key", b"Hello, this is my key!\n", "unknown-form")
    success("key_pem_after_text", "a PEM block after a line of text: the first key block is read",
            b"My key:\n" + public_pem, False, writes(False))
    success("key_pem_indented_after_blank_lines", "a PEM block after blank lines, every line indented (a mail client)",
            b"\n\n" + b"".join(b"    " + line + b"\n" for line in public_pem.splitlines()), False, writes(False))
    success("key_pem_text_after_end_line", "what follows the end line is not looked at: a signature, another key",
            public_pem + b"-- \nAlice\n" + big_public, False, writes(False))
    success("key_pem_other_block_first", "a block whose label is no key nor certificate is passed over",
            b"-----BEGIN EC PARAMETERS-----\nBggqhkjOPQMBBw==\n-----END EC PARAMETERS-----\n" + test_pem,
            True, writes(True))
    certificate = once("test-1024.crt", lambda: run(
        ["openssl", "req", "-x509", "-new", "-key", path, "-subj", "/CN=Sealwise test key", "-days", "36500"]))
    certificate_der = run(["openssl", "x509", "-in", key_path("test-1024.crt"), "-outform", "DER"])
    assert run(["openssl", "x509", "-in", key_path("test-1024.crt"), "-noout", "-pubkey"]) == public_pem
    success("key_certificate_pem", "an X.509 certificate (openssl req -x509): its public key, nothing of it checked",
            certificate, False, writes(False))
    success("key_certificate_der", "the same certificate in DER", certificate_der, False, writes(False))
    success("key_certificate_text", "openssl x509 -text: the certificate's text, then its PEM",
            run(["openssl", "x509", "-in", key_path("test-1024.crt"), "-text"]), False, writes(False))
    failure("key_certificate_truncated", "a certificate's DER cut one byte short", certificate_der[:-1], "bad-der")
    openssh_private = once("test-1024.openssh", lambda: openssh_format(test_pem, ""))
    assert openssh_private.startswith(b"-----BEGIN OPENSSH PRIVATE KEY-----\n")
    success("key_openssh_private", "the private key in the format ssh-keygen writes by default, in clear",
            openssh_private, True, writes(True))
    openssh_encrypted = once("encrypted-openssh.key", lambda: openssh_format(test_pem, "sealwise"))
    failure("key_encrypted_openssh", "an OpenSSH private key under a passphrase (bcrypt, aes256-ctr)",
            openssh_encrypted, "encrypted")
    failure("key_pem_bad_base64", "a PEM body with a character outside Base64",
            public_pem.replace(b"MIGf", b"MI*f"), "bad-pem")
    failure("key_pem_truncated", "a PEM body cut short: the DER inside is broken",
            b"\n".join(public_pem.split(b"\n")[:3] + public_pem.split(b"\n")[-2:]), "bad-pem")
    failure("key_pem_label_mismatch", "a PKCS#1 public key under the SubjectPublicKeyInfo label",
            forms["pkcs1_public_pem"][0].replace(b"RSA PUBLIC KEY", b"PUBLIC KEY"), "bad-pem")
    failure("key_der_truncated", "DER cut one byte short", forms["spki_public_der"][0][:-1], "bad-der")
    failure("key_der_trailing_bytes", "DER followed by a further byte is not one complete structure",
            forms["spki_public_der"][0] + b"\x00", "bad-der")
    failure("key_openssh_bad_base64", "an OpenSSH line whose blob is not Base64", b"ssh-rsa AAAA*AAA\n", "bad-openssh")
    failure("key_openssh_truncated_blob", "an OpenSSH line whose blob is cut inside n",
            b"ssh-rsa " + base64.b64encode(base64.b64decode(ssh_line.split(b" ")[1])[:-8]), "bad-openssh")
    encrypted = once("encrypted-pkcs1.pem", lambda: run(
        ["openssl", "rsa", "-in", path, "-traditional", "-aes256", "-passout", "pass:sealwise"]))
    assert b"Proc-Type: 4,ENCRYPTED" in encrypted
    failure("key_encrypted_pkcs1", "a PKCS#1 PEM with encryption headers: no passphrase is ever asked for",
            encrypted, "encrypted")
    encrypted8 = once("encrypted-pkcs8.pem", lambda: run(
        ["openssl", "pkcs8", "-topk8", "-in", path, "-v2", "aes-256-cbc", "-passout", "pass:sealwise"]))
    assert encrypted8.startswith(b"-----BEGIN ENCRYPTED PRIVATE KEY-----")
    failure("key_encrypted_pkcs8", "an encrypted PKCS#8 key", encrypted8, "encrypted")
    ec = once("ec-p256.pem", lambda: run(["openssl", "genpkey", "-algorithm", "EC", "-pkeyopt",
                                           "ec_paramgen_curve:P-256"]))
    failure("key_ec_private", "an EC (P-256) private key in PKCS#8: not RSA", ec, "not-rsa")
    failure("key_ec_public", "an EC public key in SubjectPublicKeyInfo: not RSA",
            run(["openssl", "pkey", "-in", key_path("ec-p256.pem"), "-pubout"]), "not-rsa")
    ed_line = once("ed25519.pub", lambda: make_ed25519_line())
    failure("key_ed25519_openssh", "an OpenSSH Ed25519 line: not RSA", ed_line, "unknown-form")
    failure("key_text_above_latin1", "pasted PEM with an em dash (U+2014) in place of the first hyphen",
            "\u2014".encode() + public_pem[1:], "not-latin1", fmt="key-text")

    # Private keys under a passphrase, as the command line reads them (the window never does).
    def protected(name, comment, body, passphrase, kind=None, protection=None):
        headers = [("format", "protected-key-file"), ("expect", "failure" if kind else "success")]
        if kind:
            headers.append(("failure", kind))
        headers += [("comment", comment), ("passphrase", passphrase)]
        if not kind:
            headers += [("protection", protection), ("bits", "1024"), ("writes", writes(True))]
        vector(name, headers, body)

    def tool_opens(body, passphrase):
        """Whether openssl (PKCS#8, old PEM) or ssh-keygen (its own format) opens the key."""
        keyfile = tmpfile(body)
        os.chmod(keyfile, 0o600)
        try:
            if body.startswith(b"-----BEGIN OPENSSH"):
                args = ["ssh-keygen", "-y", "-P", passphrase, "-f", keyfile]
            else:
                args = ["openssl", "pkey", "-in", keyfile, "-passin", "pass:" + passphrase, "-traditional"]
            result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
            return result.returncode == 0 and (result.stdout == test_pem or result.stdout.startswith(ssh_line))
        finally:
            os.unlink(keyfile)

    scrypt8 = once("encrypted-pkcs8-scrypt.pem", lambda: run(
        ["openssl", "pkcs8", "-topk8", "-in", path, "-scrypt", "-passout", "pass:sealwise"]))
    gcm = once("encrypted-openssh-gcm.key", lambda: openssh_format(test_pem, "sealwise", "aes256-gcm@openssh.com"))
    chacha = once("encrypted-openssh-chacha.key",
                  lambda: openssh_format(test_pem, "sealwise", "chacha20-poly1305@openssh.com"))
    for name, comment, body, protection in [
            ("pkcs8", "encrypted PKCS#8: PBES2, PBKDF2-HMAC-SHA256, AES-256-CBC (openssl pkcs8 -topk8 -v2)",
             encrypted8, "encrypted-pkcs8"),
            ("pkcs8_scrypt", "encrypted PKCS#8 under scrypt (openssl pkcs8 -topk8 -scrypt)", scrypt8,
             "encrypted-pkcs8"),
            ("legacy_pem", "the old encrypted PEM (Proc-Type: 4,ENCRYPTED; one MD5 round), AES-256-CBC",
             encrypted, "legacy-pem"),
            ("openssh", "OpenSSH's key file under bcrypt_pbkdf (16 rounds) and aes256-ctr", openssh_encrypted,
             "openssh"),
            ("openssh_gcm", "OpenSSH's key file under aes256-gcm@openssh.com, its tag after the private section",
             gcm, "openssh"),
            ("openssh_chacha20", "OpenSSH's key file under chacha20-poly1305@openssh.com, its tag after the section",
             chacha, "openssh")]:
        assert tool_opens(body, "sealwise") and not tool_opens(body, "sealwisE"), name
        protected("protected_" + name, comment, body, "sealwise", protection=protection)
        protected("protected_%s_wrong_passphrase" % name, "the same key, one letter of the passphrase in another case",
                  body, "sealwisE", kind="wrong-passphrase")
    protected("protected_passphrase_untrimmed", "a blank after the passphrase makes another passphrase",
              encrypted8, "sealwise ", kind="wrong-passphrase")

    def padding_comes_out_right(passphrase):
        """Whether a wrong passphrase decrypts encrypted8 to a well-padded text that is no key (about one in
        256 do): openssl then fails on the structure inside, not on the padding."""
        keyfile = tmpfile(encrypted8)
        try:
            result = subprocess.run(["openssl", "pkcs8", "-in", keyfile, "-passin", "pass:" + passphrase],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
            return result.returncode != 0 and b"bad decrypt" not in result.stderr and b"decode error" in result.stderr
        finally:
            os.unlink(keyfile)

    padded = next("wrong %d" % i for i in range(100000) if padding_comes_out_right("wrong %d" % i))
    protected("protected_pkcs8_wrong_passphrase_padding_right", "a wrong passphrase under which the CBC padding "
              "happens to come out right, so the structure inside is what fails", encrypted8, padded,
              kind="wrong-passphrase")
    container = base64.b64decode(b"".join(chacha.splitlines()[1:-1]))
    renamed = container.replace(b"chacha20-poly1305@openssh.com", b"chacha20-poly1305@example.org")
    assert renamed != container
    protected("protected_openssh_unknown_cipher", "a cipher name that OpenSSH does not have (the chacha20 key's, "
              "renamed)", pem("OPENSSH PRIVATE KEY", renamed), "sealwise", kind="unsupported-protection")
    protected("protected_key_in_clear", "a key in clear is no protected key (readKeyText reads it)", test_pem,
              "sealwise", kind="not-protected")

    # Fingerprints, as ssh-keygen -l prints them.
    def fingerprint(name, comment, body, n, e):
        bits, expected = ssh_keygen_fingerprint(body)
        assert expected == openssh_fingerprint(n, e), name
        vector(name, [("format", "fingerprint"), ("expect", "success"), ("comment", comment), ("bits", str(bits)),
                      ("fingerprint", expected)], body)

    fingerprint("fingerprint_formats_doc", "the example of docs/FORMATS.md: the test key's private PEM",
                test_pem, test_key.n, test_key.e)
    fingerprint("fingerprint_public_pem", "a private key and its public key have one fingerprint",
                public_pem, test_key.n, test_key.e)
    fingerprint("fingerprint_openssh_line", "the same key from its OpenSSH line", ssh_line + b"\n",
                test_key.n, test_key.e)
    fingerprint("fingerprint_openssh_private", "the same key from its OpenSSH private key file", openssh_private,
                test_key.n, test_key.e)
    big = Rsa(key_path("test-2048.pem"))
    fingerprint("fingerprint_2048", "a 2048-bit key", big_public, big.n, big.e)
    e129 = crafted(test_key.n, 129)
    fingerprint("fingerprint_exponent_top_bit", "e = 129 (0x81): its mpint in the blob needs a leading zero byte",
                e129, test_key.n, 129)

    # What Sealwise writes for a key: the exact bytes.
    def export(name, comment, key, writes_, body):
        vector(name, [("format", "key-export"), ("expect", "success"), ("comment", comment), ("key", key),
                      ("writes", writes_)], body)

    export("export_formats_doc_public_pem", "the example of docs/FORMATS.md: the public PEM of the test key",
           "keys/test-1024.pem", "public-pem", public_pem)
    export("export_formats_doc_openssh_line", "the example of docs/FORMATS.md: the OpenSSH line, as ssh-keygen -y",
           "keys/test-1024.pem", "openssh-line", ssh_line)
    export("export_private_pem", "a key read from PKCS#8 is written as PKCS#1 RSAPrivateKey, lines of 64, LF",
           "keys/test-1024.pem", "private-pem", test_pem)
    export("export_2048_public_pem", "a 2048-bit public PEM: 392 Base64 characters in lines of 64 and 8",
           "keys/test-2048.pem", "public-pem", big_public)

    # Passphrase encryption: random, so only its limits are fixed.
    def encryption(name, comment, key, passphrase, kind=None):
        headers = [("format", "passphrase-encryption"), ("expect", "failure" if kind else "success")]
        if kind:
            headers.append(("failure", kind))
        # With a private key, a success is also decrypted again.
        vector(name, headers + [("comment", comment), ("key", key)], passphrase.encode("utf-8"))

    encryption("encrypt_longest_passphrase", "k - 11 = 117 bytes fit a 1024-bit key", "keys/test-1024.pem",
               "y" * 117)
    encryption("encrypt_passphrase_too_long", "118 bytes do not fit a 1024-bit key", "keys/test-1024.pem",
               "y" * 118, "plaintext-too-long")
    encryption("encrypt_utf8_counted_in_bytes", "40 characters of three UTF-8 bytes are 120 bytes: too long",
               "keys/test-1024.pem", "東" * 40, "plaintext-too-long")
    encryption("encrypt_empty_passphrase", "the empty passphrase encrypts", "keys/test-1024.pem", "")
    huge_n = fixed_prime(4096, "huge-1") * fixed_prime(4104, "huge-2")
    assert huge_n.bit_length() > 8184 and huge_n.bit_length() <= 8200
    derived("huge-8200.pub.pem", crafted(huge_n, 65537))
    encryption("encrypt_key_too_large", "a key above 8184 bits: its cipher would have 1024 bytes or more, "
               "which every reader refuses", "keys/huge-8200.pub.pem", "hello", "key-too-large")


def openssh_format(pem, passphrase, cipher=None):
    """The key rewritten by ssh-keygen -p in its own format, under the passphrase."""
    directory = tempfile.mkdtemp()
    key = os.path.join(directory, "k")
    with open(key, "wb") as f:
        f.write(pem)
    os.chmod(key, 0o600)
    run(["ssh-keygen", "-q", "-p", "-P", "", "-N", passphrase] + (["-Z", cipher] if cipher else []) + ["-f", key])
    with open(key, "rb") as f:
        return f.read()


def make_ed25519_line():
    directory = tempfile.mkdtemp()
    run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "", "-f", os.path.join(directory, "k")])
    with open(os.path.join(directory, "k.pub"), "rb") as f:
        return f.read()


if __name__ == "__main__":
    envelope_vectors()
    cipher_vectors()
    key_vectors()
    flush()
