#pragma once

#include "cli/CliSupport.h"
#include "storage/AtomicFileWriter.h"

#include <QString>

#include <csignal>

// The terminal and the signals that may end the program while it changes
// something that must be put back: the terminal's echo and line mode, and a
// temporary file that must not outlive a failed write.

// Installs a handler for every signal whose default action ends the program
// and that can be caught (all but SIGKILL; SIGXFSZ is ignored by the process
// guards), and for suspension (SIGTSTP): each puts the terminal back and
// removes the temporary file, then lets the signal take its usual course. A
// signal that is not at its default when the program starts (ignored under
// nohup, or taken by a debugging tool) is left as it is. Call once, first
// thing.
void installSignalCleanup();

// Holds back the signals that end the program for the life of the object,
// so that steps that belong together are never cut between them (a temporary
// file created and registered for removal). Signals raised by a fault of the
// program itself (SIGSEGV and its kind) cannot be held back and are not.
class EndingSignalsDeferred
{
public:
    EndingSignalsDeferred();
    ~EndingSignalsDeferred();
    EndingSignalsDeferred(const EndingSignalsDeferred&) = delete;
    EndingSignalsDeferred& operator=(const EndingSignalsDeferred&) = delete;

private:
    sigset_t m_old {};
};

// Asks on the terminal (not standard input or output) with echo off and reads
// one line, without its line break (readFromTerminal). Fails with ExitUsage
// when there is no terminal; `what` ("password") names the secret in that
// message.
CliResult<SecretBytes> promptOnTerminal(const QString& prompt, const QString& what);

// Shows the prompt on the terminal `fd` and reads one line from it with echo
// off and without the terminal's line limit (4,095 bytes in its own line
// mode): the terminal passes every key on, and the reader applies the erase,
// kill and word-erase keys itself. The terminal is put back on every path,
// signals included. `source` names the terminal in messages.
CliResult<SecretBytes> readFromTerminal(int fd, const QString& prompt, const QString& source);
