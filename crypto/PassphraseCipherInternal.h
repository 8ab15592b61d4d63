#pragma once

// Internal to crypto/ and its tests: encryption with the random source made explicit,
// so a known-answer test can supply the bytes that become the padding string. The
// block is built by hand for that; encryptPassphrase leaves the padding to OpenSSL,
// after the same checks of the key and the passphrase.

#include "base/RandomSource.h"
#include "base/Result.h"
#include "crypto/PassphraseCipherFailure.h"
#include "crypto/RsaKeyValue.h"

#include <QString>

namespace passphrase_cipher_internal {

Result<QString, PassphraseCipherFailure> encryptPassphraseWith(
    const RsaKeyValue& publicKey, const QString& passphrase, const RandomSource& randomBytes);

} // namespace passphrase_cipher_internal
