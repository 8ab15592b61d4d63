#include "cli/TerminalLineEditor.h"

#include "base/SecureWipe.h"
#include "crypto/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <termios.h>
#include <unistd.h>

namespace {

// The longest line taken without a limit: as much as one buffer can hold.
constexpr qint64 kLongestLine = qint64(1) << 30;

bool isContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

bool isBlank(char byte)
{
    return byte == ' ' || byte == '\t';
}

// Shown as ^X by the terminal's echo: the C0 controls but tab and line feed,
// and DEL.
bool isEchoedAsCaret(char byte)
{
    const auto value = static_cast<unsigned char>(byte);
    return (value < 0x20 && byte != '\t' && byte != '\n') || value == 0x7F;
}

bool isKey(char byte, char key)
{
    return key != '\0' && byte == key;
}

// The columns a character takes on the screen, by the width tables of UTF-8
// (the program itself runs in the C locale, which knows only ASCII).
int displayWidth(char32_t character)
{
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    if (!utf8) {
        return 1;
    }
    const locale_t previous = uselocale(utf8);
    const int width = wcwidth(static_cast<wchar_t>(character));
    uselocale(previous);
    return width < 0 ? 1 : width;
}

} // namespace

LineEditKeys LineEditKeys::of(const termios& mode)
{
    LineEditKeys keys;
    keys.erase = static_cast<char>(mode.c_cc[VERASE]);
    keys.kill = static_cast<char>(mode.c_cc[VKILL]);
    keys.endOfFile = static_cast<char>(mode.c_cc[VEOF]);
    // Word erase, literal next and reprint are the terminal's extensions, on
    // only where the user has them on.
    if (mode.c_lflag & IEXTEN) {
        keys.wordErase = static_cast<char>(mode.c_cc[VWERASE]);
        keys.literalNext = static_cast<char>(mode.c_cc[VLNEXT]);
        keys.reprint = static_cast<char>(mode.c_cc[VREPRINT]);
    }
    keys.ignoreCarriageReturn = (mode.c_iflag & IGNCR) != 0;
    return keys;
}

TerminalLineEditor::TerminalLineEditor(const LineEditKeys& keys, qint64 limit, LineBreak lineBreak, int echo)
    : m_keys(keys)
    , m_limit(limit < 0 ? kLongestLine : std::min(limit, kLongestLine))
    , m_lineBreak(lineBreak)
    , m_echoFd(echo)
    // A line with a limit gets its whole buffer at once, so that no growing
    // buffer ever leaves a part of a password behind.
    , m_line(static_cast<int>(limit < 0 ? 256 : std::max<qint64>(m_limit, 1)))
    , m_echo(echo < 0 ? 0 : 8192)
{ }

TerminalLineEditor::~TerminalLineEditor()
{
    flushEcho();
}

void TerminalLineEditor::clear()
{
    m_startColumn = m_nextStartColumn;
    wipeMemory(m_line.data(), static_cast<size_t>(m_size));
    m_size = 0;
    m_overflowed = false;
    m_literal = false;
}

SecretBytes TerminalLineEditor::takeLine()
{
    m_line.bytes().resize(static_cast<int>(m_size)); // shrinking keeps the buffer: nothing is copied
    SecretBytes line = std::move(m_line);
    m_line = SecretBytes(256);
    m_size = 0;
    m_overflowed = false;
    m_literal = false;
    return line;
}

TerminalLineEditor::Step TerminalLineEditor::take(char byte)
{
    if (m_literal) {
        m_literal = false;
        append(byte);
        return Step::Typing;
    }
    if (byte == '\r' && m_keys.ignoreCarriageReturn) {
        return Step::Typing;
    }
    if (byte == '\r' || byte == '\n') {
        if (m_lineBreak == LineBreak::Kept && !m_overflowed) {
            append('\n');
        } else {
            echo("\n", 1);
        }
        m_nextStartColumn = 0;
        return Step::LineEnded;
    }
    if (isKey(byte, m_keys.endOfFile)) {
        if (m_size == 0 && !m_overflowed) {
            return Step::InputEnded;
        }
        // The text so far is handed over, and the cursor stays where it is.
        m_nextStartColumn = m_echoFd < 0 ? 0 : columnAt(m_size);
        return Step::Pushed;
    }
    if (byte == '\b' || byte == '\x7f' || isKey(byte, m_keys.erase)) {
        eraseLast();
    } else if (isKey(byte, m_keys.kill)) {
        while (m_size > 0) {
            eraseLast();
        }
        m_overflowed = false; // what was thrown away is taken back too
    } else if (isKey(byte, m_keys.wordErase)) {
        while (m_size > 0 && isBlank(data()[m_size - 1])) {
            eraseLast();
        }
        while (m_size > 0 && !isBlank(data()[m_size - 1])) {
            eraseLast();
        }
    } else if (isKey(byte, m_keys.literalNext)) {
        m_literal = true;
    } else if (isKey(byte, m_keys.reprint)) {
        const char shown[] = {'^', static_cast<char>(byte ^ 0x40), '\n'};
        echo(shown, sizeof shown);
        m_startColumn = 0;
        echoBytes(0, m_size);
    } else {
        append(byte);
    }
    return Step::Typing;
}

void TerminalLineEditor::append(char byte)
{
    if (m_size >= m_limit) {
        m_overflowed = true;
        return;
    }
    if (m_size == m_line.size()) {
        SecretBytes larger(static_cast<int>(std::min(m_limit, 2 * m_size)));
        std::memcpy(larger.data(), m_line.data(), static_cast<size_t>(m_size));
        m_line = std::move(larger); // the smaller buffer is wiped as it goes
    }
    m_line.data()[m_size++] = static_cast<unsigned char>(byte);
    echoBytes(m_size - 1, m_size);
}

void TerminalLineEditor::eraseLast()
{
    if (m_size == 0) {
        return;
    }
    qint64 start = m_size - 1;
    while (start > 0 && isContinuationByte(data()[start])) {
        --start;
    }
    if (m_echoFd >= 0) {
        if (data()[start] == '\t') {
            // A tab took the columns up to the next tab stop: back to where it began.
            const int columns = columnAt(m_size) - columnAt(start);
            echo(QByteArray(columns, '\b').constData(), columns);
        } else {
            const int columns = widthOfCharacterAt(start, m_size, 0);
            for (int i = 0; i < columns; ++i) {
                echo("\b \b", 3);
            }
        }
    }
    wipeMemory(m_line.data() + start, static_cast<size_t>(m_size - start));
    m_size = start;
}

int TerminalLineEditor::widthOfCharacterAt(qint64 at, qint64 end, int column) const
{
    const char lead = data()[at];
    if (lead == '\t') {
        return 8 - column % 8;
    }
    if (isEchoedAsCaret(lead)) {
        return 2;
    }
    if (static_cast<unsigned char>(lead) < 0x80) {
        return 1;
    }
    qint64 next = at + 1;
    while (next < end && isContinuationByte(data()[next])) {
        ++next;
    }
    const std::optional<QString> decoded
        = decodeUtf8Strictly(reinterpret_cast<const unsigned char*>(data()) + at, static_cast<int>(next - at));
    if (!decoded || decoded->isEmpty()) {
        return 1; // a character typed only in part, or not UTF-8
    }
    const QChar first = decoded->at(0);
    const char32_t character = first.isHighSurrogate() && decoded->size() > 1
        ? QChar::surrogateToUcs4(first, decoded->at(1))
        : first.unicode();
    return displayWidth(character);
}

int TerminalLineEditor::columnAt(qint64 end) const
{
    int column = m_startColumn;
    for (qint64 at = 0; at < end;) {
        column += widthOfCharacterAt(at, end, column);
        ++at;
        while (at < end && isContinuationByte(data()[at])) {
            ++at;
        }
    }
    return column;
}

void TerminalLineEditor::echoBytes(qint64 from, qint64 to)
{
    if (m_echoFd < 0) {
        return;
    }
    for (qint64 at = from; at < to; ++at) {
        const char byte = data()[at];
        if (isEchoedAsCaret(byte)) {
            const char shown[] = {'^', static_cast<char>(byte ^ 0x40)};
            echo(shown, sizeof shown);
        } else {
            echo(&byte, 1);
        }
    }
}

void TerminalLineEditor::echo(const char* bytes, qint64 size)
{
    if (m_echoFd < 0) {
        return;
    }
    if (m_echoSize + size > m_echo.size()) {
        flushEcho();
    }
    std::memcpy(m_echo.data() + m_echoSize, bytes, static_cast<size_t>(size));
    m_echoSize += size;
}

void TerminalLineEditor::flushEcho()
{
    const char* data = m_echo.bytes().constData();
    qint64 done = 0;
    while (done < m_echoSize) {
        const ssize_t written = ::write(m_echoFd, data + done, static_cast<size_t>(m_echoSize - done));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            break; // only the echo: the line is read all the same
        }
        done += written;
    }
    wipeMemory(m_echo.data(), static_cast<size_t>(m_echoSize));
    m_echoSize = 0;
}
