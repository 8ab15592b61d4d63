#pragma once

// Internal to crypto/: strict UTF-8 checked with vector instructions
// (Utf8Stream.cpp keeps the scalar automaton, the reference, which also finds
// where a fault lies).

#include "crypto/SimdLevel.h"

#include <QtGlobal>

namespace envelope_internal::utf8_simd {

// True when the bytes are strict UTF-8 (the rules of decodeUtf8Strictly,
// Utf8.h), read from the start of a character to the end of one. False when
// they are not, or when the level has no vector loop.
bool isWholeUtf8(SimdLevel level, const unsigned char* data, qint64 size);

// True when every byte is below 0x80. False too when the level has no vector loop.
bool isAscii(SimdLevel level, const unsigned char* data, qint64 size);

// Decodes bytes that isWholeUtf8 accepted into UTF-16 at out, with no test of
// its own (ASCII runs a vector at a time); returns the end of what it wrote.
char16_t* decodeWholeUtf8(SimdLevel level, const unsigned char* in, const unsigned char* end, char16_t* out);

} // namespace envelope_internal::utf8_simd
