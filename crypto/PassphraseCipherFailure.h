#pragma once

// Every way encryptPassphrase and decryptPassphrase (PassphraseCipher.h) can fail. KeyTooLarge: the key is larger than
// maximumPassphraseKeyBits. The last member covers what is neither the
// passphrase's nor the cipher text's fault: a key the RSA primitive refuses (an
// even modulus) or a failed random source.
enum class PassphraseCipherFailure
{
    PlaintextTooLong,
    NotEncodable,
    NotHex,
    ExceedsMaximumLength,
    NotValidCipher,
    WrongPrivateKey,
    KeyTooLarge,
    EncryptionFailed,
};
