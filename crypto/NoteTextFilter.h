#pragma once

// Internal to crypto/ and to the tests: the step in front of the Base64 when
// an envelope is read from a text file rather than from the window's text.

#include "base/Result.h"
#include "crypto/EnvelopeError.h"

#include <QtGlobal>

#include <string_view>

namespace envelope_internal {

// A text file's UTF-8 (a note file as the window saves and loads one) turned
// into the characters an envelope is read as, one byte each (Latin-1), a piece
// at a time: a leading byte-order mark is dropped, and U+0080..U+00FF become
// their one byte. A text that begins with a UTF-16 byte-order mark (either
// byte order, as editors save "Unicode" text) is read as UTF-16 in the same
// way. A character above U+00FF, or bytes that are not UTF-8 (or not whole
// UTF-16 units), fail with CharacterAboveLatin1, wherever they stand: the
// window could not open such a text either. After a failure every further
// call fails the same way.
class NoteTextFilter
{
public:
    // The most bytes that filter() writes for `size` bytes in.
    static constexpr qint64 maxOutput(qint64 size) { return size; }
    // The characters of the next piece: the piece itself where nothing in it
    // needs a change (ASCII only, nothing begun before it), which is the usual
    // case, or else what it becomes, written to out.
    Result<std::string_view, EnvelopeError> filter(const char* text, qint64 size, char* out);
    // Fails when the text ended inside a character or a byte-order mark.
    Result<qint64, EnvelopeError> finish() const;

private:
    EnvelopeError fail();
    Result<std::string_view, EnvelopeError> filterUtf16(const unsigned char* in, const unsigned char* end, char* out);

    enum class Utf16
    {
        No,
        LittleEndian,
        BigEndian,
    };

    unsigned char m_lead = 0; // the first byte of a two-byte character, while its second is due
    int m_markBytesSeen = 0; // how much of a leading byte-order mark has been matched
    unsigned char m_markStart = 0; // its first byte: 0xEF for UTF-8, 0xFF or 0xFE for UTF-16
    Utf16 m_utf16 = Utf16::No;
    int m_halfUnit = -1; // the first byte of a UTF-16 unit, while its second is due
    bool m_atStart = true;
    bool m_failed = false;
};

} // namespace envelope_internal
