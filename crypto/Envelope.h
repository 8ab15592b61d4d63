#pragma once

#include "base/Result.h"

#include <QString>

// The shared-password envelope: a text sealed with AES-256-CBC under the
// SHA-256 of a password, written as one run of Base64 (IV then ciphertext).
// Two partners who know the same password can seal and open each other's
// texts; every detail of the format is fixed, since peers rely on it.

// Why a text was not sealed or an envelope did not open. Callers show one
// notice for every cause of a failed open; the causes are told apart for tests
// and for the reader of the code.
enum class EnvelopeError
{
    PasswordNotEncodable, // the password holds an unpaired surrogate, so it has no UTF-8 form
    TextNotEncodable, // sealing: the plaintext holds an unpaired surrogate
    TextTooLarge, // sealing: the envelope would be longer than a QString can hold
    RandomUnavailable, // sealing: the system's secure random source failed
    CharacterAboveLatin1, // the text holds a character above U+00FF
    IncompleteBase64, // the text ends inside a Base64 group that no "=" completes
    TooShort, // fewer than 16 bytes: not even a whole IV
    BadCiphertextLength, // no ciphertext, or one that is not a whole number of blocks
    BadPadding, // the last byte does not describe a valid run of padding bytes
    InvalidUtf8, // the unpadded bytes are not strict UTF-8
    CipherUnavailable, // the cryptography library refused to run SHA-256 or AES
};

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
