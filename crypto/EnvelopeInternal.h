#pragma once

// Internal to crypto/ and to the tests: the pieces of the envelope format that
// tests check on their own, and the sealing path with a given IV for
// known-answer tests.

#include "crypto/Envelope.h"

#include <QByteArray>
#include <QString>

namespace envelope_internal {

constexpr int kIvSize = 16;
constexpr int kBlockSize = 16;

// 16 bytes from the system's secure random source; stops the program if the
// source fails.
QByteArray drawIv();

// sealEnvelope with a chosen IV (which must be 16 bytes), for known answers.
QString sealEnvelopeWithIv(const QString& password, const QString& plaintext, const QByteArray& iv);

// Step one and two of opening: the text read as Latin-1 and decoded as lenient
// Base64. Fails with CharacterAboveLatin1 or IncompleteBase64.
Result<QByteArray, EnvelopeError> decodeLenientBase64(const QString& text);

} // namespace envelope_internal
