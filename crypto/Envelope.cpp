#include "crypto/Envelope.h"

#include "crypto/EnvelopeFormat.h"
#include "crypto/EnvelopeInternal.h"
#include "crypto/EnvelopePipeline.h"
#include "crypto/EnvelopeStream.h"
#include "crypto/OpenSslInternal.h"
#include "crypto/SimdLevel.h"
#include "crypto/Utf8.h"
#include "crypto/Utf8Simd.h"
#include "crypto/Utf8Stream.h"

#include <QStringView>
#include <QtGlobal>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace envelope_internal {
namespace {

// Texts are sealed and opened a piece at a time through the pipeline
// (EnvelopePipeline.h): the text read on one thread, the cipher on another,
// the result written straight into the text handed back on the caller's.

// The characters as one byte each; false when one is above U+00FF. Without a
// branch per character, so that the loop runs on vectors; one test over the
// whole piece then finds any character above U+00FF.
bool narrowToLatin1(const QChar* chars, int length, char* out)
{
    const auto* const units = reinterpret_cast<const char16_t*>(chars);
    char16_t high = 0;
    for (int i = 0; i < length; ++i) {
        high |= units[i];
        out[i] = static_cast<char>(units[i]);
    }
    return high <= 0xFF;
}

// The envelope's characters, ASCII, as UTF-16: ASCII is whole UTF-8, so the
// UTF-8 decoder's vector loop widens it.
void widenAscii(const char* data, qint64 size, char16_t* out)
{
    const auto* const bytes = reinterpret_cast<const unsigned char*>(data);
    if (const SimdLevel level = activeSimdLevel(); level != SimdLevel::Scalar) {
        utf8_simd::decodeWholeUtf8(level, bytes, bytes + size, out);
        return;
    }
    std::copy(bytes, bytes + size, out);
}

// A result is written once from end to end into fresh memory. Asking Linux for
// large pages there spares most of the faults that bring the memory in (one
// for 2 MiB instead of 512): nearly half of that cost. A hint only: where it
// is refused or unknown, nothing changes.
void adviseLargePages(QString& text)
{
#ifdef MADV_HUGEPAGE
    constexpr quintptr kLargePage = 2 * 1024 * 1024;
    const auto begin = reinterpret_cast<quintptr>(text.data());
    const quintptr end = begin + sizeof(QChar) * static_cast<quintptr>(text.capacity());
    const quintptr first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const quintptr last = end & ~(kLargePage - 1);
    if (last > first) {
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#else
    Q_UNUSED(text)
#endif
}

} // namespace

Result<QString, EnvelopeError> sealEnvelopeWithIv(
    const QString& password, const QString& plaintext, const QByteArray& iv)
{
    ErrorQueueGuard errorQueue;
    Q_ASSERT(iv.size() == kIvSize);
    // Checked first: it is read as UTF-8, which has no form for it.
    if (hasUnpairedSurrogate(password)) {
        return EnvelopeError::PasswordNotEncodable;
    }
    const QStringView text(plaintext);
    // The text is read once, each slice encoded to UTF-8 as it is sealed. The
    // envelope is made for the most that the text's UTF-8 can be (three bytes
    // a UTF-16 unit, four for a pair) and cut to its length at the end:
    // memory that is never written is never brought in.
    qint64 capacity = envelopeLength(3 * static_cast<qint64>(text.size()));
    if (capacity > kMaxEnvelopeLength) {
        // Only a text of hundreds of megabytes comes near what a string holds:
        // it is measured first, so that it is refused before anything is
        // allocated or sealed.
        const qsizetype plainSize = utf8Size(text);
        if (plainSize < 0) {
            return EnvelopeError::TextNotEncodable;
        }
        capacity = envelopeLength(plainSize);
        if (capacity > kMaxEnvelopeLength) {
            return EnvelopeError::TextTooLarge;
        }
    }

    SealPipeline sealer(SecretBytes(password.toUtf8()).bytes(), iv);
    if (const std::optional<EnvelopeError> failed = sealer.error()) {
        return *failed;
    }
    sealer.trustUtf8(); // made here by encodeUtf8Strictly, which refuses what has no UTF-8 form
    QString envelope(static_cast<int>(capacity), Qt::Uninitialized);
    adviseLargePages(envelope);
    auto* const begin = reinterpret_cast<char16_t*>(envelope.data());
    qint64 written = 0;
    qint64 sealed = 0;
    qsizetype position = 0;
    bool notEncodable = false;
    // On the reading thread: the next slices of the text as UTF-8, as many as
    // the buffer surely holds (three bytes a unit).
    const auto read = [&](char* buffer, qint64 room) -> qint64 {
        qint64 filled = 0;
        while (position < text.size() && room - filled >= 3) {
            qsizetype units = std::min<qsizetype>((room - filled) / 3, text.size() - position);
            // A surrogate pair stays in one slice.
            if (position + units < text.size() && text.at(position + units - 1).isHighSurrogate()) {
                if (--units == 0) {
                    break;
                }
            }
            const qsizetype bytes
                = encodeUtf8Strictly(text.mid(position, units), reinterpret_cast<unsigned char*>(buffer + filled));
            if (bytes < 0) {
                notEncodable = true;
                return -1;
            }
            position += units;
            filled += bytes;
        }
        sealed += filled;
        return filled;
    };
    // On this thread: the envelope's characters into the result.
    const auto write = [&](char* data, qint64 size, bool) {
        if (written + size > capacity) {
            return false; // a fault of this file: never past the string
        }
        widenAscii(data, size, begin + written);
        written += size;
        return true;
    };
    const PipelineOutcome outcome = sealer.run(PipelineIo {read, write});
    if (!outcome.ok()) {
        return notEncodable ? EnvelopeError::TextNotEncodable : outcome.error;
    }
    if (written != envelopeLength(sealed)) {
        // A mismatch would be a fault of this file, and a short envelope must
        // never be handed out.
        return EnvelopeError::CipherUnavailable;
    }
    envelope.resize(static_cast<int>(written));
    envelope.squeeze();
    return envelope;
}

} // namespace envelope_internal

using namespace envelope_internal;

Result<QString, EnvelopeError> sealEnvelope(const QString& password, const QString& plaintext)
{
    const std::optional<QByteArray> iv = drawIv();
    if (!iv) {
        // Never seal under a predictable IV.
        return EnvelopeError::RandomUnavailable;
    }
    return sealEnvelopeWithIv(password, plaintext, *iv);
}

Result<QString, EnvelopeError> openEnvelope(const QString& password, const QString& envelopeText)
{
    ErrorQueueGuard errorQueue;
    if (hasUnpairedSurrogate(password)) {
        return EnvelopeError::PasswordNotEncodable;
    }
    // The UTF-8 is decoded here, straight into the result; a bad sequence is
    // remembered and reported only when the text has been read to its end and
    // the padding checked, so that every other fault of the envelope comes first.
    OpenPipeline opener(SecretBytes(password.toUtf8()).bytes(), EnvelopeOpener::TextEncoding::Latin1, kPipelinePiece,
        EnvelopeOpener::Utf8Check::Unchecked);
    Utf8ToUtf16Decoder utf8;
    bool utf8Failed = false;

    // Never more UTF-16 units than plaintext bytes, nor those than the text has characters.
    QString text(std::max(envelopeText.size(), 1), Qt::Uninitialized);
    adviseLargePages(text);
    auto* const begin = reinterpret_cast<char16_t*>(text.data());
    char16_t* out = begin;
    const QChar* const chars = envelopeText.constData();
    int position = 0;
    bool aboveLatin1 = false;
    // On the reading thread: the text's characters as bytes; every character
    // must be Latin-1, even after the "=" that ends the data.
    const auto read = [&](char* buffer, qint64 room) -> qint64 {
        const int length = static_cast<int>(std::min<qint64>(envelopeText.size() - position, room));
        if (!narrowToLatin1(chars + position, length, buffer)) {
            aboveLatin1 = true;
            return -1;
        }
        position += length;
        return length;
    };
    // On this thread: the plaintext decoded into the result.
    const auto write = [&](char* plain, qint64 size, bool) {
        if (!utf8Failed) {
            const qint64 units = utf8.decode(reinterpret_cast<const unsigned char*>(plain), size, out);
            if (units < 0) {
                utf8Failed = true;
            } else {
                out += units;
            }
        }
        return true;
    };
    const PipelineOutcome outcome = opener.run(PipelineIo {read, write});
    std::optional<EnvelopeError> failure;
    if (!outcome.ok()) {
        failure = aboveLatin1 ? EnvelopeError::CharacterAboveLatin1 : outcome.error;
    } else if (utf8Failed || !utf8.finish()) {
        failure = EnvelopeError::InvalidUtf8;
    }
    if (failure) {
        // What was decoded before the fault is a partial secret.
        std::fill(begin, out, u'\0');
        return *failure;
    }
    text.truncate(static_cast<int>(out - begin));
    return text;
}
