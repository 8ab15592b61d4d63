#include "crypto/PassphraseCipher.h"
#include "crypto/Utf8.h"

#include "crypto/AsciiInternal.h"
#include "crypto/OpenSslInternal.h"
#include "crypto/PassphraseCipherInternal.h"

#include <openssl/rsa.h>

#include <cstring>

using Failure = PassphraseCipherFailure;
using CipherResult = Result<QString, PassphraseCipherFailure>;

namespace {

// The fixed parts of an RSAES-PKCS1-v1_5 block: 00 02, at least eight non-zero
// padding bytes, and the 00 separator in front of the message.
constexpr int minimumPaddingLength = 8;
constexpr int blockOverhead = 3 + minimumPaddingLength;

// A padding string that is not filled after this many draws means a broken source.
constexpr int maximumPaddingDraws = 1000;

// ---- Hexadecimal ---------------------------------------------------------

int hexDigitValue(ushort unit)
{
    if (unit >= '0' && unit <= '9') {
        return unit - '0';
    }
    if (unit >= 'a' && unit <= 'f') {
        return unit - 'a' + 10;
    }
    if (unit >= 'A' && unit <= 'F') {
        return unit - 'A' + 10;
    }
    return -1;
}

// Reads pairs of hexadecimal digits with ASCII whitespace allowed around and
// between the pairs, never inside one. A line may begin with mail quoting, as
// a reply quotes what it answers: ">" marks, each with or without blanks
// around it ("> ", ">> ", "> > "), before the line's first pair; a ">"
// anywhere else is no cipher's. Counts every byte, but keeps only the first
// allowed_length of them: a longer cipher is refused on its length alone.
bool readHexPairs(const QString& text, QByteArray& bytes, qint64& count)
{
    bytes.clear();
    count = 0;
    const int units = text.size();
    bool lineStart = true; // nothing but blanks and quote marks since the line began
    int i = 0;
    while (i < units) {
        const ushort unit = text.at(i).unicode();
        if (unit == '\n' || unit == '\r') {
            lineStart = true;
            ++i;
            continue;
        }
        if (isAsciiWhitespace(unit) || (unit == '>' && lineStart)) {
            ++i;
            continue;
        }
        lineStart = false;
        if (i + 1 >= units) {
            return false;
        }
        const int high = hexDigitValue(unit);
        const int low = hexDigitValue(text.at(i + 1).unicode());
        if (high < 0 || low < 0) {
            return false;
        }
        if (count < allowed_length) {
            bytes.append(static_cast<char>((high << 4) | low));
        }
        ++count;
        i += 2;
    }
    return true;
}

// ---- Constant-time helpers -----------------------------------------------
// Masks are all ones for true and zero for false. Arguments are below 2^31.

unsigned maskIfZero(unsigned value)
{
    return 0u - ((~value & (value - 1u)) >> 31);
}

unsigned maskIfEqual(unsigned a, unsigned b)
{
    return maskIfZero(a ^ b);
}

unsigned maskIfLess(unsigned a, unsigned b)
{
    return 0u - ((a - b) >> 31);
}

unsigned selectByMask(unsigned mask, unsigned ifSet, unsigned ifClear)
{
    return (mask & ifSet) | (~mask & ifClear);
}

// Checks the layout 00 02 PS 00 M with PS at least eight non-zero bytes and gives
// the offset of M, or -1. Every byte of the block is visited and the first zero
// after the type byte is found with masks, so the work does not depend on where
// the separator lies; only the final verdict branches.
int messageOffset(const unsigned char* block, int length)
{
    if (length < blockOverhead) {
        return -1;
    }
    unsigned good = maskIfZero(block[0]) & maskIfEqual(block[1], 2u);
    unsigned lookingForSeparator = ~0u;
    unsigned separator = 0;
    for (int i = 2; i < length; ++i) {
        const unsigned isZero = maskIfZero(block[i]);
        separator = selectByMask(lookingForSeparator & isZero, static_cast<unsigned>(i), separator);
        lookingForSeparator &= ~isZero;
    }
    good &= ~lookingForSeparator;
    good &= ~maskIfLess(separator, 2u + minimumPaddingLength);
    return good ? static_cast<int>(separator) + 1 : -1;
}

// ---- Padding -------------------------------------------------------------

// The padding string PS: count random bytes, none of them zero. A zero byte that
// is drawn is dropped and replaced by a fresh draw; the other bytes keep their order.
bool fillNonZeroPadding(unsigned char* out, int count, const RandomSource& randomBytes)
{
    int filled = 0;
    for (int draw = 0; filled < count; ++draw) {
        if (draw == maximumPaddingDraws || !randomBytes(out + filled, count - filled)) {
            return false;
        }
        int kept = filled;
        for (int i = filled; i < count; ++i) {
            if (out[i] != 0) {
                out[kept++] = out[i];
            }
        }
        filled = kept;
    }
    return true;
}

// ---- RSA ------------------------------------------------------------------

// The public operation on a message under the given padding (RSA_NO_PADDING: a
// whole k-byte block, c = m^e mod n), written as exactly k bytes.
bool rsaPublicEncrypt(const RsaKeyValue& key, int padding, const unsigned char* message, int length, QByteArray& out)
{
    EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_pkey(nullptr, RsaKeyAccess::evp(key), nullptr));
    if (!context || EVP_PKEY_encrypt_init(context.get()) <= 0
        || EVP_PKEY_CTX_set_rsa_padding(context.get(), padding) <= 0) {
        return false;
    }
    const int k = key.sizeInBytes();
    size_t outLength = static_cast<size_t>(k);
    out = QByteArray(k, '\0');
    if (EVP_PKEY_encrypt(context.get(), reinterpret_cast<unsigned char*>(out.data()), &outLength, message,
            static_cast<size_t>(length))
            <= 0
        || outLength != static_cast<size_t>(k)) {
        out.clear();
        return false;
    }
    return true;
}

// The UTF-8 message of a passphrase that the key can carry, after the checks
// that both ways of encrypting make, in their order.
Result<SecretBytes, Failure> messageFor(const RsaKeyValue& publicKey, const QString& passphrase)
{
    if (!canEncryptPassphrasesWith(publicKey)) {
        return Failure::KeyTooLarge;
    }
    if (hasUnpairedSurrogate(passphrase)) {
        return Failure::NotEncodable;
    }
    // Every UTF-16 unit takes at least one byte, so a text with more units than
    // the block holds is too long before anything is allocated for it.
    const int k = publicKey.sizeInBytes();
    if (passphrase.size() > k - blockOverhead) {
        return Failure::PlaintextTooLong;
    }
    // Sized once, so no copy of the secret is left behind by a growing buffer.
    // With no unpaired surrogate (refused above) the text has its UTF-8 form.
    SecretBytes message(static_cast<int>(maximumUtf8Size(passphrase)));
    const int messageLength = static_cast<int>(encodeUtf8Strictly(passphrase, message.data()));
    if (messageLength > k - blockOverhead) {
        return Failure::PlaintextTooLong;
    }
    message.bytes().truncate(messageLength);
    return message;
}

// m = c^d mod n on a k-byte block, written as exactly k bytes into block, which
// holds k bytes.
bool rsaPrivateRaw(const RsaKeyValue& key, const QByteArray& cipher, SecretBytes& block)
{
    EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_pkey(nullptr, RsaKeyAccess::evp(key), nullptr));
    if (!context || EVP_PKEY_decrypt_init(context.get()) <= 0
        || EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_NO_PADDING) <= 0) {
        return false;
    }
    size_t outLength = static_cast<size_t>(block.size());
    return EVP_PKEY_decrypt(context.get(), block.data(), &outLength,
               reinterpret_cast<const unsigned char*>(cipher.constData()), static_cast<size_t>(cipher.size()))
        > 0
        && outLength == static_cast<size_t>(cipher.size());
}

} // namespace

namespace passphrase_cipher_internal {

CipherResult encryptPassphraseWith(
    const RsaKeyValue& publicKey, const QString& passphrase, const RandomSource& randomBytes)
{
    ErrorQueueGuard errorQueue;
    const Result<SecretBytes, Failure> message = messageFor(publicKey, passphrase);
    if (!message) {
        return message.error();
    }
    const int messageLength = message.value().size();

    // EM = 00 02 PS 00 M, k bytes.
    const int k = publicKey.sizeInBytes();
    const int paddingLength = k - messageLength - 3;
    SecretBytes block(k);
    unsigned char* em = block.data();
    em[0] = 0x00;
    em[1] = 0x02;
    if (!fillNonZeroPadding(em + 2, paddingLength, randomBytes)) {
        return Failure::EncryptionFailed;
    }
    em[2 + paddingLength] = 0x00;
    if (messageLength > 0) {
        std::memcpy(em + 3 + paddingLength, message.value().data(), static_cast<size_t>(messageLength));
    }

    QByteArray cipher;
    if (!rsaPublicEncrypt(publicKey, RSA_NO_PADDING, em, k, cipher)) {
        return Failure::EncryptionFailed;
    }
    return QString::fromLatin1(cipher.toHex());
}

} // namespace passphrase_cipher_internal

bool canEncryptPassphrasesWith(const RsaKeyValue& key)
{
    return key.bits() <= maximumPassphraseKeyBits;
}

CipherResult encryptPassphrase(const RsaKeyValue& publicKey, const QString& passphrase)
{
    ErrorQueueGuard errorQueue;
    const Result<SecretBytes, Failure> message = messageFor(publicKey, passphrase);
    if (!message) {
        return message.error();
    }
    // OpenSSL pads (EME-PKCS1-v1_5: 00 02, non-zero random bytes from its
    // secure source, 00, the message) and encrypts in one step.
    QByteArray cipher;
    if (!rsaPublicEncrypt(publicKey, RSA_PKCS1_PADDING, message.value().data(), message.value().size(), cipher)) {
        return Failure::EncryptionFailed;
    }
    return QString::fromLatin1(cipher.toHex());
}

CipherResult decryptPassphrase(const RsaKeyValue& privateKey, const QString& cipherText)
{
    ErrorQueueGuard errorQueue;
    QByteArray cipher;
    qint64 cipherLength = 0;
    if (!readHexPairs(cipherText, cipher, cipherLength)) {
        return Failure::NotHex;
    }
    if (cipherLength >= allowed_length) {
        return Failure::ExceedsMaximumLength;
    }
    const int k = privateKey.sizeInBytes();
    if (cipherLength != k) {
        return Failure::NotValidCipher;
    }
    // Both are k big-endian bytes (n has no leading zero byte), so the byte order
    // is the numeric order.
    const QByteArray modulus = privateKey.modulus();
    if (modulus.size() != k || std::memcmp(cipher.constData(), modulus.constData(), static_cast<size_t>(k)) >= 0) {
        return Failure::NotValidCipher;
    }
    if (!hasPrivatePart(privateKey)) {
        return Failure::WrongPrivateKey;
    }

    // The block is checked here rather than by OpenSSL's PKCS#1 padding mode: newer
    // OpenSSL releases answer a bad block with a random message instead of an error.
    SecretBytes block(k);
    if (!rsaPrivateRaw(privateKey, cipher, block)) {
        return Failure::WrongPrivateKey;
    }
    const int offset = messageOffset(block.data(), block.size());
    if (offset < 0) {
        return Failure::WrongPrivateKey;
    }
    std::optional<QString> passphrase = decodeUtf8Strictly(block.data() + offset, block.size() - offset);
    if (!passphrase) {
        return Failure::NotValidCipher;
    }
    return std::move(*passphrase);
}
