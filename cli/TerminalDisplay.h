#pragma once

#include <QtGlobal>

// A text shown on a terminal without driving it. A terminal takes control
// characters as commands: ESC starts sequences that set the window's title,
// colour or hide text, write the clipboard (OSC 52) or answer back, and a CR
// or a backspace writes over what was shown. Whoever can seal a text for the
// reader could send those, so each control character of the text is shown as
// what it is instead: a C0 control (U+0000 to U+001F) or DEL as \xHH, a C1
// control (U+0080 to U+009F, which some terminals take as ESC and a letter)
// as \uHHHH. Line feed and tab stay, and so does a CR right before a line
// feed (a line end of Windows), which writes over nothing. Everything else is
// kept byte for byte, all of UTF-8 included (accents, CJK, emoji): ESC is one
// byte in UTF-8 and never part of another character, and a C1 control is the
// two bytes C2 80 to C2 9F, looked for across the pieces the text comes in.
class TerminalDisplay
{
public:
    // The most bytes that show() or finish() makes of `size` bytes.
    static constexpr qint64 maxOutput(qint64 size) { return 4 * size + 8; }

    // What shows for the next `size` bytes of the text, into `out`; its size.
    qint64 show(const char* data, qint64 size, char* out);
    // What shows for the bytes held back at the end of the text.
    qint64 finish(char* out);

private:
    bool m_carriageReturn = false; // a CR held back until the next byte tells
    bool m_c2 = false; // a 0xC2 held back: it may start a C1 control
};
