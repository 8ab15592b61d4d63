#pragma once

#include "crypto/RsaKeyValue.h"

#include <QString>

// OpenSSH's fingerprint of the key's public half: "SHA256:" and the unpadded
// Base64 of the SHA-256 of its public key blob.
QString keyFingerprint(const RsaKeyValue& key);
