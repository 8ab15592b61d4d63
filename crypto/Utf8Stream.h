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
