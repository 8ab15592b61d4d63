#include "cli/TerminalTextInput.h"

#include "base/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A descriptor to echo on: the terminal itself when it was opened for writing
// too (as a shell opens it), or else the same terminal opened again for that.
int echoDescriptor(int fd, bool& owned)
{
    owned = false;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
        return fd;
    }
    const char* name = ::ttyname(fd);
    if (!name) {
        return -1;
    }
    const int echo = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    struct stat read
    {
    };
    struct stat written
    {
    };
    if (echo >= 0 && (::fstat(fd, &read) != 0 || ::fstat(echo, &written) != 0 || read.st_rdev != written.st_rdev)) {
        ::close(echo);
        return -1;
    }
    owned = echo >= 0;
    return echo;
}

// How many bytes the terminal holds that a read takes without waiting.
int bytesWaiting(int fd)
{
    int waiting = 0;
    return ::ioctl(fd, FIONREAD, &waiting) == 0 ? waiting : 0;
}

} // namespace

TerminalTextInput::TerminalTextInput(int fd, const QString& source)
    : m_fd(fd)
    , m_source(source)
{ }

TerminalTextInput::~TerminalTextInput()
{
    m_editor.reset(); // shows what is left of the echo, and wipes the line
    m_terminal.reset();
    if (m_ownsEchoFd) {
        ::close(m_echoFd);
    }
}

CliResult<bool> TerminalTextInput::begin()
{
    if (m_terminal || m_ended) {
        return true;
    }
    m_terminal = std::make_unique<QuietTerminal>(m_fd, QuietTerminal::TypedAhead::Keep);
    if (!m_terminal->isTaken()) {
        const int code = m_terminal->error();
        m_terminal.reset();
        return cliError(
            ExitIo, m_source, QStringLiteral("cannot read the terminal's settings: ") + systemErrorText(code));
    }
    const termios& mode = m_terminal->userMode();
    // A terminal that the user set not to echo shows nothing here either.
    if (mode.c_lflag & ECHO) {
        m_echoFd = echoDescriptor(m_fd, m_ownsEchoFd);
    }
    m_editor = std::make_unique<TerminalLineEditor>(
        LineEditKeys::of(mode), -1, TerminalLineEditor::LineBreak::Kept, m_echoFd);
    return true;
}

CliResult<qint64> TerminalTextInput::read(char* buffer, qint64 capacity)
{
    if (m_ended) {
        return qint64(0);
    }
    if (const CliResult<bool> begun = begin(); !begun) {
        return begun.error();
    }
    if (!m_lineReady || m_handedOver == m_editor->size()) {
        if (m_lineReady) {
            m_editor->clear();
            m_lineReady = false;
            m_handedOver = 0;
        }
        if (const CliResult<bool> line = readLine(); !line) {
            return line.error();
        }
        if (m_ended) {
            return qint64(0);
        }
    }
    const qint64 size = std::min(capacity, m_editor->size() - m_handedOver);
    std::copy(m_editor->data() + m_handedOver, m_editor->data() + m_handedOver + size, buffer);
    m_handedOver += size;
    return size;
}

CliResult<bool> TerminalTextInput::readLine()
{
    for (;;) {
        // What was typed shows once the terminal has nothing more for now: a
        // paste shows in a few writes. Asked once for every run of bytes that
        // are there already. (A byte at a time, so that nothing typed after
        // the end of the text is taken from the program that reads next.)
        if (m_waiting == 0) {
            m_waiting = bytesWaiting(m_fd);
            if (m_waiting == 0) {
                m_editor->flushEcho();
            }
        }
        char byte = 0;
        const ssize_t got = ::read(m_fd, &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got > 0 && m_waiting > 0) {
            --m_waiting;
        }
        if (got < 0) {
            const int code = errno;
            m_editor->flushEcho();
            return cliError(ExitIo, m_source, QStringLiteral("cannot read: ") + systemErrorText(code));
        }
        // A terminal that hangs up ends the text where it is.
        const TerminalLineEditor::Step step = got == 0
            ? (m_editor->size() > 0 ? TerminalLineEditor::Step::Pushed : TerminalLineEditor::Step::InputEnded)
            : m_editor->take(byte);
        switch (step) {
        case TerminalLineEditor::Step::Typing:
            continue;
        case TerminalLineEditor::Step::LineEnded:
        case TerminalLineEditor::Step::Pushed:
            if (m_editor->overflowed()) {
                m_editor->flushEcho();
                return cliError(ExitRejected, m_source, QStringLiteral("a line longer than 1 GiB; give it as a file"));
            }
            m_lineReady = true;
            return true;
        case TerminalLineEditor::Step::InputEnded:
            m_editor->flushEcho();
            m_ended = true;
            m_terminal.reset(); // the terminal is the user's again before anything is written
            return true;
        }
    }
}
