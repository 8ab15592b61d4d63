/*
 * The three stages that carry an envelope one piece at a time, each keeping between calls what it
 * cannot finish yet. CbcSealStage holds plaintext short of a block in m_pending, encrypts whole
 * blocks and pads the tail in finish(). EnvelopeTextStage turns text into bytes, through the note
 * filter in slices when asked. CbcOpenStage takes the IV off the front of the bytes, decrypts
 * whole blocks in place, and keeps the last kHeldBack plaintext bytes until finish() checks the
 * padding. For both cipher stages start() comes first, then any number of piece calls, then
 * finish(); clear() wipes what is buffered after a failure.
 */
#include "crypto/EnvelopeStages.h"

#include "base/SecureWipe.h"

#include <algorithm>
#include <cstring>

namespace envelope_internal {

// ---- Sealing ----

CbcSealStage::~CbcSealStage()
{
    wipeMemory(m_pending, sizeof m_pending);
}

void CbcSealStage::clear()
{
    wipeMemory(m_pending, sizeof m_pending);
    m_pendingSize = 0;
}

bool CbcSealStage::start(const QByteArray& passwordUtf8, const unsigned char* iv)
{
    // The derived key lives only for this call; m_cipher stays null when derivation fails, so the
    // one test on it covers both the key and the cipher failing.
    SecretBytes key(kKeySize);
    if (deriveKey(passwordUtf8, key)) {
        m_cipher = makeCipher(key, iv, true);
    }
    return m_cipher != nullptr;
}

qint64 CbcSealStage::encrypt(const unsigned char* data, qint64 size, unsigned char* out)
{
    unsigned char* const start = out;
    // The library must give back exactly as many bytes as it took; anything else counts as a
    // failure, and out moves on by length only on success.
    const auto cipher = [this, &out](const unsigned char* blocks, int length) {
        int written = 0;
        if (EVP_EncryptUpdate(m_cipher.get(), out, &written, blocks, length) != 1 || written != length) {
            return false;
        }
        out += length;
        return true;
    };
    if (m_pendingSize > 0) {
        // Tops up the waiting block first. With 10 bytes pending and 20 in, 6 complete the block,
        // which is encrypted, and 14 go on; with only 3 in, 13 wait and 0 is returned.
        const int taken = static_cast<int>(std::min<qint64>(kBlockSize - m_pendingSize, size));
        std::memcpy(m_pending + m_pendingSize, data, static_cast<size_t>(taken));
        m_pendingSize += taken;
        data += taken;
        size -= taken;
        if (m_pendingSize < kBlockSize) {
            return 0;
        }
        if (!cipher(m_pending, kBlockSize)) {
            return -1;
        }
        m_pendingSize = 0;
    }
    // Only whole blocks go to the library, sliced to at most 2^30 bytes because it takes an int
    // length. With 100 bytes left, 96 are encrypted and 4 wait.
    for (qint64 whole = size - size % kBlockSize; whole > 0;) {
        const int length = static_cast<int>(std::min<qint64>(whole, 1 << 30));
        if (!cipher(data, length)) {
            return -1;
        }
        data += length;
        size -= length;
        whole -= length;
    }
    // Fewer than kBlockSize bytes are left here; they become the new waiting block.
    std::memcpy(m_pending, data, static_cast<size_t>(size));
    m_pendingSize = static_cast<int>(size);
    return out - start;
}

qint64 CbcSealStage::finish(unsigned char* out)
{
    // The plaintext's tail and p bytes of value p (PKCS#7).
    const int padding = kBlockSize - m_pendingSize;
    // With 5 bytes waiting, 11 bytes of value 11 follow; with none waiting, a whole block of 16s
    // is added.
    std::memset(m_pending + m_pendingSize, padding, static_cast<size_t>(padding));
    int written = 0;
    int finalWritten = 0;
    // The padding is made here, so the library's final step must add nothing; m_pending serves
    // only as scratch for it.
    const bool ok = EVP_EncryptUpdate(m_cipher.get(), out, &written, m_pending, kBlockSize) == 1
        && written == kBlockSize && EVP_EncryptFinal_ex(m_cipher.get(), m_pending, &finalWritten) == 1
        && finalWritten == 0;
    // The waiting bytes are wiped whether the library succeeded or not.
    wipeMemory(m_pending, sizeof m_pending);
    m_pendingSize = 0;
    return ok ? kBlockSize : -1;
}

// ---- Opening: the text ----

Result<qint64, EnvelopeError> EnvelopeTextStage::decode(const char* text, qint64 size, unsigned char* out)
{
    if (!m_filterText) {
        // Without the filter the whole piece goes straight to the Base64 decoder.
        return m_base64.decode(text, size, out);
    }
    qint64 decoded = 0;
    for (qint64 done = 0; done < size;) {
        // The filter's output goes to m_filtered, a fixed buffer of kSlice bytes, so the text is
        // fed a slice at a time; each slice's bytes are appended at out + decoded.
        const qint64 length = std::min<qint64>(size - done, kSlice);
        const Result<std::string_view, EnvelopeError> characters = m_filter.filter(text + done, length, m_filtered);
        if (!characters) {
            return characters.error();
        }
        decoded += m_base64.decode(
            characters.value().data(), static_cast<qint64>(characters.value().size()), out + decoded);
        done += length;
    }
    return decoded;
}

std::optional<EnvelopeError> EnvelopeTextStage::endOfText() const
{
    // A filter that ended badly is reported ahead of an unfinished Base64 group.
    if (m_filterText) {
        if (const Result<qint64, EnvelopeError> ended = m_filter.finish(); !ended) {
            return ended.error();
        }
    }
    if (!m_base64.endsWhole()) {
        return EnvelopeError::IncompleteBase64;
    }
    return std::nullopt;
}

// ---- Opening: the cipher ----

CbcOpenStage::~CbcOpenStage()
{
    wipeMemory(m_held, sizeof m_held);
    wipeMemory(m_partial, sizeof m_partial);
}

void CbcOpenStage::clear()
{
    wipeMemory(m_held, sizeof m_held);
    wipeMemory(m_partial, sizeof m_partial);
    m_heldSize = 0;
    m_partialSize = 0;
}

bool CbcOpenStage::start(const QByteArray& passwordUtf8)
{
    return deriveKey(passwordUtf8, m_key);
}

Result<qint64, EnvelopeError> CbcOpenStage::decrypt(unsigned char* bytes, qint64 size, unsigned char*& plain)
{
    // The plaintext is made in place: first the bytes held back, then the
    // ciphertext left short of a block, then the new bytes; the ciphertext is
    // decrypted where it lies.
    unsigned char* const out = bytes - carried();
    plain = out;
    std::memcpy(out, m_held, static_cast<size_t>(m_heldSize));
    unsigned char* cipher = out + m_heldSize;
    std::memcpy(cipher, m_partial, static_cast<size_t>(m_partialSize));
    qint64 cipherAvailable = m_partialSize + size;
    // Until the IV is whole, taken equals everything available, so nothing is left to decrypt and
    // m_cipher, still null, is not used. With 20 bytes first, 16 become the IV and 4 move down to
    // await a block.
    if (m_ivSize < kIvSize) {
        // The IV comes first; the held and partial bytes are empty until it is whole.
        const int taken = static_cast<int>(std::min<qint64>(kIvSize - m_ivSize, cipherAvailable));
        std::memcpy(m_iv + m_ivSize, cipher, static_cast<size_t>(taken));
        m_ivSize += taken;
        std::memmove(cipher, cipher + taken, static_cast<size_t>(cipherAvailable - taken));
        cipherAvailable -= taken;
        if (m_ivSize == kIvSize) {
            m_cipher = makeCipher(m_key, m_iv, false);
            if (!m_cipher) {
                return EnvelopeError::CipherUnavailable;
            }
        }
    }
    // The whole blocks are decrypted where they lie, in slices of at most 2^30 bytes for the
    // library's int length.
    const qint64 whole = cipherAvailable - cipherAvailable % kBlockSize;
    for (qint64 done = 0; done < whole;) {
        const int slice = static_cast<int>(std::min<qint64>(whole - done, 1 << 30));
        int written = 0;
        if (EVP_DecryptUpdate(m_cipher.get(), cipher + done, &written, cipher + done, slice) != 1 || written != slice) {
            return EnvelopeError::CipherUnavailable;
        }
        done += slice;
    }
    m_cipherSize += whole;
    m_partialSize = static_cast<int>(cipherAvailable - whole);
    std::memcpy(m_partial, cipher + whole, static_cast<size_t>(m_partialSize));

    // Everything but the last 256 plaintext bytes is sure to be plaintext.
    const qint64 decrypted = m_heldSize + whole;
    // Example: 200 held and 96 newly decrypted make 296; 40 are released and the last 256, copied
    // to m_held, are wiped from the buffer along with the partial ciphertext, which is already
    // kept in m_partial.
    const qint64 released = std::max<qint64>(0, decrypted - kHeldBack);
    m_heldSize = static_cast<int>(decrypted - released);
    std::memcpy(m_held, out + released, static_cast<size_t>(m_heldSize));
    wipeMemory(out + released, static_cast<size_t>(decrypted - released + m_partialSize));
    return released;
}

Result<qint64, EnvelopeError> CbcOpenStage::finish(unsigned char* out)
{
    // The checks go in order: no whole IV is TooShort; no ciphertext block, or bytes short of one,
    // is BadCiphertextLength.
    if (m_ivSize < kIvSize) {
        return EnvelopeError::TooShort;
    }
    if (m_cipherSize == 0 || m_partialSize != 0) {
        return EnvelopeError::BadCiphertextLength;
    }
    int finalWritten = 0;
    unsigned char none[kBlockSize];
    // The library's final step must give nothing, since the padding is checked below; none is only
    // scratch.
    if (EVP_DecryptFinal_ex(m_cipher.get(), none, &finalWritten) != 1 || finalWritten != 0) {
        return EnvelopeError::CipherUnavailable;
    }
    // p bytes of value p, 1 <= p <= everything decrypted: no upper bound of one
    // block, so peers that pad with longer runs are read as well. p is at most
    // 255, and all that is held back, or everything when there is less.
    const int padding = m_held[m_heldSize - 1];
    if (padding < 1 || padding > m_heldSize) {
        return EnvelopeError::BadPadding;
    }
    for (int k = m_heldSize - padding; k < m_heldSize; ++k) {
        if (m_held[k] != padding) {
            return EnvelopeError::BadPadding;
        }
    }
    const int rest = m_heldSize - padding;
    std::memcpy(out, m_held, static_cast<size_t>(rest));
    // The held plaintext is wiped once it is copied out, or left for clear() and the destructor
    // when the padding fails.
    wipeMemory(m_held, sizeof m_held);
    m_heldSize = 0;
    return qint64(rest);
}

} // namespace envelope_internal
