#pragma once

#include "cli/CliSupport.h"
#include "cli/Terminal.h"
#include "cli/TerminalLineEditor.h"

#include <QString>

#include <memory>

// A text typed or pasted at a terminal, read line by line without the
// terminal's line limit: in its own line mode a terminal keeps 4,095 bytes of
// a line and silently drops the rest, so a pasted envelope would be cut. The
// terminal is taken (QuietTerminal) from the first read until the text ends,
// and the line is edited and echoed as the terminal would (TerminalLineEditor):
// the editing keys, Ctrl+V, and Ctrl+D on a line of its own to end the text.
class TerminalTextInput
{
public:
    // `fd` is the terminal, `source` its name in messages.
    TerminalTextInput(int fd, const QString& source);
    ~TerminalTextInput();
    TerminalTextInput(const TerminalTextInput&) = delete;
    TerminalTextInput& operator=(const TerminalTextInput&) = delete;

    // Takes the terminal, if it is not yet taken: before anything tells the
    // user to type, since what the terminal receives in its own line mode is
    // cut there at 4,095 bytes a line. read() takes it too.
    CliResult<bool> begin();
    // Up to `capacity` bytes of the text; 0 at its end.
    CliResult<qint64> read(char* buffer, qint64 capacity);

private:
    CliResult<bool> readLine();

    int m_fd;
    int m_echoFd = -1; // the terminal opened to write the echo, when `fd` cannot be written
    bool m_ownsEchoFd = false;
    QString m_source;
    std::unique_ptr<QuietTerminal> m_terminal;
    std::unique_ptr<TerminalLineEditor> m_editor;
    qint64 m_handedOver = 0; // of the editor's line
    bool m_lineReady = false;
    bool m_ended = false;
    int m_waiting = 0; // bytes known to be there to read without waiting
};
