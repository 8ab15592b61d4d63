#pragma once

#include "crypto/RsaKeyValue.h"

#include <QByteArray>

// ASCII PEM: PKCS#1 private key when the key has a private part, otherwise
// SubjectPublicKeyInfo. LF line breaks.
QByteArray toPemText(const RsaKeyValue& key);

// The SSH wire form of the public half: string "ssh-rsa", mpint e, mpint n.
QByteArray toOpenSshPublicBlob(const RsaKeyValue& key);

// "ssh-rsa " + Base64 of the public blob; no comment, no line break.
QByteArray toOpenSshLine(const RsaKeyValue& key);
