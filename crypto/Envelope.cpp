#include "crypto/Envelope.h"

#include "crypto/EnvelopeInternal.h"
#include "crypto/EnvelopeStream.h"
#include "crypto/OpenSslInternal.h"
#include "crypto/Utf8.h"
#include "crypto/Utf8Stream.h"

#include <openssl/rand.h>

#include <QStringView>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace envelope_internal {
namespace {

// Texts are sealed and opened a slice at a time, each slice going through
// every step (UTF-16, UTF-8, AES-CBC, Base64) while it is in the processor's
// cache, the result written straight into the text handed back.
constexpr int kSealSliceUnits = 8 * 1024;
constexpr int kOpenSliceChars = 16 * 1024;

} // namespace

bool deriveKey(const QByteArray& passwordUtf8, SecretBytes& key)
{
    unsigned int digestSize = 0;
    return key.size() == kKeySize
        && EVP_Digest(passwordUtf8.constData(), static_cast<size_t>(passwordUtf8.size()), key.data(), &digestSize,
               EVP_sha256(), nullptr)
        == 1
        && digestSize == static_cast<unsigned int>(kKeySize);
}

EvpCipherCtxPtr makeCipher(const SecretBytes& key, const unsigned char* iv, bool encrypt)
{
    EvpCipherCtxPtr context(EVP_CIPHER_CTX_new());
    if (!context || EVP_CipherInit_ex2(context.get(), EVP_aes_256_cbc(), key.data(), iv, encrypt ? 1 : 0, nullptr) != 1
        || EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        return nullptr;
    }
    return context;
}

std::optional<QByteArray> drawIv()
{
    QByteArray iv(kIvSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), kIvSize) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    return iv;
}

qint64 envelopeLength(qint64 plaintextBytes)
{
    // The IV and floor(n/16) + 1 blocks, the last of which holds the padding.
    const qint64 bytes = kIvSize + (plaintextBytes / kBlockSize + 1) * kBlockSize;
    return (bytes + 2) / 3 * 4;
}

Result<QString, EnvelopeError> sealEnvelopeWithIv(
    const QString& password, const QString& plaintext, const QByteArray& iv)
{
    ErrorQueueGuard errorQueue;
    Q_ASSERT(iv.size() == kIvSize);
    // Checked first: both are read as UTF-8, which has no form for them.
    if (hasUnpairedSurrogate(password)) {
        return EnvelopeError::PasswordNotEncodable;
    }
    const qsizetype plainSize = utf8Size(plaintext);
    if (plainSize < 0) {
        return EnvelopeError::TextNotEncodable;
    }
    const qint64 length = envelopeLength(plainSize);
    if (length > kMaxEnvelopeLength) {
        return EnvelopeError::TextTooLarge;
    }

    EnvelopeSealer sealer(SecretBytes(password.toUtf8()).bytes(), iv);
    if (const std::optional<EnvelopeError> failed = sealer.error()) {
        return *failed;
    }
    QString envelope(static_cast<int>(length), Qt::Uninitialized);
    auto* const begin = reinterpret_cast<char16_t*>(envelope.data());
    char16_t* out = begin;
    SecretBytes slice(3 * kSealSliceUnits);
    qint64 sealed = 0;
    const QStringView text(plaintext);
    for (qsizetype position = 0; position < text.size();) {
        int units = static_cast<int>(std::min<qsizetype>(kSealSliceUnits, text.size() - position));
        // A surrogate pair stays in one slice.
        if (position + units < text.size() && text.at(position + units - 1).isHighSurrogate()) {
            --units;
        }
        const qsizetype bytes = encodeUtf8Strictly(text.mid(position, units), slice.data());
        // The envelope was sized from the UTF-8 counted above; never write past it.
        if (bytes < 0 || sealed + bytes > plainSize) {
            return EnvelopeError::CipherUnavailable;
        }
        const qint64 written = sealer.update(reinterpret_cast<const char*>(slice.data()), bytes, out);
        if (written < 0) {
            return *sealer.error();
        }
        out += written;
        sealed += bytes;
        position += units;
    }
    const qint64 written = sealer.finish(out);
    if (written < 0) {
        return *sealer.error();
    }
    out += written;
    if (sealed != plainSize || out - begin != length) {
        // A mismatch would be a fault of this file, and a short envelope must
        // never be handed out.
        return EnvelopeError::CipherUnavailable;
    }
    return envelope;
}

Result<QByteArray, EnvelopeError> decodeLenientBase64(const QString& text)
{
    LenientBase64Decoder decoder(EnvelopeOpener::TextEncoding::Latin1);
    QByteArray bytes(static_cast<int>(LenientBase64Decoder::maxOutput(text.size())), Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(bytes.data());
    // The text's characters as bytes, a slice at a time; every character must
    // be Latin-1, even after the "=" that ends the data.
    char slice[4096];
    const QChar* chars = text.constData();
    for (int position = 0; position < text.size();) {
        const int length = std::min(text.size() - position, static_cast<int>(sizeof slice));
        for (int i = 0; i < length; ++i) {
            const ushort code = chars[position + i].unicode();
            if (code > 0xFF) {
                return EnvelopeError::CharacterAboveLatin1;
            }
            slice[i] = static_cast<char>(code);
        }
        const Result<qint64, EnvelopeError> decoded = decoder.decode(slice, length, out);
        if (!decoded) {
            return decoded.error();
        }
        out += decoded.value();
        position += length;
    }
    if (const Result<qint64, EnvelopeError> ended = decoder.finish(); !ended) {
        return ended.error();
    }
    bytes.truncate(static_cast<int>(out - reinterpret_cast<unsigned char*>(bytes.data())));
    return bytes;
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
    EnvelopeOpener opener(SecretBytes(password.toUtf8()).bytes(), EnvelopeOpener::TextEncoding::Latin1,
        EnvelopeOpener::Utf8Check::Unchecked);
    Utf8ToUtf16Decoder utf8;
    bool utf8Failed = false;

    // Never more UTF-16 units than plaintext bytes, nor those than the Base64 gives.
    QString text(static_cast<int>(LenientBase64Decoder::maxOutput(envelopeText.size())), Qt::Uninitialized);
    auto* const begin = reinterpret_cast<char16_t*>(text.data());
    char16_t* out = begin;
    const auto failed = [&](EnvelopeError why) {
        std::fill(begin, out, u'\0');
        return why;
    };
    const auto decode = [&](const SecretBytes& plain, qint64 size) {
        if (utf8Failed) {
            return;
        }
        const qint64 units = utf8.decode(plain.data(), size, out);
        if (units < 0) {
            utf8Failed = true;
        } else {
            out += units;
        }
    };

    char slice[kOpenSliceChars];
    SecretBytes plain(static_cast<int>(EnvelopeOpener::maxUpdateOutput(kOpenSliceChars)));
    const QChar* const chars = envelopeText.constData();
    for (int position = 0; position < envelopeText.size();) {
        // The text's characters as bytes; every character must be Latin-1,
        // even after the "=" that ends the data.
        const int length = std::min(envelopeText.size() - position, kOpenSliceChars);
        // Narrowed without a branch, so that the loop runs on vectors; one
        // test over the whole slice then finds any character above U+00FF.
        const char16_t* const units = reinterpret_cast<const char16_t*>(chars + position);
        char16_t high = 0;
        for (int i = 0; i < length; ++i) {
            high |= units[i];
            slice[i] = static_cast<char>(units[i]);
        }
        if (high > 0xFF) {
            return failed(EnvelopeError::CharacterAboveLatin1);
        }
        const Result<qint64, EnvelopeError> opened
            = opener.update(slice, length, reinterpret_cast<char*>(plain.data()));
        if (!opened) {
            return failed(opened.error());
        }
        decode(plain, opened.value());
        position += length;
    }
    const Result<qint64, EnvelopeError> ended = opener.finish(reinterpret_cast<char*>(plain.data()));
    if (!ended) {
        return failed(ended.error());
    }
    decode(plain, ended.value());
    if (utf8Failed || !utf8.finish()) {
        return failed(EnvelopeError::InvalidUtf8);
    }
    text.truncate(static_cast<int>(out - begin));
    return text;
}
