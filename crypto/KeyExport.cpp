#include "crypto/KeyExport.h"

#include "crypto/OpenSslInternal.h"

#include <openssl/core_names.h>

namespace {

const QByteArray sshRsaType = QByteArrayLiteral("ssh-rsa");

// DER of the key: PKCS#1 RSAPrivateKey with the private part, SubjectPublicKeyInfo without.
SecretBytes encodeDer(const RsaKeyValue& key)
{
    const bool secret = hasPrivatePart(key);
    EncoderCtxPtr encoder(
        OSSL_ENCODER_CTX_new_for_pkey(RsaKeyAccess::evp(key), secret ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, "DER",
            secret ? "type-specific" : "SubjectPublicKeyInfo", nullptr));
    unsigned char* data = nullptr;
    size_t length = 0;
    if (!encoder || OSSL_ENCODER_CTX_get_num_encoders(encoder.get()) == 0
        || !OSSL_ENCODER_to_data(encoder.get(), &data, &length)) {
        // Our keys are always complete RSA keys with an encoder in the default provider.
        qFatal("RSA key encoding failed");
    }
    SecretBytes der(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(length)));
    OPENSSL_clear_free(data, length);
    return der;
}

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
    const QByteArray label
        = hasPrivatePart(key) ? QByteArrayLiteral("RSA PRIVATE KEY") : QByteArrayLiteral("PUBLIC KEY");
    const SecretBytes der = encodeDer(key);
    SecretBytes body(der.bytes().toBase64());

    QByteArray pem;
    pem.reserve(body.size() + body.size() / 64 + 2 * label.size() + 40);
    pem += "-----BEGIN " + label + "-----\n";
    for (int offset = 0; offset < body.size(); offset += 64) {
        pem.append(body.bytes().constData() + offset, qMin(64, body.size() - offset));
        pem.append('\n');
    }
    pem += "-----END " + label + "-----\n";
    return pem;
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
