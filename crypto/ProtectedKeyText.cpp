#include "crypto/ProtectedKeyText.h"

#include "crypto/BcryptPbkdf.h"
#include "crypto/KeyTextInternal.h"
#include "crypto/OpenSslInternal.h"
#include "crypto/SshWireInternal.h"

#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <climits>
#include <cstring>

// Decrypting a protected private key gives the unprotected structure that
// readKeyText reads (PrivateKeyInfo, RSAPrivateKey, OpenSSH's private section),
// which then goes through the same readers and checks.

using key_text_internal::KeyResult;

namespace {

using ProtectedResult = Result<ProtectedKey, ProtectedKeyError>;
using X509SigPtr = std::unique_ptr<X509_SIG, OpenSslDeleter<X509_SIG, X509_SIG_free>>;
using Pkcs8InfoPtr
    = std::unique_ptr<PKCS8_PRIV_KEY_INFO, OpenSslDeleter<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>>;
using AlgorithmPtr = std::unique_ptr<X509_ALGOR, OpenSslDeleter<X509_ALGOR, X509_ALGOR_free>>;
using CipherPtr = std::unique_ptr<EVP_CIPHER, OpenSslDeleter<EVP_CIPHER, EVP_CIPHER_free>>;

// What a decryption gave: a key that reads, or why not. A structure that
// decrypts but does not read is what a wrong passphrase gives whenever its
// padding happens to come out right, and is told as one.
ProtectedResult finish(KeyResult key, KeyProtection protection)
{
    key = key_text_internal::checkedKey(std::move(key));
    if (key) {
        return ProtectedKey {std::move(key).value(), protection};
    }
    switch (key.error()) {
    case KeyTextError::NotRsa:
    case KeyTextError::UnsafeKey:
        return ProtectedKeyError::NotAKey;
    default:
        return ProtectedKeyError::WrongPassphrase;
    }
}

// Whether OpenSSL's last error is a failed decryption (the padding or the
// structure inside), as a wrong passphrase gives, and not a scheme it lacks.
// About one wrong passphrase in 256 gives a padding that comes out right: the
// structure inside then fails, which PKCS8_decrypt reports last as its decode
// error.
bool failedAsWrongPassphrase()
{
    const unsigned long error = ERR_peek_last_error();
    const int library = ERR_GET_LIB(error);
    const int reason = ERR_GET_REASON(error);
    return (library == ERR_LIB_EVP && reason == EVP_R_BAD_DECRYPT)
        || (library == ERR_LIB_PKCS12
            && (reason == PKCS12_R_PKCS12_CIPHERFINAL_ERROR || reason == PKCS12_R_DECODE_ERROR))
        || library == ERR_LIB_ASN1 || library == ERR_LIB_PEM;
}

ProtectedResult readEncryptedPkcs8(const SecretBytes& der, const SecretBytes& passphrase)
{
    const unsigned char* data = der.data();
    const X509SigPtr encrypted(d2i_X509_SIG(nullptr, &data, der.size()));
    if (!encrypted || data != der.data() + der.size()) {
        return ProtectedKeyError::NotProtected;
    }
    ERR_clear_error();
    const Pkcs8InfoPtr info(
        PKCS8_decrypt_ex(encrypted.get(), passphrase.bytes().constData(), passphrase.size(), nullptr, nullptr));
    if (!info) {
        return failedAsWrongPassphrase() ? ProtectedKeyError::WrongPassphrase
                                         : ProtectedKeyError::UnsupportedProtection;
    }
    unsigned char* plain = nullptr;
    const int length = i2d_PKCS8_PRIV_KEY_INFO(info.get(), &plain);
    if (length <= 0) {
        return ProtectedKeyError::WrongPassphrase;
    }
    const SecretBytes plainDer(QByteArray(reinterpret_cast<const char*>(plain), length));
    OPENSSL_clear_free(plain, static_cast<size_t>(length));
    return finish(key_text_internal::readPkcs8PrivateDer(plainDer), KeyProtection::EncryptedPkcs8);
}

int givePassphrase(char* buffer, int size, int, void* passphrase)
{
    const SecretBytes& secret = *static_cast<const SecretBytes*>(passphrase);
    if (secret.size() > size) {
        return -1; // longer than OpenSSL's PEM reader takes: it cannot be this key's
    }
    std::memcpy(buffer, secret.bytes().constData(), static_cast<size_t>(secret.size()));
    return secret.size();
}

// RFC 1421's encryption of a PEM body, as OpenSSL writes it for "openssl rsa
// -aes256 -traditional": the key is one MD5 over the passphrase and the first
// eight bytes of the IV (EVP_BytesToKey), the body CBC under it.
ProtectedResult readLegacyPem(const key_text_internal::PemBlock& block, const SecretBytes& passphrase)
{
    if (!block.headers.contains("Proc-Type: 4,ENCRYPTED")
        || (block.label != "RSA PRIVATE KEY" && block.label != "PRIVATE KEY")) {
        return ProtectedKeyError::NotProtected;
    }
    std::optional<SecretBytes> der
        = key_text_internal::decodeBase64Strictly(block.base64.bytes().constData(), block.base64.size());
    if (!der) {
        return ProtectedKeyError::NotProtected;
    }
    QByteArray headers = block.headers; // OpenSSL's reader takes them writable
    EVP_CIPHER_INFO cipher {};
    if (!PEM_get_EVP_CIPHER_INFO(headers.data(), &cipher) || !cipher.cipher) {
        return ProtectedKeyError::UnsupportedProtection;
    }
    long length = der->size();
    if (!PEM_do_header(&cipher, der->data(), &length, givePassphrase, const_cast<SecretBytes*>(&passphrase))) {
        return ProtectedKeyError::WrongPassphrase;
    }
    der->bytes().resize(static_cast<int>(length)); // shrinking keeps the buffer, which the wipe covers
    return finish(block.label == "RSA PRIVATE KEY" ? key_text_internal::readPkcs1PrivateDer(*der)
                                                   : key_text_internal::readPkcs8PrivateDer(*der),
        KeyProtection::LegacyPem);
}

// The ciphers that OpenSSH offers for its key files (ssh-keygen -Z), as OpenSSL names them.
struct OpenSshCipher
{
    enum class Mode
    {
        Plain, // CTR or CBC
        Gcm, // AES-GCM: the tag follows the private section
        ChaChaPoly, // OpenSSH's ChaCha20-Poly1305: the tag follows the private section
    };
    const char* sshName;
    const char* opensslName;
    int keySize;
    int ivSize;
    Mode mode;
    std::size_t blockSize; // that the private section is padded to
};

const OpenSshCipher openSshCiphers[] = {
    {"aes128-ctr", "AES-128-CTR", 16, 16, OpenSshCipher::Mode::Plain, 16},
    {"aes192-ctr", "AES-192-CTR", 24, 16, OpenSshCipher::Mode::Plain, 16},
    {"aes256-ctr", "AES-256-CTR", 32, 16, OpenSshCipher::Mode::Plain, 16},
    {"aes128-cbc", "AES-128-CBC", 16, 16, OpenSshCipher::Mode::Plain, 16},
    {"aes192-cbc", "AES-192-CBC", 24, 16, OpenSshCipher::Mode::Plain, 16},
    {"aes256-cbc", "AES-256-CBC", 32, 16, OpenSshCipher::Mode::Plain, 16},
    {"aes128-gcm@openssh.com", "AES-128-GCM", 16, 12, OpenSshCipher::Mode::Gcm, 16},
    {"aes256-gcm@openssh.com", "AES-256-GCM", 32, 12, OpenSshCipher::Mode::Gcm, 16},
    {"3des-cbc", "DES-EDE3-CBC", 24, 8, OpenSshCipher::Mode::Plain, 8},
    // Two ChaCha20 keys (the second one is for packet lengths, which a key file has none of), no IV.
    {"chacha20-poly1305@openssh.com", "ChaCha20", 64, 0, OpenSshCipher::Mode::ChaChaPoly, 8},
};
constexpr std::size_t openSshTagSize = 16;

enum class Decrypted
{
    Done,
    WrongPassphrase, // the tag does not match
    Failed, // OpenSSL lacks the cipher, or failed
};

using MacPtr = std::unique_ptr<EVP_MAC, OpenSslDeleter<EVP_MAC, EVP_MAC_free>>;
using MacCtxPtr = std::unique_ptr<EVP_MAC_CTX, OpenSslDeleter<EVP_MAC_CTX, EVP_MAC_CTX_free>>;

// AES in CTR or CBC mode (or 3DES in CBC) without padding, or AES-GCM checking the tag after the section.
Decrypted decryptBlockCipher(const OpenSshCipher& cipher, const SecretBytes& keyAndIv,
    const key_text_internal::OpenSshContainer& container, SecretBytes& section)
{
    const CipherPtr evpCipher(EVP_CIPHER_fetch(nullptr, cipher.opensslName, nullptr));
    const EvpCipherCtxPtr context(EVP_CIPHER_CTX_new());
    int written = 0;
    int finalWritten = 0;
    const bool gcm = cipher.mode == OpenSshCipher::Mode::Gcm;
    if (!evpCipher || !context || !EVP_DecryptInit_ex2(context.get(), evpCipher.get(), nullptr, nullptr, nullptr)
        || (gcm && !EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, cipher.ivSize, nullptr))
        || !EVP_DecryptInit_ex2(context.get(), nullptr, keyAndIv.data(), keyAndIv.data() + cipher.keySize, nullptr)
        || !EVP_CIPHER_CTX_set_padding(context.get(), 0)
        || !EVP_DecryptUpdate(
            context.get(), section.data(), &written, container.section, static_cast<int>(container.sectionSize))
        || (gcm
            && !EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(openSshTagSize),
                const_cast<unsigned char*>(container.tail)))) {
        return Decrypted::Failed;
    }
    return EVP_DecryptFinal_ex(context.get(), section.data() + written, &finalWritten) ? Decrypted::Done
                                                                                       : Decrypted::WrongPassphrase;
}

// OpenSSH's chacha20-poly1305@openssh.com for message number 0: the Poly1305
// key is the first 32 bytes of ChaCha20's stream under the main key (the first
// 32 bytes) at block 0, the section is ChaCha20 from block 1, and the tag is
// Poly1305 of the encrypted section. OpenSSL's ChaCha20 takes the counter and
// the nonce as one 16-byte IV; OpenSSH's 64-bit nonce (the message number) is
// its second half.
Decrypted decryptChaChaPoly(
    const SecretBytes& key, const key_text_internal::OpenSshContainer& container, SecretBytes& section)
{
    const CipherPtr chacha(EVP_CIPHER_fetch(nullptr, "ChaCha20", nullptr));
    const MacPtr poly1305(EVP_MAC_fetch(nullptr, "POLY1305", nullptr));
    if (!chacha || !poly1305) {
        return Decrypted::Failed;
    }
    unsigned char iv[16] = {};
    unsigned char polyKey[32] = {};
    int written = 0;
    const EvpCipherCtxPtr keyStream(EVP_CIPHER_CTX_new());
    if (!keyStream || !EVP_EncryptInit_ex2(keyStream.get(), chacha.get(), key.data(), iv, nullptr)
        || !EVP_EncryptUpdate(keyStream.get(), polyKey, &written, polyKey, sizeof polyKey)) {
        return Decrypted::Failed;
    }
    const MacCtxPtr mac(EVP_MAC_CTX_new(poly1305.get()));
    unsigned char tag[openSshTagSize] = {};
    std::size_t tagSize = 0;
    const bool tagged = mac && EVP_MAC_init(mac.get(), polyKey, sizeof polyKey, nullptr)
        && EVP_MAC_update(mac.get(), container.section, container.sectionSize)
        && EVP_MAC_final(mac.get(), tag, &tagSize, sizeof tag) && tagSize == openSshTagSize;
    wipeMemory(polyKey, sizeof polyKey);
    if (!tagged) {
        return Decrypted::Failed;
    }
    if (CRYPTO_memcmp(tag, container.tail, openSshTagSize) != 0) {
        return Decrypted::WrongPassphrase;
    }
    iv[0] = 1; // block 1, little-endian
    const EvpCipherCtxPtr context(EVP_CIPHER_CTX_new());
    if (!context || !EVP_DecryptInit_ex2(context.get(), chacha.get(), key.data(), iv, nullptr)
        || !EVP_DecryptUpdate(
            context.get(), section.data(), &written, container.section, static_cast<int>(container.sectionSize))) {
        return Decrypted::Failed;
    }
    return Decrypted::Done;
}

ProtectedResult readOpenSsh(const SecretBytes& bytes, const SecretBytes& passphrase)
{
    const Result<key_text_internal::OpenSshContainer, KeyTextError> parsed
        = key_text_internal::parseOpenSshContainer(bytes);
    if (!parsed) {
        return parsed.error() == KeyTextError::NotRsa ? ProtectedKeyError::NotAKey : ProtectedKeyError::NotProtected;
    }
    const key_text_internal::OpenSshContainer& container = parsed.value();
    if (container.cipher == "none") {
        return ProtectedKeyError::NotProtected;
    }
    const OpenSshCipher* cipher = nullptr;
    for (const OpenSshCipher& candidate : openSshCiphers) {
        if (container.cipher == candidate.sshName) {
            cipher = &candidate;
        }
    }
    if (!cipher || container.kdf != "bcrypt") {
        return ProtectedKeyError::UnsupportedProtection;
    }
    SshWireReader options(reinterpret_cast<const unsigned char*>(container.kdfOptions.constData()),
        static_cast<std::size_t>(container.kdfOptions.size()));
    const std::optional<QByteArray> salt = options.string();
    const std::optional<quint32> rounds = options.uint32();
    const std::size_t tagSize = cipher->mode == OpenSshCipher::Mode::Plain ? 0 : openSshTagSize;
    if (!salt || !rounds || !options.atEnd() || container.tailSize != tagSize
        || container.sectionSize % cipher->blockSize != 0 || container.sectionSize > INT_MAX) {
        return ProtectedKeyError::NotProtected;
    }
    SecretBytes keyAndIv(cipher->keySize + cipher->ivSize);
    if (!bcryptPbkdf(passphrase, *salt, *rounds, keyAndIv)) {
        return ProtectedKeyError::NotProtected;
    }

    SecretBytes section(static_cast<int>(container.sectionSize));
    const Decrypted decrypted = cipher->mode == OpenSshCipher::Mode::ChaChaPoly
        ? decryptChaChaPoly(keyAndIv, container, section)
        : decryptBlockCipher(*cipher, keyAndIv, container, section);
    if (decrypted != Decrypted::Done) {
        return decrypted == Decrypted::WrongPassphrase ? ProtectedKeyError::WrongPassphrase
                                                       : ProtectedKeyError::UnsupportedProtection;
    }
    // The two check numbers agree only under the right passphrase.
    SshWireReader checks(section);
    const std::optional<quint32> first = checks.uint32();
    if (!first || checks.uint32() != first) {
        return ProtectedKeyError::WrongPassphrase;
    }
    return finish(key_text_internal::readOpenSshPrivateSection(
                      section.data(), container.sectionSize, cipher->blockSize, container.publicBlob),
        KeyProtection::OpenSsh);
}

ProtectedResult readProtected(const SecretBytes& bytes, const SecretBytes& passphrase)
{
    if (bytes.bytes().startsWith('\x30')) {
        return key_text_internal::isEncryptedPrivateKeyInfo(bytes) ? readEncryptedPkcs8(bytes, passphrase)
                                                                   : ProtectedKeyError::NotProtected;
    }
    const Result<key_text_internal::PemBlock, KeyTextError> block = key_text_internal::findKeyPemBlock(bytes.bytes());
    if (!block) {
        return ProtectedKeyError::NotProtected;
    }
    if (!block.value().headers.isEmpty()) {
        return readLegacyPem(block.value(), passphrase);
    }
    const QByteArray& label = block.value().label;
    if (label != "ENCRYPTED PRIVATE KEY" && label != "OPENSSH PRIVATE KEY") {
        return ProtectedKeyError::NotProtected;
    }
    std::optional<SecretBytes> der = key_text_internal::decodeBase64Strictly(
        block.value().base64.bytes().constData(), block.value().base64.size());
    if (!der) {
        return ProtectedKeyError::NotProtected;
    }
    return label == "OPENSSH PRIVATE KEY" ? readOpenSsh(*der, passphrase) : readEncryptedPkcs8(*der, passphrase);
}

} // namespace

Result<ProtectedKey, ProtectedKeyError> readProtectedKeyText(const QString& text, const SecretBytes& passphrase)
{
    ErrorQueueGuard errorQueue;
    const std::optional<SecretBytes> bytes = key_text_internal::keyTextBytes(text);
    if (!bytes) {
        return ProtectedKeyError::NotProtected;
    }
    return readProtected(*bytes, passphrase);
}

QByteArray toProtectedPemText(const RsaKeyValue& key, const SecretBytes& passphrase, int iterations)
{
    ErrorQueueGuard errorQueue;
    if (!hasPrivatePart(key)) {
        return {};
    }
    constexpr int saltSize = 16;
    // PBES2 (RFC 8018): PBKDF2 with HMAC-SHA256 over a random salt, AES-256-CBC
    // with a random IV; OpenSSL draws both from its secure generator.
    AlgorithmPtr scheme(
        PKCS5_pbe2_set_iv_ex(EVP_aes_256_cbc(), iterations, nullptr, saltSize, nullptr, NID_hmacWithSHA256, nullptr));
    const Pkcs8InfoPtr info(EVP_PKEY2PKCS8(RsaKeyAccess::evp(key)));
    if (!scheme || !info) {
        return {};
    }
    const X509SigPtr encrypted(PKCS8_set0_pbe_ex(
        passphrase.bytes().constData(), passphrase.size(), info.get(), scheme.get(), nullptr, nullptr));
    if (!encrypted) {
        return {};
    }
    scheme.release(); // now the encrypted key's
    BioPtr text(BIO_new(BIO_s_mem()));
    char* data = nullptr;
    if (!text || !PEM_write_bio_PKCS8(text.get(), encrypted.get())) {
        return {};
    }
    const long length = BIO_get_mem_data(text.get(), &data);
    return QByteArray(data, static_cast<int>(length));
}
