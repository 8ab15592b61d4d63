#include "cli/Fingerprint.h"

#include <QCryptographicHash>

QString keyFingerprint(const RsaKeyValue& key)
{
    // The OpenSSH line is the type name, a blank and the Base64 of the blob.
    const QByteArray line = toOpenSshLine(publicPart(key));
    const QByteArray blob = QByteArray::fromBase64(line.mid(line.indexOf(' ') + 1));
    const QByteArray digest = QCryptographicHash::hash(blob, QCryptographicHash::Sha256);
    return QStringLiteral("SHA256:")
        + QString::fromLatin1(digest.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}
