#pragma once

#include "cli/CliSupport.h"
#include "storage/AtomicFileWriter.h"

#include <QString>

#include <termios.h>

// The terminal and the signals that may end the program while it changes
// something that must be put back: the terminal's echo and line mode, and a
// temporary file that must not outlive a failed write.

// Installs a handler for every signal whose default action ends the program
// and that can be caught (all but SIGKILL; SIGXFSZ is ignored by the process
// guards), and for the stops (SIGTSTP, SIGTTIN, SIGTTOU; SIGSTOP cannot be
// caught): each puts the terminal back and removes the temporary files (a
// stop only puts the terminal back; an ending signal that comes while a key
// set is written waits for it), then lets the signal take its usual course. A
// signal that is not at its default when the program starts (ignored under
// nohup, or taken by a debugging tool) is left as it is. Call once, first
// thing.
void installSignalCleanup();

// The terminal `fd` with its own line editing and its echo off for the life
// of the object: every key comes through as typed, but for those that send a
// signal (Ctrl+C, Ctrl+Z), and whoever reads edits the line. Put back as the
// user had it on every path: when the object goes, when a signal ends the
// program, and while a stop (Ctrl+Z, or SIGTTIN and SIGTTOU, which stop a job
// that touches the terminal from the background) holds it; once continued in
// the foreground the program takes the terminal again. Only one at a time.
class QuietTerminal
{
public:
    // What the terminal does with what was typed and not yet read when it is
    // taken and given back: typed ahead for a prompt, it is thrown away, so
    // that a password typed too early never shows or lands in the shell;
    // typed ahead for a text, it is the text.
    enum class TypedAhead
    {
        Discard,
        Keep,
    };

    QuietTerminal(int fd, TypedAhead typedAhead);
    ~QuietTerminal();
    QuietTerminal(const QuietTerminal&) = delete;
    QuietTerminal& operator=(const QuietTerminal&) = delete;

    // False when the terminal's settings could not be read (error() is the
    // system's error number then): nothing was changed.
    bool isTaken() const { return m_taken; }
    int error() const { return m_error; }
    // The settings as the user had them, and so the editing keys.
    const termios& userMode() const { return m_userMode; }

private:
    int m_fd;
    int m_action; // tcsetattr's
    bool m_taken = false;
    int m_error = 0;
    termios m_userMode {};
};

// Asks on the terminal (not standard input or output) with echo off and reads
// one line, without its line break (readFromTerminal). Fails with ExitUsage
// when there is no terminal; `what` ("password") names the secret in that
// message.
CliResult<SecretBytes> promptOnTerminal(const QString& prompt, const QString& what);

// Shows the prompt on the terminal `fd` and reads one line from it with echo
// off and without the terminal's line limit (4,095 bytes in its own line
// mode), in a QuietTerminal: the reader applies the erase, kill, word-erase
// and literal-next keys itself. A line refused as too long is still read to
// its end and wiped before the terminal is given back, so that nothing of it
// reaches the program that reads the terminal next (the shell). `source`
// names the terminal in messages.
CliResult<SecretBytes> readFromTerminal(int fd, const QString& prompt, const QString& source);
