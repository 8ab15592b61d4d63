#pragma once

// Internal to crypto/ (and to the benchmark that times it): what readKeyText
// and the reader of protected keys share.

#include "base/Result.h"
#include "base/SecretBytes.h"
#include "crypto/KeyText.h"

#include <openssl/bn.h>

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>

namespace key_text_internal {

using KeyResult = Result<RsaKeyValue, KeyTextError>;

// Whether the modulus is prime or divisible by an odd prime below 2^16: the
// checks readKeyText makes on the n of every key that passphrases are
// encrypted with. Also true when OpenSSL fails to tell.
bool hasWeakModulus(const BIGNUM* n);

// The text as the readers take it: one byte per character, after one UTF-8
// byte order mark and any ASCII whitespace before the key. Empty when a
// character is above U+00FF.
std::optional<SecretBytes> keyTextBytes(const QString& text);

// The first PEM block whose label names a key or a certificate (it ends in
// "KEY" or "CERTIFICATE"); a begin line stands at the start of the text or
// after whitespace. Blocks of other labels before it, and any text before it
// or after its end line, are passed over.
struct PemBlock
{
    QByteArray label;
    QByteArray headers; // RFC 1421 header lines ("Proc-Type: ..."), each ending in LF
    SecretBytes base64; // the body without its whitespace
};
// UnknownForm when there is no such block, BadPem when it has no end line or
// holds a header line inside its body.
Result<PemBlock, KeyTextError> findKeyPemBlock(const QByteArray& text);

// Standard Base64 with padding and nothing else.
std::optional<SecretBytes> decodeBase64Strictly(const char* data, int size);

// The DER of a PKCS#1 RSAPrivateKey or of a PKCS#8 PrivateKeyInfo, exactly.
KeyResult readPkcs1PrivateDer(const SecretBytes& der);
KeyResult readPkcs8PrivateDer(const SecretBytes& der);

// Whether the DER is one EncryptedPrivateKeyInfo (PKCS#8, RFC 5958 section 3).
bool isEncryptedPrivateKeyInfo(const SecretBytes& der);

// OpenSSH's private key file ("openssh-key-v1"), as its PEM body decodes.
struct OpenSshContainer
{
    QByteArray cipher; // "none" when the private section is in clear
    QByteArray kdf; // "none", or "bcrypt"
    QByteArray kdfOptions; // for bcrypt: string salt, uint32 rounds
    QByteArray publicBlob; // the key's public blob, in clear
    const unsigned char* section = nullptr; // the private section, inside the decoded bytes
    std::size_t sectionSize = 0;
    const unsigned char* tail = nullptr; // what follows it: the tag of an authenticating cipher
    std::size_t tailSize = 0;
};
// One key of the container in `bytes`, which must outlive the result.
Result<OpenSshContainer, KeyTextError> parseOpenSshContainer(const SecretBytes& bytes);

// The key in a private section in clear: two equal check numbers, one RSA key
// (n, e, d, q^-1 mod p, p, q, comment), then padding 1, 2, 3, ... to a whole
// number of the cipher's blocks. The key must be the container's public one.
KeyResult readOpenSshPrivateSection(
    const unsigned char* section, std::size_t size, std::size_t blockSize, const QByteArray& publicBlob);

// The last step of every reader: a key that decodes but could not keep a
// secret fails with UnsafeKey, whatever its form.
KeyResult checkedKey(KeyResult key);

} // namespace key_text_internal
