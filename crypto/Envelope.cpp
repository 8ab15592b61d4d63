#include "crypto/Envelope.h"

#include "crypto/EnvelopeInternal.h"
#include "crypto/OpenSslSupport.h"

#include <openssl/rand.h>

#include <QtGlobal>

#include <array>
#include <cstring>

namespace envelope_internal {
namespace {

constexpr int kKeySize = 32;

// Sealing has no failure path: a library that cannot run SHA-256 or AES, or a
// random source that fails, leaves no envelope worth handing out.
[[noreturn]] void stopSealing(const char* what)
{
    ERR_clear_error();
    qFatal("Sealwise cannot seal a text: %s", what);
}

// The AES-256 key: SHA-256 of the password's UTF-8 bytes, no salt, no iteration.
// key must hold 32 bytes.
bool deriveKey(const QString& password, SecretBytes& key)
{
    const SecretBytes passwordBytes(password.toUtf8());
    unsigned int digestSize = 0;
    return EVP_Digest(passwordBytes.data(), static_cast<size_t>(passwordBytes.size()), key.data(), &digestSize,
               EVP_sha256(), nullptr)
        == 1
        && digestSize == static_cast<unsigned int>(kKeySize);
}

// AES-256-CBC with the library's padding turned off: the format pads by itself.
EvpCipherCtxPtr makeCipher(const SecretBytes& key, const unsigned char* iv, bool encrypt)
{
    EvpCipherCtxPtr context(EVP_CIPHER_CTX_new());
    if (!context || EVP_CipherInit_ex2(context.get(), EVP_aes_256_cbc(), key.data(), iv, encrypt ? 1 : 0, nullptr) != 1
        || EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        return nullptr;
    }
    return context;
}

// The Base64 alphabet of RFC 4648 section 4: value of each byte, or -1.
constexpr std::array<signed char, 256> makeBase64Values()
{
    std::array<signed char, 256> values {};
    for (auto& value : values) {
        value = -1;
    }
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) {
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    }
    return values;
}
constexpr std::array<signed char, 256> kBase64Values = makeBase64Values();

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

QByteArray drawIv()
{
    QByteArray iv(kIvSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), kIvSize) != 1) {
        stopSealing("the secure random source failed");
    }
    return iv;
}

QString sealEnvelopeWithIv(const QString& password, const QString& plaintext, const QByteArray& iv)
{
    ERR_clear_error();
    Q_ASSERT(iv.size() == kIvSize);
    SecretBytes key(kKeySize);
    if (!deriveKey(password, key)) {
        stopSealing("SHA-256 is unavailable");
    }
    const SecretBytes data(plaintext.toUtf8());
    const int size = data.size();
    const int wholeBlocks = size - size % kBlockSize;
    const int tailSize = size % kBlockSize;
    const int padding = kBlockSize - tailSize;

    // IV, then the ciphertext of the plaintext and its padding (always one more
    // block than the plaintext's whole blocks).
    QByteArray envelope(kIvSize + wholeBlocks + kBlockSize, Qt::Uninitialized);
    std::memcpy(envelope.data(), iv.constData(), kIvSize);
    auto* out = reinterpret_cast<unsigned char*>(envelope.data()) + kIvSize;

    const EvpCipherCtxPtr cipher = makeCipher(key, reinterpret_cast<const unsigned char*>(iv.constData()), true);
    if (!cipher) {
        stopSealing("AES-256-CBC is unavailable");
    }
    int written = 0;
    if (wholeBlocks > 0
        && (EVP_EncryptUpdate(cipher.get(), out, &written, data.data(), wholeBlocks) != 1 || written != wholeBlocks)) {
        stopSealing("AES-256-CBC failed");
    }
    // The last block: the plaintext's tail and p bytes of value p (PKCS#7),
    // built in a small buffer so the plaintext is never copied whole.
    unsigned char last[kBlockSize];
    std::memcpy(last, data.data() + wholeBlocks, static_cast<size_t>(tailSize));
    std::memset(last + tailSize, padding, static_cast<size_t>(padding));
    int lastWritten = 0;
    const bool lastOk = EVP_EncryptUpdate(cipher.get(), out + wholeBlocks, &lastWritten, last, kBlockSize) == 1
        && lastWritten == kBlockSize;
    OPENSSL_cleanse(last, sizeof last);
    int finalWritten = 0;
    if (!lastOk || EVP_EncryptFinal_ex(cipher.get(), out + wholeBlocks + kBlockSize, &finalWritten) != 1
        || finalWritten != 0) {
        stopSealing("AES-256-CBC failed");
    }
    return QString::fromLatin1(envelope.toBase64());
}

Result<QByteArray, EnvelopeError> decodeLenientBase64(const QString& text)
{
    const int length = text.size();
    const QChar* chars = text.constData();
    QByteArray bytes(length / 4 * 3 + 3, Qt::Uninitialized);
    char* out = bytes.data();
    quint32 bits = 0;
    int dataInGroup = 0;
    int fillsAfterTwo = 0; // "=" seen since the second data character of the group
    int i = 0;
    for (; i < length; ++i) {
        const ushort code = chars[i].unicode();
        if (code > 0xFF) {
            return EnvelopeError::CharacterAboveLatin1;
        }
        const int value = kBase64Values[code];
        if (value >= 0) {
            bits = (bits << 6) | static_cast<quint32>(value);
            fillsAfterTwo = 0;
            if (++dataInGroup == 4) {
                *out++ = static_cast<char>(bits >> 16);
                *out++ = static_cast<char>(bits >> 8);
                *out++ = static_cast<char>(bits);
                bits = 0;
                dataInGroup = 0;
            }
            continue;
        }
        if (code != u'=') {
            continue; // outside the alphabet: skipped
        }
        // An "=" ends the data only where it completes a group of four; the
        // low bits left over in the last data character are not tested.
        if (dataInGroup == 3) {
            bits <<= 6;
            *out++ = static_cast<char>(bits >> 16);
            *out++ = static_cast<char>(bits >> 8);
            dataInGroup = 0;
            break;
        }
        if (dataInGroup == 2 && ++fillsAfterTwo == 2) {
            bits <<= 12;
            *out++ = static_cast<char>(bits >> 16);
            dataInGroup = 0;
            break;
        }
        // Any other "=" is skipped.
    }
    // Everything after the completing "=" is ignored, but must still be Latin-1.
    for (; i < length; ++i) {
        if (chars[i].unicode() > 0xFF) {
            return EnvelopeError::CharacterAboveLatin1;
        }
    }
    if (dataInGroup != 0) {
        return EnvelopeError::IncompleteBase64;
    }
    bytes.truncate(static_cast<int>(out - bytes.constData()));
    return bytes;
}

Result<QString, EnvelopeError> decodeStrictUtf8(const char* data, int size)
{
    // Never more UTF-16 units than bytes.
    QString text(size, Qt::Uninitialized);
    QChar* out = text.data();
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* const end = in + size;
    while (in < end) {
        const unsigned char lead = *in;
        if (lead < 0x80) {
            *out++ = QChar(static_cast<ushort>(lead));
            ++in;
            continue;
        }
        // RFC 3629 section 4: the lead byte fixes the length and the range of
        // the second byte, which rules out overlong forms (C0, C1, E0 80-9F,
        // F0 80-8F), surrogates (ED A0-BF) and values above U+10FFFF (F4 90-BF,
        // F5-FF).
        int continuations = 0;
        quint32 codePoint = 0;
        unsigned char secondLow = 0x80;
        unsigned char secondHigh = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuations = 1;
            codePoint = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuations = 2;
            codePoint = lead & 0x0Fu;
            if (lead == 0xE0) {
                secondLow = 0xA0;
            } else if (lead == 0xED) {
                secondHigh = 0x9F;
            }
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuations = 3;
            codePoint = lead & 0x07u;
            if (lead == 0xF0) {
                secondLow = 0x90;
            } else if (lead == 0xF4) {
                secondHigh = 0x8F;
            }
        } else {
            return EnvelopeError::InvalidUtf8;
        }
        if (end - in <= continuations) {
            return EnvelopeError::InvalidUtf8; // truncated
        }
        if (in[1] < secondLow || in[1] > secondHigh) {
            return EnvelopeError::InvalidUtf8;
        }
        for (int k = 1; k <= continuations; ++k) {
            if (!isContinuation(in[k])) {
                return EnvelopeError::InvalidUtf8;
            }
            codePoint = (codePoint << 6) | (in[k] & 0x3Fu);
        }
        in += continuations + 1;
        if (codePoint >= 0x10000) {
            *out++ = QChar(QChar::highSurrogate(codePoint));
            *out++ = QChar(QChar::lowSurrogate(codePoint));
        } else {
            *out++ = QChar(static_cast<ushort>(codePoint));
        }
    }
    text.truncate(static_cast<int>(out - text.constData()));
    return text;
}

} // namespace envelope_internal

using namespace envelope_internal;

QString sealEnvelope(const QString& password, const QString& plaintext)
{
    return sealEnvelopeWithIv(password, plaintext, drawIv());
}

Result<QString, EnvelopeError> openEnvelope(const QString& password, const QString& envelopeText)
{
    ERR_clear_error();
    const Result<QByteArray, EnvelopeError> decoded = decodeLenientBase64(envelopeText);
    if (!decoded) {
        return decoded.error();
    }
    const QByteArray& bytes = decoded.value();
    if (bytes.size() < kIvSize) {
        return EnvelopeError::TooShort;
    }
    const int cipherSize = bytes.size() - kIvSize;
    if (cipherSize == 0 || cipherSize % kBlockSize != 0) {
        return EnvelopeError::BadCiphertextLength;
    }

    SecretBytes key(kKeySize);
    if (!deriveKey(password, key)) {
        ERR_clear_error();
        return EnvelopeError::CipherUnavailable;
    }
    const auto* iv = reinterpret_cast<const unsigned char*>(bytes.constData());
    const EvpCipherCtxPtr cipher = makeCipher(key, iv, false);
    SecretBytes plain(cipherSize);
    int written = 0;
    int finalWritten = 0;
    if (!cipher || EVP_DecryptUpdate(cipher.get(), plain.data(), &written, iv + kIvSize, cipherSize) != 1
        || written != cipherSize || EVP_DecryptFinal_ex(cipher.get(), plain.data() + written, &finalWritten) != 1
        || finalWritten != 0) {
        ERR_clear_error();
        return EnvelopeError::CipherUnavailable;
    }

    // p bytes of value p, 1 <= p <= everything decrypted: no upper bound of one
    // block, so peers that pad with longer runs are read as well.
    const int padding = plain.data()[cipherSize - 1];
    if (padding < 1 || padding > cipherSize) {
        return EnvelopeError::BadPadding;
    }
    for (int k = cipherSize - padding; k < cipherSize; ++k) {
        if (plain.data()[k] != padding) {
            return EnvelopeError::BadPadding;
        }
    }
    return decodeStrictUtf8(plain.bytes().constData(), cipherSize - padding);
}
