/*
 * Vector loops for the envelope's Base64 on x86-64: encode() and decode() dispatch on the
 * SimdLevel to 16-byte SSSE3 or 32-byte AVX2 loops, and at the scalar level, or off x86-64, they
 * consume nothing, which leaves all the work to the caller's scalar loops. Encoding reads sixteen
 * bytes for each twelve it takes, spreads them into 6-bit indices and maps those to characters by
 * range offsets. Decoding classifies each byte by look-ups on its two halves. A block wholly in
 * the alphabet is packed straight to bytes, and a block with an "=" ends the run. Any other block
 * has its alphabet characters compacted into the caller's stage, which is decoded each time it
 * holds a whole block.
 */
#include "crypto/Base64Simd.h"

#include <array>
#include <cstring>

#if defined(Q_PROCESSOR_X86_64)
#include <immintrin.h>
// Defined only where the intrinsics header is included; every vector loop below is compiled only
// under it.
#define SEALWISE_X86_SIMD 1
#endif

namespace envelope_internal::base64_simd {

#ifdef SEALWISE_X86_SIMD
namespace {

// Muła's and Lemire's method (Faster Base64 encoding and decoding using AVX2
// instructions, 2018).

// For each mask of eight bits, the positions of its set bits in order: a
// shuffle by these gathers the bytes the mask selects to the front.
struct CompactTable
{
    // Each row holds the set bit positions first and 0x80 after them; a shuffle index with its top
    // bit set writes zero, so unused lanes come out as 0. Example: mask 0b00000101 gives 0, 2,
    // then six 0x80.
    std::array<std::array<unsigned char, 8>, 256> order {};
    constexpr CompactTable()
    {
        for (int mask = 0; mask < 256; ++mask) {
            int at = 0;
            for (int bit = 0; bit < 8; ++bit) {
                if (mask & (1 << bit)) {
                    order[static_cast<size_t>(mask)][static_cast<size_t>(at++)] = static_cast<unsigned char>(bit);
                }
            }
            for (; at < 8; ++at) {
                order[static_cast<size_t>(mask)][static_cast<size_t>(at)] = 0x80;
            }
        }
    }
};
// Built at compile time, so the look-up in compact8 needs no set-up at run time.
constexpr CompactTable kCompact;

// ---- 16 bytes a step (SSSE3) ----

#define SEALWISE_SSSE3 __attribute__((target("ssse3")))

// The alphabet by the two halves of a byte: a byte is outside it where the
// look-ups by its low and its high half share a bit. Bit 4 marks high halves
// with no character of the alphabet (0, 1, 8 to F: bytes 0x80 and above too);
// the others say which low halves a high half of 2 to 7 allows:
//   2: B ("+"), F ("/")   3: 0-9 (digits)   4, 6: 1-F   5, 7: 0-A (letters)
#define SEALWISE_BY_LOW_HALF                                                                                           \
    0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A
#define SEALWISE_BY_HIGH_HALF                                                                                          \
    0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10
// What turns a character into its value, by its high half; "/" takes the
// place of the unused 1, so that "+" keeps 2.
#define SEALWISE_SHIFT_BY_HIGH_HALF 0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0

// The look-up tables and masks, built once per call of decodeSsse3 and passed by reference to the
// helpers.
struct Constants128
{
    __m128i byLow, byHigh, shift, halves, slash;
};

SEALWISE_SSSE3 inline Constants128 constants128()
{
    return {_mm_setr_epi8(SEALWISE_BY_LOW_HALF), _mm_setr_epi8(SEALWISE_BY_HIGH_HALF),
        _mm_setr_epi8(SEALWISE_SHIFT_BY_HIGH_HALF), _mm_set1_epi8(0x0F), _mm_set1_epi8('/')};
}

// Non-zero in the bytes outside the alphabet.
SEALWISE_SSSE3 inline __m128i outside128(__m128i v, __m128i high, const Constants128& c)
{
    // Shuffling a 16-byte table by a byte's half is a 16-entry look-up; the AND is non-zero where
    // the two look-ups share a bit, as the tables above lay out.
    return _mm_and_si128(_mm_shuffle_epi8(c.byLow, _mm_and_si128(v, c.halves)), _mm_shuffle_epi8(c.byHigh, high));
}

// Each alphabet character's value.
SEALWISE_SSSE3 inline __m128i values128(__m128i v, __m128i high, const Constants128& c)
{
    // cmpeq gives -1 in each "/" lane, so "/" reads the shift at index 1 rather than at its own
    // high half 2, which "+" keeps.
    const __m128i index = _mm_add_epi8(high, _mm_cmpeq_epi8(v, c.slash));
    return _mm_add_epi8(v, _mm_shuffle_epi8(c.shift, index));
}

SEALWISE_SSSE3 inline __m128i highHalves128(__m128i v, const Constants128& c)
{
    // The shift works on 32-bit lanes, so bits of the next byte move into each byte's top half;
    // the mask clears them, leaving 0 to 15.
    return _mm_and_si128(_mm_srli_epi32(v, 4), c.halves);
}

// Sixteen 6-bit values to twelve bytes.
SEALWISE_SSSE3 inline void pack12(__m128i values, unsigned char* out)
{
    // maddubs multiplies alternate values by 64 and 1 and adds, joining each pair into 12 bits;
    // madd then joins the pairs by 4096 and 1 into 24 bits per 32-bit lane.
    const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
    const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    // Each lane's three data bytes sit little-endian in its low 24 bits; indices 2, 1, 0 put them
    // in stream order and -1 zeroes the last four bytes.
    const __m128i bytes
        = _mm_shuffle_epi8(groups, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
    // The last four of the twelve go by memcpy, so twelve bytes are written and the four after
    // them in out are not touched.
    const int last = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 8));
    std::memcpy(out + 8, &last, 4);
}

// Twelve bytes (the first twelve of v) to the sixteen 6-bit values of their four groups.
SEALWISE_SSSE3 inline __m128i indices128(__m128i v)
{
    // Each 32-bit lane gets bytes 1, 0, 2, 1 of its group of three, so the masks below each find
    // two 6-bit fields in fixed 16-bit places; mulhi by a power of two shifts right, mullo shifts
    // left, and the OR leaves one index in each byte.
    v = _mm_shuffle_epi8(v, _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    const __m128i high = _mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
    const __m128i low = _mm_mullo_epi16(_mm_and_si128(v, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
    return _mm_or_si128(high, low);
}

// 6-bit values to their characters: each range of the alphabet by its offset.
SEALWISE_SSSE3 inline __m128i ascii128(__m128i indices)
{
    __m128i range = _mm_subs_epu8(indices, _mm_set1_epi8(51)); // 1..12 for 52..63 (digits, "+", "/")
    // Indices below 26 (upper case) take slot 13; 26 to 51 keep slot 0 from the saturating
    // subtract.
    const __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), indices);
    range = _mm_or_si128(range, _mm_and_si128(upper, _mm_set1_epi8(13)));
    // Offsets by slot: 0 adds 71 (26 becomes 97, "a"), 1 to 10 subtract 4 (52 becomes 48, "0"), 11
    // and 12 give 43 "+" and 47 "/", 13 adds 65 ("A").
    const __m128i offsets = _mm_setr_epi8(71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0);
    return _mm_add_epi8(indices, _mm_shuffle_epi8(offsets, range));
}

template<typename Char> SEALWISE_SSSE3 inline void store128(Char* out, __m128i chars)
{
    if constexpr (sizeof(Char) == 1) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chars);
    } else {
        // Interleaving with zero widens each character to a 16-bit unit, low byte first as x86
        // stores it; sixteen units take two stores of eight.
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(chars, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(chars, zero));
    }
}

template<typename Char> SEALWISE_SSSE3 qint64 encodeSsse3(const unsigned char* bytes, qint64 size, Char* out)
{
    qint64 done = 0;
    // Sixteen bytes are read for twelve taken.
    for (; size - done >= 16; done += 12, out += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + done));
        store128(out, ascii128(indices128(v)));
    }
    // Example: size 40 takes blocks at 0, 12 and 24 (40 - 24 = 16) and returns 36, leaving 4 bytes
    // to the scalar loops.
    return done;
}

// Writes all eight lanes at "to" whatever the mask, zeros after the kept ones, and returns how
// many were kept; the next call starts at "to" plus that count and overwrites the zeros.
SEALWISE_SSSE3 inline int compact8(const unsigned char* in, unsigned mask, unsigned char* to)
{
    const __m128i chunk = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
    const __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompact.order[mask].data()));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(chunk, order));
    return __builtin_popcount(mask);
}

// Alphabet characters keep their input order: the direct path runs only while the stage is empty,
// since otherwise a clean block would jump ahead of characters still staged.
SEALWISE_SSSE3 DecodeRun decodeSsse3(
    const unsigned char* in, const unsigned char* end, unsigned char* out, unsigned char* stage)
{
    const Constants128 c = constants128();
    const __m128i fill = _mm_set1_epi8('=');
    int staged = 0;
    while (end - in >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i high = highHalves128(v, c);
        const __m128i outside = outside128(v, high, c);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(outside, _mm_setzero_si128())) == 0xFFFF && staged == 0) {
            pack12(values128(v, high, c), out);
            out += 12;
            in += 16;
            continue;
        }
        // Checked after the direct path: "=" is outside the alphabet, so a block holding one
        // always reaches here, and the break leaves in at that block for the scalar loop.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, fill)) != 0) {
            break;
        }
        // Characters outside the alphabet are dropped; the rest wait in the
        // stage until they make a whole block.
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(outside, _mm_setzero_si128())));
        staged += compact8(in, mask & 0xFF, stage + staged);
        staged += compact8(in + 8, mask >> 8, stage + staged);
        in += 16;
        // With staged below 16 on entry, the two compacts leave fewer than 32, so one drain of 16
        // brings staged back below 16; the eight-byte stores of compact8 reach stage[30] at most.
        if (staged >= 16) {
            const __m128i ready = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stage));
            pack12(values128(ready, highHalves128(ready, c), c), out);
            out += 12;
            staged -= 16;
            std::memmove(stage, stage + 16, static_cast<size_t>(staged));
        }
    }
    // stoppedAt is the first unread block; the staged characters all came from before it.
    return {in, out, staged};
}

// ---- 32 bytes a step (AVX2) ----

#define SEALWISE_AVX2 __attribute__((target("avx2")))

struct Constants256
{
    __m256i byLow, byHigh, shift, halves, slash;
};

SEALWISE_AVX2 inline Constants256 constants256()
{
    return {_mm256_setr_epi8(SEALWISE_BY_LOW_HALF, SEALWISE_BY_LOW_HALF),
        _mm256_setr_epi8(SEALWISE_BY_HIGH_HALF, SEALWISE_BY_HIGH_HALF),
        _mm256_setr_epi8(SEALWISE_SHIFT_BY_HIGH_HALF, SEALWISE_SHIFT_BY_HIGH_HALF), _mm256_set1_epi8(0x0F),
        _mm256_set1_epi8('/')};
}

SEALWISE_AVX2 inline __m256i outside256(__m256i v, __m256i high, const Constants256& c)
{
    return _mm256_and_si256(
        _mm256_shuffle_epi8(c.byLow, _mm256_and_si256(v, c.halves)), _mm256_shuffle_epi8(c.byHigh, high));
}

SEALWISE_AVX2 inline __m256i values256(__m256i v, __m256i high, const Constants256& c)
{
    const __m256i index = _mm256_add_epi8(high, _mm256_cmpeq_epi8(v, c.slash));
    return _mm256_add_epi8(v, _mm256_shuffle_epi8(c.shift, index));
}

SEALWISE_AVX2 inline __m256i highHalves256(__m256i v, const Constants256& c)
{
    return _mm256_and_si256(_mm256_srli_epi32(v, 4), c.halves);
}

// Thirty-two 6-bit values to twenty-four bytes.
SEALWISE_AVX2 inline void pack24(__m256i values, unsigned char* out)
{
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i bytes = _mm256_shuffle_epi8(groups,
        _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12,
            -1, -1, -1, -1));
    // Dwords 3 and 7 are the zeroed ones; moving them last puts the 24 data bytes together at the
    // front.
    const __m256i packed = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(packed, 1));
}

SEALWISE_AVX2 inline __m256i indices256(__m256i v)
{
    v = _mm256_shuffle_epi8(v,
        _mm256_setr_epi8(
            1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    const __m256i high
        = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0fc0fc00)), _mm256_set1_epi32(0x04000040));
    const __m256i low
        = _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003f03f0)), _mm256_set1_epi32(0x01000010));
    return _mm256_or_si256(high, low);
}

SEALWISE_AVX2 inline __m256i ascii256(__m256i indices)
{
    __m256i range = _mm256_subs_epu8(indices, _mm256_set1_epi8(51));
    const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), indices);
    range = _mm256_or_si256(range, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
    const __m256i offsets = _mm256_setr_epi8(71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0, 71, -4, -4,
        -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0);
    return _mm256_add_epi8(indices, _mm256_shuffle_epi8(offsets, range));
}

template<typename Char> SEALWISE_AVX2 inline void store256(Char* out, __m256i chars)
{
    if constexpr (sizeof(Char) == 1) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), chars);
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(chars)));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + 16), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(chars, 1)));
    }
}

template<typename Char> SEALWISE_AVX2 qint64 encodeAvx2(const unsigned char* bytes, qint64 size, Char* out)
{
    qint64 done = 0;
    // Twelve bytes in each half, read as sixteen: 28 read for 24 taken.
    for (; size - done >= 28; done += 24, out += 32) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + done));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + done + 12));
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
        store256(out, ascii256(indices256(v)));
    }
    // Example: size 52 takes 24-byte steps at 0 and 24 (52 - 24 = 28) and returns 48, leaving 4
    // bytes to the scalar loops.
    return done;
}

SEALWISE_AVX2 DecodeRun decodeAvx2(
    const unsigned char* in, const unsigned char* end, unsigned char* out, unsigned char* stage)
{
    const Constants256 c = constants256();
    const __m256i fill = _mm256_set1_epi8('=');
    int staged = 0;
    while (end - in >= 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const __m256i high = highHalves256(v, c);
        const __m256i outside = outside256(v, high, c);
        // testz is true only when every byte of outside is zero, the same all-alphabet test as the
        // SSSE3 movemask.
        if (_mm256_testz_si256(outside, outside) && staged == 0) {
            pack24(values256(v, high, c), out);
            out += 24;
            in += 32;
            continue;
        }
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, fill)) != 0) {
            break;
        }
        const auto mask
            = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(outside, _mm256_setzero_si256())));
        // The 32-bit mask is compacted eight lanes at a time, since the table covers eight bits.
        for (int part = 0; part < 4; ++part) {
            staged += compact8(in + 8 * part, (mask >> (8 * part)) & 0xFF, stage + staged);
        }
        in += 32;
        // With staged below 32 on entry, four compacts leave fewer than 64 and one drain of 32
        // brings it back below 32; the stores reach stage[62] at most, inside kStageSize.
        if (staged >= 32) {
            const __m256i ready = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(stage));
            pack24(values256(ready, highHalves256(ready, c), c), out);
            out += 24;
            staged -= 32;
            std::memmove(stage, stage + 32, static_cast<size_t>(staged));
        }
    }
    return {in, out, staged};
}

} // namespace
#endif

// Returns the bytes consumed: 0 at the scalar level or off x86-64, which leaves all input to the
// caller's loops.
template<typename Char> qint64 encode(SimdLevel level, const unsigned char* bytes, qint64 size, Char* out)
{
#ifdef SEALWISE_X86_SIMD
    switch (level) {
    case SimdLevel::Avx2:
        return encodeAvx2(bytes, size, out);
    case SimdLevel::Ssse3:
        return encodeSsse3(bytes, size, out);
    case SimdLevel::Scalar:
        break;
    }
#else
    Q_UNUSED(level)
    Q_UNUSED(bytes)
    Q_UNUSED(size)
    Q_UNUSED(out)
#endif
    return 0;
}

// The template is defined only in this file, so the char and char16_t forms the encoder calls are
// instantiated here.
template qint64 encode(SimdLevel, const unsigned char*, qint64, char*);
template qint64 encode(SimdLevel, const unsigned char*, qint64, char16_t*);

// A scalar run consumes nothing and stages nothing, so the caller decodes from in itself.
DecodeRun decode(
    SimdLevel level, const unsigned char* in, const unsigned char* end, unsigned char* out, unsigned char* stage)
{
#ifdef SEALWISE_X86_SIMD
    switch (level) {
    case SimdLevel::Avx2:
        return decodeAvx2(in, end, out, stage);
    case SimdLevel::Ssse3:
        return decodeSsse3(in, end, out, stage);
    case SimdLevel::Scalar:
        break;
    }
#else
    Q_UNUSED(level)
    Q_UNUSED(end)
    Q_UNUSED(stage)
#endif
    return {in, out, 0};
}

} // namespace envelope_internal::base64_simd
