#include "crypto/KeyText.h"

#include "crypto/AsciiInternal.h"
#include "crypto/KeyTextInternal.h"
#include "crypto/OpenSslInternal.h"
#include "crypto/PassphraseCipher.h"

#include <openssl/core_names.h>

#include <QByteArray>
#include <QStringView>

#include <array>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <vector>

// Reading a key text: the PEM of four structures, the OpenSSH public key line,
// or raw DER that arrives one character per byte. Only plain two-prime RSA keys
// read (no RSA-PSS, no multi-prime); an encrypted private key never reads, since
// nothing here ever supplies a passphrase.

namespace {

using KeyResult = Result<RsaKeyValue, KeyTextError>;

// The DER tags of the elements of a SEQUENCE that tell the four structures apart.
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

const char sshRsaName[] = "ssh-rsa";
const QByteArray pemBegin = QByteArrayLiteral("-----BEGIN ");
const QByteArray pemEnd = QByteArrayLiteral("-----END ");
const QByteArray pemDashes = QByteArrayLiteral("-----");

bool isBase64Letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Standard Base64 with padding, nothing else: Qt's own decoder skips what it
// does not know, which would let damaged text through.
std::optional<SecretBytes> decodeBase64Strictly(const char* data, int size)
{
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

KeyResult readPem(const QByteArray& text)
{
    // "-----BEGIN label-----", the Base64 body, "-----END label-----", then
    // nothing but whitespace. Whitespace inside the body is ignored, so CR LF
    // line breaks read like LF ones.
    const int labelStart = pemBegin.size();
    const int labelEnd = text.indexOf(pemDashes, labelStart);
    if (labelEnd < 0) {
        return KeyTextError::BadPem;
    }
    const QByteArray label = text.mid(labelStart, labelEnd - labelStart);
    const KeyStructure* structure = nullptr;
    for (const KeyStructure* candidate : allStructures) {
        if (label == candidate->pemLabel) {
            structure = candidate;
        }
    }
    if (!structure) {
        return label == "ENCRYPTED PRIVATE KEY" ? KeyTextError::Encrypted : KeyTextError::BadPem;
    }
    const QByteArray endLine = pemEnd + label + pemDashes;
    const int bodyStart = labelEnd + pemDashes.size();
    const int bodyEnd = text.indexOf(endLine, bodyStart);
    if (bodyEnd < 0) {
        return KeyTextError::BadPem;
    }
    for (int i = bodyEnd + endLine.size(); i < text.size(); ++i) {
        if (!isAsciiWhitespace(text.at(i))) {
            return KeyTextError::BadPem;
        }
    }

    SecretBytes body;
    body.bytes().reserve(bodyEnd - bodyStart); // no reallocation leaves key bytes behind
    for (int i = bodyStart; i < bodyEnd; ++i) {
        const char c = text.at(i);
        if (!isAsciiWhitespace(c)) {
            body.bytes().append(c);
        }
    }
    if (body.bytes().contains(':')) {
        // RFC 1421 headers: Proc-Type and DEK-Info mark a key encrypted with a passphrase.
        return body.bytes().contains("Proc-Type:") || body.bytes().contains("DEK-Info:") ? KeyTextError::Encrypted
                                                                                         : KeyTextError::BadPem;
    }
    std::optional<SecretBytes> der = decodeBase64Strictly(body.bytes().constData(), body.size());
    if (!der) {
        return KeyTextError::BadPem;
    }
    return readDer(*der, {structure}, KeyTextError::BadPem);
}

// Reads the SSH wire encoding (RFC 4251 section 5) of a public key blob.
class SshBlobReader
{
public:
    explicit SshBlobReader(const SecretBytes& blob)
        : m_data(blob.data())
        , m_size(static_cast<size_t>(blob.size()))
    { }

    std::optional<QByteArray> string()
    {
        if (m_size - m_offset < 4) {
            return std::nullopt;
        }
        const unsigned char* p = m_data + m_offset;
        const size_t length = (size_t(p[0]) << 24) | (size_t(p[1]) << 16) | (size_t(p[2]) << 8) | size_t(p[3]);
        if (m_size - m_offset - 4 < length) {
            return std::nullopt;
        }
        m_offset += 4 + length;
        return QByteArray(reinterpret_cast<const char*>(p + 4), static_cast<int>(length));
    }

    // A positive mpint; negative numbers and zero are no RSA parameter.
    BignumPtr positiveMpint()
    {
        std::optional<QByteArray> bytes = string();
        if (!bytes || bytes->isEmpty() || (static_cast<unsigned char>(bytes->at(0)) & 0x80) != 0) {
            return nullptr;
        }
        BignumPtr number(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes->constData()), bytes->size(), nullptr));
        if (!number || BN_is_zero(number.get())) {
            return nullptr;
        }
        return number;
    }

    bool atEnd() const { return m_offset == m_size; }

private:
    const unsigned char* m_data;
    size_t m_size;
    size_t m_offset = 0;
};

KeyResult readOpenSshLine(const QByteArray& text)
{
    // "ssh-rsa", one blank, the Base64 blob up to the next whitespace; the
    // comment and anything else after it is not looked at.
    const int blobStart = static_cast<int>(std::strlen(sshRsaName)) + 1;
    int blobEnd = blobStart;
    while (blobEnd < text.size() && !isAsciiWhitespace(text.at(blobEnd))) {
        ++blobEnd;
    }
    std::optional<SecretBytes> blob = decodeBase64Strictly(text.constData() + blobStart, blobEnd - blobStart);
    if (!blob) {
        return KeyTextError::BadOpenSsh;
    }
    SshBlobReader reader(*blob);
    std::optional<QByteArray> type = reader.string();
    if (!type) {
        return KeyTextError::BadOpenSsh;
    }
    if (*type != sshRsaName) {
        return KeyTextError::NotRsa;
    }
    BignumPtr e = reader.positiveMpint();
    BignumPtr n = reader.positiveMpint();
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
    if (raw.startsWith(pemBegin)) {
        return readPem(raw);
    }
    if (raw.startsWith(QByteArray(sshRsaName) + ' ')) {
        return readOpenSshLine(raw);
    }
    if (raw.startsWith('\x30')) {
        return readDer(derWithoutTrailingWhitespace(bytes),
            {&pkcs1Private, &pkcs8Private, &subjectPublicKeyInfo, &pkcs1Public}, KeyTextError::BadDer);
    }
    return KeyTextError::UnknownForm;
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

Result<RsaKeyValue, KeyTextError> readKeyText(const QString& text)
{
    ErrorQueueGuard errorQueue;

    const QStringView key = withoutByteOrderMark(text);
    // One byte per character, so that DER read from a file arrives intact.
    for (const QChar c : key) {
        if (c.unicode() > 0xff) {
            return KeyTextError::NotLatin1;
        }
    }
    KeyResult result = readAnyForm(SecretBytes(key.toLatin1()));
    // Every form ends here, so no form lets an unsafe key through.
    if (result.ok() && !isSafeToEncryptTo(RsaKeyAccess::evp(result.value()))) {
        return KeyTextError::UnsafeKey;
    }
    return result;
}
