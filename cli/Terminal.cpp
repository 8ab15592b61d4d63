#include "cli/Terminal.h"

#include "base/SystemError.h"
#include "cli/SecretLine.h"
#include "storage/TemporaryFileSlots.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// What the handlers may touch: plain data, set while the signals are held back.
volatile sig_atomic_t g_terminal = -1; // the terminal whose mode is changed, or -1
termios g_savedMode {};
termios g_quietMode {};
volatile sig_atomic_t g_temporaryFolder = -1; // the temporary's folder, or -1 for none
char g_temporaryName[NAME_MAX + 1] = {}; // its name there
sigset_t g_deferrable {}; // deferrableSignals(), for the handlers

// The signals whose default action ends the process and that can be caught
// (signal(7): those whose action is "Term" or "Core"), but for SIGXFSZ, which
// the process guards ignore so that a write over the size limit fails instead.
// The real-time signals (SIGRTMIN to SIGRTMAX) end it too; their numbers are
// known only at run time.
constexpr int kEndingSignals[] = {
    SIGHUP,
    SIGINT,
    SIGQUIT,
    SIGABRT,
    SIGUSR1,
    SIGUSR2,
    SIGPIPE,
    SIGALRM,
    SIGTERM,
    SIGXCPU,
    SIGVTALRM,
    SIGPROF,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// Those that the program's own fault raises. They end it too, and are
// handled alike, but never held back: the kernel ends a process that faults
// with them blocked, handler or not.
constexpr int kFaultSignals[] = {SIGILL, SIGTRAP, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

// Every signal that a handler here may be cut by, and that the updates of the
// handlers' data hold back.
sigset_t deferrableSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kEndingSignals) {
        sigaddset(&set, signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        sigaddset(&set, signal);
    }
    sigaddset(&set, SIGTSTP);
    return set;
}

// Takes the signal's usual course now: its default action, unblocked and
// raised again, so that the exit status tells the signal. For a signal that
// ends the process this does not return.
void raiseDefault(int signal)
{
    struct sigaction action
    {
    };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
}

// Only async-signal-safe calls from here on (signal-safety(7)): tcsetattr,
// unlinkat, nanosleep, sigaction, pthread_sigmask, raise.
void onEndingSignal(int signal)
{
    if (g_terminal >= 0) {
        tcsetattr(g_terminal, TCSAFLUSH, &g_savedMode);
    }
    if (g_temporaryFolder >= 0) {
        unlinkat(g_temporaryFolder, g_temporaryName, 0);
    }
    removeTemporaryFilesForSignal(); // those of a set of files (keygen's)
    raiseDefault(signal);
}

void handle(int signal, void (*handler)(int));

// Suspension: the terminal as the user left it while stopped, our mode again
// once continued.
void onSuspend(int signal)
{
    const int savedErrno = errno;
    if (g_terminal >= 0) {
        tcsetattr(g_terminal, TCSAFLUSH, &g_savedMode);
    }
    raiseDefault(signal); // stops here until continued
    handle(signal, onSuspend);
    if (g_terminal >= 0) {
        tcsetattr(g_terminal, TCSAFLUSH, &g_quietMode);
    }
    errno = savedErrno;
}

// A signal that is not at its default action is left alone: one ignored when
// the program started stays ignored (nohup), and one that something in the
// process already took (a sanitizer, a debugging tool) stays with it. While a
// handler runs the other signals wait, so that it is never cut by another.
void handle(int signal, void (*handler)(int))
{
    struct sigaction old
    {
    };
    if (sigaction(signal, nullptr, &old) != 0) {
        return;
    }
    if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) {
        return;
    }
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    action.sa_mask = g_deferrable;
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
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

EndingSignalsDeferred::EndingSignalsDeferred()
{
    const sigset_t set = deferrableSignals();
    pthread_sigmask(SIG_BLOCK, &set, &m_old);
}

EndingSignalsDeferred::~EndingSignalsDeferred()
{
    pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
}

void installSignalCleanup()
{
    g_deferrable = deferrableSignals();
    for (int signal : kEndingSignals) {
        handle(signal, onEndingSignal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        handle(signal, onEndingSignal);
    }
    for (int signal : kFaultSignals) {
        handle(signal, onEndingSignal);
    }
    handle(SIGTSTP, onSuspend);
}

void setTemporaryFileForSignals(const TemporaryFile& temporary)
{
    const int folder = temporary.folder;
    const QByteArray& name = temporary.name;
    const EndingSignalsDeferred deferred;
    // No name of a file is longer than NAME_MAX: one that cannot be held here
    // names no file, and was never created.
    if (folder < 0 || name.isEmpty() || name.size() > NAME_MAX) {
        g_temporaryFolder = -1;
        g_temporaryName[0] = '\0';
        return;
    }
    // A fault cannot be held back: until the name is whole, no folder is set.
    g_temporaryFolder = -1;
    std::memcpy(g_temporaryName, name.constData(), static_cast<size_t>(name.size()) + 1);
    g_temporaryFolder = folder;
}

CliResult<SecretBytes> readFromTerminal(int fd, const QString& prompt, const QString& source)
{
    termios mode {};
    if (tcgetattr(fd, &mode) != 0) {
        return cliError(
            ExitIo, source, QStringLiteral("cannot read the terminal's settings: ") + systemErrorText(errno));
    }
    // The terminal's own line mode would cut a line at 4,095 bytes and throw
    // the rest away; without it every key comes through as typed, and the
    // reader edits the line. The keys that send signals (Ctrl+C, Ctrl+Z) still
    // do. Echo goes off before the prompt shows, so nothing typed at it is
    // ever echoed.
    const LineEditKeys keys {static_cast<char>(mode.c_cc[VERASE]), static_cast<char>(mode.c_cc[VKILL]),
        static_cast<char>(mode.c_cc[VWERASE]), static_cast<char>(mode.c_cc[VEOF])};
    {
        const EndingSignalsDeferred deferred;
        g_savedMode = mode;
        g_quietMode = mode;
        g_quietMode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | IEXTEN);
        g_quietMode.c_cc[VMIN] = 1;
        g_quietMode.c_cc[VTIME] = 0;
        g_terminal = fd;
        tcsetattr(fd, TCSAFLUSH, &g_quietMode);
    }
    writeAll(fd, prompt.toLocal8Bit());
    CliResult<SecretBytes> line = readSecretLine(fd, source, &keys);
    {
        const EndingSignalsDeferred deferred;
        tcsetattr(fd, TCSAFLUSH, &g_savedMode);
        g_terminal = -1;
    }
    // The line break that the Enter key did not echo.
    writeAll(fd, QByteArrayLiteral("\n"));
    return line;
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
