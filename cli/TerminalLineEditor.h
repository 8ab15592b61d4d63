#pragma once

#include "base/SecretBytes.h"

#include <QByteArray>
#include <QtGlobal>

struct termios;

// The keys that edit a line typed at a terminal, as the terminal's settings
// name them; '\0' for a key that is turned off.
struct LineEditKeys
{
    char erase = '\0';
    char kill = '\0';
    char wordErase = '\0';
    char endOfFile = '\0';
    char literalNext = '\0';
    char reprint = '\0';
    bool ignoreCarriageReturn = false; // IGNCR: the terminal drops CR

    static LineEditKeys of(const termios& mode);
};

// A line typed at a terminal whose own line editing is off (a QuietTerminal),
// edited as that editing would edit it, so that a line may be longer than the
// 4,095 bytes that the terminal's own line holds:
// - Enter (CR or LF) ends the line; the erase key (and Backspace, Ctrl+H)
//   takes back the last character, all the bytes of a UTF-8 one; the kill key
//   (Ctrl+U) the whole line; the word-erase key (Ctrl+W) the last word;
// - the literal-next key (Ctrl+V) makes the next key a character of the line,
//   whatever it is (Ctrl+V Ctrl+U puts a 0x15 in the line, Ctrl+V Enter a CR);
// - the reprint key (Ctrl+R) shows the line again on a line of its own;
// - end-of-file (Ctrl+D) on an empty line ends the input, after some text it
//   hands that text over as it is (as the terminal's read would).
// With an echo descriptor the line shows as it is typed, control characters
// as ^X, as the terminal itself echoes them, and what is erased is erased on
// the screen. The line is kept in a secret buffer, wiped as it grows and when
// it goes.
class TerminalLineEditor
{
public:
    enum class Step
    {
        Typing, // the line goes on
        LineEnded, // Enter: the line is whole
        Pushed, // end-of-file after some text: the text so far is handed over
        InputEnded, // end-of-file on an empty line
    };
    enum class LineBreak
    {
        Dropped, // a password's line ends without it
        Kept, // a text's line ends with LF
    };

    // At most `limit` bytes are kept (no limit: -1); what comes after is
    // thrown away, and the line is overflowed(). `echo` is a descriptor of the
    // terminal to show the line on, or -1.
    TerminalLineEditor(const LineEditKeys& keys, qint64 limit, LineBreak lineBreak, int echo = -1);
    ~TerminalLineEditor();
    TerminalLineEditor(const TerminalLineEditor&) = delete;
    TerminalLineEditor& operator=(const TerminalLineEditor&) = delete;

    Step take(char byte);
    // Writes out the echo gathered so far; take() only gathers it, so that a
    // paste is shown in a few writes rather than one a byte.
    void flushEcho();

    const char* data() const { return m_line.bytes().constData(); }
    qint64 size() const { return m_size; }
    // More was typed than the limit: the line is not whole (until the kill key
    // takes all of it back).
    bool overflowed() const { return m_overflowed; }
    // Wipes the line; the next one starts empty.
    void clear();
    // The line, moved out (the editor starts an empty one).
    SecretBytes takeLine();

private:
    void append(char byte);
    void eraseLast();
    // The columns that the character starting at `at` takes at `column`.
    int widthOfCharacterAt(qint64 at, qint64 end, int column) const;
    // The column after the first `end` bytes of the line.
    int columnAt(qint64 end) const;
    void echo(const char* bytes, qint64 size);
    void echoBytes(qint64 from, qint64 to);

    LineEditKeys m_keys;
    qint64 m_limit;
    LineBreak m_lineBreak;
    int m_echoFd;
    SecretBytes m_line;
    qint64 m_size = 0;
    bool m_overflowed = false;
    bool m_literal = false; // the literal-next key came last
    int m_startColumn = 0; // where the line starts on the screen
    int m_nextStartColumn = 0; // where the next one will, once this one is handed over
    SecretBytes m_echo;
    qint64 m_echoSize = 0;
};
