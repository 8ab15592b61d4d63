#pragma once

#include "base/Result.h"
#include "crypto/EnvelopeError.h"

#include <QByteArray>
#include <QtGlobal>

#include <memory>
#include <optional>

// The shared-password envelope a piece at a time, in memory bounded by a few
// small buffers whatever the size of the text: the bytes made and accepted are
// exactly those of sealEnvelope and openEnvelope (Envelope.h).
//
// Both streams report the same way. Each step returns the length it wrote, or
// why the stream failed; after a failure every further call fails the same way
// and writes nothing, and what was written before must be dropped. After the
// last step the stream is finished: a further call is a fault of the caller,
// refused with CipherUnavailable (the stream cannot go on).

// Plaintext bytes in, envelope text (ASCII Base64, no line breaks) out, as
// bytes or as UTF-16 units. Fails only with RandomUnavailable or
// CipherUnavailable: when the random source or the cryptography library fails.
class EnvelopeSealer
{
public:
    // passwordUtf8: the password's UTF-8 bytes. Draws a fresh IV.
    explicit EnvelopeSealer(const QByteArray& passwordUtf8);
    // With a chosen IV of 16 bytes, for known answers.
    EnvelopeSealer(const QByteArray& passwordUtf8, const QByteArray& iv);
    ~EnvelopeSealer();
    EnvelopeSealer(const EnvelopeSealer&) = delete;
    EnvelopeSealer& operator=(const EnvelopeSealer&) = delete;

    // The most text that seal() writes for `size` bytes in.
    static qint64 maxUpdateOutput(qint64 size);
    // The most text that sealFinal() writes.
    static constexpr int kMaxFinishOutput = 44; // the IV too, when nothing came before

    // Why sealing failed, once it has (a failure at set-up shows here before
    // any call); nothing while it goes on, and once it has finished.
    std::optional<EnvelopeError> error() const;

    // Seals the next bytes of the plaintext and writes the envelope text that
    // is complete so far. Bytes that do not yet fill a block wait for the next call.
    Result<qint64, EnvelopeError> seal(const char* data, qint64 size, char* out);
    Result<qint64, EnvelopeError> seal(const char* data, qint64 size, char16_t* out);
    // The last block with its padding, and the end of the Base64 with its "=".
    Result<qint64, EnvelopeError> sealFinal(char* out);
    Result<qint64, EnvelopeError> sealFinal(char16_t* out);

    // seal() and sealFinal() in the older form, for callers that read a
    // failure as -1 and its cause from error().
    qint64 update(const char* data, qint64 size, char* out);
    qint64 update(const char* data, qint64 size, char16_t* out);
    qint64 finish(char* out);
    qint64 finish(char16_t* out);

private:
    template<typename Char> Result<qint64, EnvelopeError> sealTo(const char* data, qint64 size, Char* out);
    template<typename Char> Result<qint64, EnvelopeError> sealFinalTo(Char* out);

    struct Private;
    std::unique_ptr<Private> d;
};

// Envelope text in, plaintext bytes out. The text is read as leniently as
// openEnvelope reads it (blanks, line breaks and wrapped text). The plaintext
// is handed out as it is decrypted, except the last 256 bytes, which may be
// padding until the text ends (the padding test has no upper bound of one
// block); its UTF-8 is checked as it goes, and the first bad byte ends the open.
class EnvelopeOpener
{
public:
    enum class TextEncoding
    {
        // One character per byte, as openEnvelope reads a text: bytes 0x80 to
        // 0xFF are characters outside the alphabet, and skipped.
        Latin1,
        // A text file as the window loads one: UTF-8, a leading byte-order
        // mark dropped; characters U+0080 to U+00FF are skipped, and a higher
        // one, or bytes that are not UTF-8, fail with CharacterAboveLatin1.
        Utf8,
    };

    // Whether the opener checks the plaintext's UTF-8 itself. Unchecked hands
    // out the bytes as they are, for a caller that decodes them strictly.
    enum class Utf8Check
    {
        Checked,
        Unchecked,
    };

    EnvelopeOpener(const QByteArray& passwordUtf8, TextEncoding encoding, Utf8Check check = Utf8Check::Checked);
    ~EnvelopeOpener();
    EnvelopeOpener(const EnvelopeOpener&) = delete;
    EnvelopeOpener& operator=(const EnvelopeOpener&) = delete;

    // The most plaintext that update() writes for `size` characters in.
    static qint64 maxUpdateOutput(qint64 size);
    // The most plaintext that finish() writes.
    static constexpr int kMaxFinishOutput = 256;

    // Reads the next piece of the envelope text; writes the plaintext that is
    // sure not to be padding to out and returns its length.
    Result<qint64, EnvelopeError> update(const char* text, qint64 size, char* out);
    // Checks that the text ended well and the padding, and writes the rest.
    Result<qint64, EnvelopeError> finish(char* out);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
