#pragma once

#include "base/Result.h"
#include "crypto/EnvelopeError.h"

#include <QString>

// The shared-password envelope: a text sealed with AES-256-CBC under the
// SHA-256 of a password, written as one run of Base64 (IV then ciphertext).
// Two partners who know the same password can seal and open each other's
// texts; every detail of the format is fixed, since peers rely on it.

// Seals the plaintext under the password with a fresh random IV. Fails, and
// seals nothing, when the password or the text has no UTF-8 form (an unpaired
// surrogate: nothing is replaced silently), when the envelope would not fit in
// a QString (a plaintext of about 805 MB), or when the random source or the
// cryptography library fails.
Result<QString, EnvelopeError> sealEnvelope(const QString& password, const QString& plaintext);

// Opens an envelope made by sealEnvelope (or by any peer following the same
// format). The Base64 is read leniently: blanks, line breaks and other
// characters outside the alphabet are skipped, and everything after the "="
// that ends the data is ignored. A wrong password fails in nearly every case,
// at the padding or at the UTF-8 test. A password with an unpaired surrogate
// fails with PasswordNotEncodable.
Result<QString, EnvelopeError> openEnvelope(const QString& password, const QString& envelopeText);
