#pragma once

#include <QString>

// The names of the key file set, made from the user's prefix unchanged (an
// empty prefix gives names that begin with the underscore).

inline QString privateKeyFileName(const QString& prefix)
{
    return prefix + QStringLiteral("_private_key.PEM");
}

inline QString publicKeyFileName(const QString& prefix)
{
    return prefix + QStringLiteral("_public_key.PEM");
}

inline QString sshKeyFileName(const QString& prefix)
{
    return prefix + QStringLiteral("_pub_id_rsa.pub");
}
