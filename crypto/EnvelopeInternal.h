#pragma once

// Internal to crypto/ and to the tests: the whole-text sealing path with a
// given IV for known-answer tests, and the longest envelope it makes.

#include "base/Result.h"
#include "crypto/EnvelopeError.h"
#include "crypto/EnvelopeFormat.h"

#include <QByteArray>
#include <QString>

#include <limits>

namespace envelope_internal {

// sealEnvelope with a chosen IV (which must be 16 bytes), for known answers.
Result<QString, EnvelopeError> sealEnvelopeWithIv(
    const QString& password, const QString& plaintext, const QByteArray& iv);

// The longest envelope that sealing makes (a QString holds at most about 2^30
// characters): larger texts fail with TextTooLarge. envelopeLength()
// (EnvelopeFormat.h) tells a plaintext's.
constexpr qint64 kMaxEnvelopeLength = std::numeric_limits<int>::max() / 2;

} // namespace envelope_internal
