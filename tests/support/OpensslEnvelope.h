#pragma once

// Envelopes made and opened by the openssl tool, by the recipe of the format:
// key = SHA-256 of the password, IV = the first 16 decoded bytes.

#include "support/Tools.h"

#include <QByteArray>
#include <QCryptographicHash>

inline QByteArray opensslOpenEnvelope(const QByteArray& envelope, const QByteArray& password)
{
    const QByteArray bytes = QByteArray::fromBase64(envelope);
    const ToolResult plain = runTool(QStringLiteral("openssl"),
        {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"),
            QString::fromLatin1(QCryptographicHash::hash(password, QCryptographicHash::Sha256).toHex()),
            QStringLiteral("-iv"), QString::fromLatin1(bytes.left(16).toHex())},
        bytes.mid(16));
    return plain.exitCode == 0 ? plain.out : QByteArray("<openssl enc failed: ") + plain.err + '>';
}

// openssl enc -aes-256-cbc with -K and -iv, in Base64 on one line, as
// openssl enc -a -A writes it.
inline QByteArray opensslSealEnvelope(const QByteArray& plain, const QByteArray& password, const QByteArray& iv)
{
    const ToolResult cipher = runTool(QStringLiteral("openssl"),
        {QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"),
            QString::fromLatin1(QCryptographicHash::hash(password, QCryptographicHash::Sha256).toHex()),
            QStringLiteral("-iv"), QString::fromLatin1(iv.toHex())},
        plain);
    return cipher.exitCode == 0 ? (iv + cipher.out).toBase64() : QByteArray("<openssl enc failed>");
}
