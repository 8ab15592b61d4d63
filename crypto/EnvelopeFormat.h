#pragma once

// Internal to crypto/ and to the tests: the fixed pieces of the envelope
// format that both the streaming core and the whole-text operations build on.

#include "crypto/OpenSslInternal.h"

#include <QByteArray>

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

// The length of the envelope of a plaintext of the given UTF-8 size.
qint64 envelopeLength(qint64 plaintextBytes);

} // namespace envelope_internal
