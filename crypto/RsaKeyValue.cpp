/*
 * Wraps OpenSSL key handles in RsaKeyValue and reads RSA parameters back out of them. RsaKeyAccess
 * links the two: fromEvp passes an owned key into a shared_ptr that frees it with EVP_PKEY_free,
 * and evp lends the raw pointer back without giving up ownership. Parameters are fetched by name
 * and copied into big-endian byte arrays. publicPart rebuilds a key from n and e alone, and
 * newRsaKeyPair generates a new key.
 */
#include "crypto/RsaKeyValue.h"

#include "crypto/OpenSslInternal.h"

#include <openssl/core_names.h>
#include <openssl/rsa.h>

namespace {

QByteArray bignumBytes(const BIGNUM* number)
{
    // BN_num_bytes gives the minimal length, so there are no leading zero bytes; a zero value
    // gives an empty array.
    QByteArray bytes(BN_num_bytes(number), '\0');
    BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
    return bytes;
}

} // namespace

RsaKeyValue::RsaKeyValue(std::shared_ptr<evp_pkey_st> key, bool hasPrivate)
    : m_key(std::move(key))
    , m_hasPrivate(hasPrivate)
{ }

RsaKeyValue RsaKeyAccess::fromEvp(EvpPkeyPtr key, bool hasPrivate)
{
    // The shared_ptr now owns the key: copies of the value share it, and the last copy frees it.
    return RsaKeyValue(std::shared_ptr<evp_pkey_st>(key.release(), EVP_PKEY_free), hasPrivate);
}

EVP_PKEY* RsaKeyAccess::evp(const RsaKeyValue& key)
{
    return key.m_key.get();
}

bool RsaKeyAccess::hasPrivate(const RsaKeyValue& key)
{
    return key.m_hasPrivate;
}

RsaKeyValue RsaKeyAccess::asCertificateKey(RsaKeyValue key)
{
    // The key is taken by value, so only the returned copy is marked, while it still shares the
    // EVP key with the argument.
    key.m_fromCertificate = true;
    return key;
}

EvpPkeyPtr rsaPublicKeyFrom(const BIGNUM* n, const BIGNUM* e)
{
    ParamBldPtr builder(OSSL_PARAM_BLD_new());
    if (!builder || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n)
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e)) {
        return nullptr;
    }
    ParamPtr params(OSSL_PARAM_BLD_to_param(builder.get()));
    EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    // The fromdata calls report failure as zero or a negative value, so the test is <= 0.
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) <= 0
        || EVP_PKEY_fromdata(context.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
        return nullptr;
    }
    return EvpPkeyPtr(raw);
}

QByteArray rsaParameter(const RsaKeyValue& key, const char* name)
{
    ErrorQueueGuard errorQueue;
    BIGNUM* raw = nullptr;
    if (!EVP_PKEY_get_bn_param(RsaKeyAccess::evp(key), name, &raw)) {
        return {};
    }
    SecretBignumPtr number(raw);
    return bignumBytes(number.get());
}

QByteArray RsaKeyValue::modulus() const
{
    return rsaParameter(*this, OSSL_PKEY_PARAM_RSA_N);
}

QByteArray RsaKeyValue::publicExponent() const
{
    return rsaParameter(*this, OSSL_PKEY_PARAM_RSA_E);
}

int RsaKeyValue::bits() const
{
    return EVP_PKEY_get_bits(m_key.get());
}

int RsaKeyValue::sizeInBytes() const
{
    // Rounds bits up to whole bytes: a 2047-bit modulus gives (2047 + 7) / 8 = 256.
    return (bits() + 7) / 8;
}

bool hasPrivatePart(const RsaKeyValue& key)
{
    return RsaKeyAccess::hasPrivate(key);
}

RsaKeyValue publicPart(const RsaKeyValue& key)
{
    // A key with no private part is already its own public part, so it is returned sharing the
    // same EVP key.
    if (!hasPrivatePart(key)) {
        return key;
    }
    ErrorQueueGuard errorQueue;
    BIGNUM* rawN = nullptr;
    BIGNUM* rawE = nullptr;
    // A failed fetch leaves its pointer null, and the test of n and e below sends that case to
    // qFatal.
    EVP_PKEY_get_bn_param(RsaKeyAccess::evp(key), OSSL_PKEY_PARAM_RSA_N, &rawN);
    EVP_PKEY_get_bn_param(RsaKeyAccess::evp(key), OSSL_PKEY_PARAM_RSA_E, &rawE);
    const BignumPtr n(rawN);
    const BignumPtr e(rawE);
    // Building a public key from the n and e of a valid key cannot fail short of
    // memory exhaustion, which Qt itself does not survive either.
    EvpPkeyPtr publicKey = n && e ? rsaPublicKeyFrom(n.get(), e.get()) : nullptr;
    if (!publicKey) {
        qFatal("RSA public key construction failed");
    }
    // The result has no private part and is not marked as a certificate key, whatever the argument
    // was.
    return RsaKeyAccess::fromEvp(std::move(publicKey), false);
}

std::optional<RsaKeyValue> newRsaKeyPair(int bits)
{
    ErrorQueueGuard errorQueue;
    EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!context || EVP_PKEY_keygen_init(context.get()) <= 0
        || EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), bits) <= 0) {
        return std::nullopt;
    }
    BignumPtr exponent(BN_new());
    // RSA_F4 is 65537, the public exponent that the header promises.
    if (!exponent || !BN_set_word(exponent.get(), RSA_F4)
        || EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), exponent.get()) <= 0) {
        return std::nullopt;
    }
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_generate(context.get(), &raw) <= 0 || !raw) {
        return std::nullopt;
    }
    return RsaKeyAccess::fromEvp(EvpPkeyPtr(raw), true);
}
