#pragma once

// A program started with arguments as bytes, in a locale of the test's
// choosing: QProcess passes its arguments through the locale's encoding,
// which cannot carry a file name that is not text in it. Standard input,
// output and error are files, so that two programs can run at once and
// neither can block on a full pipe.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

class RawCommand
{
public:
    // `locale` goes into LC_ALL and LANG; `folder` is the working folder.
    RawCommand(QList<QByteArray> arguments, QByteArray locale, QByteArray folder, QByteArray input = {})
        : m_arguments(std::move(arguments))
        , m_locale(std::move(locale))
        , m_folder(std::move(folder))
        , m_input(std::move(input))
    { }
    ~RawCommand()
    {
        if (m_pid > 0 && !m_waited) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    RawCommand(const RawCommand&) = delete;
    RawCommand& operator=(const RawCommand&) = delete;

    // Runs the program as that user (and group) instead of the test's: only
    // a test run by root can.
    void runAs(uid_t user, gid_t group)
    {
        m_user = user;
        m_group = group;
    }

    // Starts the program in a session of its own (so it has no terminal to ask on).
    bool start()
    {
        if (!m_files.isValid()) {
            return false;
        }
        QFile input(m_files.filePath(QStringLiteral("in")));
        if (!input.open(QIODevice::WriteOnly) || input.write(m_input) != m_input.size()) {
            return false;
        }
        input.close();
        const QByteArray in = QFile::encodeName(input.fileName());
        const QByteArray out = QFile::encodeName(m_files.filePath(QStringLiteral("out")));
        const QByteArray err = QFile::encodeName(m_files.filePath(QStringLiteral("err")));
        std::vector<char*> argv;
        for (QByteArray& argument : m_arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        // Made before fork(): the child calls nothing that allocates.
        QList<QByteArray> environment {"LC_ALL=" + m_locale, "LANG=" + m_locale};
        for (char** variable = environ; *variable; ++variable) {
            const QByteArray entry(*variable);
            if (!entry.startsWith("LC_ALL=") && !entry.startsWith("LANG=")) {
                environment << entry;
            }
        }
        std::vector<char*> envp;
        for (QByteArray& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setsid();
            const int inFd = ::open(in.constData(), O_RDONLY);
            const int outFd = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int errFd = ::open(err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (inFd < 0 || outFd < 0 || errFd < 0 || ::dup2(inFd, 0) < 0 || ::dup2(outFd, 1) < 0
                || ::dup2(errFd, 2) < 0) {
                ::_exit(126);
            }
            if (m_user != uid_t(-1)
                && (::setgroups(0, nullptr) != 0 || ::setgid(m_group) != 0 || ::setuid(m_user) != 0)) {
                ::_exit(126);
            }
            if (::chdir(m_folder.constData()) != 0) {
                ::_exit(126);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        return m_pid > 0;
    }

    pid_t pid() const { return m_pid; }

    // The exit status, or minus the number of the signal that ended it.
    int wait()
    {
        if (!m_waited) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_waited = true;
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
        }
        return m_status;
    }
    QByteArray out() const { return contents(QStringLiteral("out")); }
    QByteArray err() const { return contents(QStringLiteral("err")); }

private:
    QByteArray contents(const QString& name) const
    {
        QFile file(m_files.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QList<QByteArray> m_arguments;
    QByteArray m_locale;
    QByteArray m_folder;
    QByteArray m_input;
    QTemporaryDir m_files;
    uid_t m_user = uid_t(-1);
    gid_t m_group = gid_t(-1);
    pid_t m_pid = -1;
    bool m_waited = false;
    int m_status = -1;
};
