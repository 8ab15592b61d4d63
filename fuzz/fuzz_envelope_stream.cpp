// The streaming sealer and opener against the whole-text operations, on
// arbitrary texts cut into pieces of arbitrary sizes: the same answer, the same
// plaintext, the same envelope; a text file's UTF-8 opens as its characters do.
#include "crypto/Envelope.h"
#include "crypto/EnvelopeInternal.h"
#include "crypto/EnvelopeStream.h"
#include "crypto/Utf8.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

// Exactly the room a stream promises to stay within, on the heap, so that
// AddressSanitizer reports a write past the promise.
std::unique_ptr<char[]> exactBuffer(qint64 size)
{
    return std::unique_ptr<char[]>(new char[size_t(size)]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    // The pieces alternate between two sizes, so that what one piece leaves
    // behind (a Base64 group begun, a block begun) meets a piece of another size.
    const int piece = 1 + data[0] % 64 * (data[0] >= 128 ? 61 : 1); // 1..64, or up to a few KiB
    const int otherPiece = 1 + data[1] / 8; // 1..32
    const auto pieceAt = [&](int index, int left) { return std::min(index % 2 == 0 ? piece : otherPiece, left); };
    const size_t passwordLength = data[1] % 8 < size - 2 ? data[1] % 8 : size - 2;
    const QByteArray password(reinterpret_cast<const char*>(data + 2), int(passwordLength));
    const QByteArray text(reinterpret_cast<const char*>(data + 2 + passwordLength), int(size - 2 - passwordLength));
    // (The QByteArray overloads of fromLatin1 stop at the first zero byte.)
    const QString passwordText = QString::fromLatin1(password.constData(), password.size());

    // The text in pieces through an opener reading it in the given encoding;
    // nothing when the open fails.
    const auto openInPieces = [&](EnvelopeOpener::TextEncoding encoding) -> std::optional<QByteArray> {
        EnvelopeOpener opener(passwordText.toUtf8(), encoding);
        QByteArray plain;
        for (int at = 0, index = 0; at < text.size(); ++index) {
            const int length = pieceAt(index, text.size() - at);
            const std::unique_ptr<char[]> out = exactBuffer(EnvelopeOpener::maxUpdateOutput(length));
            const Result<qint64, EnvelopeError> written = opener.update(text.constData() + at, length, out.get());
            if (!written.ok()) {
                return std::nullopt;
            }
            plain.append(out.get(), int(written.value()));
            at += length;
        }
        const std::unique_ptr<char[]> out = exactBuffer(EnvelopeOpener::kMaxFinishOutput);
        const Result<qint64, EnvelopeError> written = opener.finish(out.get());
        if (!written.ok()) {
            return std::nullopt;
        }
        plain.append(out.get(), int(written.value()));
        return plain;
    };

    // Opening: the text as Latin-1, whole and in pieces.
    const Result<QString, EnvelopeError> opened
        = openEnvelope(passwordText, QString::fromLatin1(text.constData(), text.size()));
    const std::optional<QByteArray> plain = openInPieces(EnvelopeOpener::TextEncoding::Latin1);
    if (plain.has_value() != opened.ok() || (plain && *plain != opened.value().toUtf8())) {
        abort();
    }

    // The text as a text file, as the window loads one: strict UTF-8, a leading
    // byte-order mark dropped, and only characters up to U+00FF in an envelope.
    const bool marked = text.startsWith("\xef\xbb\xbf");
    const std::optional<QString> loaded = decodeUtf8Strictly(
        reinterpret_cast<const unsigned char*>(text.constData()) + (marked ? 3 : 0), text.size() - (marked ? 3 : 0));
    const bool latin1Only
        = loaded && std::all_of(loaded->cbegin(), loaded->cend(), [](QChar c) { return c.unicode() <= 0xFF; });
    const std::optional<QByteArray> plainOfFile = openInPieces(EnvelopeOpener::TextEncoding::Utf8);
    if (latin1Only) {
        const Result<QString, EnvelopeError> openedFile = openEnvelope(passwordText, *loaded);
        if (plainOfFile.has_value() != openedFile.ok()
            || (plainOfFile && *plainOfFile != openedFile.value().toUtf8())) {
            abort();
        }
    } else if (plainOfFile) {
        abort();
    }

    // Sealing: the text's UTF-8 in pieces, byte for byte as the whole-text seal.
    const QString plaintext = QString::fromUtf8(text.constData(), text.size());
    const QByteArray iv = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const QByteArray bytes = plaintext.toUtf8();
    EnvelopeSealer sealer(passwordText.toUtf8(), iv);
    QByteArray envelope;
    for (int at = 0, index = 0; at < bytes.size(); ++index) {
        const int length = pieceAt(index, bytes.size() - at);
        const std::unique_ptr<char[]> sealed = exactBuffer(EnvelopeSealer::maxUpdateOutput(length));
        const Result<qint64, EnvelopeError> written = sealer.seal(bytes.constData() + at, length, sealed.get());
        if (!written.ok()) {
            abort();
        }
        envelope.append(sealed.get(), int(written.value()));
        at += length;
    }
    const std::unique_ptr<char[]> last = exactBuffer(EnvelopeSealer::kMaxFinishOutput);
    const Result<qint64, EnvelopeError> lastWritten = sealer.sealFinal(last.get());
    if (!lastWritten.ok()) {
        abort();
    }
    envelope.append(last.get(), int(lastWritten.value()));
    const Result<QString, EnvelopeError> sealedWhole
        = envelope_internal::sealEnvelopeWithIv(passwordText, plaintext, iv);
    if (!sealedWhole.ok() || envelope != sealedWhole.value().toLatin1()) {
        abort();
    }
    return 0;
}
