#pragma once

#include "base/Result.h"
#include "crypto/RsaKeyValue.h"

#include <QString>

// Why a key text did not read. Callers treat every cause alike.
enum class KeyTextError
{
    NotLatin1,
    UnknownForm,
    BadPem,
    BadOpenSsh,
    BadDer,
    NotRsa,
    Encrypted,
    UnsafeKey, // e below 3, even or not below n; n even, below 1024 bits, prime or with a factor below 2^16
};

// Reads any key text of the accepted forms (PEM of four kinds, the OpenSSH
// public line, raw DER given one character per byte), after one leading UTF-8
// byte order mark if there is one. A key that decodes but could not keep a
// secret fails with UnsafeKey, whatever its form.
Result<RsaKeyValue, KeyTextError> readKeyText(const QString& text);
