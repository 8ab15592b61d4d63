#pragma once

// Internal to crypto/ and its tests: encryption with the random source made explicit,
// so a known-answer test can supply the bytes that become the padding string. The
// block is built by hand for that; encryptPassphrase leaves the padding to OpenSSL,
// after the same checks of the key and the passphrase.

#include "crypto/PassphraseCipherFailure.h"
#include "crypto/Result.h"
#include "crypto/RsaKeyValue.h"

#include <QString>

#include <functional>

namespace passphrase_cipher_internal {

// Fills count bytes at out; false when no random bytes could be had.
using RandomSource = std::function<bool(unsigned char* out, int count)>;

Result<QString, PassphraseCipherFailure> encryptPassphraseWith(
    const RsaKeyValue& publicKey, const QString& passphrase, const RandomSource& randomBytes);

} // namespace passphrase_cipher_internal
