#include "crypto/EnvelopeStream.h"

#include "base/SecureWipe.h"
#include "crypto/Base64Stream.h"
#include "crypto/EnvelopeFormat.h"
#include "crypto/NoteTextFilter.h"
#include "crypto/Utf8Stream.h"

#include <algorithm>
#include <cstring>

using namespace envelope_internal;

namespace {

// Decrypted bytes held back until the text ends: the padding's last byte may
// say up to 255, and all of that is removed.
constexpr int kHeldBack = 256;

// Where a stream stands: going on, failed (and why), or finished.
class StreamState
{
public:
    // What a call must answer before doing anything: the failure, or the
    // refusal of a stream that has finished.
    std::optional<EnvelopeError> refusal() const
    {
        if (m_failure) {
            return m_failure;
        }
        if (m_finished) {
            return EnvelopeError::CipherUnavailable;
        }
        return std::nullopt;
    }
    std::optional<EnvelopeError> failure() const { return m_failure; }
    EnvelopeError fail(EnvelopeError why)
    {
        m_failure = why;
        return why;
    }
    void finish() { m_finished = true; }

private:
    std::optional<EnvelopeError> m_failure;
    bool m_finished = false;
};

qint64 lengthOr(const Result<qint64, EnvelopeError>& result, qint64 onFailure)
{
    return result ? result.value() : onFailure;
}

} // namespace

// ---- Sealing ----

struct EnvelopeSealer::Private
{
    EvpCipherCtxPtr cipher;
    Base64Encoder base64;
    QByteArray iv; // written before the first ciphertext, then emptied
    unsigned char pending[kBlockSize] = {};
    int pendingSize = 0;
    StreamState state;
    // Ciphertext on its way to Base64, a slice at a time so it stays in the cache.
    static constexpr int kSlice = 16 * 1024;
    unsigned char ciphertext[kSlice] = {};

    ~Private() { wipeMemory(pending, sizeof pending); }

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

    EnvelopeError fail(EnvelopeError why)
    {
        ERR_clear_error();
        wipeMemory(pending, sizeof pending);
        pendingSize = 0;
        return state.fail(why);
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
    return d->state.failure();
}

qint64 EnvelopeSealer::maxUpdateOutput(qint64 size)
{
    return Base64Encoder::maxOutput(size + kIvSize + kBlockSize);
}

template<typename Char> Result<qint64, EnvelopeError> EnvelopeSealer::sealTo(const char* data, qint64 size, Char* out)
{
    if (const std::optional<EnvelopeError> refused = d->state.refusal()) {
        return *refused;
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
            return qint64(out - start);
        }
        out = d->encrypt(d->pending, kBlockSize, out);
        if (!out) {
            return *d->state.failure();
        }
        d->pendingSize = 0;
    }
    // Whole blocks, a cache-sized slice at a time through AES and Base64.
    while (size >= kBlockSize) {
        const int slice = static_cast<int>(std::min<qint64>(size - size % kBlockSize, Private::kSlice));
        out = d->encrypt(bytes, slice, out);
        if (!out) {
            return *d->state.failure();
        }
        bytes += slice;
        size -= slice;
    }
    std::memcpy(d->pending, bytes, static_cast<size_t>(size));
    d->pendingSize = static_cast<int>(size);
    return qint64(out - start);
}

template<typename Char> Result<qint64, EnvelopeError> EnvelopeSealer::sealFinalTo(Char* out)
{
    if (const std::optional<EnvelopeError> refused = d->state.refusal()) {
        return *refused;
    }
    Char* const start = out;
    out = d->writeIv(out);
    // The last block: the plaintext's tail and p bytes of value p (PKCS#7).
    const int padding = kBlockSize - d->pendingSize;
    std::memset(d->pending + d->pendingSize, padding, static_cast<size_t>(padding));
    out = d->encrypt(d->pending, kBlockSize, out);
    wipeMemory(d->pending, sizeof d->pending);
    d->pendingSize = 0;
    int finalWritten = 0;
    if (!out || EVP_EncryptFinal_ex(d->cipher.get(), d->pending, &finalWritten) != 1 || finalWritten != 0) {
        return d->fail(EnvelopeError::CipherUnavailable);
    }
    out += d->base64.finish(out);
    d->state.finish();
    return qint64(out - start);
}

Result<qint64, EnvelopeError> EnvelopeSealer::seal(const char* data, qint64 size, char* out)
{
    return sealTo(data, size, out);
}

Result<qint64, EnvelopeError> EnvelopeSealer::seal(const char* data, qint64 size, char16_t* out)
{
    return sealTo(data, size, out);
}

Result<qint64, EnvelopeError> EnvelopeSealer::sealFinal(char* out)
{
    return sealFinalTo(out);
}

Result<qint64, EnvelopeError> EnvelopeSealer::sealFinal(char16_t* out)
{
    return sealFinalTo(out);
}

qint64 EnvelopeSealer::update(const char* data, qint64 size, char* out)
{
    return lengthOr(sealTo(data, size, out), -1);
}

qint64 EnvelopeSealer::update(const char* data, qint64 size, char16_t* out)
{
    return lengthOr(sealTo(data, size, out), -1);
}

qint64 EnvelopeSealer::finish(char* out)
{
    return lengthOr(sealFinalTo(out), -1);
}

qint64 EnvelopeSealer::finish(char16_t* out)
{
    return lengthOr(sealFinalTo(out), -1);
}

// ---- Opening ----

struct EnvelopeOpener::Private
{
    Private(TextEncoding encoding, Utf8Check check)
        : filterText(encoding == TextEncoding::Utf8)
        , checkUtf8(check == Utf8Check::Checked)
    { }
    ~Private()
    {
        wipeMemory(held, sizeof held);
        wipeMemory(partial, sizeof partial);
    }

    SecretBytes key {kKeySize};
    // A text file's UTF-8 goes through the filter a slice at a time on its way
    // to the Base64; a Latin-1 text goes to the Base64 as it is.
    bool filterText = false;
    NoteTextFilter textFilter;
    static constexpr int kSlice = 16 * 1024;
    char filtered[kSlice];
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
    StreamState state;

    EnvelopeError fail(EnvelopeError why)
    {
        ERR_clear_error();
        wipeMemory(held, sizeof held);
        heldSize = 0;
        return state.fail(why);
    }

    // The ciphertext that the text decodes to, written to out.
    Result<qint64, EnvelopeError> decode(const char* text, qint64 size, unsigned char* out)
    {
        if (!filterText) {
            return base64.decode(text, size, out);
        }
        qint64 decoded = 0;
        for (qint64 done = 0; done < size;) {
            const qint64 length = std::min<qint64>(size - done, kSlice);
            const Result<std::string_view, EnvelopeError> characters = textFilter.filter(text + done, length, filtered);
            if (!characters) {
                return characters.error();
            }
            decoded += base64.decode(
                characters.value().data(), static_cast<qint64>(characters.value().size()), out + decoded);
            done += length;
        }
        return decoded;
    }

    // Whether the text ended well: no character left unfinished, no group.
    std::optional<EnvelopeError> endOfText() const
    {
        if (filterText) {
            if (const Result<qint64, EnvelopeError> ended = textFilter.finish(); !ended) {
                return ended.error();
            }
        }
        if (!base64.endsWhole()) {
            return EnvelopeError::IncompleteBase64;
        }
        return std::nullopt;
    }
};

EnvelopeOpener::EnvelopeOpener(const QByteArray& passwordUtf8, TextEncoding encoding, Utf8Check check)
    : d(std::make_unique<Private>(encoding, check))
{
    ERR_clear_error();
    if (!deriveKey(passwordUtf8, d->key)) {
        d->fail(EnvelopeError::CipherUnavailable);
    }
}

EnvelopeOpener::~EnvelopeOpener() = default;

qint64 EnvelopeOpener::maxUpdateOutput(qint64 size)
{
    // The filter never lengthens a text, so the Base64's bound holds for both encodings.
    return kHeldBack + kBlockSize + LenientBase64Decoder::maxOutput(size);
}

Result<qint64, EnvelopeError> EnvelopeOpener::update(const char* text, qint64 size, char* outText)
{
    if (const std::optional<EnvelopeError> refused = d->state.refusal()) {
        return *refused;
    }
    // The plaintext is made in place in out: first the bytes held back, then
    // the ciphertext left short of a block, then what this piece decodes to;
    // the ciphertext is decrypted where it lies.
    auto* out = reinterpret_cast<unsigned char*>(outText);
    std::memcpy(out, d->held, static_cast<size_t>(d->heldSize));
    unsigned char* const cipherStart = out + d->heldSize;
    std::memcpy(cipherStart, d->partial, static_cast<size_t>(d->partialSize));
    const Result<qint64, EnvelopeError> decoded = d->decode(text, size, cipherStart + d->partialSize);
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
    wipeMemory(out + released, static_cast<size_t>(plain - released + d->partialSize));
    if (d->checkUtf8 && !d->utf8.feed(out, released)) {
        wipeMemory(out, static_cast<size_t>(released));
        return d->fail(EnvelopeError::InvalidUtf8);
    }
    return released;
}

Result<qint64, EnvelopeError> EnvelopeOpener::finish(char* outText)
{
    if (const std::optional<EnvelopeError> refused = d->state.refusal()) {
        return *refused;
    }
    if (const std::optional<EnvelopeError> badEnd = d->endOfText()) {
        return d->fail(*badEnd);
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
    wipeMemory(d->held, sizeof d->held);
    d->heldSize = 0;
    d->state.finish();
    return qint64(rest);
}
