#include "cli/Terminal.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// What the handlers may touch: plain data, set while the signals are blocked.
volatile sig_atomic_t g_terminal = -1; // the terminal whose echo is off, or -1
termios g_savedMode {};
termios g_quietMode {};
char g_temporaryPath[4096] = {};

constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE};

// Blocks the handled signals for the life of the object.
class SignalBlock
{
public:
    SignalBlock()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : kEndingSignals) {
            sigaddset(&set, signal);
        }
        sigaddset(&set, SIGTSTP);
        pthread_sigmask(SIG_BLOCK, &set, &m_old);
    }
    ~SignalBlock() { pthread_sigmask(SIG_SETMASK, &m_old, nullptr); }

private:
    sigset_t m_old {};
};

// Takes the signal's usual course now: it is unblocked and raised again with
// the default action.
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

void onEndingSignal(int signal)
{
    if (g_terminal >= 0) {
        tcsetattr(g_terminal, TCSAFLUSH, &g_savedMode);
    }
    if (g_temporaryPath[0] != '\0') {
        unlink(g_temporaryPath);
    }
    raiseDefault(signal);
}

void onSuspend(int signal)
{
    const int savedErrno = errno;
    if (g_terminal >= 0) {
        tcsetattr(g_terminal, TCSAFLUSH, &g_savedMode);
    }
    raiseDefault(signal); // stops here until continued
    struct sigaction action
    {
    };
    action.sa_handler = onSuspend;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &action, nullptr);
    if (g_terminal >= 0) {
        tcsetattr(g_terminal, TCSAFLUSH, &g_quietMode);
    }
    errno = savedErrno;
}

// A signal that was ignored when the program started stays ignored (nohup).
void handle(int signal, void (*handler)(int))
{
    struct sigaction old
    {
    };
    sigaction(signal, nullptr, &old);
    if (old.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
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

void installSignalCleanup()
{
    for (int signal : kEndingSignals) {
        handle(signal, onEndingSignal);
    }
    handle(SIGTSTP, onSuspend);
}

void setTemporaryFileForSignals(const QByteArray& path)
{
    const SignalBlock block;
    if (path.isEmpty() || path.size() >= static_cast<int>(sizeof g_temporaryPath)) {
        g_temporaryPath[0] = '\0';
        return;
    }
    std::memcpy(g_temporaryPath, path.constData(), static_cast<size_t>(path.size()) + 1);
}

CliResult<SecretText> promptOnTerminal(const QString& prompt, const QString& what)
{
    const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode {};
    if (terminal < 0 || tcgetattr(terminal, &mode) != 0) {
        if (terminal >= 0) {
            ::close(terminal);
        }
        return CliError {ExitUsage,
            QStringLiteral("no terminal to ask for the %1; give it with --password-file FILE or --password-fd N")
                .arg(what)};
    }
    // Echo goes off before the prompt shows, so nothing typed at it is ever echoed.
    {
        const SignalBlock block;
        g_savedMode = mode;
        g_quietMode = mode;
        g_quietMode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
        g_quietMode.c_lflag |= ICANON;
        g_terminal = terminal;
        tcsetattr(terminal, TCSAFLUSH, &g_quietMode);
    }
    writeAll(terminal, prompt.toLocal8Bit());
    QByteArray line;
    bool failed = false;
    for (;;) {
        char byte = 0;
        const ssize_t got = ::read(terminal, &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0 || byte == '\n') {
            break;
        }
        line.append(byte);
    }
    SecretText secret(std::move(line));
    {
        const SignalBlock block;
        tcsetattr(terminal, TCSAFLUSH, &g_savedMode);
        g_terminal = -1;
    }
    writeAll(terminal, QByteArrayLiteral("\n"));
    ::close(terminal);
    if (failed) {
        return CliError {ExitIo, QStringLiteral("the terminal could not be read: ") + systemError()};
    }
    if (secret.bytes().endsWith('\r')) {
        secret.bytes().chop(1);
    }
    return secret;
}
