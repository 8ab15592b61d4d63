/*
 * Sealing and opening of an envelope on one thread, each by chaining the stages of
 * EnvelopeStages.h. The sealer writes the IV's Base64 first, then sends the plaintext a slice at a
 * time through AES into a fixed ciphertext buffer and on to Base64; sealFinal adds the padded last
 * block and closes the Base64. The opener decodes each piece of text into the caller's buffer just
 * past what the cipher step carries, decrypts it in place so the released plaintext starts at the
 * buffer's head, then checks its UTF-8 when asked. Both keep a StreamState: a failure clears the
 * cipher step and is returned by every later call, and once finished every call is refused.
 */
#include "crypto/EnvelopeStream.h"

#include "base/SecureWipe.h"
#include "crypto/EnvelopeStages.h"
#include "crypto/Utf8Stream.h"

#include <algorithm>
#include <cstring>

using namespace envelope_internal;

// The opener's finish() writes only what the cipher step held back, so its bound must equal
// kHeldBack.
static_assert(EnvelopeOpener::kMaxFinishOutput == CbcOpenStage::kHeldBack);

namespace {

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
            // A recorded failure wins; a stream that ended well refuses any further call with
            // CipherUnavailable.
            return EnvelopeError::CipherUnavailable;
        }
        return std::nullopt;
    }
    std::optional<EnvelopeError> failure() const { return m_failure; }
    // Every public call checks refusal() before doing work, so the first failure is the one kept.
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
    CbcSealStage cbc;
    Base64Encoder base64;
    // Set only when init() succeeds, so a failed start never writes an IV.
    QByteArray iv; // written before the first ciphertext, then emptied
    StreamState state;
    // Ciphertext on its way to Base64, a slice at a time so it stays in the cache.
    static constexpr int kSlice = 16 * 1024;
    // One slice plus one waiting block, the most that encrypt() writes for a slice.
    unsigned char ciphertext[CbcSealStage::maxOutput(kSlice)] = {};

    void init(const QByteArray& passwordUtf8, const QByteArray& givenIv)
    {
        Q_ASSERT(givenIv.size() == kIvSize);
        if (!cbc.start(passwordUtf8, reinterpret_cast<const unsigned char*>(givenIv.constData()))) {
            fail(EnvelopeError::CipherUnavailable);
            return;
        }
        iv = givenIv;
    }

    EnvelopeError fail(EnvelopeError why)
    {
        // Empties the library's error queue, so entries left by this failure are not seen by later
        // calls on the thread.
        ERR_clear_error();
        cbc.clear();
        return state.fail(why);
    }

    // Called by both seal and sealFinal, so the IV leads the text even when the plaintext is empty
    // and sealFinal is the only call; the same encoder runs on from the IV into the ciphertext.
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
    // The IV and at most one block waiting from before come on top of the input, all through
    // Base64.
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
    // A cache-sized slice at a time through AES and Base64.
    for (qint64 done = 0; done < size;) {
        const qint64 slice = std::min<qint64>(size - done, Private::kSlice);
        const qint64 encrypted = d->cbc.encrypt(bytes + done, slice, d->ciphertext);
        if (encrypted < 0) {
            return d->fail(EnvelopeError::CipherUnavailable);
        }
        out += d->base64.encode(d->ciphertext, encrypted, out);
        done += slice;
    }
    return qint64(out - start);
}

template<typename Char> Result<qint64, EnvelopeError> EnvelopeSealer::sealFinalTo(Char* out)
{
    if (const std::optional<EnvelopeError> refused = d->state.refusal()) {
        return *refused;
    }
    Char* const start = out;
    out = d->writeIv(out);
    if (d->cbc.finish(d->ciphertext) != kBlockSize) {
        return d->fail(EnvelopeError::CipherUnavailable);
    }
    out += d->base64.encode(d->ciphertext, kBlockSize, out);
    out += d->base64.finish(out);
    // Marks the stream done so a second sealFinal, or a seal after it, is refused.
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

// The length-only forms report any failure as -1; error() gives why.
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
    // Only the UTF-8 encoding goes through the note filter; the other goes straight to Base64.
    Private(TextEncoding encoding, Utf8Check check)
        : text(encoding == TextEncoding::Utf8)
        , checkUtf8(check == Utf8Check::Checked)
    { }

    EnvelopeTextStage text;
    CbcOpenStage cbc;
    Utf8StreamChecker utf8;
    bool checkUtf8 = true;
    StreamState state;

    EnvelopeError fail(EnvelopeError why)
    {
        ERR_clear_error();
        cbc.clear();
        return state.fail(why);
    }
};

EnvelopeOpener::EnvelopeOpener(const QByteArray& passwordUtf8, TextEncoding encoding, Utf8Check check)
    : d(std::make_unique<Private>(encoding, check))
{
    ERR_clear_error();
    // The key is derived once, here; a failure is kept and returned by every update and finish.
    if (!d->cbc.start(passwordUtf8)) {
        d->fail(EnvelopeError::CipherUnavailable);
    }
}

EnvelopeOpener::~EnvelopeOpener() = default;

qint64 EnvelopeOpener::maxUpdateOutput(qint64 size)
{
    // The filter never lengthens a text, so the Base64's bound holds for both encodings.
    return CbcOpenStage::kRoomBefore + EnvelopeTextStage::maxOutput(size);
}

Result<qint64, EnvelopeError> EnvelopeOpener::update(const char* text, qint64 size, char* outText)
{
    if (const std::optional<EnvelopeError> refused = d->state.refusal()) {
        return *refused;
    }
    // The bytes are decoded where the cipher step wants them: after what it
    // carries from before, so that the plaintext starts at out.
    auto* const out = reinterpret_cast<unsigned char*>(outText);
    unsigned char* const bytes = out + d->cbc.carried();
    const Result<qint64, EnvelopeError> decoded = d->text.decode(text, size, bytes);
    if (!decoded) {
        return d->fail(decoded.error());
    }
    unsigned char* plain = nullptr;
    const Result<qint64, EnvelopeError> released = d->cbc.decrypt(bytes, decoded.value(), plain);
    if (!released) {
        return d->fail(released.error());
    }
    Q_ASSERT(plain == out);
    // Only the released plaintext is checked, the checker keeping its place across calls; on
    // failure those bytes are wiped from the caller's buffer before InvalidUtf8 is returned.
    if (d->checkUtf8 && !d->utf8.feed(out, released.value())) {
        wipeMemory(out, static_cast<size_t>(released.value()));
        return d->fail(EnvelopeError::InvalidUtf8);
    }
    return released;
}

Result<qint64, EnvelopeError> EnvelopeOpener::finish(char* outText)
{
    if (const std::optional<EnvelopeError> refused = d->state.refusal()) {
        return *refused;
    }
    // The text's end is checked before the cipher's, so a broken Base64 end is reported as such
    // rather than as a length error.
    if (const std::optional<EnvelopeError> badEnd = d->text.endOfText()) {
        return d->fail(*badEnd);
    }
    auto* const out = reinterpret_cast<unsigned char*>(outText);
    const Result<qint64, EnvelopeError> rest = d->cbc.finish(out);
    if (!rest) {
        return d->fail(rest.error());
    }
    // The checker's finish catches a text that ends inside a character.
    if (d->checkUtf8 && (!d->utf8.feed(out, rest.value()) || !d->utf8.finish())) {
        wipeMemory(out, static_cast<size_t>(rest.value()));
        return d->fail(EnvelopeError::InvalidUtf8);
    }
    // Marked done only after the lengths, padding and UTF-8 have all passed.
    d->state.finish();
    return rest;
}
