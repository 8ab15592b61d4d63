#pragma once

#include "crypto/OpenSslInternal.h"
#include "crypto/RsaKeyValue.h"

#include <openssl/pem.h>

#include <QFile>

#include <optional>

// A key file written by the openssl tool, read with OpenSSL's own PEM decoder
// rather than ours, so that the tests' keys do not depend on the code under test.
inline std::optional<RsaKeyValue> readPemFile(const QString& path, bool withPrivatePart)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray pem = file.readAll();
    BioPtr bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    EVP_PKEY* raw = withPrivatePart ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                                    : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
    if (!raw) {
        return std::nullopt;
    }
    return RsaKeyAccess::fromEvp(EvpPkeyPtr(raw), withPrivatePart);
}
