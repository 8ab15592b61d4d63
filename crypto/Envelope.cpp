#include "crypto/Envelope.h"

#include "crypto/EnvelopeInternal.h"
#include "crypto/EnvelopeStream.h"
#include "crypto/OpenSslSupport.h"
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

// Writes standard Base64 ("=" fill, no line breaks) straight into the text
// that the caller gets, from bytes handed over in pieces of any size. The
// total is known in advance, so the text is allocated once.
class Base64Writer
{
public:
    explicit Base64Writer(qint64 totalBytes)
    {
        const qint64 characters = (totalBytes + 2) / 3 * 4;
        if (characters > kMaxTextSize) {
            stopSealing("the text is too large");
        }
        m_text = QString(static_cast<int>(characters), Qt::Uninitialized);
        m_out = m_text.data();
        m_end = m_out + m_text.size();
    }

    void write(const unsigned char* bytes, int size)
    {
        char slice[Base64Encoder::maxOutput(kSliceBytes)];
        while (size > 0) {
            const int taken = std::min(size, kSliceBytes);
            widen(slice, m_encoder.encode(bytes, taken, slice));
            bytes += taken;
            size -= taken;
        }
    }

    QString finish()
    {
        char last[4];
        widen(last, m_encoder.finish(last));
        if (m_out != m_end) {
            stopSealing("the envelope fell short of its size");
        }
        return std::move(m_text);
    }

private:
    static constexpr qint64 kMaxTextSize = std::numeric_limits<int>::max() / 2;

    static constexpr int kSliceBytes = 3 * 1024;

    void widen(const char* ascii, qint64 size)
    {
        if (size > m_end - m_out) {
            stopSealing("the envelope outgrew its size");
        }
        for (qint64 i = 0; i < size; ++i) {
            *m_out++ = QLatin1Char(ascii[i]);
        }
    }

    QString m_text;
    QChar* m_out = nullptr;
    QChar* m_end = nullptr;
    Base64Encoder m_encoder;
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

void stopSealing(const char* what)
{
    ERR_clear_error();
    qFatal("Sealwise cannot seal a text: %s", what);
}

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
    if (!deriveKey(SecretBytes(password.toUtf8()).bytes(), key)) {
        stopSealing("SHA-256 is unavailable");
    }
    const auto* ivBytes = reinterpret_cast<const unsigned char*>(iv.constData());
    const EvpCipherCtxPtr cipher = makeCipher(key, ivBytes, true);
    if (!cipher) {
        stopSealing("AES-256-CBC is unavailable");
    }

    // The envelope's size follows from the plaintext's UTF-8 size n: the IV and
    // floor(n/16) + 1 blocks, the last of which holds the padding.
    qint64 plainSize = 0;
    for (Utf8Slices slices(plaintext); !slices.atEnd();) {
        plainSize += SecretBytes(slices.next()).size();
    }
    Base64Writer text(kIvSize + (plainSize / kBlockSize + 1) * kBlockSize);
    text.write(ivBytes, kIvSize);

    // Whole blocks are encrypted as the slices come; up to 15 bytes wait in
    // `pending` for the next slice, and the last of them take the padding.
    QByteArray ciphertext;
    unsigned char pending[kBlockSize];
    int pendingSize = 0;
    const auto encrypt = [&](const unsigned char* blocks, int size) {
        if (ciphertext.size() < size) {
            ciphertext.resize(size);
        }
        auto* out = reinterpret_cast<unsigned char*>(ciphertext.data());
        int written = 0;
        if (EVP_EncryptUpdate(cipher.get(), out, &written, blocks, size) != 1 || written != size) {
            stopSealing("AES-256-CBC failed");
        }
        text.write(out, size);
    };
    for (Utf8Slices slices(plaintext); !slices.atEnd();) {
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
    if (EVP_EncryptFinal_ex(cipher.get(), pending, &finalWritten) != 1 || finalWritten != 0) {
        stopSealing("AES-256-CBC failed");
    }
    return text.finish();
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

Result<QString, EnvelopeError> decodeStrictUtf8(const char* data, int size)
{
    std::optional<QString> text = decodeUtf8Strictly(reinterpret_cast<const unsigned char*>(data), size);
    if (!text) {
        return EnvelopeError::InvalidUtf8;
    }
    return std::move(*text);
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
        ERR_clear_error();
        return EnvelopeError::CipherUnavailable;
    }
    const EvpCipherCtxPtr cipher = makeCipher(key, bytes.data(), false);
    unsigned char* const plain = bytes.data() + kIvSize;
    int written = 0;
    int finalWritten = 0;
    if (!cipher || EVP_DecryptUpdate(cipher.get(), plain, &written, plain, cipherSize) != 1 || written != cipherSize
        || EVP_DecryptFinal_ex(cipher.get(), plain + written, &finalWritten) != 1 || finalWritten != 0) {
        ERR_clear_error();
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
    return decodeStrictUtf8(reinterpret_cast<const char*>(plain), cipherSize - padding);
}
