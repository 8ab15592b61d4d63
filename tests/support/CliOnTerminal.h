#pragma once

// The built sealwise-cli (SEALWISE_CLI) started by hand: its argument list
// made for exec, and the program on a pseudo-terminal of its own, as a user at
// a keyboard runs it. For the tests of the command line only.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

// In a child before exec: every signal at its default action and none
// blocked, whatever the test process set for itself.
inline void defaultSignals()
{
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) {
            std::signal(signal, SIG_DFL);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The program and its arguments as execv takes them, valid while this lives;
// made before fork, since the child may not allocate. The first is the built
// sealwise-cli unless `program` names another.
class ExecArguments
{
public:
    explicit ExecArguments(const QStringList& arguments, const QString& program = QStringLiteral(SEALWISE_CLI))
    {
        m_bytes << QFile::encodeName(program);
        for (const QString& argument : arguments) {
            m_bytes << QFile::encodeName(argument);
        }
        for (QByteArray& argument : m_bytes) {
            m_pointers.push_back(argument.data());
        }
        m_pointers.push_back(nullptr);
    }
    char** data() { return m_pointers.data(); }

private:
    QList<QByteArray> m_bytes;
    std::vector<char*> m_pointers;
};

// The program on a terminal of its own (a pseudo-terminal that is its
// controlling terminal), as a user at a keyboard runs it. The test keeps the
// terminal's other side open too, so that once the program has ended it can
// tell what was typed and never read: what the next program on the terminal,
// the shell, would get.
class OnTerminal
{
public:
    // As a job of a shell (`asShellJob`): in a process group of its own in
    // the foreground of the terminal, its parent in the session, as a shell
    // starts a command. Only such a job can be stopped by Ctrl+Z: the system
    // drops a stop signal sent to the lone process of a session (an orphaned
    // group). `program` runs instead of sealwise-cli when given.
    explicit OnTerminal(
        const QStringList& arguments, bool asShellJob = false, const QString& program = QStringLiteral(SEALWISE_CLI))
    {
        ExecArguments argv(arguments, program);
        m_pid = forkpty(&m_master, nullptr, nullptr, nullptr);
        if (m_pid == 0) {
            if (asShellJob) {
                runAsShellJob(argv.data());
            }
            defaultSignals();
            execv(argv.data()[0], argv.data());
            _exit(127);
        }
        if (m_pid > 0) {
            m_terminal = ::open(ptsname(m_master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        }
        m_target = m_pid;
        if (asShellJob) {
            // The shell tells the job's process number first.
            const QByteArray line = readUntil("\n");
            m_target = line.mid(line.indexOf("job ") + 4).trimmed().toInt();
        }
    }
    ~OnTerminal()
    {
        if (m_pid > 0 && !m_waited) {
            kill(m_pid, SIGKILL);
            if (m_target != m_pid) {
                kill(m_target, SIGKILL);
            }
            waitpid(m_pid, nullptr, 0);
        }
        if (m_terminal >= 0) {
            close(m_terminal);
        }
        if (m_master >= 0) {
            close(m_master);
        }
    }
    OnTerminal(const OnTerminal&) = delete;
    OnTerminal& operator=(const OnTerminal&) = delete;

    // Everything the terminal showed until `text` appears (or 10 s pass).
    QByteArray readUntil(const QByteArray& text)
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_seen.contains(text) && timer.elapsed() < 10000) {
            if (!readSome(100)) {
                break;
            }
        }
        return m_seen;
    }
    // Typed as a paste arrives: in pieces, as fast as the terminal takes them.
    // What the terminal shows meanwhile is taken as it comes, so that a
    // program that echoes never waits on the test. False when the terminal
    // stopped taking the keys for 10 s.
    bool type(const QByteArray& keys)
    {
        QElapsedTimer stalled;
        stalled.start();
        for (qint64 at = 0; at < keys.size();) {
            pollfd ready {m_master, POLLIN | POLLOUT, 0};
            if (::poll(&ready, 1, 100) < 0 && errno != EINTR) {
                return false;
            }
            if (ready.revents & POLLIN) {
                readSome(0);
            }
            if (ready.revents & POLLOUT) {
                const qint64 piece = std::min<qint64>(512, keys.size() - at);
                const ssize_t written = ::write(m_master, keys.constData() + at, size_t(piece));
                if (written > 0) {
                    at += written;
                    stalled.restart();
                }
            }
            if (stalled.elapsed() > 10000) {
                return false;
            }
        }
        return true;
    }
    bool echoOn() const
    {
        termios mode {};
        return tcgetattr(m_master, &mode) == 0 && (mode.c_lflag & ECHO);
    }
    bool lineModeOn() const
    {
        termios mode {};
        return tcgetattr(m_master, &mode) == 0 && (mode.c_lflag & ICANON);
    }
    void signal(int number) const { kill(m_target, number); }
    int wait()
    {
        int status = 0;
        QElapsedTimer timer;
        timer.start();
        // What the program shows until it ends is taken, so that it never
        // waits on a full terminal.
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (timer.elapsed() > 60000) {
                kill(m_pid, SIGKILL);
            }
            readSome(20);
        }
        m_waited = true;
        // What is left: the test holds the terminal open, so it never closes.
        while (readSome(50) && m_seen.size() != m_drained) {
            m_drained = m_seen.size();
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    // True once the program has stopped (within 10 s).
    bool waitStopped() const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            const QByteArray stat = readProcFile(QStringLiteral("/proc/%1/stat").arg(m_target));
            if (stat.mid(stat.lastIndexOf(')') + 2, 1) == "T") {
                return true;
            }
            QTest::qWait(20);
        }
        return false;
    }
    QByteArray seen() const { return m_seen; }
    // The terminal's name (/dev/pts/N), as -o or a redirection takes it.
    QByteArray name() const { return QByteArray(ptsname(m_master)); }

    // What was typed and is still unread on the terminal, for the next
    // program to read. Call once the program has ended.
    QByteArray unread()
    {
        termios mode {};
        if (tcgetattr(m_terminal, &mode) != 0) {
            return "<no terminal>";
        }
        // Whatever is there, lines or not, without waiting; then the terminal
        // as it was.
        termios reading = mode;
        reading.c_lflag &= ~tcflag_t(ICANON | ECHO);
        reading.c_cc[VMIN] = 0;
        reading.c_cc[VTIME] = 0;
        tcsetattr(m_terminal, TCSANOW, &reading);
        QByteArray bytes;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(m_terminal, buffer, sizeof buffer)) > 0) {
            bytes.append(buffer, int(got));
        }
        tcsetattr(m_terminal, TCSANOW, &mode);
        return bytes;
    }

private:
    static QByteArray readProcFile(const QString& name)
    {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Takes what the terminal shows within `milliseconds`; false once it is closed.
    bool readSome(int milliseconds)
    {
        pollfd ready {m_master, POLLIN, 0};
        if (::poll(&ready, 1, milliseconds) <= 0) {
            return true;
        }
        char buffer[4096];
        const ssize_t got = ::read(m_master, buffer, sizeof buffer);
        if (got <= 0) {
            return false;
        }
        m_seen.append(buffer, int(got));
        return true;
    }

    // In the child that owns the terminal: what a shell does for a command,
    // ending as the job ends.
    [[noreturn]] static void runAsShellJob(char** argv)
    {
        std::signal(SIGTTOU, SIG_IGN); // the shell hands the terminal over from the background too
        const pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            tcsetpgrp(STDIN_FILENO, getpid());
            defaultSignals();
            execv(argv[0], argv);
            _exit(127);
        }
        setpgid(job, job);
        tcsetpgrp(STDIN_FILENO, job);
        const QByteArray line = "job " + QByteArray::number(job) + '\n';
        if (::write(STDOUT_FILENO, line.constData(), size_t(line.size())) < 0) {
            _exit(127);
        }
        int status = 0;
        while (waitpid(job, &status, 0) < 0 && errno == EINTR) { }
        if (WIFSIGNALED(status)) {
            std::signal(WTERMSIG(status), SIG_DFL);
            kill(getpid(), WTERMSIG(status));
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
    }

    int m_master = -1;
    int m_terminal = -1; // the terminal's own side, held by the test
    pid_t m_pid = -1;
    pid_t m_target = -1; // the program itself
    bool m_waited = false;
    QByteArray m_seen;
    int m_drained = -1;
};
