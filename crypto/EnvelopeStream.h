#pragma once

#include "base/Result.h"
#include "crypto/Envelope.h"

#include <QByteArray>
#include <QtGlobal>

#include <memory>
#include <optional>

// The shared-password envelope a piece at a time, in memory bounded by a few
// small buffers whatever the size of the text: the bytes made and accepted are
// exactly those of sealEnvelope and openEnvelope (Envelope.h).

// Plaintext bytes in, envelope text (ASCII Base64, no line breaks) out, as
// bytes or as UTF-16 units.
//
// When the random source or the cryptography library fails, error() tells why
// and update() and finish() write nothing and return -1 from then on: the
// envelope is then unusable, and what was written of it must be dropped.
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

    // The most text that update() writes for `size` bytes in.
    static qint64 maxUpdateOutput(qint64 size);
    // The most text that finish() writes.
    static constexpr int kMaxFinishOutput = 44; // the IV too, when nothing came before

    // RandomUnavailable or CipherUnavailable once sealing failed.
    std::optional<EnvelopeError> error() const;

    // Seals the next bytes of the plaintext; writes the envelope text that is
    // complete so far to out and returns its length, or -1 on failure. Bytes
    // that do not yet fill a block wait for the next call.
    qint64 update(const char* data, qint64 size, char* out);
    qint64 update(const char* data, qint64 size, char16_t* out);
    // The last block with its padding, and the end of the Base64 with its "=";
    // -1 on failure.
    qint64 finish(char* out);
    qint64 finish(char16_t* out);

private:
    template<typename Char> qint64 updateTo(const char* data, qint64 size, Char* out);
    template<typename Char> qint64 finishTo(Char* out);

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
    // sure not to be padding to out and returns its length. After a failure
    // every further call fails the same way.
    Result<qint64, EnvelopeError> update(const char* text, qint64 size, char* out);
    // Checks that the text ended well and the padding, and writes the rest.
    Result<qint64, EnvelopeError> finish(char* out);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

namespace envelope_internal {

// Lenient Base64 (the rules of openEnvelope's reading) a piece at a time.
class LenientBase64Decoder
{
public:
    explicit LenientBase64Decoder(EnvelopeOpener::TextEncoding encoding);

    // The most bytes that decode() writes for `size` characters in.
    static qint64 maxOutput(qint64 size) { return size / 4 * 3 + 3; }
    // Decodes the next piece; returns the number of bytes written to out.
    Result<qint64, EnvelopeError> decode(const char* text, qint64 size, unsigned char* out);
    // Fails when the text ended inside a group, or inside a UTF-8 sequence.
    Result<qint64, EnvelopeError> finish() const;

private:
    Result<qint64, EnvelopeError> fail(EnvelopeError error);

    EnvelopeOpener::TextEncoding m_encoding;
    quint32 m_bits = 0;
    int m_dataInGroup = 0;
    int m_fillsAfterTwo = 0; // "=" seen since the second data character of the group
    bool m_ended = false; // an "=" completed the data: the rest is ignored
    bool m_continuationDue = false; // UTF-8: the second byte of U+0080..U+00FF comes next
    int m_bomBytesSeen = 0; // UTF-8: how much of a leading byte-order mark has been matched
    bool m_atStart = true;
    std::optional<EnvelopeError> m_error;
};

// Standard Base64 ("=" fill, no line breaks) a piece at a time, as bytes
// (Char = char) or UTF-16 units (Char = char16_t).
class Base64Encoder
{
public:
    static constexpr qint64 maxOutput(qint64 size) { return (size + 2) / 3 * 4 + 4; }
    template<typename Char> qint64 encode(const unsigned char* bytes, qint64 size, Char* out);
    template<typename Char> qint64 finish(Char* out);

private:
    unsigned char m_carry[3] = {0, 0, 0};
    int m_carrySize = 0;
};

} // namespace envelope_internal
