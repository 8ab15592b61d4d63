#pragma once

// Internal to crypto/ (and to the test that checks it against OpenSSL's own
// Blowfish): plain Blowfish, as the bcrypt key schedule builds on it.

#include <QByteArray>

// One 8-byte block encrypted with Blowfish under a key of 4 to 56 bytes (ECB).
QByteArray blowfishEncryptBlock(const QByteArray& key, const QByteArray& block);
