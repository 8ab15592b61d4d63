#include "crypto/Utf8Simd.h"

#include <algorithm>
#include <cstring>

#if defined(Q_PROCESSOR_X86_64)
#include <immintrin.h>
#define SEALWISE_X86_SIMD 1
#endif

namespace envelope_internal::utf8_simd {

#ifdef SEALWISE_X86_SIMD
namespace {

// Keiser's and Lemire's method (Validating UTF-8 in less than one instruction
// per byte, 2021). Every fault that a pair of neighbouring bytes shows is one
// bit, set in three tables: by the high and the low half of the first byte and
// by the high half of the second. A byte pair is faulty where the three
// look-ups share a bit. Each condition below is a product of the three halves'
// ranges, so the tables mark exactly its pairs:
constexpr unsigned char kTooShort = 1 << 0; // a lead byte, then no continuation byte
constexpr unsigned char kTooLong = 1 << 1; // ASCII, then a continuation byte
constexpr unsigned char kOverlong3 = 1 << 2; // E0, then 80..9F
constexpr unsigned char kTooLarge = 1 << 3; // F4..FF, then 90..BF
constexpr unsigned char kSurrogate = 1 << 4; // ED, then A0..BF
constexpr unsigned char kOverlong2 = 1 << 5; // C0 or C1, then a continuation byte
constexpr unsigned char kOverlong4OrTooLarge = 1 << 6; // F0 or F5..FF, then 80..8F
constexpr unsigned char kTwoContinuations = 1 << 7; // a continuation byte, then another
// A continuation byte after another is right only as the third or fourth byte of
// a sequence: that is told by the bytes two and three places back, and turns
// kTwoContinuations from a fault into what must be there.

constexpr unsigned char kAnyLow = kTooShort | kTooLong | kTwoContinuations;

#define SEALWISE_SSSE3 __attribute__((target("ssse3")))
#define SEALWISE_AVX2 __attribute__((target("avx2")))

// By the high half of the first byte.
#define SEALWISE_FIRST_HIGH                                                                                            \
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoContinuations,                 \
        kTwoContinuations, kTwoContinuations, kTwoContinuations, kTooShort | kOverlong2, kTooShort,                    \
        kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kOverlong4OrTooLarge
// By the low half of the first byte.
#define SEALWISE_FIRST_LOW                                                                                             \
    kAnyLow | kOverlong2 | kOverlong3 | kOverlong4OrTooLarge, kAnyLow | kOverlong2, kAnyLow, kAnyLow,                  \
        kAnyLow | kTooLarge, kAnyLow | kTooLarge | kOverlong4OrTooLarge, kAnyLow | kTooLarge | kOverlong4OrTooLarge,   \
        kAnyLow | kTooLarge | kOverlong4OrTooLarge, kAnyLow | kTooLarge | kOverlong4OrTooLarge,                        \
        kAnyLow | kTooLarge | kOverlong4OrTooLarge, kAnyLow | kTooLarge | kOverlong4OrTooLarge,                        \
        kAnyLow | kTooLarge | kOverlong4OrTooLarge, kAnyLow | kTooLarge | kOverlong4OrTooLarge,                        \
        kAnyLow | kTooLarge | kOverlong4OrTooLarge | kSurrogate, kAnyLow | kTooLarge | kOverlong4OrTooLarge,           \
        kAnyLow | kTooLarge | kOverlong4OrTooLarge
// By the high half of the second byte.
#define SEALWISE_SECOND_HIGH                                                                                           \
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,                            \
        kTooLong | kTwoContinuations | kOverlong2 | kOverlong3 | kOverlong4OrTooLarge,                                 \
        kTooLong | kTwoContinuations | kOverlong2 | kOverlong3 | kTooLarge,                                            \
        kTooLong | kTwoContinuations | kOverlong2 | kSurrogate | kTooLarge,                                            \
        kTooLong | kTwoContinuations | kOverlong2 | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort, kTooShort

// The three tables, twice over for the two halves of an AVX2 register.
alignas(32) constexpr unsigned char kByFirstHigh[32] = {SEALWISE_FIRST_HIGH, SEALWISE_FIRST_HIGH};
alignas(32) constexpr unsigned char kByFirstLow[32] = {SEALWISE_FIRST_LOW, SEALWISE_FIRST_LOW};
alignas(32) constexpr unsigned char kBySecondHigh[32] = {SEALWISE_SECOND_HIGH, SEALWISE_SECOND_HIGH};

// ---- 16 bytes a step (SSSE3) ----

SEALWISE_SSSE3 inline __m128i table128(const unsigned char* table)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(table));
}

SEALWISE_SSSE3 inline __m128i highHalves128(__m128i v)
{
    return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F));
}

// The faults of one block, given the block before it.
SEALWISE_SSSE3 inline __m128i faults128(__m128i block, __m128i before)
{
    const __m128i first = _mm_alignr_epi8(block, before, 15);
    const __m128i firstHigh = _mm_shuffle_epi8(table128(kByFirstHigh), highHalves128(first));
    const __m128i firstLow = _mm_shuffle_epi8(table128(kByFirstLow), _mm_and_si128(first, _mm_set1_epi8(0x0F)));
    const __m128i secondHigh = _mm_shuffle_epi8(table128(kBySecondHigh), highHalves128(block));
    const __m128i pairs = _mm_and_si128(_mm_and_si128(firstHigh, firstLow), secondHigh);
    // Third bytes (after E0..FF two back) and fourth bytes (after F0..FF three back).
    const __m128i third
        = _mm_subs_epu8(_mm_alignr_epi8(block, before, 14), _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m128i fourth
        = _mm_subs_epu8(_mm_alignr_epi8(block, before, 13), _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m128i mustContinue = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
    return _mm_xor_si128(pairs, mustContinue);
}

SEALWISE_SSSE3 bool isWholeSsse3(const unsigned char* data, qint64 size)
{
    __m128i before = _mm_setzero_si128();
    __m128i faults = _mm_setzero_si128();
    qint64 at = 0;
    for (; size - at >= 16; at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        faults = _mm_or_si128(faults, faults128(block, before));
        before = block;
    }
    // The rest, padded with zeros (at least one): ASCII after the end shows a
    // character cut short.
    unsigned char rest[16] = {};
    std::memcpy(rest, data + at, static_cast<size_t>(size - at));
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rest));
    faults = _mm_or_si128(faults, faults128(last, before));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(faults, _mm_setzero_si128())) == 0xFFFF;
}

// ---- 32 bytes a step (AVX2) ----

SEALWISE_AVX2 inline __m256i table256(const unsigned char* table)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(table));
}

// The block shifted by `count` bytes, the bytes of the block before coming in.
template<int count> SEALWISE_AVX2 inline __m256i before256(__m256i block, __m256i before)
{
    return _mm256_alignr_epi8(block, _mm256_permute2x128_si256(before, block, 0x21), 16 - count);
}

SEALWISE_AVX2 inline __m256i highHalves256(__m256i v)
{
    return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

SEALWISE_AVX2 inline __m256i faults256(__m256i block, __m256i before)
{
    const __m256i first = before256<1>(block, before);
    const __m256i firstHigh = _mm256_shuffle_epi8(table256(kByFirstHigh), highHalves256(first));
    const __m256i firstLow
        = _mm256_shuffle_epi8(table256(kByFirstLow), _mm256_and_si256(first, _mm256_set1_epi8(0x0F)));
    const __m256i secondHigh = _mm256_shuffle_epi8(table256(kBySecondHigh), highHalves256(block));
    const __m256i pairs = _mm256_and_si256(_mm256_and_si256(firstHigh, firstLow), secondHigh);
    const __m256i third
        = _mm256_subs_epu8(before256<2>(block, before), _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourth
        = _mm256_subs_epu8(before256<3>(block, before), _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m256i mustContinue
        = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    return _mm256_xor_si256(pairs, mustContinue);
}

SEALWISE_AVX2 bool isWholeAvx2(const unsigned char* data, qint64 size)
{
    __m256i before = _mm256_setzero_si256();
    __m256i faults = _mm256_setzero_si256();
    qint64 at = 0;
    for (; size - at >= 32; at += 32) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
        // ASCII after whole characters needs no look-up: only a character cut
        // short at the end of the block before can be wrong there.
        if (_mm256_movemask_epi8(_mm256_or_si256(block, before)) == 0) {
            continue;
        }
        faults = _mm256_or_si256(faults, faults256(block, before));
        before = block;
        if (((at & 4095) == 0) && !_mm256_testz_si256(faults, faults)) {
            return false; // a long text need not be read to its end
        }
    }
    unsigned char rest[32] = {}; // as above

    std::memcpy(rest, data + at, static_cast<size_t>(size - at));
    const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rest));
    faults = _mm256_or_si256(faults, faults256(last, before));
    return _mm256_testz_si256(faults, faults) != 0;
}

// Sixteen ASCII bytes a step, or one character.
template<int kStep> inline bool asciiStep(const unsigned char* in, char16_t* out);

template<> SEALWISE_SSSE3 inline bool asciiStep<16>(const unsigned char* in, char16_t* out)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    if (_mm_movemask_epi8(bytes) != 0) {
        return false;
    }
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
    return true;
}

template<> SEALWISE_AVX2 inline bool asciiStep<32>(const unsigned char* in, char16_t* out)
{
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    if (_mm256_movemask_epi8(bytes) != 0) {
        return false;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(bytes)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(bytes, 1)));
    return true;
}

// One character of whole UTF-8: its length is told by its lead byte alone.
inline void decodeOne(const unsigned char*& in, char16_t*& out)
{
    const unsigned lead = in[0];
    if (lead < 0x80) {
        *out++ = static_cast<char16_t>(lead);
        in += 1;
    } else if (lead < 0xE0) {
        *out++ = static_cast<char16_t>(((lead & 0x1Fu) << 6) | (in[1] & 0x3Fu));
        in += 2;
    } else if (lead < 0xF0) {
        *out++ = static_cast<char16_t>(((lead & 0x0Fu) << 12) | ((in[1] & 0x3Fu) << 6) | (in[2] & 0x3Fu));
        in += 3;
    } else {
        const unsigned codePoint
            = (((lead & 0x07u) << 18) | ((in[1] & 0x3Fu) << 12) | ((in[2] & 0x3Fu) << 6) | (in[3] & 0x3Fu)) - 0x10000u;
        *out++ = static_cast<char16_t>(0xD800u + (codePoint >> 10));
        *out++ = static_cast<char16_t>(0xDC00u + (codePoint & 0x3FFu));
        in += 4;
    }
}

template<int kStep> char16_t* decodeWhole(const unsigned char* in, const unsigned char* end, char16_t* out)
{
    while (in < end) {
        if (end - in >= kStep && asciiStep<kStep>(in, out)) {
            in += kStep;
            out += kStep;
            continue;
        }
        // Up to a step's worth of characters before the next try at ASCII.
        const unsigned char* const stop = in + std::min<qint64>(end - in, kStep);
        while (in < stop) {
            decodeOne(in, out);
        }
    }
    return out;
}

SEALWISE_SSSE3 char16_t* decodeWholeSsse3(const unsigned char* in, const unsigned char* end, char16_t* out)
{
    return decodeWhole<16>(in, end, out);
}

SEALWISE_AVX2 char16_t* decodeWholeAvx2(const unsigned char* in, const unsigned char* end, char16_t* out)
{
    return decodeWhole<32>(in, end, out);
}

SEALWISE_SSSE3 bool isAsciiSsse3(const unsigned char* data, qint64 size)
{
    __m128i high = _mm_setzero_si128();
    qint64 at = 0;
    for (; size - at >= 16; at += 16) {
        high = _mm_or_si128(high, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)));
    }
    unsigned char rest = 0;
    for (; at < size; ++at) {
        rest |= data[at];
    }
    return _mm_movemask_epi8(high) == 0 && rest < 0x80;
}

SEALWISE_AVX2 bool isAsciiAvx2(const unsigned char* data, qint64 size)
{
    __m256i high = _mm256_setzero_si256();
    qint64 at = 0;
    for (; size - at >= 128; at += 128) {
        const auto* block = reinterpret_cast<const __m256i*>(data + at);
        high = _mm256_or_si256(high,
            _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(block), _mm256_loadu_si256(block + 1)),
                _mm256_or_si256(_mm256_loadu_si256(block + 2), _mm256_loadu_si256(block + 3))));
    }
    for (; size - at >= 32; at += 32) {
        high = _mm256_or_si256(high, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at)));
    }
    unsigned char rest = 0;
    for (; at < size; ++at) {
        rest |= data[at];
    }
    return _mm256_movemask_epi8(high) == 0 && rest < 0x80;
}

} // namespace
#endif

bool isAscii(SimdLevel level, const unsigned char* data, qint64 size)
{
#ifdef SEALWISE_X86_SIMD
    switch (level) {
    case SimdLevel::Avx2:
        return isAsciiAvx2(data, size);
    case SimdLevel::Ssse3:
        return isAsciiSsse3(data, size);
    case SimdLevel::Scalar:
        break;
    }
#else
    Q_UNUSED(level)
    Q_UNUSED(data)
    Q_UNUSED(size)
#endif
    return false;
}

char16_t* decodeWholeUtf8(SimdLevel level, const unsigned char* in, const unsigned char* end, char16_t* out)
{
#ifdef SEALWISE_X86_SIMD
    switch (level) {
    case SimdLevel::Avx2:
        return decodeWholeAvx2(in, end, out);
    case SimdLevel::Ssse3:
        return decodeWholeSsse3(in, end, out);
    case SimdLevel::Scalar:
        break;
    }
#else
    Q_UNUSED(level)
    Q_UNUSED(end)
#endif
    Q_ASSERT(in == end);
    return out;
}

bool isWholeUtf8(SimdLevel level, const unsigned char* data, qint64 size)
{
#ifdef SEALWISE_X86_SIMD
    switch (level) {
    case SimdLevel::Avx2:
        return isWholeAvx2(data, size);
    case SimdLevel::Ssse3:
        return isWholeSsse3(data, size);
    case SimdLevel::Scalar:
        break;
    }
#else
    Q_UNUSED(level)
    Q_UNUSED(data)
    Q_UNUSED(size)
#endif
    return false;
}

} // namespace envelope_internal::utf8_simd
