#pragma once

#include "base/Result.h"
#include "base/SecretBytes.h"
#include "crypto/RsaKeyValue.h"

#include <QString>

// Private keys under a passphrase, for the command line only: the window
// never supplies a passphrase, and readKeyText refuses every such key.

// How the key file was protected.
enum class KeyProtection
{
    EncryptedPkcs8, // PKCS#8 EncryptedPrivateKeyInfo, any scheme OpenSSL reads (PBES2 with PBKDF2 or scrypt, ...)
    LegacyPem, // "Proc-Type: 4,ENCRYPTED": one MD5 of the passphrase and salt, quick to guess
    OpenSsh, // OpenSSH's private key file: bcrypt_pbkdf and any cipher ssh-keygen -Z offers
};

// Why a protected key did not read.
enum class ProtectedKeyError
{
    NotProtected, // the text holds no key under a passphrase (readKeyText tells what it holds)
    WrongPassphrase, // it did not decrypt, or decrypted to no key: the passphrase is wrong
    UnsupportedProtection, // a cipher or key derivation that is not read here
    NotAKey, // it decrypted, but to no RSA key that is read (another algorithm, or an unsafe key)
};

struct ProtectedKey
{
    RsaKeyValue key; // always with its private part
    KeyProtection protection;
};

// The key in a text that readKeyText refuses as encrypted, decrypted with the
// passphrase and then held to every rule readKeyText holds a key to. The text
// is taken as readKeyText takes it.
Result<ProtectedKey, ProtectedKeyError> readProtectedKeyText(const QString& text, const SecretBytes& passphrase);

// The PEM of an encrypted PKCS#8 EncryptedPrivateKeyInfo of the key's private
// part: PBES2 with PBKDF2-HMAC-SHA256 over a 16-byte random salt and AES-256-CBC,
// as "openssl pkey -passin" and every PKCS#8 reader read it. Empty when
// OpenSSL fails (no random bytes) or the key has no private part.
QByteArray toProtectedPemText(const RsaKeyValue& key, const SecretBytes& passphrase, int iterations);

// The iterations that keygen uses: OWASP's figure for PBKDF2-HMAC-SHA256 (2023).
constexpr int kProtectedKeyIterations = 600000;
