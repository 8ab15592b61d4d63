#include "crypto/Envelope.h"

#include "crypto/EnvelopeInternal.h"
#include "crypto/EnvelopeStream.h"
#include "crypto/OpenSslInternal.h"
#include "crypto/Utf8.h"

#include <openssl/rand.h>

#include <QStringView>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace envelope_internal {
namespace {

// The Base64 alphabet of RFC 4648 section 4.
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Writes standard Base64 ("=" fill, no line breaks) straight into the text
// that the caller gets, from bytes handed over in pieces of any size. The
// total is known in advance (and checked against kMaxEnvelopeLength by the
// caller), so the text is allocated once. Bytes beyond that total are refused:
// finish() then gives nothing.
class Base64Writer
{
public:
    explicit Base64Writer(qint64 totalBytes)
        : m_text(static_cast<int>((totalBytes + 2) / 3 * 4), Qt::Uninitialized)
    {
        m_out = m_text.data();
        m_end = m_out + m_text.size();
    }

    void write(const unsigned char* bytes, int size)
    {
        if (m_overrun || (m_carrySize + static_cast<qint64>(size)) / 3 * 4 > m_end - m_out) {
            m_overrun = true;
            return;
        }
        while (m_carrySize > 0 && m_carrySize < 3 && size > 0) {
            m_carry[m_carrySize++] = *bytes++;
            --size;
        }
        if (m_carrySize == 3) {
            putGroup(m_carry);
            m_carrySize = 0;
        }
        for (; size >= 3; size -= 3, bytes += 3) {
            putGroup(bytes);
        }
        for (; size > 0; --size) {
            m_carry[m_carrySize++] = *bytes++;
        }
    }

    std::optional<QString> finish()
    {
        if (m_overrun) {
            return std::nullopt;
        }
        if (m_carrySize > 0) {
            if (m_end - m_out != 4) {
                return std::nullopt;
            }
            const unsigned char last[3]
                = {m_carry[0], m_carrySize == 2 ? m_carry[1] : static_cast<unsigned char>(0), 0};
            putGroup(last);
            m_out[-1] = QLatin1Char('=');
            if (m_carrySize == 1) {
                m_out[-2] = QLatin1Char('=');
            }
        }
        if (m_out != m_end) {
            return std::nullopt;
        }
        return std::move(m_text);
    }

private:
    void putGroup(const unsigned char* bytes)
    {
        const quint32 group = (static_cast<quint32>(bytes[0]) << 16) | (static_cast<quint32>(bytes[1]) << 8) | bytes[2];
        *m_out++ = QLatin1Char(kBase64Alphabet[group >> 18]);
        *m_out++ = QLatin1Char(kBase64Alphabet[(group >> 12) & 0x3F]);
        *m_out++ = QLatin1Char(kBase64Alphabet[(group >> 6) & 0x3F]);
        *m_out++ = QLatin1Char(kBase64Alphabet[group & 0x3F]);
    }

    QString m_text;
    QChar* m_out = nullptr;
    QChar* m_end = nullptr;
    unsigned char m_carry[3] = {0, 0, 0};
    int m_carrySize = 0;
    bool m_overrun = false;
};

// The plaintext's UTF-8 bytes a slice at a time, so that sealing never holds a
// whole copy of them; slices never split a surrogate pair.
class Utf8Slices
{
public:
    explicit Utf8Slices(const QString& text)
        : m_text(text)
    { }
    bool atEnd() const { return m_position >= m_text.size(); }
    QByteArray next()
    {
        int length = std::min(kSliceCharacters, m_text.size() - m_position);
        if (m_position + length < m_text.size() && m_text.at(m_position + length - 1).isHighSurrogate()) {
            --length;
        }
        const QByteArray slice = QStringView(m_text).mid(m_position, length).toUtf8();
        m_position += length;
        return slice;
    }

private:
    static constexpr int kSliceCharacters = 16 * 1024;
    const QString& m_text;
    int m_position = 0;
};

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
    if (hasUnpairedSurrogate(plaintext)) {
        return EnvelopeError::TextNotEncodable;
    }
    qint64 plainSize = 0;
    for (Utf8Slices slices(plaintext); !slices.atEnd();) {
        plainSize += SecretBytes(slices.next()).size();
    }
    if (envelopeLength(plainSize) > kMaxEnvelopeLength) {
        return EnvelopeError::TextTooLarge;
    }

    SecretBytes key(kKeySize);
    if (!deriveKey(SecretBytes(password.toUtf8()).bytes(), key)) {
        return EnvelopeError::CipherUnavailable;
    }
    const auto* ivBytes = reinterpret_cast<const unsigned char*>(iv.constData());
    const EvpCipherCtxPtr cipher = makeCipher(key, ivBytes, true);
    if (!cipher) {
        return EnvelopeError::CipherUnavailable;
    }

    Base64Writer text(kIvSize + (plainSize / kBlockSize + 1) * kBlockSize);
    text.write(ivBytes, kIvSize);

    // Whole blocks are encrypted as the slices come; up to 15 bytes wait in
    // `pending` for the next slice, and the last of them take the padding.
    QByteArray ciphertext;
    unsigned char pending[kBlockSize];
    int pendingSize = 0;
    bool cipherFailed = false;
    const auto encrypt = [&](const unsigned char* blocks, int size) {
        if (cipherFailed) {
            return;
        }
        if (ciphertext.size() < size) {
            ciphertext.resize(size);
        }
        auto* out = reinterpret_cast<unsigned char*>(ciphertext.data());
        int written = 0;
        if (EVP_EncryptUpdate(cipher.get(), out, &written, blocks, size) != 1 || written != size) {
            cipherFailed = true;
            return;
        }
        text.write(out, size);
    };
    for (Utf8Slices slices(plaintext); !slices.atEnd() && !cipherFailed;) {
        const SecretBytes slice(slices.next());
        const unsigned char* bytes = slice.data();
        int size = slice.size();
        if (pendingSize > 0) {
            const int taken = std::min(kBlockSize - pendingSize, size);
            std::memcpy(pending + pendingSize, bytes, static_cast<size_t>(taken));
            pendingSize += taken;
            bytes += taken;
            size -= taken;
            if (pendingSize < kBlockSize) {
                continue;
            }
            encrypt(pending, kBlockSize);
            pendingSize = 0;
        }
        const int whole = size - size % kBlockSize;
        if (whole > 0) {
            encrypt(bytes, whole);
        }
        pendingSize = size - whole;
        std::memcpy(pending, bytes + whole, static_cast<size_t>(pendingSize));
    }
    // The last block: the plaintext's tail and p bytes of value p (PKCS#7).
    const int padding = kBlockSize - pendingSize;
    std::memset(pending + pendingSize, padding, static_cast<size_t>(padding));
    encrypt(pending, kBlockSize);
    OPENSSL_cleanse(pending, sizeof pending);
    int finalWritten = 0;
    if (cipherFailed || EVP_EncryptFinal_ex(cipher.get(), pending, &finalWritten) != 1 || finalWritten != 0) {
        return EnvelopeError::CipherUnavailable;
    }
    std::optional<QString> envelope = text.finish();
    if (!envelope) {
        // The size was worked out above; a mismatch would be a fault of this
        // file, and a short envelope must never be handed out.
        return EnvelopeError::CipherUnavailable;
    }
    return std::move(*envelope);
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
    Result<QByteArray, EnvelopeError> decoded = decodeLenientBase64(envelopeText);
    if (!decoded) {
        return decoded.error();
    }
    // Decrypted in place: from here on the buffer holds the plaintext.
    SecretBytes bytes(std::move(decoded).value());
    if (bytes.size() < kIvSize) {
        return EnvelopeError::TooShort;
    }
    const int cipherSize = bytes.size() - kIvSize;
    if (cipherSize == 0 || cipherSize % kBlockSize != 0) {
        return EnvelopeError::BadCiphertextLength;
    }

    SecretBytes key(kKeySize);
    if (!deriveKey(SecretBytes(password.toUtf8()).bytes(), key)) {
        return EnvelopeError::CipherUnavailable;
    }
    const EvpCipherCtxPtr cipher = makeCipher(key, bytes.data(), false);
    unsigned char* const plain = bytes.data() + kIvSize;
    int written = 0;
    int finalWritten = 0;
    if (!cipher || EVP_DecryptUpdate(cipher.get(), plain, &written, plain, cipherSize) != 1 || written != cipherSize
        || EVP_DecryptFinal_ex(cipher.get(), plain + written, &finalWritten) != 1 || finalWritten != 0) {
        return EnvelopeError::CipherUnavailable;
    }

    // p bytes of value p, 1 <= p <= everything decrypted: no upper bound of one
    // block, so peers that pad with longer runs are read as well.
    const int padding = plain[cipherSize - 1];
    if (padding < 1 || padding > cipherSize) {
        return EnvelopeError::BadPadding;
    }
    for (int k = cipherSize - padding; k < cipherSize; ++k) {
        if (plain[k] != padding) {
            return EnvelopeError::BadPadding;
        }
    }
    std::optional<QString> text = decodeUtf8Strictly(plain, cipherSize - padding);
    if (!text) {
        return EnvelopeError::InvalidUtf8;
    }
    return std::move(*text);
}
