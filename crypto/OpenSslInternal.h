#pragma once

// Internal to crypto/ (and to tests that check our bytes against OpenSSL):
// ownership of OpenSSL objects and the bridge between RsaKeyValue and EVP_PKEY.

#include "base/SecretBytes.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <QByteArray>

#include <memory>

template<typename T, void (*Free)(T*)> struct OpenSslDeleter
{
    void operator()(T* p) const { Free(p); }
};

using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY, EVP_PKEY_free>>;
using EvpPkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, OpenSslDeleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using EvpCipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, OpenSslDeleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, OpenSslDeleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, OpenSslDeleter<BIGNUM, BN_free>>;
using SecretBignumPtr = std::unique_ptr<BIGNUM, OpenSslDeleter<BIGNUM, BN_clear_free>>;
using BnCtxPtr = std::unique_ptr<BN_CTX, OpenSslDeleter<BN_CTX, BN_CTX_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSslDeleter<BIO, BIO_free_all>>;
using DecoderCtxPtr = std::unique_ptr<OSSL_DECODER_CTX, OpenSslDeleter<OSSL_DECODER_CTX, OSSL_DECODER_CTX_free>>;
using EncoderCtxPtr = std::unique_ptr<OSSL_ENCODER_CTX, OpenSslDeleter<OSSL_ENCODER_CTX, OSSL_ENCODER_CTX_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, OpenSslDeleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, OpenSslDeleter<OSSL_PARAM, OSSL_PARAM_free>>;

// Every public function of crypto/ that calls OpenSSL starts with one of these:
// OpenSSL's error queue is empty on the way in, so a stale error never shows in
// a later result, and on the way out, so ours never reach the caller (the key
// decoders, for one, record every structure they tried and failed).
class ErrorQueueGuard
{
public:
    ErrorQueueGuard() { ERR_clear_error(); }
    ~ErrorQueueGuard() { ERR_clear_error(); }
    ErrorQueueGuard(const ErrorQueueGuard&) = delete;
    ErrorQueueGuard& operator=(const ErrorQueueGuard&) = delete;
};

// Declared in RsaKeyValue.h, whose source builds on this header.
class RsaKeyValue;

class RsaKeyAccess
{
public:
    // Takes ownership of an RSA EVP_PKEY; hasPrivate tells whether it holds d, p and q.
    static RsaKeyValue fromEvp(EvpPkeyPtr key, bool hasPrivate);
    static EVP_PKEY* evp(const RsaKeyValue& key);
    static bool hasPrivate(const RsaKeyValue& key);
    // The same key, told as the public key of a certificate.
    static RsaKeyValue asCertificateKey(RsaKeyValue key);
};

// A public RSA key of the given n and e; null when OpenSSL refuses them.
EvpPkeyPtr rsaPublicKeyFrom(const BIGNUM* n, const BIGNUM* e);

// The RSA parameter of the given OpenSSL name ("n", "e", "d", "rsa-factor1", ...)
// as big-endian bytes; empty if the key does not have it.
QByteArray rsaParameter(const RsaKeyValue& key, const char* name);
