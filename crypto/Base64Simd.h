#pragma once

// Internal to crypto/: the vector loops of the envelope's Base64 (Base64Stream.cpp
// keeps the scalar loops, which are the reference and handle every edge).

#include "crypto/SimdLevel.h"

#include <QtGlobal>

namespace envelope_internal::base64_simd {

// Encodes whole groups of three bytes from the start, as many as the vector
// loop takes (it leaves a short tail); returns the bytes it consumed, a
// multiple of 3, having written four characters for each three.
template<typename Char> qint64 encode(SimdLevel level, const unsigned char* bytes, qint64 size, Char* out);

// Room for the characters decode() hands back undecoded.
constexpr int kStageSize = 80;

struct DecodeRun
{
    const unsigned char* stoppedAt; // the first character not read
    unsigned char* out; // past the last byte written
    int staged; // alphabet characters read but not yet decoded, in the stage
};

// Decodes from the start of a group: alphabet characters are decoded, every
// other byte except "=" is skipped, and the run stops before a block that
// holds an "=" or near the end. The alphabet characters it read but could not
// yet decode as whole groups (fewer than a block) are copied to stage, in
// order, and come before stoppedAt.
DecodeRun decode(
    SimdLevel level, const unsigned char* in, const unsigned char* end, unsigned char* out, unsigned char* stage);

} // namespace envelope_internal::base64_simd
