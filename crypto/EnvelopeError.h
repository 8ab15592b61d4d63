#pragma once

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
