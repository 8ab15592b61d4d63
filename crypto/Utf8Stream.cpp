#include "crypto/Utf8Stream.h"

#include "crypto/Utf8Internal.h"
#include "crypto/Utf8Simd.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// A finite automaton over bytes whose states are bit offsets into one 64-bit
// row per byte value: the next state is (row[byte] >> state) & 63, one load
// and one shift a byte, with no branch. RFC 3629 section 4: the lead byte
// fixes the length and the range of the second byte, which rules out overlong
// forms (C0, C1, E0 80-9F, F0 80-8F), surrogates (ED A0-BF) and values above
// U+10FFFF (F4 90-BF, F5-FF).
enum State : int
{
    Accept = 0, // between sequences
    Error = 6, // absorbing
    Tail1 = 12, // one continuation byte to go
    Tail2 = 18,
    Tail3 = 24,
    AfterE0 = 30, // A0..BF, then one more
    AfterED = 36, // 80..9F, then one more
    AfterF0 = 42, // 90..BF, then two more
    AfterF4 = 48, // 80..8F, then two more
};

constexpr int next(int state, int byte)
{
    const auto in = [byte](int low, int high) { return byte >= low && byte <= high; };
    switch (state) {
    case Accept:
        return byte < 0x80   ? Accept
            : in(0xC2, 0xDF) ? Tail1
            : byte == 0xE0   ? AfterE0
            : byte == 0xED   ? AfterED
            : in(0xE1, 0xEF) ? Tail2
            : byte == 0xF0   ? AfterF0
            : byte == 0xF4   ? AfterF4
            : in(0xF1, 0xF3) ? Tail3
                             : Error;
    case Tail1:
        return in(0x80, 0xBF) ? Accept : Error;
    case Tail2:
        return in(0x80, 0xBF) ? Tail1 : Error;
    case Tail3:
        return in(0x80, 0xBF) ? Tail2 : Error;
    case AfterE0:
        return in(0xA0, 0xBF) ? Tail1 : Error;
    case AfterED:
        return in(0x80, 0x9F) ? Tail1 : Error;
    case AfterF0:
        return in(0x90, 0xBF) ? Tail2 : Error;
    case AfterF4:
        return in(0x80, 0x8F) ? Tail2 : Error;
    default:
        return Error;
    }
}

constexpr std::array<quint64, 256> makeRows()
{
    std::array<quint64, 256> rows {};
    constexpr int states[] = {Accept, Error, Tail1, Tail2, Tail3, AfterE0, AfterED, AfterF0, AfterF4};
    for (int byte = 0; byte < 256; ++byte) {
        for (int state : states) {
            rows[static_cast<size_t>(byte)] |= static_cast<quint64>(next(state, byte)) << state;
        }
    }
    return rows;
}
constexpr std::array<quint64, 256> kRows = makeRows();

// Only the low six bits of the result are the state; the bits above are left,
// since a shift looks at its count's low six bits alone and one instruction
// less a byte is what keeps the automaton fast.
inline quint64 step(quint64 state, unsigned char byte)
{
    return kRows[byte] >> (state & 63);
}

inline quint64 stateOf(quint64 state)
{
    return state & 63;
}

bool sixteenAscii(const unsigned char* in)
{
    quint64 words[2];
    std::memcpy(words, in, sizeof words);
    return ((words[0] | words[1]) & 0x8080808080808080ull) == 0;
}

// The automaton over one stretch, from `state`; ASCII runs are skipped 16 bytes
// at a time. Returns the state at the end (Error as soon as it is reached).
quint64 runOne(quint64 state, const unsigned char* in, const unsigned char* end)
{
    while (in < end) {
        if (stateOf(state) == Accept) {
            while (end - in >= 16 && sixteenAscii(in)) {
                in += 16;
            }
        }
        // A stretch without a test per byte: Error absorbs, so one test at its end serves.
        const unsigned char* const stop = in + std::min<qint64>(end - in, 64);
        for (; in < stop; ++in) {
            state = step(state, *in);
        }
        if (stateOf(state) == Error) {
            return Error;
        }
    }
    return stateOf(state);
}

// Text with many characters beyond ASCII keeps the automaton busy byte by
// byte, each step waiting for the last. A long piece is cut into four lanes at
// the start of a character (never after more than three continuation bytes,
// which no valid text holds), and the four run side by side; every lane but
// the last must end between characters.
quint64 runLanes(quint64 state, const unsigned char* data, qint64 size)
{
    constexpr int kLanes = 4;
    if (size < 1024) {
        return runOne(state, data, data + size);
    }
    const unsigned char* starts[kLanes + 1];
    starts[0] = data;
    starts[kLanes] = data + size;
    for (int lane = 1; lane < kLanes; ++lane) {
        const unsigned char* cut = data + size * lane / kLanes;
        for (int k = 0; k < 3 && (*cut & 0xC0) == 0x80; ++k) {
            ++cut;
        }
        starts[lane] = cut;
    }
    quint64 states[kLanes] = {state, Accept, Accept, Accept};
    const unsigned char* in[kLanes] = {starts[0], starts[1], starts[2], starts[3]};
    qint64 common = size;
    for (int lane = 0; lane < kLanes; ++lane) {
        common = std::min<qint64>(common, starts[lane + 1] - starts[lane]);
    }
    for (qint64 k = 0; k < common; ++k) {
        states[0] = step(states[0], in[0][k]);
        states[1] = step(states[1], in[1][k]);
        states[2] = step(states[2], in[2][k]);
        states[3] = step(states[3], in[3][k]);
    }
    for (int lane = 0; lane < kLanes; ++lane) {
        states[lane] = runOne(states[lane], in[lane] + common, starts[lane + 1]);
        if (states[lane] == Error || (lane + 1 < kLanes && states[lane] != Accept)) {
            return Error;
        }
    }
    return states[kLanes - 1];
}

// The automaton's state after the bytes, from `state`: the vector loop over
// the whole characters in the middle of the piece where there is one, the
// automaton over the edges (a character begun in the piece before, one cut at
// the end). Where the vector loop finds a fault, Error.
quint64 runPiece(quint64 state, const unsigned char* data, qint64 size)
{
    using namespace envelope_internal;
    const SimdLevel level = activeSimdLevel();
    if (level == SimdLevel::Scalar || size < 64) {
        return runLanes(state, data, size);
    }
    qint64 head = 0;
    while (head < size && stateOf(state) != Accept && stateOf(state) != Error) {
        state = step(state, data[head++]);
    }
    if (stateOf(state) == Error) {
        return Error;
    }
    // The last character starts within the last four bytes, unless the text is wrong there.
    qint64 cut = size - 1;
    while (cut > head && size - cut < 4 && (data[cut] & 0xC0) == 0x80) {
        --cut;
    }
    if (cut > head && !utf8_simd::isWholeUtf8(level, data + head, cut - head)) {
        return Error;
    }
    return runOne(Accept, data + std::max(cut, head), data + size);
}

} // namespace

bool Utf8StreamChecker::fail(qint64 offset)
{
    m_errorOffset = offset;
    return false;
}

bool Utf8StreamChecker::feed(const unsigned char* data, qint64 size)
{
    if (m_errorOffset >= 0) {
        return false;
    }
    quint64 state = runPiece(m_state, data, size);
    if (state == Error) {
        // The automaton has the last word on what is valid (and finds where it is not).
        state = runLanes(m_state, data, size);
    }

    if (state == Error) {
        // Again, byte by byte, to find where the bad sequence began.
        quint64 again = m_state;
        qint64 sequenceStart = m_consumed - m_sequenceSoFar;
        for (qint64 k = 0; k < size; ++k) {
            if (again == Accept) {
                sequenceStart = m_consumed + k;
            }
            again = stateOf(step(again, data[k]));
            if (again == Error) {
                break;
            }
        }
        return fail(sequenceStart);
    }
    // Inside a sequence at the end: its lead is the last byte that is not a
    // continuation byte, here or in the piece before.
    if (state != Accept) {
        int trailing = 0;
        while (trailing < size && (data[size - 1 - trailing] & 0xC0) == 0x80) {
            ++trailing;
        }
        m_sequenceSoFar = trailing < size ? trailing + 1 : m_sequenceSoFar + static_cast<int>(size);
    } else {
        m_sequenceSoFar = 0;
    }
    m_state = state;
    m_consumed += size;
    return true;
}

bool Utf8StreamChecker::finish()
{
    if (m_errorOffset >= 0) {
        return false;
    }
    if (m_state != Accept) {
        return fail(m_consumed - m_sequenceSoFar);
    }
    return true;
}

qint64 Utf8ToUtf16Decoder::decode(const unsigned char* data, qint64 size, char16_t* out)
{
    if (m_failed) {
        return -1;
    }
    char16_t* const start = out;
    const unsigned char* in = data;
    const unsigned char* const end = data + size;
    if (m_carrySize > 0) {
        // The sequence left unfinished by the last piece, completed from this one.
        unsigned char sequence[4];
        std::memcpy(sequence, m_carry, static_cast<size_t>(m_carrySize));
        const int taken = static_cast<int>(std::min<qint64>(4 - m_carrySize, size));
        std::memcpy(sequence + m_carrySize, in, static_cast<size_t>(taken));
        const int used = decodeUtf8Sequence(sequence, sequence + m_carrySize + taken, out);
        if (used < 0) {
            m_failed = true;
            return -1;
        }
        if (used == 0) {
            std::memcpy(m_carry, sequence, static_cast<size_t>(m_carrySize + taken));
            m_carrySize += taken;
            return 0;
        }
        in += used - m_carrySize;
        m_carrySize = 0;
    }
    // The whole characters in the middle of the piece, where the vector check
    // passes them, without a test per byte; the edges, and a piece that does
    // not pass, go the strict way below, which finds any fault.
    if (const envelope_internal::SimdLevel level = envelope_internal::activeSimdLevel();
        level != envelope_internal::SimdLevel::Scalar && end - in >= 64) {
        const unsigned char* cut = end - 1;
        while (cut > in && end - cut < 4 && (*cut & 0xC0) == 0x80) {
            --cut;
        }
        if (envelope_internal::utf8_simd::isWholeUtf8(level, in, cut - in)) {
            out = envelope_internal::utf8_simd::decodeWholeUtf8(level, in, cut, out);
            in = cut;
        }
    }
    while (in < end) {
        // ASCII eight bytes at a time, the usual case.
        while (end - in >= 8) {
            quint64 word;
            std::memcpy(&word, in, sizeof word);
            if (word & 0x8080808080808080ull) {
                break;
            }
            for (int k = 0; k < 8; ++k) {
                out[k] = in[k];
            }
            in += 8;
            out += 8;
        }
        if (in == end) {
            break;
        }
        if (*in < 0x80) {
            *out++ = *in++;
            continue;
        }
        const int used = decodeUtf8Sequence(in, end, out);
        if (used < 0) {
            m_failed = true;
            return -1;
        }
        if (used == 0) {
            m_carrySize = static_cast<int>(end - in);
            std::memcpy(m_carry, in, static_cast<size_t>(m_carrySize));
            break;
        }
        in += used;
    }
    return out - start;
}
