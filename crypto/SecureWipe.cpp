#include "crypto/SecureWipe.h"

#include <openssl/crypto.h>

void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty() && bytes.isDetached()) {
        OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    }
    bytes.clear();
}

void wipe(QString& text)
{
    if (!text.isEmpty() && text.isDetached()) {
        OPENSSL_cleanse(text.data(), sizeof(QChar) * static_cast<size_t>(text.size()));
    }
    text.clear();
}
