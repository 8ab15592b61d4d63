#pragma once

#include <QtGlobal>

// Strict UTF-8 (RFC 3629) checked a piece at a time: a sequence split between
// two pieces is carried over to the next one. The rules are those of
// decodeUtf8Strictly (Utf8.h); this only tells whether the bytes are valid, so
// it can run over texts of any size without holding them, at a few bytes per
// processor cycle.
class Utf8StreamChecker
{
public:
    // False from the first bad byte on; what follows is not looked at.
    bool feed(const unsigned char* data, qint64 size);
    // True when every byte fed was valid and no sequence was left unfinished.
    bool finish();
    // Where the first bad (or unfinished) sequence began, counted from the first byte fed.
    qint64 errorOffset() const { return m_errorOffset; }

private:
    bool fail(qint64 offset);

    quint64 m_state = 0; // of the automaton in Utf8Stream.cpp
    int m_sequenceSoFar = 0; // bytes of an unfinished sequence at the end of what was fed
    qint64 m_consumed = 0; // bytes fed before the current piece
    qint64 m_errorOffset = -1;
};

// Strict UTF-8 to UTF-16 a piece at a time, under the rules of
// decodeUtf8Strictly (Utf8.h): a sequence split between two pieces is carried
// over to the next one. Never writes more units than it was given bytes over
// all, so a buffer as long as the whole input in bytes holds the whole text.
class Utf8ToUtf16Decoder
{
public:
    // The most units that decode() writes for `size` bytes in (with a carried sequence).
    static qint64 maxOutput(qint64 size) { return size + 2; }
    // Returns the number of units written, or -1 from the first bad byte on.
    qint64 decode(const unsigned char* data, qint64 size, char16_t* out);
    // True when every byte fed was valid and no sequence was left unfinished.
    bool finish() const { return !m_failed && m_carrySize == 0; }

private:
    unsigned char m_carry[4] = {0, 0, 0, 0};
    int m_carrySize = 0;
    bool m_failed = false;
};
