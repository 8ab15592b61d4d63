#pragma once

// Internal to crypto/ (and to the benchmark that times it).

#include <openssl/bn.h>

namespace key_text_internal {

// Whether the modulus is prime or divisible by an odd prime below 2^16: the
// checks readKeyText makes on the n of every key that passphrases are
// encrypted with. Also true when OpenSSL fails to tell.
bool hasWeakModulus(const BIGNUM* n);

} // namespace key_text_internal
