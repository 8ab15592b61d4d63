#include "crypto/EnvelopeStream.h"

#include "crypto/EnvelopeInternal.h"
#include "crypto/Utf8Stream.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>

namespace envelope_internal {
namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two Base64 characters for every 12-bit value: one look-up per half group.
template<typename Char> struct PairTable
{
    std::array<Char, 2 * 4096> chars {};
    constexpr PairTable()
    {
        for (int value = 0; value < 4096; ++value) {
            chars[static_cast<size_t>(2 * value)] = static_cast<Char>(kBase64Alphabet[value >> 6]);
            chars[static_cast<size_t>(2 * value + 1)] = static_cast<Char>(kBase64Alphabet[value & 0x3F]);
        }
    }
};
template<typename Char> constexpr PairTable<Char> kPairs {};

// The value of each byte in the alphabet, shifted to its place in a group of
// four; kInvalid marks every byte outside the alphabet, so that one OR over a
// group tells whether all four are data characters.
constexpr quint32 kInvalid = 0x80000000u;
struct DecodeTable
{
    std::array<std::array<quint32, 256>, 4> shifted {};
    constexpr DecodeTable()
    {
        for (auto& table : shifted) {
            for (auto& value : table) {
                value = kInvalid;
            }
        }
        for (int i = 0; i < 64; ++i) {
            const auto index = static_cast<unsigned char>(kBase64Alphabet[i]);
            const auto value = static_cast<quint32>(i);
            shifted[0][index] = value << 18;
            shifted[1][index] = value << 12;
            shifted[2][index] = value << 6;
            shifted[3][index] = value;
        }
    }
};
constexpr DecodeTable kDecode;

template<typename Char> inline void putPair(quint64 value, Char* out)
{
    std::memcpy(out, &kPairs<Char>.chars[static_cast<size_t>(2 * (value & 0xFFF))], 2 * sizeof(Char));
}

template<typename Char> inline void putGroup(const unsigned char* bytes, Char* out)
{
    const quint32 group = (static_cast<quint32>(bytes[0]) << 16) | (static_cast<quint32>(bytes[1]) << 8) | bytes[2];
    putPair(group >> 12, out);
    putPair(group, out + 2);
}

// The leading byte-order mark that a UTF-8 text file may begin with.
constexpr unsigned char kUtf8Bom[] = {0xEF, 0xBB, 0xBF};

// Decrypted bytes held back until the text ends: the padding's last byte may
// say up to 255, and all of that is removed.
constexpr int kHeldBack = 256;

} // namespace

template<typename Char> qint64 Base64Encoder::encode(const unsigned char* bytes, qint64 size, Char* out)
{
    Char* const start = out;
    while (m_carrySize > 0 && m_carrySize < 3 && size > 0) {
        m_carry[m_carrySize++] = *bytes++;
        --size;
    }
    if (m_carrySize == 3) {
        putGroup(m_carry, out);
        out += 4;
        m_carrySize = 0;
    }
    // Twelve bytes a turn, read as two overlapping big-endian words of which
    // the top six bytes count.
    for (; size >= 16; size -= 12, bytes += 12, out += 16) {
        quint64 words[2];
        std::memcpy(&words[0], bytes, 8);
        std::memcpy(&words[1], bytes + 6, 8);
        for (int half = 0; half < 2; ++half) {
            const quint64 word = qFromBigEndian(words[half]);
            Char* const to = out + 8 * half;
            putPair(word >> 52, to);
            putPair(word >> 40, to + 2);
            putPair(word >> 28, to + 4);
            putPair(word >> 16, to + 6);
        }
    }
    for (; size >= 3; size -= 3, bytes += 3, out += 4) {
        putGroup(bytes, out);
    }
    for (; size > 0; --size) {
        m_carry[m_carrySize++] = *bytes++;
    }
    return out - start;
}

template<typename Char> qint64 Base64Encoder::finish(Char* out)
{
    if (m_carrySize == 0) {
        return 0;
    }
    const unsigned char last[3] = {m_carry[0], m_carrySize == 2 ? m_carry[1] : static_cast<unsigned char>(0), 0};
    putGroup(last, out);
    out[3] = '=';
    if (m_carrySize == 1) {
        out[2] = '=';
    }
    m_carrySize = 0;
    return 4;
}

template qint64 Base64Encoder::encode(const unsigned char*, qint64, char*);
template qint64 Base64Encoder::encode(const unsigned char*, qint64, char16_t*);
template qint64 Base64Encoder::finish(char*);
template qint64 Base64Encoder::finish(char16_t*);

LenientBase64Decoder::LenientBase64Decoder(EnvelopeOpener::TextEncoding encoding)
    : m_encoding(encoding)
{ }

Result<qint64, EnvelopeError> LenientBase64Decoder::fail(EnvelopeError error)
{
    m_error = error;
    return error;
}

Result<qint64, EnvelopeError> LenientBase64Decoder::decode(const char* text, qint64 size, unsigned char* out)
{
    if (m_error) {
        return *m_error;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* const end = in + size;
    unsigned char* const start = out;
    const bool utf8 = m_encoding == EnvelopeOpener::TextEncoding::Utf8;

    if (utf8 && m_atStart) {
        for (; in < end && m_atStart; ++in) {
            if (*in != kUtf8Bom[m_bomBytesSeen]) {
                if (m_bomBytesSeen > 0) {
                    return fail(EnvelopeError::CharacterAboveLatin1);
                }
                m_atStart = false;
                break;
            }
            if (++m_bomBytesSeen == 3) {
                m_atStart = false;
            }
        }
    }

    while (in < end) {
        if (m_ended) {
            // Everything after the completing "=" is ignored, but must still
            // be characters of the reading.
            if (!utf8) {
                break;
            }
            for (; in < end && *in < 0x80 && !m_continuationDue; ++in) { }
            if (in == end) {
                break;
            }
        }
        // Whole groups of four data characters, the usual case.
        if (m_dataInGroup == 0 && !m_ended && !m_continuationDue) {
            // Two groups a turn, stored as eight bytes of which six count. The
            // two bytes beyond stay within maxOutput() only while a further
            // group's worth of characters follows in this piece: a group
            // carried in from the piece before uses up the spare room that
            // maxOutput() holds for the end of the piece.
            while (end - in >= 12) {
                const quint32 first = kDecode.shifted[0][in[0]] | kDecode.shifted[1][in[1]] | kDecode.shifted[2][in[2]]
                    | kDecode.shifted[3][in[3]];
                const quint32 second = kDecode.shifted[0][in[4]] | kDecode.shifted[1][in[5]] | kDecode.shifted[2][in[6]]
                    | kDecode.shifted[3][in[7]];
                if ((first | second) & kInvalid) {
                    break;
                }
                // Six bytes in one store of eight; the two after them are
                // written over by what follows, or lie past the length returned.
                const quint64 six
                    = qToBigEndian((static_cast<quint64>(first) << 40) | (static_cast<quint64>(second) << 16));
                std::memcpy(out, &six, sizeof six);
                out += 6;
                in += 8;
            }
            while (end - in >= 4) {
                const quint32 group = kDecode.shifted[0][in[0]] | kDecode.shifted[1][in[1]] | kDecode.shifted[2][in[2]]
                    | kDecode.shifted[3][in[3]];
                if (group & kInvalid) {
                    break;
                }
                out[0] = static_cast<unsigned char>(group >> 16);
                out[1] = static_cast<unsigned char>(group >> 8);
                out[2] = static_cast<unsigned char>(group);
                out += 3;
                in += 4;
            }
            if (in == end) {
                break;
            }
        }
        const unsigned char byte = *in++;
        if (byte >= 0x80) {
            if (utf8) {
                // Only U+0080..U+00FF (C2 or C3 and one continuation byte) are
                // characters of one byte each; they are skipped like Latin-1.
                if (m_continuationDue) {
                    if (byte > 0xBF) {
                        return fail(EnvelopeError::CharacterAboveLatin1);
                    }
                    m_continuationDue = false;
                } else if (byte == 0xC2 || byte == 0xC3) {
                    m_continuationDue = true;
                } else {
                    return fail(EnvelopeError::CharacterAboveLatin1);
                }
            }
            continue;
        }
        if (m_continuationDue) {
            return fail(EnvelopeError::CharacterAboveLatin1);
        }
        if (m_ended) {
            continue;
        }
        const quint32 value = kDecode.shifted[3][byte];
        if (value != kInvalid) {
            m_bits = (m_bits << 6) | value;
            m_fillsAfterTwo = 0;
            if (++m_dataInGroup == 4) {
                out[0] = static_cast<unsigned char>(m_bits >> 16);
                out[1] = static_cast<unsigned char>(m_bits >> 8);
                out[2] = static_cast<unsigned char>(m_bits);
                out += 3;
                m_bits = 0;
                m_dataInGroup = 0;
            }
            continue;
        }
        if (byte != '=') {
            continue; // outside the alphabet: skipped
        }
        // An "=" ends the data only where it completes a group of four; the
        // low bits left over in the last data character are not tested.
        if (m_dataInGroup == 3) {
            m_bits <<= 6;
            out[0] = static_cast<unsigned char>(m_bits >> 16);
            out[1] = static_cast<unsigned char>(m_bits >> 8);
            out += 2;
            m_dataInGroup = 0;
            m_ended = true;
        } else if (m_dataInGroup == 2 && ++m_fillsAfterTwo == 2) {
            m_bits <<= 12;
            out[0] = static_cast<unsigned char>(m_bits >> 16);
            out += 1;
            m_dataInGroup = 0;
            m_ended = true;
        }
        // Any other "=" is skipped.
    }
    return static_cast<qint64>(out - start);
}

Result<qint64, EnvelopeError> LenientBase64Decoder::finish() const
{
    if (m_error) {
        return *m_error;
    }
    if (m_continuationDue || (m_atStart && m_bomBytesSeen > 0 && m_bomBytesSeen < 3)) {
        return EnvelopeError::CharacterAboveLatin1;
    }
    if (m_dataInGroup != 0) {
        return EnvelopeError::IncompleteBase64;
    }
    return qint64(0);
}

} // namespace envelope_internal

using namespace envelope_internal;

// ---- Sealing ----

struct EnvelopeSealer::Private
{
    EvpCipherCtxPtr cipher;
    Base64Encoder base64;
    QByteArray iv; // written before the first ciphertext, then emptied
    unsigned char pending[kBlockSize] = {};
    int pendingSize = 0;
    std::optional<EnvelopeError> error;
    // Ciphertext on its way to Base64, a slice at a time so it stays in the cache.
    static constexpr int kSlice = 16 * 1024;
    unsigned char ciphertext[kSlice] = {};

    ~Private() { OPENSSL_cleanse(pending, sizeof pending); }

    void init(const QByteArray& passwordUtf8, const QByteArray& givenIv)
    {
        Q_ASSERT(givenIv.size() == kIvSize);
        SecretBytes key(kKeySize);
        if (deriveKey(passwordUtf8, key)) {
            cipher = makeCipher(key, reinterpret_cast<const unsigned char*>(givenIv.constData()), true);
        }
        if (!cipher) {
            fail(EnvelopeError::CipherUnavailable);
            return;
        }
        iv = givenIv;
    }

    void fail(EnvelopeError why)
    {
        ERR_clear_error();
        error = why;
        OPENSSL_cleanse(pending, sizeof pending);
        pendingSize = 0;
    }

    // Null once the cipher failed.
    template<typename Char> Char* encrypt(const unsigned char* blocks, int size, Char* out)
    {
        int written = 0;
        if (EVP_EncryptUpdate(cipher.get(), ciphertext, &written, blocks, size) != 1 || written != size) {
            fail(EnvelopeError::CipherUnavailable);
            return nullptr;
        }
        return out + base64.encode(ciphertext, size, out);
    }

    template<typename Char> Char* writeIv(Char* out)
    {
        if (!iv.isEmpty()) {
            out += base64.encode(reinterpret_cast<const unsigned char*>(iv.constData()), kIvSize, out);
            iv.clear();
        }
        return out;
    }
};

EnvelopeSealer::EnvelopeSealer(const QByteArray& passwordUtf8)
    : d(std::make_unique<Private>())
{
    ERR_clear_error();
    const std::optional<QByteArray> iv = drawIv();
    if (!iv) {
        // Never seal under a predictable IV.
        d->fail(EnvelopeError::RandomUnavailable);
        return;
    }
    d->init(passwordUtf8, *iv);
}

EnvelopeSealer::EnvelopeSealer(const QByteArray& passwordUtf8, const QByteArray& iv)
    : d(std::make_unique<Private>())
{
    ERR_clear_error();
    d->init(passwordUtf8, iv);
}

EnvelopeSealer::~EnvelopeSealer() = default;

std::optional<EnvelopeError> EnvelopeSealer::error() const
{
    return d->error;
}

qint64 EnvelopeSealer::maxUpdateOutput(qint64 size)
{
    return Base64Encoder::maxOutput(size + kIvSize + kBlockSize);
}

template<typename Char> qint64 EnvelopeSealer::updateTo(const char* data, qint64 size, Char* out)
{
    if (d->error) {
        return -1;
    }
    Char* const start = out;
    out = d->writeIv(out);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    if (d->pendingSize > 0) {
        const int taken = static_cast<int>(std::min<qint64>(kBlockSize - d->pendingSize, size));
        std::memcpy(d->pending + d->pendingSize, bytes, static_cast<size_t>(taken));
        d->pendingSize += taken;
        bytes += taken;
        size -= taken;
        if (d->pendingSize < kBlockSize) {
            return out - start;
        }
        out = d->encrypt(d->pending, kBlockSize, out);
        if (!out) {
            return -1;
        }
        d->pendingSize = 0;
    }
    // Whole blocks, a cache-sized slice at a time through AES and Base64.
    while (size >= kBlockSize) {
        const int slice = static_cast<int>(std::min<qint64>(size - size % kBlockSize, Private::kSlice));
        out = d->encrypt(bytes, slice, out);
        if (!out) {
            return -1;
        }
        bytes += slice;
        size -= slice;
    }
    std::memcpy(d->pending, bytes, static_cast<size_t>(size));
    d->pendingSize = static_cast<int>(size);
    return out - start;
}

template<typename Char> qint64 EnvelopeSealer::finishTo(Char* out)
{
    if (d->error) {
        return -1;
    }
    Char* const start = out;
    out = d->writeIv(out);
    // The last block: the plaintext's tail and p bytes of value p (PKCS#7).
    const int padding = kBlockSize - d->pendingSize;
    std::memset(d->pending + d->pendingSize, padding, static_cast<size_t>(padding));
    out = d->encrypt(d->pending, kBlockSize, out);
    OPENSSL_cleanse(d->pending, sizeof d->pending);
    d->pendingSize = 0;
    int finalWritten = 0;
    if (!out || EVP_EncryptFinal_ex(d->cipher.get(), d->pending, &finalWritten) != 1 || finalWritten != 0) {
        d->fail(EnvelopeError::CipherUnavailable);
        return -1;
    }
    out += d->base64.finish(out);
    return out - start;
}

qint64 EnvelopeSealer::update(const char* data, qint64 size, char* out)
{
    return updateTo(data, size, out);
}

qint64 EnvelopeSealer::update(const char* data, qint64 size, char16_t* out)
{
    return updateTo(data, size, out);
}

qint64 EnvelopeSealer::finish(char* out)
{
    return finishTo(out);
}

qint64 EnvelopeSealer::finish(char16_t* out)
{
    return finishTo(out);
}

// ---- Opening ----

struct EnvelopeOpener::Private
{
    Private(TextEncoding encoding, Utf8Check check)
        : base64(encoding)
        , checkUtf8(check == Utf8Check::Checked)
    { }
    ~Private()
    {
        OPENSSL_cleanse(held, sizeof held);
        OPENSSL_cleanse(partial, sizeof partial);
    }

    SecretBytes key {kKeySize};
    LenientBase64Decoder base64;
    EvpCipherCtxPtr cipher;
    unsigned char iv[kIvSize] = {};
    int ivSize = 0;
    unsigned char partial[kBlockSize] = {}; // ciphertext short of a block
    int partialSize = 0;
    unsigned char held[kHeldBack] = {}; // the last plaintext bytes, maybe padding
    int heldSize = 0;
    qint64 cipherSize = 0;
    Utf8StreamChecker utf8;
    bool checkUtf8 = true;
    std::optional<EnvelopeError> error;

    Result<qint64, EnvelopeError> fail(EnvelopeError why)
    {
        error = why;
        OPENSSL_cleanse(held, sizeof held);
        heldSize = 0;
        return why;
    }
};

EnvelopeOpener::EnvelopeOpener(const QByteArray& passwordUtf8, TextEncoding encoding, Utf8Check check)
    : d(std::make_unique<Private>(encoding, check))
{
    ERR_clear_error();
    if (!deriveKey(passwordUtf8, d->key)) {
        ERR_clear_error();
        d->error = EnvelopeError::CipherUnavailable;
    }
}

EnvelopeOpener::~EnvelopeOpener() = default;

qint64 EnvelopeOpener::maxUpdateOutput(qint64 size)
{
    return kHeldBack + kBlockSize + LenientBase64Decoder::maxOutput(size);
}

Result<qint64, EnvelopeError> EnvelopeOpener::update(const char* text, qint64 size, char* outText)
{
    if (d->error) {
        return *d->error;
    }
    // The plaintext is made in place in out: first the bytes held back, then
    // the ciphertext left short of a block, then what this piece decodes to;
    // the ciphertext is decrypted where it lies.
    auto* out = reinterpret_cast<unsigned char*>(outText);
    std::memcpy(out, d->held, static_cast<size_t>(d->heldSize));
    unsigned char* const cipherStart = out + d->heldSize;
    std::memcpy(cipherStart, d->partial, static_cast<size_t>(d->partialSize));
    const Result<qint64, EnvelopeError> decoded = d->base64.decode(text, size, cipherStart + d->partialSize);
    if (!decoded) {
        return d->fail(decoded.error());
    }
    unsigned char* cipher = cipherStart;
    qint64 cipherAvailable = d->partialSize + decoded.value();
    if (d->ivSize < kIvSize) {
        // The IV comes first; the held and partial bytes are empty until it is whole.
        const int taken = static_cast<int>(std::min<qint64>(kIvSize - d->ivSize, cipherAvailable));
        std::memcpy(d->iv + d->ivSize, cipher, static_cast<size_t>(taken));
        d->ivSize += taken;
        std::memmove(cipher, cipher + taken, static_cast<size_t>(cipherAvailable - taken));
        cipherAvailable -= taken;
        if (d->ivSize == kIvSize) {
            d->cipher = makeCipher(d->key, d->iv, false);
            if (!d->cipher) {
                ERR_clear_error();
                return d->fail(EnvelopeError::CipherUnavailable);
            }
        }
    }
    const qint64 whole = cipherAvailable - cipherAvailable % kBlockSize;
    for (qint64 done = 0; done < whole;) {
        const int slice = static_cast<int>(std::min<qint64>(whole - done, 1 << 30));
        int written = 0;
        if (EVP_DecryptUpdate(d->cipher.get(), cipher + done, &written, cipher + done, slice) != 1
            || written != slice) {
            ERR_clear_error();
            return d->fail(EnvelopeError::CipherUnavailable);
        }
        done += slice;
    }
    d->cipherSize += whole;
    d->partialSize = static_cast<int>(cipherAvailable - whole);
    std::memcpy(d->partial, cipher + whole, static_cast<size_t>(d->partialSize));

    // Everything but the last 256 plaintext bytes is sure to be plaintext.
    const qint64 plain = d->heldSize + whole;
    const qint64 released = std::max<qint64>(0, plain - kHeldBack);
    d->heldSize = static_cast<int>(plain - released);
    std::memcpy(d->held, out + released, static_cast<size_t>(d->heldSize));
    OPENSSL_cleanse(out + released, static_cast<size_t>(plain - released + d->partialSize));
    if (d->checkUtf8 && !d->utf8.feed(out, released)) {
        OPENSSL_cleanse(out, static_cast<size_t>(released));
        return d->fail(EnvelopeError::InvalidUtf8);
    }
    return released;
}

Result<qint64, EnvelopeError> EnvelopeOpener::finish(char* outText)
{
    if (d->error) {
        return *d->error;
    }
    const Result<qint64, EnvelopeError> ended = d->base64.finish();
    if (!ended) {
        return d->fail(ended.error());
    }
    if (d->ivSize < kIvSize) {
        return d->fail(EnvelopeError::TooShort);
    }
    if (d->cipherSize == 0 || d->partialSize != 0) {
        return d->fail(EnvelopeError::BadCiphertextLength);
    }
    int finalWritten = 0;
    unsigned char none[kBlockSize];
    if (EVP_DecryptFinal_ex(d->cipher.get(), none, &finalWritten) != 1 || finalWritten != 0) {
        ERR_clear_error();
        return d->fail(EnvelopeError::CipherUnavailable);
    }
    // p bytes of value p, 1 <= p <= everything decrypted: no upper bound of one
    // block, so peers that pad with longer runs are read as well. p is at most
    // 255, and all that is held back, or everything when there is less.
    const int padding = d->held[d->heldSize - 1];
    if (padding < 1 || padding > d->heldSize) {
        return d->fail(EnvelopeError::BadPadding);
    }
    for (int k = d->heldSize - padding; k < d->heldSize; ++k) {
        if (d->held[k] != padding) {
            return d->fail(EnvelopeError::BadPadding);
        }
    }
    const int rest = d->heldSize - padding;
    if (d->checkUtf8 && (!d->utf8.feed(d->held, rest) || !d->utf8.finish())) {
        return d->fail(EnvelopeError::InvalidUtf8);
    }
    std::memcpy(outText, d->held, static_cast<size_t>(rest));
    OPENSSL_cleanse(d->held, sizeof d->held);
    d->heldSize = 0;
    d->error = EnvelopeError::CipherUnavailable; // nothing more to read
    return qint64(rest);
}
