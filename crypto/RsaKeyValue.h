#pragma once

#include "crypto/Result.h"

#include <QByteArray>
#include <QString>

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

private:
    explicit RsaKeyValue(std::shared_ptr<evp_pkey_st> key, bool hasPrivate);

    std::shared_ptr<evp_pkey_st> m_key;
    bool m_hasPrivate = false;

    friend class RsaKeyAccess;
};

// Why a key text did not read. Callers treat every cause alike.
enum class KeyTextError
{
    NotLatin1,
    UnknownForm,
    BadPem,
    BadOpenSsh,
    BadDer,
    NotRsa,
    Encrypted,
    UnsafeKey, // e below 3 or even, n even or below 1024 bits
};

bool hasPrivatePart(const RsaKeyValue& key);
RsaKeyValue publicPart(const RsaKeyValue& key);

// A fresh key pair of the given size with e = 65537, primes from OpenSSL's
// secure random source. Empty only when OpenSSL itself fails.
std::optional<RsaKeyValue> newRsaKeyPair(int bits);

// Reads any key text of the accepted forms (PEM of four kinds, the OpenSSH
// public line, raw DER given one character per byte).
Result<RsaKeyValue, KeyTextError> readKeyText(const QString& text);

// ASCII PEM: PKCS#1 private key when the key has a private part, otherwise
// SubjectPublicKeyInfo. LF line breaks.
QByteArray toPemText(const RsaKeyValue& key);

// The SSH wire form of the public half: string "ssh-rsa", mpint e, mpint n.
QByteArray toOpenSshPublicBlob(const RsaKeyValue& key);

// "ssh-rsa " + Base64 of the public blob; no comment, no line break.
QByteArray toOpenSshLine(const RsaKeyValue& key);
