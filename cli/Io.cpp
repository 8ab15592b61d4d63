#include "cli/Io.h"

#include "base/SecureWipe.h"
#include "base/SystemError.h"
#include "cli/Arguments.h"
#include "cli/Terminal.h"
#include "storage/FileReader.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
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
    m_fd = ::open(argumentBytes(m_path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (m_fd < 0) {
        return cliError(ExitIo, m_path, QStringLiteral("cannot open: ") + systemErrorText(errno));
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
            return cliError(ExitIo, name(), QStringLiteral("cannot read: ") + systemErrorText(errno));
        }
    }
}

CliResult<QByteArray> readSmallInput(const QString& path, qint64 limit, const QString& what)
{
    if (!path.isEmpty() && path != QLatin1String("-")) {
        ReadResult read = readRegularFile(argumentPath(path), limit);
        if (!read) {
            if (read.error().kind == FileError::Kind::TooLarge) {
                return cliError(ExitRejected, path, QStringLiteral("too large to be %1").arg(what));
            }
            return cliError(ExitIo, path, QStringLiteral("cannot read: ") + read.error().description);
        }
        return std::move(read).value();
    }
    Input input(path);
    if (const CliResult<bool> opened = input.open(); !opened) {
        return opened.error();
    }
    // Read straight into a buffer that doubles as it fills; each smaller one
    // is wiped before it goes, since the input may be a private key.
    QByteArray bytes(static_cast<int>(std::min<qint64>(limit + 1, 16 * 1024)), '\0');
    qint64 size = 0;
    for (;;) {
        if (size == bytes.size()) {
            if (size > limit) {
                wipe(bytes);
                return cliError(ExitRejected, input.name(), QStringLiteral("too large to be %1").arg(what));
            }
            QByteArray larger(static_cast<int>(std::min<qint64>(limit + 1, 2 * size)), '\0');
            std::memcpy(larger.data(), bytes.constData(), static_cast<size_t>(size));
            wipe(bytes);
            bytes.swap(larger);
        }
        const CliResult<qint64> got = input.read(bytes.data() + size, bytes.size() - size);
        if (!got) {
            wipe(bytes);
            return got.error();
        }
        if (got.value() == 0) {
            break;
        }
        size += got.value();
    }
    if (size > limit) {
        wipe(bytes);
        return cliError(ExitRejected, input.name(), QStringLiteral("too large to be %1").arg(what));
    }
    bytes.resize(static_cast<int>(size)); // shrinking keeps the buffer: nothing is copied
    return bytes;
}

Output::Output(const QString& path, FilePermissions permissions, WriteOptions options)
    : m_path(path == QLatin1String("-") ? QString() : path)
    , m_permissions(permissions)
    , m_options(options)
{ }

Output::~Output() = default; // the writer removes its temporary, and tells the signal handlers

QString Output::name() const
{
    return m_path.isEmpty() ? QStringLiteral("standard output") : m_path;
}

CliError Output::failure(const QString& what, const FileError& error)
{
    m_writer.reset();
    return cliError(ExitIo, name(), what + QStringLiteral(": ") + error.description);
}

CliResult<bool> Output::open()
{
    if (isStandardOutput()) {
        return true;
    }
    m_committed.reset();
    m_writer = std::make_unique<AtomicFileWriter>(argumentPath(m_path), m_permissions, m_options);
    if (const WriteResult opened = m_writer->open(); !opened) {
        return failure(QStringLiteral("cannot create"), opened.error());
    }
    return true;
}

CliResult<bool> Output::write(const char* data, qint64 size)
{
    if (isStandardOutput()) {
        if (!writeStandardOutput(data, size)) {
            return cliError(ExitIo, name(), QStringLiteral("cannot write: ") + systemErrorText(errno));
        }
        return true;
    }
    if (!m_writer) {
        return cliError(ExitIo, name(), QStringLiteral("cannot write: not open"));
    }
    if (const WriteResult written = m_writer->write(QByteArray::fromRawData(data, static_cast<int>(size))); !written) {
        return failure(QStringLiteral("cannot write"), written.error());
    }
    return true;
}

CliResult<bool> Output::commit()
{
    if (isStandardOutput()) {
        return true;
    }
    if (!m_writer) {
        return cliError(ExitIo, name(), QStringLiteral("cannot write: not open"));
    }
    if (const WriteResult committed = m_writer->commit(); !committed) {
        return failure(QStringLiteral("cannot write"), committed.error());
    }
    m_committed = m_writer->committedFile();
    m_writer.reset();
    return true;
}
