#pragma once

#include "base/Result.h"
#include "crypto/PassphraseCipherFailure.h"
#include "crypto/RsaKeyValue.h"

#include <QString>

// The passphrase cipher: RSAES-PKCS1-v1_5 over the UTF-8 bytes of a passphrase,
// carried as lowercase hexadecimal text of exactly k bytes (k = the byte length of n).

// A decoded cipher of this many bytes or more is refused before any RSA work.
inline constexpr int allowed_length = 1024;

// The largest key that passphrases are encrypted with: a cipher has k bytes, so
// the cipher of a larger key (k of allowed_length or more) is one that no
// Sealwise decrypts.
inline constexpr int maximumPassphraseKeyBits = 8 * (allowed_length - 1);

// Whether passphrases are encrypted with the key: not when it has more than
// maximumPassphraseKeyBits.
bool canEncryptPassphrasesWith(const RsaKeyValue& key);

// Only n and e of the key are used, so a key with a private part serves as well.
// Fails with KeyTooLarge, PlaintextTooLong (more than k - 11 UTF-8 bytes),
// NotEncodable (the text holds an unpaired surrogate) or EncryptionFailed.
Result<QString, PassphraseCipherFailure> encryptPassphrase(const RsaKeyValue& publicKey, const QString& passphrase);

// Takes the cipher text as the user pasted it: pairs of hexadecimal digits in either
// case, with ASCII whitespace allowed before, between and after the pairs. Checks, in
// this order: NotHex, ExceedsMaximumLength, NotValidCipher (length other than k, value
// not below n), WrongPrivateKey (no private part, or a block that is not PKCS#1 v1.5
// type 2), NotValidCipher (the message is not strict UTF-8).
Result<QString, PassphraseCipherFailure> decryptPassphrase(const RsaKeyValue& privateKey, const QString& cipherText);
