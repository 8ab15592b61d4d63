#include "crypto/OpenSslSupport.h"

#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

namespace {

using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, OpenSslDeleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, OpenSslDeleter<OSSL_PARAM, OSSL_PARAM_free>>;

QByteArray bignumBytes(const BIGNUM* number)
{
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
    return RsaKeyValue(std::shared_ptr<evp_pkey_st>(key.release(), EVP_PKEY_free), hasPrivate);
}

QByteArray rsaParameter(const RsaKeyValue& key, const char* name)
{
    BIGNUM* raw = nullptr;
    if (!EVP_PKEY_get_bn_param(RsaKeyAccess::evp(key), name, &raw)) {
        ERR_clear_error();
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
    return (bits() + 7) / 8;
}

bool hasPrivatePart(const RsaKeyValue& key)
{
    return RsaKeyAccess::hasPrivate(key);
}

RsaKeyValue publicPart(const RsaKeyValue& key)
{
    if (!hasPrivatePart(key)) {
        return key;
    }
    ERR_clear_error();
    BIGNUM* rawN = nullptr;
    BIGNUM* rawE = nullptr;
    EVP_PKEY_get_bn_param(RsaKeyAccess::evp(key), OSSL_PKEY_PARAM_RSA_N, &rawN);
    EVP_PKEY_get_bn_param(RsaKeyAccess::evp(key), OSSL_PKEY_PARAM_RSA_E, &rawE);
    BignumPtr n(rawN);
    BignumPtr e(rawE);

    ParamBldPtr builder(OSSL_PARAM_BLD_new());
    EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* rawKey = nullptr;
    // Building a public key from the n and e of a valid key cannot fail short of
    // memory exhaustion, which Qt itself does not survive either.
    if (n && e && builder && context && OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get())
        && OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get())) {
        ParamPtr params(OSSL_PARAM_BLD_to_param(builder.get()));
        if (params && EVP_PKEY_fromdata_init(context.get()) > 0) {
            EVP_PKEY_fromdata(context.get(), &rawKey, EVP_PKEY_PUBLIC_KEY, params.get());
        }
    }
    if (!rawKey) {
        qFatal("RSA public key construction failed");
    }
    return RsaKeyAccess::fromEvp(EvpPkeyPtr(rawKey), false);
}

std::optional<RsaKeyValue> newRsaKeyPair(int bits)
{
    ERR_clear_error();
    EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!context || EVP_PKEY_keygen_init(context.get()) <= 0
        || EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), bits) <= 0) {
        return std::nullopt;
    }
    BignumPtr exponent(BN_new());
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
