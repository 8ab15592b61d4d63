#include "crypto/KeyExport.h"

#include "crypto/OpenSslInternal.h"

#include <openssl/core_names.h>

namespace {

const QByteArray sshRsaType = QByteArrayLiteral("ssh-rsa");

void appendSshString(QByteArray& blob, const QByteArray& bytes)
{
    const quint32 length = static_cast<quint32>(bytes.size());
    blob.append(static_cast<char>((length >> 24) & 0xff));
    blob.append(static_cast<char>((length >> 16) & 0xff));
    blob.append(static_cast<char>((length >> 8) & 0xff));
    blob.append(static_cast<char>(length & 0xff));
    blob.append(bytes);
}

// An SSH mpint of a non-negative number: big-endian, fewest bytes, with a zero
// byte in front when the top bit is set so it does not read as negative.
QByteArray sshMpint(QByteArray magnitude)
{
    if (!magnitude.isEmpty() && (static_cast<unsigned char>(magnitude.at(0)) & 0x80)) {
        magnitude.prepend('\0');
    }
    return magnitude;
}

} // namespace

QByteArray toPemText(const RsaKeyValue& key)
{
    ErrorQueueGuard errorQueue;
    // PKCS#1 RSAPrivateKey ("type-specific") with the private part,
    // SubjectPublicKeyInfo without: OpenSSL's own PEM, line for line as the
    // openssl tool writes it. The text is made in secure memory, which OpenSSL
    // wipes whenever it grows or goes.
    const bool secret = hasPrivatePart(key);
    EncoderCtxPtr encoder(
        OSSL_ENCODER_CTX_new_for_pkey(RsaKeyAccess::evp(key), secret ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, "PEM",
            secret ? "type-specific" : "SubjectPublicKeyInfo", nullptr));
    BioPtr text(BIO_new(BIO_s_secmem()));
    char* data = nullptr;
    if (!encoder || OSSL_ENCODER_CTX_get_num_encoders(encoder.get()) == 0 || !text
        || !OSSL_ENCODER_to_bio(encoder.get(), text.get())) {
        // Our keys are always complete RSA keys with an encoder in the default provider.
        qFatal("RSA key encoding failed");
    }
    const long length = BIO_get_mem_data(text.get(), &data);
    return QByteArray(data, static_cast<int>(length));
}

QByteArray toOpenSshPublicBlob(const RsaKeyValue& key)
{
    ErrorQueueGuard errorQueue;
    QByteArray blob;
    appendSshString(blob, sshRsaType);
    appendSshString(blob, sshMpint(key.publicExponent()));
    appendSshString(blob, sshMpint(key.modulus()));
    return blob;
}

QByteArray toOpenSshLine(const RsaKeyValue& key)
{
    return sshRsaType + ' ' + toOpenSshPublicBlob(key).toBase64();
}
