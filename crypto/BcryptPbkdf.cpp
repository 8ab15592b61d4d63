/*
 * Derives keys with bcrypt_pbkdf and offers plain one-block Blowfish built on the same state.
 * BlowfishState holds the P-array and S-boxes, starts from the fixed tables and is wiped when
 * destroyed. Its expand step mixes a key, and optionally data, into them by chained encryption.
 * bcryptHash applies that schedule many times to SHA-512 digests and encrypts a fixed text to get
 * 32 bytes. bcryptPbkdf iterates bcryptHash per counter block, XORs the rounds together, and
 * scatters each block's bytes across the key.
 */
#include "crypto/BcryptPbkdf.h"

#include "crypto/BcryptPbkdfInternal.h"
#include "crypto/BlowfishTables.h"
#include "crypto/OpenSslInternal.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

// Blowfish (Schneier, 1993) and the "eksblowfish" key schedule of bcrypt
// (Provos and Mazieres, 1999) as bcrypt_pbkdf uses them: the key and salt are
// read as a cycle of big-endian 32-bit words.

namespace {

// Copying is deleted, so each state exists once and its destructor wipes it once.
struct BlowfishState
{
    std::uint32_t p[18];
    std::uint32_t s[4][256];

    BlowfishState()
    {
        std::memcpy(p, blowfish_tables::initialP, sizeof p);
        std::memcpy(s, blowfish_tables::initialS, sizeof s);
    }
    ~BlowfishState() { wipeMemory(this, sizeof *this); }
    BlowfishState(const BlowfishState&) = delete;
    BlowfishState& operator=(const BlowfishState&) = delete;

    std::uint32_t f(std::uint32_t x) const
    {
        // Each byte of x, most significant first, picks an entry of one S-box; the additions wrap
        // modulo 2^32.
        return ((s[0][x >> 24] + s[1][(x >> 16) & 0xff]) ^ s[2][(x >> 8) & 0xff]) + s[3][x & 0xff];
    }

    void encipher(std::uint32_t& left, std::uint32_t& right) const
    {
        std::uint32_t l = left;
        std::uint32_t r = right;
        l ^= p[0];
        // Two rounds per pass use p[1] to p[16]; the final half swap is folded into the
        // assignments to left and right below.
        for (int round = 1; round <= 16; round += 2) {
            r ^= f(l) ^ p[round];
            l ^= f(r) ^ p[round + 1];
        }
        left = r ^ p[17];
        right = l;
    }

    // The key schedule: the key's words into the P-array, then every P and S
    // entry replaced by the chain of encryptions, each block first mixed with
    // the data's next words (no data: bcrypt's expand0state, Blowfish's own).
    void expand(const unsigned char* data, std::size_t dataSize, const unsigned char* key, std::size_t keySize)
    {
        // keyAt carries across all 18 words, so a short key cycles: a 64-byte key fills 16 words,
        // then p[16] and p[17] reuse its first 8 bytes.
        std::size_t keyAt = 0;
        for (std::uint32_t& entry : p) {
            entry ^= nextWord(key, keySize, keyAt);
        }
        std::size_t dataAt = 0;
        std::uint32_t left = 0;
        std::uint32_t right = 0;
        // left and right are never reset, so each new entry depends on every entry written before
        // it. With dataSize 0, data is never touched and may be null.
        const auto next = [&](std::uint32_t& first, std::uint32_t& second) {
            if (dataSize != 0) {
                left ^= nextWord(data, dataSize, dataAt);
                right ^= nextWord(data, dataSize, dataAt);
            }
            encipher(left, right);
            first = left;
            second = right;
        };
        for (int i = 0; i < 18; i += 2) {
            next(p[i], p[i + 1]);
        }
        // The S-boxes continue the same chain after the P-array.
        for (auto& box : s) {
            for (int i = 0; i < 256; i += 2) {
                next(box[i], box[i + 1]);
            }
        }
    }

    // Reads four bytes big-endian, wrapping at size, so size must be nonzero. With 5 bytes abcde,
    // the second call reads e, a, b, c.
    static std::uint32_t nextWord(const unsigned char* bytes, std::size_t size, std::size_t& at)
    {
        std::uint32_t word = 0;
        for (int i = 0; i < 4; ++i) {
            word = (word << 8) | bytes[at];
            at = (at + 1) % size;
        }
        return word;
    }
};

constexpr std::size_t sha512Size = 64;
constexpr std::size_t hashSize = 32; // one bcrypt_hash: eight words

bool sha512(const unsigned char* data, std::size_t size, unsigned char* out)
{
    unsigned int length = 0;
    // Succeeds only when OpenSSL reports success and exactly 64 bytes.
    return EVP_Digest(data, size, out, &length, EVP_sha512(), nullptr) == 1 && length == sha512Size;
}

// bcrypt_hash: 64 rounds of the salted schedule over the SHA-512 of the
// passphrase and of the salt, then "OxychromaticBlowfishSwatDynamite"
// encrypted 64 times; the words come out little-endian, as OpenBSD's do.
void bcryptHash(const unsigned char* passHash, const unsigned char* saltHash, unsigned char* out)
{
    BlowfishState state;
    // Only this first pass is salted. The 64 passes after it alternate salt and passphrase as
    // plain keys.
    state.expand(saltHash, sha512Size, passHash, sha512Size);
    for (int i = 0; i < 64; ++i) {
        state.expand(nullptr, 0, saltHash, sha512Size);
        state.expand(nullptr, 0, passHash, sha512Size);
    }
    // hashSize leaves out the terminating NUL, so the 32 words read exactly the 32 characters.
    static const unsigned char text[hashSize + 1] = "OxychromaticBlowfishSwatDynamite";
    std::uint32_t words[8];
    std::size_t at = 0;
    for (std::uint32_t& word : words) {
        word = BlowfishState::nextWord(text, hashSize, at);
    }
    for (int i = 0; i < 64; ++i) {
        for (int block = 0; block < 8; block += 2) {
            state.encipher(words[block], words[block + 1]);
        }
    }
    for (int i = 0; i < 8; ++i) {
        for (int byte = 0; byte < 4; ++byte) {
            // Word i goes to bytes 4i to 4i+3, least significant byte first.
            out[4 * i + byte] = static_cast<unsigned char>(words[i] >> (8 * byte));
        }
    }
    wipeMemory(words, sizeof words);
}

} // namespace

QByteArray blowfishEncryptBlock(const QByteArray& key, const QByteArray& block)
{
    BlowfishState state;
    // No data, so this is Blowfish's own key schedule; block is read as two big-endian words.
    state.expand(nullptr, 0, reinterpret_cast<const unsigned char*>(key.constData()), static_cast<size_t>(key.size()));
    std::size_t at = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.constData());
    std::uint32_t left = BlowfishState::nextWord(bytes, 8, at);
    std::uint32_t right = BlowfishState::nextWord(bytes, 8, at);
    state.encipher(left, right);
    QByteArray out(8, '\0');
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<char>(left >> (24 - 8 * i));
        out[4 + i] = static_cast<char>(right >> (24 - 8 * i));
    }
    return out;
}

bool bcryptPbkdf(const SecretBytes& passphrase, const QByteArray& salt, unsigned rounds, SecretBytes& key)
{
    const std::size_t keySize = static_cast<std::size_t>(key.size());
    // The key is capped at 32 * 32 = 1024 bytes, so the stride never exceeds 32 and every output
    // position is reached.
    if (rounds == 0 || passphrase.size() == 0 || salt.isEmpty() || keySize == 0 || keySize > hashSize * hashSize
        || salt.size() > (1 << 20)) {
        return false;
    }
    ErrorQueueGuard errorQueue;
    // Each block of output is spread over the key with a stride, so that all
    // of it depends on every block (OpenBSD's deviation from PBKDF2).
    const std::size_t stride = (keySize + hashSize - 1) / hashSize;
    const std::size_t perBlock = (keySize + stride - 1) / stride;

    unsigned char passHash[sha512Size];
    unsigned char saltHash[sha512Size];
    unsigned char block[hashSize];
    unsigned char sum[hashSize];
    // Four bytes after the salt hold the block counter, rewritten big-endian for each block
    // starting at 1.
    SecretBytes countedSalt(QByteArray(salt).append(4, '\0'));
    bool ok = sha512(passphrase.data(), static_cast<size_t>(passphrase.size()), passHash);
    std::size_t left = keySize;
    for (std::uint32_t count = 1; ok && left > 0; ++count) {
        unsigned char* counter = countedSalt.data() + salt.size();
        for (int i = 0; i < 4; ++i) {
            counter[i] = static_cast<unsigned char>(count >> (24 - 8 * i));
        }
        ok = sha512(countedSalt.data(), static_cast<size_t>(countedSalt.size()), saltHash);
        bcryptHash(passHash, saltHash, block);
        std::memcpy(sum, block, hashSize);
        // Later rounds hash the previous block in place of the salt; passHash stays fixed
        // throughout.
        for (unsigned round = 1; ok && round < rounds; ++round) {
            ok = sha512(block, hashSize, saltHash);
            bcryptHash(passHash, saltHash, block);
            for (std::size_t i = 0; i < hashSize; ++i) {
                sum[i] ^= block[i];
            }
        }
        std::size_t taken = 0;
        for (; taken < std::min(perBlock, left); ++taken) {
            const std::size_t at = taken * stride + (count - 1);
            // Stops short for the last blocks. For a 33-byte key, block 1 takes 0 to 32 (17 bytes)
            // and block 2 takes 1 to 31.
            if (at >= keySize) {
                break;
            }
            key.data()[at] = sum[taken];
        }
        left -= taken;
    }
    wipeMemory(passHash, sizeof passHash);
    wipeMemory(saltHash, sizeof saltHash);
    wipeMemory(block, sizeof block);
    wipeMemory(sum, sizeof sum);
    // False when any SHA-512 failed; by then key may be partly written.
    return ok;
}
