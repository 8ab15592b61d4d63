#pragma once

// Internal to crypto/ and to the tests: the pieces of the envelope format that
// tests check on their own, and the sealing path with a given IV for
// known-answer tests.

#include "crypto/Envelope.h"
#include "crypto/OpenSslSupport.h"

#include <QByteArray>
#include <QString>

namespace envelope_internal {

constexpr int kIvSize = 16;
constexpr int kBlockSize = 16;
constexpr int kKeySize = 32;

// The AES-256 key: SHA-256 of the password's UTF-8 bytes, no salt, no
// iteration. key must hold kKeySize bytes.
bool deriveKey(const QByteArray& passwordUtf8, SecretBytes& key);

// AES-256-CBC with the library's padding turned off: the format pads by itself.
// Null when the library refuses.
EvpCipherCtxPtr makeCipher(const SecretBytes& key, const unsigned char* iv, bool encrypt);

// Sealing has no failure path: a library that cannot run SHA-256 or AES, or a
// random source that fails, leaves no envelope worth handing out.
[[noreturn]] void stopSealing(const char* what);

// 16 bytes from the system's secure random source; stops the program if the
// source fails.
QByteArray drawIv();

// sealEnvelope with a chosen IV (which must be 16 bytes), for known answers.
QString sealEnvelopeWithIv(const QString& password, const QString& plaintext, const QByteArray& iv);

// Step one and two of opening: the text read as Latin-1 and decoded as lenient
// Base64. Fails with CharacterAboveLatin1 or IncompleteBase64.
Result<QByteArray, EnvelopeError> decodeLenientBase64(const QString& text);

// Strict UTF-8 (RFC 3629): malformed, truncated, overlong, surrogate and
// out-of-range sequences fail with InvalidUtf8; nothing is replaced. A leading
// byte-order mark is kept as U+FEFF.
Result<QString, EnvelopeError> decodeStrictUtf8(const char* data, int size);

} // namespace envelope_internal
