#include "cli/Io.h"

#include "cli/Terminal.h"
#include "crypto/AtomicFileWriter.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Input::Input(const QString& path)
    : m_path(path == QLatin1String("-") ? QString() : path)
{ }

Input::~Input()
{
    if (m_fd > STDERR_FILENO) {
        ::close(m_fd);
    }
}

QString Input::name() const
{
    return m_path.isEmpty() ? QStringLiteral("standard input") : m_path;
}

CliResult<bool> Input::open()
{
    if (m_path.isEmpty()) {
        m_fd = STDIN_FILENO;
        return true;
    }
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (m_fd < 0) {
        return cliError(ExitIo, m_path, QStringLiteral("cannot open: ") + systemError());
    }
    struct stat info
    {
    };
    if (::fstat(m_fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        return cliError(ExitIo, m_path, QStringLiteral("is a folder"));
    }
    return true;
}

CliResult<qint64> Input::read(char* buffer, qint64 capacity)
{
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, static_cast<size_t>(capacity));
        if (got >= 0) {
            return qint64(got);
        }
        if (errno != EINTR) {
            return cliError(ExitIo, name(), QStringLiteral("cannot read: ") + systemError());
        }
    }
}

CliResult<QByteArray> readSmallInput(const QString& path, qint64 limit, const QString& what)
{
    Input input(path);
    if (const CliResult<bool> opened = input.open(); !opened) {
        return opened.error();
    }
    QByteArray bytes;
    char buffer[16 * 1024];
    for (;;) {
        const CliResult<qint64> got = input.read(buffer, sizeof buffer);
        if (!got) {
            return got.error();
        }
        if (got.value() == 0) {
            return bytes;
        }
        if (bytes.size() + got.value() > limit) {
            return cliError(ExitRejected, input.name(), QStringLiteral("too large to be %1").arg(what));
        }
        bytes.append(buffer, static_cast<int>(got.value()));
    }
}

Output::Output(const QString& path, QFileDevice::Permissions permissions)
    : m_path(path == QLatin1String("-") ? QString() : path)
    , m_permissions(permissions)
{ }

Output::~Output()
{
    if (m_writer) {
        setTemporaryFileForSignals(QString());
    }
}

QString Output::name() const
{
    return m_path.isEmpty() ? QStringLiteral("standard output") : m_path;
}

CliError Output::failure(const QString& what)
{
    const QString reason = m_writer ? m_writer->errorString() : systemError();
    m_writer.reset();
    setTemporaryFileForSignals(QString());
    return cliError(ExitIo, name(), what + QStringLiteral(": ") + reason);
}

CliResult<bool> Output::open()
{
    if (isStandardOutput()) {
        return true;
    }
    m_writer = std::make_unique<AtomicFileWriter>(m_path, m_permissions);
    if (!m_writer->open()) {
        return failure(QStringLiteral("cannot create"));
    }
    setTemporaryFileForSignals(m_writer->temporaryPath());
    return true;
}

CliResult<bool> Output::write(const char* data, qint64 size)
{
    if (isStandardOutput()) {
        if (!writeStandardOutput(data, size)) {
            return cliError(ExitIo, name(), QStringLiteral("cannot write: ") + systemError());
        }
        return true;
    }
    if (!m_writer) {
        return cliError(ExitIo, name(), QStringLiteral("cannot write: not open"));
    }
    if (!m_writer->write(QByteArray::fromRawData(data, static_cast<int>(size)))) {
        return failure(QStringLiteral("cannot write"));
    }
    return true;
}

CliResult<bool> Output::commit()
{
    if (isStandardOutput()) {
        return true;
    }
    if (!m_writer || !m_writer->commit()) {
        return failure(QStringLiteral("cannot write"));
    }
    m_writer.reset();
    setTemporaryFileForSignals(QString());
    return true;
}

QFileDevice::Permissions defaultPermissions()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const mode_t mode = 0666 & ~mask;
    QFileDevice::Permissions permissions;
    const std::pair<mode_t, QFileDevice::Permission> bits[]
        = {{S_IRUSR, QFileDevice::ReadOwner}, {S_IWUSR, QFileDevice::WriteOwner}, {S_IRGRP, QFileDevice::ReadGroup},
            {S_IWGRP, QFileDevice::WriteGroup}, {S_IROTH, QFileDevice::ReadOther}, {S_IWOTH, QFileDevice::WriteOther}};
    for (const auto& [bit, permission] : bits) {
        if (mode & bit) {
            permissions |= permission;
        }
    }
    return permissions;
}

QFileDevice::Permissions ownerOnlyPermissions()
{
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}
