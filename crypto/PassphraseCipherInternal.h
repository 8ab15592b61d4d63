#pragma once

// Internal to crypto/ and its tests: encryption with the random source made explicit,
// so a known-answer test can supply the bytes that become the padding string.

#include "base/RandomSource.h"
#include "crypto/PassphraseCipher.h"

namespace passphrase_cipher_internal {

Result<QString, PassphraseCipherFailure> encryptPassphraseWith(
    const RsaKeyValue& publicKey, const QString& passphrase, const RandomSource& randomBytes);

} // namespace passphrase_cipher_internal
