#pragma once

// Internal to crypto/ and to the tests: the steps that the envelope streams
// (EnvelopeStream.h) chain on one thread and the pipeline (EnvelopePipeline.h)
// runs on several. Each keeps its own state between pieces; together, in
// order, they are the whole format.

#include "base/Result.h"
#include "crypto/Base64Stream.h"
#include "crypto/EnvelopeError.h"
#include "crypto/EnvelopeFormat.h"
#include "crypto/NoteTextFilter.h"

#include <optional>

namespace envelope_internal {

// Sealing: AES-256-CBC over the plaintext, its PKCS#7 padding at the end.
class CbcSealStage
{
public:
    CbcSealStage() = default;
    ~CbcSealStage();
    CbcSealStage(const CbcSealStage&) = delete;
    CbcSealStage& operator=(const CbcSealStage&) = delete;

    // False when the library refuses the key or the IV (16 bytes).
    bool start(const QByteArray& passwordUtf8, const unsigned char* iv);
    // The most ciphertext that encrypt() writes for `size` bytes in.
    static constexpr qint64 maxOutput(qint64 size) { return size + kBlockSize; }
    // Encrypts the whole blocks that the bytes held from before and these
    // make; the rest waits. The ciphertext's length, or -1 when the library failed.
    qint64 encrypt(const unsigned char* data, qint64 size, unsigned char* out);
    // The last block: the bytes that wait and the padding. kBlockSize, or -1.
    qint64 finish(unsigned char* out);
    // Wipes what waits, once sealing has failed.
    void clear();

private:
    EvpCipherCtxPtr m_cipher;
    unsigned char m_pending[kBlockSize] = {};
    int m_pendingSize = 0;
};

// Opening, first step: the envelope's text to its bytes (IV and ciphertext).
// A text file's UTF-8 goes through the note filter first (NoteTextFilter.h).
class EnvelopeTextStage
{
public:
    explicit EnvelopeTextStage(bool filterText)
        : m_filterText(filterText)
    { }
    static qint64 maxOutput(qint64 size) { return LenientBase64Decoder::maxOutput(size); }
    // The bytes that the next piece of text decodes to, written to out.
    Result<qint64, EnvelopeError> decode(const char* text, qint64 size, unsigned char* out);
    // Whether the text ended well: no character left unfinished, no group.
    std::optional<EnvelopeError> endOfText() const;

private:
    bool m_filterText;
    NoteTextFilter m_filter;
    LenientBase64Decoder m_base64;
    static constexpr int kSlice = 16 * 1024;
    char m_filtered[kSlice];
};

// Opening, second step: the IV, then AES-256-CBC decryption in place, the
// last 256 bytes held back until the end, where the padding is checked.
class CbcOpenStage
{
public:
    // Decrypted bytes held back until the text ends: the padding's last byte
    // may say up to 255, and all of that is removed.
    static constexpr int kHeldBack = 256;
    // The room that decrypt() needs in front of the bytes it is given.
    static constexpr int kRoomBefore = kHeldBack + kBlockSize;

    CbcOpenStage() = default;
    ~CbcOpenStage();
    CbcOpenStage(const CbcOpenStage&) = delete;
    CbcOpenStage& operator=(const CbcOpenStage&) = delete;

    // False when the library refuses to derive the key.
    bool start(const QByteArray& passwordUtf8);
    // How many bytes decrypt() puts in front of the ones it is given: those
    // held back and those short of a block from before (at most kRoomBefore).
    qint64 carried() const { return m_heldSize + m_partialSize; }
    // The next bytes of the envelope lie at `bytes`, with carried() bytes of
    // room before them. Decrypts in place; the plaintext that is sure not to
    // be padding starts at `plain`, carried() bytes before `bytes`, and its
    // length is returned. Fails only when the library does.
    Result<qint64, EnvelopeError> decrypt(unsigned char* bytes, qint64 size, unsigned char*& plain);
    // At the end of the text: the lengths, the padding, and the rest of the
    // plaintext written to out (at most kHeldBack bytes).
    Result<qint64, EnvelopeError> finish(unsigned char* out);
    // Wipes what is held, once the open has failed.
    void clear();

private:
    SecretBytes m_key {kKeySize};
    EvpCipherCtxPtr m_cipher;
    unsigned char m_iv[kIvSize] = {};
    int m_ivSize = 0;
    unsigned char m_partial[kBlockSize] = {}; // ciphertext short of a block
    int m_partialSize = 0;
    unsigned char m_held[kHeldBack] = {}; // the last plaintext bytes, maybe padding
    int m_heldSize = 0;
    qint64 m_cipherSize = 0;
};

} // namespace envelope_internal
