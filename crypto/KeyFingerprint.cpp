/*
 * Hashes only e and n in SSH wire form, so a private key and its public half share one
 * fingerprint.
 */
#include "crypto/KeyFingerprint.h"

#include "crypto/KeyExport.h"

#include <QCryptographicHash>

QString keyFingerprint(const RsaKeyValue& key)
{
    const QByteArray digest = QCryptographicHash::hash(toOpenSshPublicBlob(key), QCryptographicHash::Sha256);
    // A 32-byte digest is 44 Base64 characters with one "="; dropping it leaves 43.
    return QStringLiteral("SHA256:") + QString::fromLatin1(digest.toBase64(QByteArray::OmitTrailingEquals));
}
