#include "cli/Terminal.h"

#include "base/SystemError.h"
#include "cli/SecretLine.h"
#include "storage/SignalCleanup.h"
#include "storage/SignalsHeld.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace {

// What the handlers may touch: plain data, set while the signals are held back.
volatile sig_atomic_t g_terminal = -1; // the terminal whose mode is changed, or -1
volatile sig_atomic_t g_quietOnContinue = 0; // whether a stopped program takes it again
termios g_savedMode {};
termios g_quietMode {};
sigset_t g_heldByHandlers {}; // signalsHeldByHandlers(), for a stop's handler

// Only async-signal-safe calls from here on (signal-safety(7)): tcsetattr,
// tcgetpgrp, getpgrp, unlinkat, nanosleep, sigaction, pthread_sigmask, raise.

// Whether the terminal is the program's to set: it is unless another job has
// it in the foreground (one that is not the controlling terminal has no jobs).
// A handler holds SIGTTOU back, and the system lets a process of the
// background set a terminal while it does: this keeps the handler from
// setting the terminal under the shell or another job.
bool terminalIsOurs()
{
    const pid_t foreground = tcgetpgrp(g_terminal);
    return foreground < 0 || foreground == getpgrp();
}

void giveTerminalBack()
{
    if (g_terminal >= 0 && terminalIsOurs()) {
        tcsetattr(g_terminal, TCSAFLUSH, &g_savedMode);
    }
}

void onEndingSignal(int signal)
{
    giveTerminalBack();
    removeRegisteredTemporaryFiles();
    raiseWithDefaultAction(signal);
}

// A stop: the terminal as the user left it while stopped, our mode again once
// continued, if the program still wants it then and has the terminal (a job
// continued in the background stops again at its next read, and takes the
// terminal when it is brought to the foreground).
void onStop(int signal)
{
    const int savedErrno = errno;
    giveTerminalBack();
    raiseWithDefaultAction(signal); // stops here until continued
    installIfAtDefault(signal, onStop, g_heldByHandlers);
    if (g_terminal >= 0 && g_quietOnContinue && terminalIsOurs()) {
        tcsetattr(g_terminal, TCSAFLUSH, &g_quietMode);
    }
    errno = savedErrno;
}

void writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qint64 size = bytes.size();
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        data += written;
        size -= written;
    }
}

} // namespace

void installSignalCleanup()
{
    g_heldByHandlers = signalsHeldByHandlers();
    installEndingSignalHandler(onEndingSignal);
    for (int signal : kStopSignals) {
        installIfAtDefault(signal, onStop, g_heldByHandlers);
    }
}

QuietTerminal::QuietTerminal(int fd, TypedAhead typedAhead)
    : m_fd(fd)
    , m_action(typedAhead == TypedAhead::Discard ? TCSAFLUSH : TCSADRAIN)
{
    if (tcgetattr(fd, &m_userMode) != 0) {
        m_error = errno;
        return;
    }
    termios quiet = m_userMode;
    // Every key comes through as typed: Enter as the CR it sends (the reader
    // takes it as Enter, unless Ctrl+V came first), and none is edited or
    // echoed by the terminal.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | IEXTEN);
    quiet.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    {
        const SignalsHeld held(SignalsHeld::Which::AllButFaults);
        g_savedMode = m_userMode;
        g_quietMode = quiet;
        g_terminal = fd;
        g_quietOnContinue = 1;
    }
    // Set with the stops let through: in the background the system stops the
    // program here (SIGTTOU) before the terminal changes, and the handler sets
    // it once the program is continued in the foreground.
    while (tcsetattr(fd, m_action, &quiet) != 0 && errno == EINTR) { }
    m_taken = true;
}

QuietTerminal::~QuietTerminal()
{
    if (!m_taken) {
        return;
    }
    {
        const SignalsHeld held(SignalsHeld::Which::AllButFaults);
        g_quietOnContinue = 0; // a stop from here on gives the terminal back for good
    }
    while (tcsetattr(m_fd, m_action, &m_userMode) != 0 && errno == EINTR) { }
    {
        const SignalsHeld held(SignalsHeld::Which::AllButFaults);
        g_terminal = -1;
    }
}

CliResult<SecretBytes> readFromTerminal(int fd, const QString& prompt, const QString& source)
{
    std::optional<CliResult<SecretBytes>> line;
    {
        // Echo goes off before the prompt shows, so nothing typed at it is
        // ever echoed.
        const QuietTerminal quiet(fd, QuietTerminal::TypedAhead::Discard);
        if (!quiet.isTaken()) {
            return cliError(ExitIo, source,
                QStringLiteral("cannot read the terminal's settings: ") + systemErrorText(quiet.error()));
        }
        const LineEditKeys keys = LineEditKeys::of(quiet.userMode());
        writeAll(fd, prompt.toLocal8Bit());
        line.emplace(readSecretLine(fd, source, &keys));
    }
    // The line break that the Enter key did not echo.
    writeAll(fd, QByteArrayLiteral("\n"));
    return std::move(*line);
}

CliResult<SecretBytes> promptOnTerminal(const QString& prompt, const QString& what)
{
    const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || !isatty(terminal)) {
        if (terminal >= 0) {
            ::close(terminal);
        }
        return CliError {ExitUsage,
            QStringLiteral("no terminal to ask for the %1; give it with --password-file FILE or --password-fd N")
                .arg(what)};
    }
    CliResult<SecretBytes> line = readFromTerminal(terminal, prompt, QStringLiteral("terminal"));
    ::close(terminal);
    return line;
}
