#pragma once

#include "crypto/EnvelopeError.h"
#include "crypto/EnvelopeStream.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

// The envelope of a stream of any length on several threads, so that
// AES-256-CBC has a processor to itself. Sealing: one thread reads and checks
// the plaintext's UTF-8, one runs the cipher and nothing else, and the
// caller's thread encodes and writes. Opening: one thread reads, one decodes
// the text, one decrypts, and the caller's thread checks the plaintext's UTF-8
// and writes. Memory is a few buffers of one piece each, whatever the size of
// the stream. A stream that ends within its first two reads (a message, a
// password exchange) runs on the caller's thread alone: no thread is started.
//
// What is written, and the failure reported, are exactly what EnvelopeSealer
// and EnvelopeOpener (with its UTF-8 check) give when fed the same pieces that
// the reader returns, one at a time: a failure found in a piece stops the
// stream there, after the pieces before it were written, and one found in an
// earlier piece wins over any in a later one.

struct PipelineIo
{
    // Fills up to `capacity` bytes and returns how many; 0 at the end of the
    // input, -1 when reading failed (the caller keeps why). Called by one
    // thread at a time: the first two reads on the caller's, the rest on the
    // reading thread.
    std::function<qint64(char* buffer, qint64 capacity)> read;
    // Writes `size` bytes, the last time with `last` set (maybe with none);
    // data has room for one byte more after them, which the writer may use.
    // False when writing failed (the caller keeps why). Called on the caller's
    // thread only.
    std::function<bool(char* data, qint64 size, bool last)> write;
};

struct PipelineOutcome
{
    enum class Kind
    {
        Done,
        ReadFailed,
        WriteFailed,
        NotUtf8, // sealing: the plaintext is not UTF-8
        EnvelopeFailed, // sealing's library failures, or any failure to open
    };
    Kind kind = Kind::Done;
    EnvelopeError error = EnvelopeError::CipherUnavailable; // for EnvelopeFailed
    qint64 utf8ErrorOffset = -1; // for NotUtf8: where the first bad sequence begins
    bool utf8CutShort = false; // for NotUtf8: the text ends inside a character

    bool ok() const { return kind == Kind::Done; }
};

// The most bytes that one call of the writer gets when sealing (before the
// one it may add).
constexpr qint64 kPipelinePiece = 512 * 1024;
constexpr qint64 kMaxSealWrite = ((kPipelinePiece + 32) + 2) / 3 * 4 + 4;

// Seals the input, the envelope's text (Base64, no line breaks) going to the
// writer. A failed read or write stops the stream, but a read that is under
// way is waited for (standard input on a terminal until a line is typed).
class SealPipeline
{
public:
    // Draws a fresh IV.
    explicit SealPipeline(const QByteArray& passwordUtf8);
    // With a chosen IV of 16 bytes and piece size (at most kPipelinePiece), for known answers and tests.
    SealPipeline(const QByteArray& passwordUtf8, const QByteArray& iv, qint64 piece = kPipelinePiece);
    ~SealPipeline();
    SealPipeline(const SealPipeline&) = delete;
    SealPipeline& operator=(const SealPipeline&) = delete;

    // Why sealing cannot start (RandomUnavailable, CipherUnavailable); nothing when it can.
    std::optional<EnvelopeError> error() const;
    // For a reader whose bytes are UTF-8 by making (the encoding of a text
    // already checked): the pipeline need not check them again.
    void trustUtf8() { m_checkUtf8 = false; }
    // Runs the stream once.
    PipelineOutcome run(const PipelineIo& io);

private:
    struct Private;
    std::unique_ptr<Private> d;
    bool m_checkUtf8 = true;
};

// Opens the envelope text that the reader gives, in the given encoding, the
// plaintext going to the writer; its UTF-8 is checked as it goes, unless asked not to.
class OpenPipeline
{
public:
    // Unchecked hands the plaintext to the writer as it is, for a writer that
    // decodes it strictly.
    OpenPipeline(const QByteArray& passwordUtf8, EnvelopeOpener::TextEncoding encoding, qint64 piece = kPipelinePiece,
        EnvelopeOpener::Utf8Check check = EnvelopeOpener::Utf8Check::Checked);
    ~OpenPipeline();
    OpenPipeline(const OpenPipeline&) = delete;
    OpenPipeline& operator=(const OpenPipeline&) = delete;

    // Runs the stream once.
    PipelineOutcome run(const PipelineIo& io);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
