#include "crypto/Base64Stream.h"

#include "crypto/Base64Simd.h"

#include <QtEndian>

#include <array>
#include <cstring>

namespace envelope_internal {
namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two Base64 characters for every 12-bit value: one look-up per half group.
template<typename Char> struct PairTable
{
    std::array<Char, 2 * 4096> chars {};
    constexpr PairTable()
    {
        for (int value = 0; value < 4096; ++value) {
            chars[static_cast<size_t>(2 * value)] = static_cast<Char>(kBase64Alphabet[value >> 6]);
            chars[static_cast<size_t>(2 * value + 1)] = static_cast<Char>(kBase64Alphabet[value & 0x3F]);
        }
    }
};
template<typename Char> constexpr PairTable<Char> kPairs {};

// The value of each byte in the alphabet, shifted to its place in a group of
// four; kInvalid marks every byte outside the alphabet, so that one OR over a
// group tells whether all four are data characters.
constexpr quint32 kInvalid = 0x80000000u;
struct DecodeTable
{
    std::array<std::array<quint32, 256>, 4> shifted {};
    constexpr DecodeTable()
    {
        for (auto& table : shifted) {
            for (auto& value : table) {
                value = kInvalid;
            }
        }
        for (int i = 0; i < 64; ++i) {
            const auto index = static_cast<unsigned char>(kBase64Alphabet[i]);
            const auto value = static_cast<quint32>(i);
            shifted[0][index] = value << 18;
            shifted[1][index] = value << 12;
            shifted[2][index] = value << 6;
            shifted[3][index] = value;
        }
    }
};
constexpr DecodeTable kDecode;

template<typename Char> inline void putPair(quint64 value, Char* out)
{
    std::memcpy(out, &kPairs<Char>.chars[static_cast<size_t>(2 * (value & 0xFFF))], 2 * sizeof(Char));
}

template<typename Char> inline void putGroup(const unsigned char* bytes, Char* out)
{
    const quint32 group = (static_cast<quint32>(bytes[0]) << 16) | (static_cast<quint32>(bytes[1]) << 8) | bytes[2];
    putPair(group >> 12, out);
    putPair(group, out + 2);
}

} // namespace

template<typename Char> qint64 Base64Encoder::encode(const unsigned char* bytes, qint64 size, Char* out)
{
    Char* const start = out;
    while (m_carrySize > 0 && m_carrySize < 3 && size > 0) {
        m_carry[m_carrySize++] = *bytes++;
        --size;
    }
    if (m_carrySize == 3) {
        putGroup(m_carry, out);
        out += 4;
        m_carrySize = 0;
    }
    // The vector loop where the processor has one; the loops below take the rest.
    const qint64 vectorBytes = base64_simd::encode(activeSimdLevel(), bytes, size, out);
    bytes += vectorBytes;
    size -= vectorBytes;
    out += vectorBytes / 3 * 4;
    // Twelve bytes a turn, read as two overlapping big-endian words of which
    // the top six bytes count.
    for (; size >= 16; size -= 12, bytes += 12, out += 16) {
        quint64 words[2];
        std::memcpy(&words[0], bytes, 8);
        std::memcpy(&words[1], bytes + 6, 8);
        for (int half = 0; half < 2; ++half) {
            const quint64 word = qFromBigEndian(words[half]);
            Char* const to = out + 8 * half;
            putPair(word >> 52, to);
            putPair(word >> 40, to + 2);
            putPair(word >> 28, to + 4);
            putPair(word >> 16, to + 6);
        }
    }
    for (; size >= 3; size -= 3, bytes += 3, out += 4) {
        putGroup(bytes, out);
    }
    for (; size > 0; --size) {
        m_carry[m_carrySize++] = *bytes++;
    }
    return out - start;
}

template<typename Char> qint64 Base64Encoder::finish(Char* out)
{
    if (m_carrySize == 0) {
        return 0;
    }
    const unsigned char last[3] = {m_carry[0], m_carrySize == 2 ? m_carry[1] : static_cast<unsigned char>(0), 0};
    putGroup(last, out);
    out[3] = '=';
    if (m_carrySize == 1) {
        out[2] = '=';
    }
    m_carrySize = 0;
    return 4;
}

template qint64 Base64Encoder::encode(const unsigned char*, qint64, char*);
template qint64 Base64Encoder::encode(const unsigned char*, qint64, char16_t*);
template qint64 Base64Encoder::finish(char*);
template qint64 Base64Encoder::finish(char16_t*);

qint64 LenientBase64Decoder::decode(const char* text, qint64 size, unsigned char* out)
{
    if (m_ended) {
        return 0;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* const end = in + size;
    unsigned char* const start = out;
    const SimdLevel level = activeSimdLevel();
    if (level == SimdLevel::Scalar) {
        decodeScalar(in, end, out);
        return static_cast<qint64>(out - start);
    }
    // The vector loop takes the runs between the edges: it starts only where a
    // group starts and stops before any "=", so the scalar loop decides every
    // end of the data, and the same characters give the same bytes.
    constexpr int kScalarStretch = 32;
    while (in < end && !m_ended) {
        if (m_dataInGroup == 0) {
            unsigned char stage[base64_simd::kStageSize];
            const base64_simd::DecodeRun run = base64_simd::decode(level, in, end, out, stage);
            out = run.out;
            // What the run read of a last, unfinished block: alphabet characters only.
            const unsigned char* staged = stage;
            decodeScalar(staged, stage + run.staged, out);
            in = run.stoppedAt;
        }
        // The block the vector loop stopped at (an "=" in it, or the end).
        decodeScalar(in, std::min(end, in + kScalarStretch), out);
    }
    return static_cast<qint64>(out - start);
}

void LenientBase64Decoder::decodeScalar(const unsigned char*& in, const unsigned char* end, unsigned char*& out)
{
    while (in < end && !m_ended) {
        // Whole groups of four data characters, the usual case.
        if (m_dataInGroup == 0) {
            // Two groups a turn, stored as eight bytes of which six count. The
            // two bytes beyond stay within maxOutput() only while a further
            // group's worth of characters follows in this piece: a group
            // carried in from the piece before uses up the spare room that
            // maxOutput() holds for the end of the piece.
            while (end - in >= 12) {
                const quint32 first = kDecode.shifted[0][in[0]] | kDecode.shifted[1][in[1]] | kDecode.shifted[2][in[2]]
                    | kDecode.shifted[3][in[3]];
                const quint32 second = kDecode.shifted[0][in[4]] | kDecode.shifted[1][in[5]] | kDecode.shifted[2][in[6]]
                    | kDecode.shifted[3][in[7]];
                if ((first | second) & kInvalid) {
                    break;
                }
                // Six bytes in one store of eight; the two after them are
                // written over by what follows, or lie past the length returned.
                const quint64 six
                    = qToBigEndian((static_cast<quint64>(first) << 40) | (static_cast<quint64>(second) << 16));
                std::memcpy(out, &six, sizeof six);
                out += 6;
                in += 8;
            }
            while (end - in >= 4) {
                const quint32 group = kDecode.shifted[0][in[0]] | kDecode.shifted[1][in[1]] | kDecode.shifted[2][in[2]]
                    | kDecode.shifted[3][in[3]];
                if (group & kInvalid) {
                    break;
                }
                out[0] = static_cast<unsigned char>(group >> 16);
                out[1] = static_cast<unsigned char>(group >> 8);
                out[2] = static_cast<unsigned char>(group);
                out += 3;
                in += 4;
            }
            if (in == end) {
                break;
            }
        }
        const unsigned char byte = *in++;
        const quint32 value = kDecode.shifted[3][byte];
        if (value != kInvalid) {
            m_bits = (m_bits << 6) | value;
            m_fillsAfterTwo = 0;
            if (++m_dataInGroup == 4) {
                out[0] = static_cast<unsigned char>(m_bits >> 16);
                out[1] = static_cast<unsigned char>(m_bits >> 8);
                out[2] = static_cast<unsigned char>(m_bits);
                out += 3;
                m_bits = 0;
                m_dataInGroup = 0;
            }
            continue;
        }
        if (byte != '=') {
            continue; // outside the alphabet: skipped
        }
        // An "=" ends the data only where it completes a group of four; the
        // low bits left over in the last data character are not tested.
        if (m_dataInGroup == 3) {
            m_bits <<= 6;
            out[0] = static_cast<unsigned char>(m_bits >> 16);
            out[1] = static_cast<unsigned char>(m_bits >> 8);
            out += 2;
            m_dataInGroup = 0;
            m_ended = true;
            break;
        }
        if (m_dataInGroup == 2 && ++m_fillsAfterTwo == 2) {
            m_bits <<= 12;
            out[0] = static_cast<unsigned char>(m_bits >> 16);
            out += 1;
            m_dataInGroup = 0;
            m_ended = true;
            break;
        }
        // Any other "=" is skipped.
    }
}

} // namespace envelope_internal
