#pragma once

// Shared by the whole-text and the streaming UTF-8 decoders.

// Decodes one sequence that begins with a byte of 0x80 or above into UTF-16
// at out (one unit, or a surrogate pair), moving out past it. Returns the
// number of bytes it takes, 0 when the input ends before it does (what is
// there being valid so far), or -1 when it is not strict UTF-8.
int decodeUtf8Sequence(const unsigned char* in, const unsigned char* end, char16_t*& out);
