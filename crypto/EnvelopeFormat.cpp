#include "crypto/EnvelopeFormat.h"

#include <cerrno>
#include <sys/random.h>

namespace envelope_internal {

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
    // Straight from the system's secure generator, as OpenSSL's own generator
    // is seeded: setting that one up costs a short seal more than the rest of
    // its work. Sixteen bytes come whole once the system has been seeded.
    QByteArray iv(kIvSize, '\0');
    for (;;) {
        const ssize_t got = getrandom(iv.data(), kIvSize, 0);
        if (got == kIvSize) {
            return iv;
        }
        if (got >= 0 || errno != EINTR) {
            return std::nullopt;
        }
    }
}

qint64 envelopeLength(qint64 plaintextBytes)
{
    // The IV and floor(n/16) + 1 blocks, the last of which holds the padding.
    const qint64 bytes = kIvSize + (plaintextBytes / kBlockSize + 1) * kBlockSize;
    return (bytes + 2) / 3 * 4;
}

} // namespace envelope_internal
