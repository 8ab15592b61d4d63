// Decrypts arbitrary texts as passphrase ciphers with a fixed throwaway 1024-bit key
// (made for this target with the openssl tool; it protects nothing).
#include "crypto/KeyText.h"
#include "crypto/PassphraseCipher.h"
#include "crypto/RsaKeyValue.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {
const char fuzzKeyPem[] = "-----BEGIN RSA PRIVATE KEY-----\n"
                          "MIICXgIBAAKBgQCxatQR1e2oh9O2b5tmG26XRKltKeTZcitUMPvRWXDB3C8/MAKL\n"
                          "kmF9ckDp4lwB3bBTfT0V3XKZ7IWx0//KRaWmGrGy2amf1bhJaaiXrCEMdnydhxvJ\n"
                          "sd5MbyrYgS+skt/XSUp/g9r8BUTpMJxw23fZw34h/dc0893xXCKQYdej8QIDAQAB\n"
                          "AoGBAIsm6NJcYhzO+8SZYN8DIQhP+DsAotfR7h4IlVmrtv61/fCnbTefRguoMzW+\n"
                          "Lr/f6s5w6hpeJ+aGVo4VYwh4++QvtpPVhQ7dPHzTXTInn6UzC1r7tkcnniuz4ReC\n"
                          "coPLMQTdXyGbXSDudFTB3QMOIwEVNbsYbcWvYy/0503CWnSBAkEA1pa5uOhZeHlp\n"
                          "Ed5ABOYRsdhUJ8d4klL0CxwJ35COsYLHg46aQgevG4LROXEE1lYGUihTLmc7+j/t\n"
                          "Rk9fNpM6SQJBANOnuucoYtmypjaIEPfQPx1y12/CHADZSokHK5tYn6ZaLsSl9QrZ\n"
                          "PtnGYXHTrG4gqhhDNa8C0ApvwHOeXf5u3GkCQQDGCKly9LKFFP6bJ9FK9AvGZc8c\n"
                          "OuCRoQ5pJkISWPTm6rs3NKY1Y6P9Lpfpe9yr9Q22SlKhk1Htm4tchKlo0yxJAkBw\n"
                          "I8c4IEK3exrre44Z7oDyNl2EvgCeRoJiNaVaCkuUFOYAlLlPBSlystQAPhl2w+G7\n"
                          "NyjjUAcv8GO0Hm1ImC45AkEAozGvu9MZ8HBhsC/BHESikxxS4tdTzeOcf15bLgD+\n"
                          "QJJt2IznKCgn+EFb6yr1N8DqKyVxvrTibp0IzOTCVqoVJw==\n"
                          "-----END RSA PRIVATE KEY-----\n";

const RsaKeyValue& fuzzKey()
{
    static const RsaKeyValue key = readKeyText(QString::fromLatin1(fuzzKeyPem)).value();
    return key;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    (void)decryptPassphrase(fuzzKey(), QString::fromLatin1(bytes, int(size)));
    (void)decryptPassphrase(fuzzKey(), QString::fromUtf8(bytes, int(size)));
    (void)decryptPassphrase(publicPart(fuzzKey()), QString::fromLatin1(bytes, int(size)));

    // Whatever encrypts must decrypt to itself.
    const QString passphrase = QString::fromUtf8(bytes, int(size));
    const auto cipher = encryptPassphrase(fuzzKey(), passphrase);
    if (cipher.ok()) {
        const auto plain = decryptPassphrase(fuzzKey(), cipher.value());
        if (!plain.ok() || plain.value() != passphrase) {
            abort();
        }
    }
    return 0;
}
