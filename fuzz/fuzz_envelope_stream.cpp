// The streaming sealer and opener against the whole-text operations, on
// arbitrary texts cut into pieces of arbitrary sizes: the same answer, the same
// plaintext, the same envelope.
#include "crypto/Envelope.h"
#include "crypto/EnvelopeInternal.h"
#include "crypto/EnvelopeStream.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const int piece = 1 + data[0] % 64 * (data[0] >= 128 ? 61 : 1); // 1..64, or up to a few KiB
    const size_t passwordLength = data[1] % 8 < size - 2 ? data[1] % 8 : size - 2;
    const QByteArray password(reinterpret_cast<const char*>(data + 2), int(passwordLength));
    const QByteArray text(reinterpret_cast<const char*>(data + 2 + passwordLength), int(size - 2 - passwordLength));
    // (The QByteArray overloads of fromLatin1 stop at the first zero byte.)
    const QString passwordText = QString::fromLatin1(password.constData(), password.size());

    // Opening: the text as Latin-1, whole and in pieces.
    const Result<QString, EnvelopeError> opened
        = openEnvelope(passwordText, QString::fromLatin1(text.constData(), text.size()));
    EnvelopeOpener opener(passwordText.toUtf8(), EnvelopeOpener::TextEncoding::Latin1);
    std::vector<char> out(size_t(EnvelopeOpener::maxUpdateOutput(piece)) + EnvelopeOpener::kMaxFinishOutput);
    QByteArray plain;
    bool ok = true;
    for (int at = 0; at < text.size() && ok; at += piece) {
        const Result<qint64, EnvelopeError> written
            = opener.update(text.constData() + at, std::min(piece, text.size() - at), out.data());
        ok = written.ok();
        if (ok) {
            plain.append(out.data(), int(written.value()));
        }
    }
    if (ok) {
        const Result<qint64, EnvelopeError> written = opener.finish(out.data());
        ok = written.ok();
        if (ok) {
            plain.append(out.data(), int(written.value()));
        }
    }
    if (ok != opened.ok() || (ok && plain != opened.value().toUtf8())) {
        abort();
    }

    // Sealing: the text's UTF-8 in pieces, byte for byte as the whole-text seal.
    const QString plaintext = QString::fromUtf8(text.constData(), text.size());
    const QByteArray iv = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const QByteArray bytes = plaintext.toUtf8();
    EnvelopeSealer sealer(passwordText.toUtf8(), iv);
    std::vector<char> sealed(size_t(EnvelopeSealer::maxUpdateOutput(piece)) + EnvelopeSealer::kMaxFinishOutput);
    QByteArray envelope;
    for (int at = 0; at < bytes.size(); at += piece) {
        envelope.append(sealed.data(),
            int(sealer.update(bytes.constData() + at, std::min(piece, bytes.size() - at), sealed.data())));
    }
    envelope.append(sealed.data(), int(sealer.finish(sealed.data())));
    const Result<QString, EnvelopeError> sealedWhole
        = envelope_internal::sealEnvelopeWithIv(passwordText, plaintext, iv);
    if (!sealedWhole.ok() || envelope != sealedWhole.value().toLatin1()) {
        abort();
    }
    return 0;
}
