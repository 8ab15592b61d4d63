#pragma once

#include "crypto/RsaKeyValue.h"

#include <QString>

// The fingerprint of the key's public half as OpenSSH shows it: "SHA256:" and
// the unpadded Base64 of the SHA-256 of the OpenSSH public key blob. It is the
// string "ssh-keygen -l -f" prints for the same key, so partners can compare it
// with a tool they already have. The key's size in bits is RsaKeyValue::bits().
QString keyFingerprint(const RsaKeyValue& key);
