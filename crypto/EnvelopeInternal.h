#pragma once

// Internal to crypto/ and to the tests: the pieces of the envelope format that
// tests check on their own, and the sealing path with a given IV for
// known-answer tests.

#include "crypto/Envelope.h"
#include "crypto/OpenSslInternal.h"

#include <QByteArray>
#include <QString>

#include <limits>
#include <optional>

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

// 16 bytes from the system's secure random source; nothing if the source fails.
std::optional<QByteArray> drawIv();

// sealEnvelope with a chosen IV (which must be 16 bytes), for known answers.
Result<QString, EnvelopeError> sealEnvelopeWithIv(
    const QString& password, const QString& plaintext, const QByteArray& iv);

// The length of the envelope of a plaintext of the given UTF-8 size, and the
// longest envelope that sealing makes (a QString holds at most about 2^30
// characters): larger texts fail with TextTooLarge.
qint64 envelopeLength(qint64 plaintextBytes);
constexpr qint64 kMaxEnvelopeLength = std::numeric_limits<int>::max() / 2;

// Step one and two of opening: the text read as Latin-1 and decoded as lenient
// Base64. Fails with CharacterAboveLatin1 or IncompleteBase64.
Result<QByteArray, EnvelopeError> decodeLenientBase64(const QString& text);

} // namespace envelope_internal
