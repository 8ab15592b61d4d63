#include "crypto/KeyText.h"

#include "crypto/AsciiInternal.h"
#include "crypto/KeyTextInternal.h"
#include "crypto/OpenSslInternal.h"
#include "crypto/PassphraseCipher.h"

#include "crypto/SshWireInternal.h"

#include <openssl/core_names.h>
#include <openssl/x509.h>

#include <QByteArray>
#include <QStringView>

#include <array>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <vector>

// Reading a key text: the PEM of four key structures or of an X.509
// certificate, OpenSSH's private key file, the OpenSSH public key line, or raw
// DER that arrives one character per byte. Only plain two-prime RSA keys read
// (no RSA-PSS, no multi-prime); an encrypted private key never reads here,
// since nothing here ever supplies a passphrase (ProtectedKeyText.h does).

using key_text_internal::KeyResult;

namespace {

// The DER tags of the elements of a SEQUENCE that tell the structures apart.
constexpr unsigned char derInteger = 0x02;
constexpr unsigned char derBitString = 0x03;
constexpr unsigned char derOctetString = 0x04;
constexpr unsigned char derSequence = 0x30;

// The four DER structures that carry an RSA key, with their PEM labels, the
// names under which OpenSSL's decoders know them, and their outline: the tags
// that their outer SEQUENCE starts with, and how many elements it may have.
// OpenSSL 3's decoders take the structure name only as a hint (a
// SubjectPublicKeyInfo decodes when "type-specific" is asked for), so the
// outline is what holds each text to the structure its label names.
struct KeyStructure
{
    const char* pemLabel;
    const char* decoderStructure;
    bool isPrivate;
    std::array<unsigned char, 9> leadingTags;
    int leadingCount;
    int minimumElements;
    int maximumElements;
};

// RSAPrivateKey: version, n, e, d, p, q, d mod (p-1), d mod (q-1), q^-1 mod p
// (and, for more than two primes, a further SEQUENCE that judgeKey refuses).
const KeyStructure pkcs1Private {"RSA PRIVATE KEY", "type-specific", true,
    {derInteger, derInteger, derInteger, derInteger, derInteger, derInteger, derInteger, derInteger, derInteger}, 9, 9,
    10};
// RSAPublicKey: n, e.
const KeyStructure pkcs1Public {"RSA PUBLIC KEY", "type-specific", false, {derInteger, derInteger}, 2, 2, 2};
// PrivateKeyInfo: version, algorithm, the key as OCTET STRING, optional attributes and public key.
const KeyStructure pkcs8Private {
    "PRIVATE KEY", "PrivateKeyInfo", true, {derInteger, derSequence, derOctetString}, 3, 3, 5};
// SubjectPublicKeyInfo: algorithm, the key as BIT STRING.
const KeyStructure subjectPublicKeyInfo {
    "PUBLIC KEY", "SubjectPublicKeyInfo", false, {derSequence, derBitString}, 2, 2, 2};

const KeyStructure* const allStructures[] = {&pkcs1Private, &pkcs8Private, &subjectPublicKeyInfo, &pkcs1Public};

// Outlines that are no key structure but tell what the DER is: a certificate
// (tbsCertificate, signatureAlgorithm, signatureValue) and an encrypted
// private key (encryptionAlgorithm, encryptedData). No key structure has them.
const KeyStructure certificate {"CERTIFICATE", nullptr, false, {derSequence, derSequence, derBitString}, 3, 3, 3};
const KeyStructure encryptedPrivateKeyInfo {
    "ENCRYPTED PRIVATE KEY", nullptr, true, {derSequence, derOctetString}, 2, 2, 2};

const char sshRsaName[] = "ssh-rsa";
const QByteArray pemBegin = QByteArrayLiteral("-----BEGIN ");
const QByteArray pemEnd = QByteArrayLiteral("-----END ");
const QByteArray pemDashes = QByteArrayLiteral("-----");
const QByteArray openSshPrivateLabel = QByteArrayLiteral("OPENSSH PRIVATE KEY");
const QByteArray openSshMagic = QByteArray("openssh-key-v1", 15); // with its terminating zero byte
// The block size of OpenSSH's "none" cipher, to which a private section in clear is padded.
constexpr std::size_t openSshClearBlockSize = 8;

using X509Ptr = std::unique_ptr<X509, OpenSslDeleter<X509, X509_free>>;
using X509SigPtr = std::unique_ptr<X509_SIG, OpenSslDeleter<X509_SIG, X509_SIG_free>>;

bool isBase64Letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Reads one DER tag and definite length at `offset`; returns the offset of the
// contents and sets `length`, or -1 when the header is broken or runs past `end`.
long long derHeader(const unsigned char* bytes, long long offset, long long end, unsigned char& tag, long long& length)
{
    if (end - offset < 2 || (bytes[offset] & 0x1f) == 0x1f) {
        return -1; // truncated, or a multi-byte tag that no key structure uses
    }
    tag = bytes[offset];
    const unsigned char first = bytes[offset + 1];
    offset += 2;
    if (first < 0x80) {
        length = first;
    } else {
        const int lengthBytes = first & 0x7f;
        if (lengthBytes == 0 || lengthBytes > 4 || end - offset < lengthBytes) {
            return -1; // indefinite length, or longer than any key
        }
        length = 0;
        for (int i = 0; i < lengthBytes; ++i) {
            length = (length << 8) | bytes[offset++];
        }
    }
    return length <= end - offset ? offset : -1;
}

// True when the bytes are exactly one DER SEQUENCE, nothing missing and nothing
// after it, whose elements follow the structure's outline.
bool hasOutline(const SecretBytes& der, const KeyStructure& structure)
{
    const unsigned char* bytes = der.data();
    const long long size = der.size();
    unsigned char tag = 0;
    long long length = 0;
    long long offset = derHeader(bytes, 0, size, tag, length);
    if (offset < 0 || tag != derSequence || offset + length != size) {
        return false;
    }
    int elements = 0;
    while (offset < size) {
        offset = derHeader(bytes, offset, size, tag, length);
        if (offset < 0) {
            return false;
        }
        if (elements < structure.leadingCount && structure.leadingTags[elements] != tag) {
            return false;
        }
        offset += length;
        ++elements;
    }
    return elements >= structure.minimumElements && elements <= structure.maximumElements;
}

SecretBignumPtr bignumParameter(const EVP_PKEY* key, const char* name)
{
    BIGNUM* raw = nullptr;
    if (!EVP_PKEY_get_bn_param(key, name, &raw)) {
        return nullptr;
    }
    return SecretBignumPtr(raw);
}

int refusePassphrase(char*, size_t, size_t*, const OSSL_PARAM[], void*)
{
    return 0;
}

// Decodes DER that must be exactly the given structure. keyType "RSA" admits
// only rsaEncryption keys; nullptr admits any algorithm (used only to tell a key
// of another algorithm from broken bytes).
EvpPkeyPtr decodeStructure(const SecretBytes& der, const KeyStructure& structure, const char* keyType)
{
    EVP_PKEY* raw = nullptr;
    const int selection = structure.isPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY;
    DecoderCtxPtr context(
        OSSL_DECODER_CTX_new_for_pkey(&raw, "DER", structure.decoderStructure, keyType, selection, nullptr, nullptr));
    if (!context || !OSSL_DECODER_CTX_set_passphrase_cb(context.get(), refusePassphrase, nullptr)) {
        return nullptr;
    }
    const unsigned char* data = der.data();
    size_t remaining = static_cast<size_t>(der.size());
    const bool decoded = OSSL_DECODER_from_data(context.get(), &data, &remaining) == 1;
    EvpPkeyPtr key(raw);
    if (!decoded || !key || remaining != 0) {
        return nullptr;
    }
    return key;
}

enum class Verdict
{
    Accept,
    NotRsa,
    WrongShape,
};

// Whether a decoded key is a plain two-prime RSA key whose private part is
// there exactly when the structure carries one.
Verdict judgeKey(const EVP_PKEY* key, const KeyStructure& structure)
{
    // RSA-PSS keys are "RSA-PSS", not "RSA": they are bound to signatures and
    // cannot serve the PKCS#1 v1.5 encryption that keys are read for.
    if (!EVP_PKEY_is_a(key, "RSA")) {
        return Verdict::NotRsa;
    }
    // DER lets n and e be zero or negative; such a key is no RSA key, and its
    // PEM would not read back.
    for (const char* name : {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E}) {
        const SecretBignumPtr number = bignumParameter(key, name);
        if (!number || BN_is_zero(number.get()) || BN_is_negative(number.get())) {
            return Verdict::WrongShape;
        }
    }
    const bool hasPrivate = bignumParameter(key, OSSL_PKEY_PARAM_RSA_D) != nullptr;
    if (hasPrivate != structure.isPrivate) {
        return Verdict::WrongShape;
    }
    if (hasPrivate
        && (!bignumParameter(key, OSSL_PKEY_PARAM_RSA_FACTOR1) || !bignumParameter(key, OSSL_PKEY_PARAM_RSA_FACTOR2)
            || bignumParameter(key, OSSL_PKEY_PARAM_RSA_FACTOR3))) {
        return Verdict::WrongShape; // not a two-prime key
    }
    return Verdict::Accept;
}

// DER that must be one of the given structures; `broken` is the error when it
// is none of them and no other algorithm's key either.
KeyResult readDer(const SecretBytes& der, std::initializer_list<const KeyStructure*> structures, KeyTextError broken)
{
    for (const KeyStructure* structure : structures) {
        if (!hasOutline(der, *structure)) {
            continue;
        }
        EvpPkeyPtr key = decodeStructure(der, *structure, "RSA");
        if (!key) {
            continue;
        }
        switch (judgeKey(key.get(), *structure)) {
        case Verdict::Accept:
            return RsaKeyAccess::fromEvp(std::move(key), structure->isPrivate);
        case Verdict::NotRsa:
            return KeyTextError::NotRsa;
        case Verdict::WrongShape:
            break;
        }
    }
    for (const KeyStructure* structure : structures) {
        if (hasOutline(der, *structure) && decodeStructure(der, *structure, nullptr)) {
            return KeyTextError::NotRsa;
        }
    }
    return broken;
}

// A two-prime RSA private key of the given numbers, with the CRT values that
// PKCS#1 writes made from them; null when n is not p times q. The numbers
// pass through OpenSSL's secure memory, which is wiped when freed.
EvpPkeyPtr rsaPrivateKeyFrom(const BIGNUM* n, const BIGNUM* e, const BIGNUM* d, const BIGNUM* p, const BIGNUM* q)
{
    const BnCtxPtr context(BN_CTX_secure_new());
    const SecretBignumPtr product(BN_secure_new());
    const SecretBignumPtr pMinusOne(BN_secure_new());
    const SecretBignumPtr qMinusOne(BN_secure_new());
    const SecretBignumPtr dp(BN_secure_new());
    const SecretBignumPtr dq(BN_secure_new());
    const SecretBignumPtr qInverse(BN_secure_new());
    if (!context || !product || !pMinusOne || !qMinusOne || !dp || !dq || !qInverse
        || !BN_mul(product.get(), p, q, context.get()) || BN_cmp(product.get(), n) != 0 || !BN_copy(pMinusOne.get(), p)
        || !BN_sub_word(pMinusOne.get(), 1) || !BN_copy(qMinusOne.get(), q) || !BN_sub_word(qMinusOne.get(), 1)
        || !BN_mod(dp.get(), d, pMinusOne.get(), context.get()) || !BN_mod(dq.get(), d, qMinusOne.get(), context.get())
        || !BN_mod_inverse(qInverse.get(), q, p, context.get())) {
        return nullptr;
    }
    ParamBldPtr builder(OSSL_PARAM_BLD_new());
    if (!builder || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n)
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e)
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_D, d)
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p)
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q)
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get())
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get())
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qInverse.get())) {
        return nullptr;
    }
    ParamPtr params(OSSL_PARAM_BLD_to_param(builder.get()));
    EvpPkeyCtxPtr keyContext(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!params || !keyContext || EVP_PKEY_fromdata_init(keyContext.get()) <= 0
        || EVP_PKEY_fromdata(keyContext.get(), &raw, EVP_PKEY_KEYPAIR, params.get()) <= 0) {
        return nullptr;
    }
    return EvpPkeyPtr(raw);
}

// The public key of an X.509 certificate. The certificate is only decoded:
// its names, dates, extensions and signature are neither checked nor kept.
KeyResult readCertificate(const SecretBytes& der, KeyTextError broken)
{
    if (!hasOutline(der, certificate)) {
        return broken;
    }
    const unsigned char* data = der.data();
    const X509Ptr decoded(d2i_X509(nullptr, &data, der.size()));
    if (!decoded || data != der.data() + der.size()) {
        return broken;
    }
    unsigned char* spki = nullptr;
    const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(decoded.get()), &spki);
    if (length <= 0) {
        return broken;
    }
    const SecretBytes spkiDer(QByteArray(reinterpret_cast<const char*>(spki), length));
    OPENSSL_free(spki);
    KeyResult key = readDer(spkiDer, {&subjectPublicKeyInfo}, broken);
    if (!key) {
        return key.error();
    }
    return RsaKeyAccess::asCertificateKey(key.value());
}

bool isKeyOrCertificateLabel(const QByteArray& label)
{
    return label.endsWith("KEY") || label.endsWith("CERTIFICATE");
}

// A PEM label, from just after "-----BEGIN " to the dashes on the same line;
// empty when the line has none.
QByteArray pemLabelAt(const QByteArray& text, int labelStart, int& labelEnd)
{
    labelEnd = text.indexOf(pemDashes, labelStart);
    if (labelEnd < 0
        || std::memchr(text.constData() + labelStart, '\n', static_cast<size_t>(labelEnd - labelStart)) != nullptr) {
        return {};
    }
    return text.mid(labelStart, labelEnd - labelStart);
}

// Splits a PEM body into its header lines and its Base64 text. Header lines
// (holding a colon) may only come first, ended by a blank line; a colon in the
// Base64 text is a broken body.
bool splitPemBody(const QByteArray& text, int bodyStart, int bodyEnd, key_text_internal::PemBlock& block)
{
    block.base64.bytes().reserve(bodyEnd - bodyStart); // no reallocation leaves key bytes behind
    bool inHeaders = true;
    int lineStart = bodyStart;
    while (lineStart < bodyEnd) {
        int lineEnd = text.indexOf('\n', lineStart);
        if (lineEnd < 0 || lineEnd > bodyEnd) {
            lineEnd = bodyEnd;
        }
        int first = lineStart;
        while (first < lineEnd && isAsciiWhitespace(text.at(first))) {
            ++first;
        }
        const bool blank = first == lineEnd;
        const bool header = std::memchr(text.constData() + first, ':', static_cast<size_t>(lineEnd - first)) != nullptr;
        if (inHeaders && header) {
            block.headers += text.mid(first, lineEnd - first).trimmed() + '\n';
        } else if (inHeaders && blank) {
            inHeaders = block.headers.isEmpty(); // the blank line after the headers ends them
        } else if (header) {
            return false;
        } else {
            inHeaders = false;
            for (int i = first; i < lineEnd; ++i) {
                if (!isAsciiWhitespace(text.at(i))) {
                    block.base64.bytes().append(text.at(i));
                }
            }
        }
        lineStart = lineEnd + 1;
    }
    return true;
}

KeyResult readOpenSshPrivateKey(const SecretBytes& bytes)
{
    const Result<key_text_internal::OpenSshContainer, KeyTextError> container
        = key_text_internal::parseOpenSshContainer(bytes);
    if (!container) {
        return container.error();
    }
    const key_text_internal::OpenSshContainer& parts = container.value();
    if (parts.cipher != "none" || parts.kdf != "none") {
        return KeyTextError::Encrypted;
    }
    if (!parts.kdfOptions.isEmpty() || parts.tailSize != 0) {
        return KeyTextError::BadOpenSsh;
    }
    return key_text_internal::readOpenSshPrivateSection(
        parts.section, parts.sectionSize, openSshClearBlockSize, parts.publicBlob);
}

KeyResult readPem(const QByteArray& text)
{
    Result<key_text_internal::PemBlock, KeyTextError> found = key_text_internal::findKeyPemBlock(text);
    if (!found) {
        return found.error();
    }
    const key_text_internal::PemBlock& block = found.value();
    if (!block.headers.isEmpty()) {
        // RFC 1421 headers: Proc-Type and DEK-Info mark a key encrypted with a passphrase.
        return block.headers.contains("Proc-Type:") || block.headers.contains("DEK-Info:") ? KeyTextError::Encrypted
                                                                                           : KeyTextError::BadPem;
    }
    if (block.label == encryptedPrivateKeyInfo.pemLabel) {
        return KeyTextError::Encrypted;
    }
    std::optional<SecretBytes> der
        = key_text_internal::decodeBase64Strictly(block.base64.bytes().constData(), block.base64.size());
    if (!der) {
        return KeyTextError::BadPem;
    }
    if (block.label == openSshPrivateLabel) {
        return readOpenSshPrivateKey(*der);
    }
    if (block.label == certificate.pemLabel) {
        return readCertificate(*der, KeyTextError::BadPem);
    }
    for (const KeyStructure* candidate : allStructures) {
        if (block.label == candidate->pemLabel) {
            return readDer(*der, {candidate}, KeyTextError::BadPem);
        }
    }
    return KeyTextError::BadPem;
}

KeyResult readOpenSshLine(const QByteArray& text)
{
    // "ssh-rsa", one blank, the Base64 blob up to the next whitespace; the
    // comment and anything else after it is not looked at.
    const int blobStart = static_cast<int>(std::strlen(sshRsaName)) + 1;
    int blobEnd = blobStart;
    while (blobEnd < text.size() && !isAsciiWhitespace(text.at(blobEnd))) {
        ++blobEnd;
    }
    std::optional<SecretBytes> blob
        = key_text_internal::decodeBase64Strictly(text.constData() + blobStart, blobEnd - blobStart);
    if (!blob) {
        return KeyTextError::BadOpenSsh;
    }
    SshWireReader reader(*blob);
    std::optional<QByteArray> type = reader.string();
    if (!type) {
        return KeyTextError::BadOpenSsh;
    }
    if (*type != sshRsaName) {
        return KeyTextError::NotRsa;
    }
    SecretBignumPtr e = reader.positiveMpint();
    SecretBignumPtr n = reader.positiveMpint();
    if (!e || !n || !reader.atEnd()) {
        return KeyTextError::BadOpenSsh;
    }
    EvpPkeyPtr key = rsaPublicKeyFrom(n.get(), e.get());
    if (!key) {
        return KeyTextError::BadOpenSsh;
    }
    return RsaKeyAccess::fromEvp(std::move(key), false);
}

// A DER key that picked up a line break or blanks after it (pasted, or saved by
// an editor) reads like the bare DER. Only what follows the outer SEQUENCE's own
// length is looked at, since DER itself may end in bytes such as 0x0a or 0x20.
SecretBytes derWithoutTrailingWhitespace(const SecretBytes& der)
{
    unsigned char tag = 0;
    long long length = 0;
    const long long contents = derHeader(der.data(), 0, der.size(), tag, length);
    if (contents < 0 || contents + length >= der.size()) {
        return SecretBytes(der.bytes());
    }
    const int end = static_cast<int>(contents + length);
    for (int i = end; i < der.size(); ++i) {
        if (!isAsciiWhitespace(der.bytes().at(i))) {
            return SecretBytes(der.bytes());
        }
    }
    return SecretBytes(der.bytes().left(end));
}

KeyResult readAnyForm(const SecretBytes& bytes)
{
    const QByteArray& raw = bytes.bytes();
    if (raw.startsWith(QByteArray(sshRsaName) + ' ')) {
        return readOpenSshLine(raw);
    }
    if (raw.startsWith('\x30')) {
        const SecretBytes der = derWithoutTrailingWhitespace(bytes);
        if (hasOutline(der, certificate)) {
            return readCertificate(der, KeyTextError::BadDer);
        }
        if (key_text_internal::isEncryptedPrivateKeyInfo(der)) {
            return KeyTextError::Encrypted;
        }
        return readDer(der, {&pkcs1Private, &pkcs8Private, &subjectPublicKeyInfo, &pkcs1Public}, KeyTextError::BadDer);
    }
    return readPem(raw);
}

// The odd primes below 2^16, multiplied into groups whose product fits one
// word, so that a modulus is divided once per group rather than once per prime.
struct SmallPrimeGroup
{
    BN_ULONG product = 1;
    std::vector<BN_ULONG> primes;
};

std::vector<SmallPrimeGroup> makeSmallPrimeGroups()
{
    constexpr int bound = 1 << 16;
    std::vector<bool> composite(bound, false);
    std::vector<SmallPrimeGroup> groups(1);
    for (int candidate = 3; candidate < bound; candidate += 2) {
        if (composite[static_cast<size_t>(candidate)]) {
            continue;
        }
        for (int multiple = candidate * 3; multiple < bound; multiple += 2 * candidate) {
            composite[static_cast<size_t>(multiple)] = true;
        }
        const auto prime = static_cast<BN_ULONG>(candidate);
        if (groups.back().product > std::numeric_limits<BN_ULONG>::max() / prime) {
            groups.emplace_back();
        }
        groups.back().product *= prime;
        groups.back().primes.push_back(prime);
    }
    return groups;
}

// Whether n is divisible by an odd prime below 2^16 (or the division failed).
bool hasSmallFactor(const BIGNUM* n)
{
    static const std::vector<SmallPrimeGroup> groups = makeSmallPrimeGroups();
    for (const SmallPrimeGroup& group : groups) {
        const BN_ULONG remainder = BN_mod_word(n, group.product);
        if (remainder == static_cast<BN_ULONG>(-1)) {
            return true;
        }
        for (const BN_ULONG prime : group.primes) {
            if (remainder % prime == 0) {
                return true;
            }
        }
    }
    return false;
}

// Fermat's test to base 2: whether 2^(n-1) mod n is 1 (or the test failed).
// Every prime passes, so every prime n is caught; a product of two large
// random primes passes only with negligible chance, and a composite n built
// to pass is refused too, which costs nobody a secret. It takes one modular
// exponentiation whatever n is, where BN_check_prime runs 64 or 128 rounds of
// Miller-Rabin on a prime: seconds on the UI thread for a crafted 4096-bit key.
bool passesFermatTestToBaseTwo(const BIGNUM* n)
{
    const BnCtxPtr context(BN_CTX_new());
    const BignumPtr two(BN_new());
    const BignumPtr exponent(BN_dup(n));
    const BignumPtr result(BN_new());
    if (!context || !two || !exponent || !result || !BN_set_word(two.get(), 2) || !BN_sub_word(exponent.get(), 1)
        || !BN_mod_exp(result.get(), two.get(), exponent.get(), n, context.get())) {
        return true;
    }
    return BN_is_one(result.get());
}

// Whether encryption under the key's n and e can keep a secret. e = 1 leaves
// the message in clear; an even e has no inverse, so nobody could decrypt; an
// e not below n is no RSA exponent (RFC 8017 asks 3 <= e <= n - 1), and the
// RSA primitive refuses it, so such a key could only fail later; an even n is
// no product of two odd primes; a modulus below 1024 bits (the
// smallest the passphrase length limit is built on) is cheap to factor; a
// modulus with a small factor is factored at once; and a prime modulus gives
// the private exponent away to anyone (d = e^-1 mod n - 1). The last two are
// looked for only in keys that passphrases are encrypted with: the prime test
// grows with the cube of the key's size, and a larger key never encrypts
// anything here.
bool isSafeToEncryptTo(const EVP_PKEY* key)
{
    constexpr int minimumModulusBits = 1024;
    const SecretBignumPtr n = bignumParameter(key, OSSL_PKEY_PARAM_RSA_N);
    const SecretBignumPtr e = bignumParameter(key, OSSL_PKEY_PARAM_RSA_E);
    if (!n || !e || BN_num_bits(n.get()) < minimumModulusBits || !BN_is_odd(n.get()) || !BN_is_odd(e.get())
        || BN_is_one(e.get()) || BN_cmp(e.get(), n.get()) >= 0) {
        return false;
    }
    return BN_num_bits(n.get()) > maximumPassphraseKeyBits || !key_text_internal::hasWeakModulus(n.get());
}

// Some editors begin a text file with a UTF-8 byte order mark. Pasted, it is
// the one character U+FEFF; read from a file one character per byte, it is
// the three characters EF BB BF. Exactly one is skipped: no key form begins
// with either.
QStringView withoutByteOrderMark(QStringView text)
{
    if (text.startsWith(QChar(0xFEFF))) {
        return text.mid(1);
    }
    if (text.startsWith(QLatin1String("\xEF\xBB\xBF"))) {
        return text.mid(3);
    }
    return text;
}

} // namespace

bool key_text_internal::hasWeakModulus(const BIGNUM* n)
{
    return hasSmallFactor(n) || passesFermatTestToBaseTwo(n);
}

std::optional<SecretBytes> key_text_internal::keyTextBytes(const QString& text)
{
    QStringView key = withoutByteOrderMark(text);
    // One byte per character, so that DER read from a file arrives intact.
    for (const QChar c : key) {
        if (c.unicode() > 0xff) {
            return std::nullopt;
        }
    }
    // Blank lines or an indent before a pasted key. (No DER key begins with
    // whitespace, nor does any other form.)
    while (!key.isEmpty() && isAsciiWhitespace(key.front().unicode())) {
        key = key.mid(1);
    }
    return SecretBytes(key.toLatin1());
}

Result<key_text_internal::PemBlock, KeyTextError> key_text_internal::findKeyPemBlock(const QByteArray& text)
{
    for (int begin = text.indexOf(pemBegin); begin >= 0; begin = text.indexOf(pemBegin, begin + 1)) {
        if (begin > 0 && !isAsciiWhitespace(text.at(begin - 1))) {
            continue; // not at the start of a line or after an indent
        }
        int labelEnd = 0;
        const QByteArray label = pemLabelAt(text, begin + pemBegin.size(), labelEnd);
        if (!isKeyOrCertificateLabel(label)) {
            continue; // another kind of block, or no begin line
        }
        // "-----BEGIN label-----", the body, "-----END label-----"; whatever
        // follows the end line is not looked at.
        const QByteArray endLine = pemEnd + label + pemDashes;
        const int bodyStart = labelEnd + pemDashes.size();
        const int bodyEnd = text.indexOf(endLine, bodyStart);
        PemBlock block;
        block.label = label;
        if (bodyEnd < 0 || !splitPemBody(text, bodyStart, bodyEnd, block)) {
            return KeyTextError::BadPem;
        }
        return block;
    }
    return KeyTextError::UnknownForm;
}

std::optional<SecretBytes> key_text_internal::decodeBase64Strictly(const char* data, int size)
{
    // Qt's own decoder skips what it does not know, which would let damaged text through.
    if (size == 0 || size % 4 != 0) {
        return std::nullopt;
    }
    int padding = 0;
    if (data[size - 1] == '=') {
        padding = data[size - 2] == '=' ? 2 : 1;
    }
    for (int i = 0; i < size - padding; ++i) {
        if (!isBase64Letter(data[i])) {
            return std::nullopt;
        }
    }
    return SecretBytes(QByteArray::fromBase64(QByteArray::fromRawData(data, size)));
}

KeyResult key_text_internal::readPkcs1PrivateDer(const SecretBytes& der)
{
    return readDer(der, {&pkcs1Private}, KeyTextError::BadDer);
}

KeyResult key_text_internal::readPkcs8PrivateDer(const SecretBytes& der)
{
    return readDer(der, {&pkcs8Private}, KeyTextError::BadDer);
}

bool key_text_internal::isEncryptedPrivateKeyInfo(const SecretBytes& der)
{
    if (!hasOutline(der, encryptedPrivateKeyInfo)) {
        return false;
    }
    const unsigned char* data = der.data();
    const X509SigPtr decoded(d2i_X509_SIG(nullptr, &data, der.size()));
    return decoded && data == der.data() + der.size();
}

Result<key_text_internal::OpenSshContainer, KeyTextError> key_text_internal::parseOpenSshContainer(
    const SecretBytes& bytes)
{
    // The magic, cipher name, KDF name, KDF options, the number of keys (one:
    // OpenSSH writes no other), the public key blob, the private section.
    if (!bytes.bytes().startsWith(openSshMagic)) {
        return KeyTextError::BadOpenSsh;
    }
    SshWireReader reader(
        bytes.data() + openSshMagic.size(), static_cast<std::size_t>(bytes.size() - openSshMagic.size()));
    OpenSshContainer container;
    std::optional<QByteArray> cipher = reader.string();
    std::optional<QByteArray> kdf = reader.string();
    std::optional<QByteArray> kdfOptions = reader.string();
    const std::optional<quint32> keys = reader.uint32();
    std::optional<QByteArray> publicBlob = reader.string();
    if (!cipher || !kdf || !kdfOptions || !keys || *keys != 1 || !publicBlob) {
        return KeyTextError::BadOpenSsh;
    }
    SshWireReader blob(
        reinterpret_cast<const unsigned char*>(publicBlob->constData()), static_cast<std::size_t>(publicBlob->size()));
    if (blob.string() != QByteArray(sshRsaName)) {
        return KeyTextError::NotRsa;
    }
    const std::optional<SshWireReader::Field> section = reader.field();
    if (!section) {
        return KeyTextError::BadOpenSsh;
    }
    container.cipher = *cipher;
    container.kdf = *kdf;
    container.kdfOptions = *kdfOptions;
    container.publicBlob = *publicBlob;
    container.section = section->data;
    container.sectionSize = section->size;
    container.tail = reader.position();
    container.tailSize = reader.remaining();
    return container;
}

KeyResult key_text_internal::readOpenSshPrivateSection(
    const unsigned char* section, std::size_t size, std::size_t blockSize, const QByteArray& publicBlob)
{
    if (size == 0 || size % blockSize != 0) {
        return KeyTextError::BadOpenSsh;
    }
    SshWireReader reader(section, size);
    const std::optional<quint32> check = reader.uint32();
    if (!check || reader.uint32() != check) {
        return KeyTextError::BadOpenSsh;
    }
    const std::optional<QByteArray> type = reader.string();
    if (!type) {
        return KeyTextError::BadOpenSsh;
    }
    if (*type != sshRsaName) {
        return KeyTextError::NotRsa;
    }
    const SecretBignumPtr n = reader.positiveMpint();
    const SecretBignumPtr e = reader.positiveMpint();
    const SecretBignumPtr d = reader.positiveMpint(true);
    const SecretBignumPtr iqmp = reader.positiveMpint(true); // made again below, not trusted
    const SecretBignumPtr p = reader.positiveMpint(true);
    const SecretBignumPtr q = reader.positiveMpint(true);
    if (!n || !e || !d || !iqmp || !p || !q || !reader.field()) { // the last field is the comment
        return KeyTextError::BadOpenSsh;
    }
    // Padding 1, 2, 3, ... up to a whole number of blocks, as OpenSSH checks it.
    for (unsigned char expected = 1; !reader.atEnd(); ++expected) {
        if (*reader.position() != expected || reader.remaining() >= blockSize) {
            return KeyTextError::BadOpenSsh;
        }
        reader = SshWireReader(reader.position() + 1, reader.remaining() - 1);
    }
    // The public key in clear beside it must be the same key.
    SshWireReader blob(
        reinterpret_cast<const unsigned char*>(publicBlob.constData()), static_cast<std::size_t>(publicBlob.size()));
    const std::optional<QByteArray> publicType = blob.string();
    const SecretBignumPtr publicE = blob.positiveMpint();
    const SecretBignumPtr publicN = blob.positiveMpint();
    if (publicType != QByteArray(sshRsaName) || !publicE || !publicN || !blob.atEnd()
        || BN_cmp(publicE.get(), e.get()) != 0 || BN_cmp(publicN.get(), n.get()) != 0) {
        return KeyTextError::BadOpenSsh;
    }
    EvpPkeyPtr key = rsaPrivateKeyFrom(n.get(), e.get(), d.get(), p.get(), q.get());
    if (!key) {
        return KeyTextError::BadOpenSsh;
    }
    return RsaKeyAccess::fromEvp(std::move(key), true);
}

KeyResult key_text_internal::checkedKey(KeyResult key)
{
    // Every form ends here, so no form lets an unsafe key through.
    if (key.ok() && !isSafeToEncryptTo(RsaKeyAccess::evp(key.value()))) {
        return KeyTextError::UnsafeKey;
    }
    return key;
}

Result<RsaKeyValue, KeyTextError> readKeyText(const QString& text)
{
    ErrorQueueGuard errorQueue;
    const std::optional<SecretBytes> bytes = key_text_internal::keyTextBytes(text);
    if (!bytes) {
        return KeyTextError::NotLatin1;
    }
    return key_text_internal::checkedKey(readAnyForm(*bytes));
}
