#pragma once

#include "base/SecretBytes.h"

#include <QByteArray>

#include <cstddef>

// bcrypt_pbkdf, the key derivation of OpenSSH's private key files under a
// passphrase (OpenBSD's bcrypt_pbkdf(3)): PBKDF2's outline with SHA-512 and
// bcrypt's expensive Blowfish key schedule, `rounds` times over. OpenSSL has
// no Blowfish variant of this kind, so it is ours; SHA-512 is OpenSSL's.
// Fills all of `key` (at most 1024 bytes); false when a length or the round
// count is out of the function's range (nothing empty, no zero rounds).
bool bcryptPbkdf(const SecretBytes& passphrase, const QByteArray& salt, unsigned rounds, SecretBytes& key);
