#pragma once

#include <QByteArray>

#include <memory>
#include <optional>

struct evp_pkey_st;

// One two-prime RSA key: n and e, with or without the private part.
// A value: once made it never changes, and copies share the same key.
class RsaKeyValue
{
public:
    // Big-endian magnitude of n and of e, without leading zero bytes.
    QByteArray modulus() const;
    QByteArray publicExponent() const;
    int bits() const;
    // k: the length in bytes of every RSA block made with this key.
    int sizeInBytes() const;
    // Read from an X.509 certificate: the certificate's public key, with
    // nothing of the certificate checked (its names, dates or signature).
    bool isCertificateKey() const { return m_fromCertificate; }

private:
    explicit RsaKeyValue(std::shared_ptr<evp_pkey_st> key, bool hasPrivate);

    std::shared_ptr<evp_pkey_st> m_key;
    bool m_hasPrivate = false;
    bool m_fromCertificate = false;

    friend class RsaKeyAccess;
};

bool hasPrivatePart(const RsaKeyValue& key);
RsaKeyValue publicPart(const RsaKeyValue& key);

// A fresh key pair of the given size with e = 65537, primes from OpenSSL's
// secure random source. Empty only when OpenSSL itself fails.
std::optional<RsaKeyValue> newRsaKeyPair(int bits);
