/*
 * Reads input and writes output for the commands. Input stands for a path, or for standard input
 * when the path is "-" or empty. On a terminal, reads go through a TerminalTextInput, and
 * beginTyping() must come first. readSmallInput reads a bounded input whole into a doubling
 * buffer; each buffer it replaces is wiped. Output writes either straight to standard output or to
 * a file through AtomicFileWriter, which puts the file in place only at commit(). Writes may be
 * held in a secret buffer until commit(), and they may pass through a TerminalDisplay that shows
 * control characters. The calls go in the order open(), then write() any number of times, then
 * commit().
 */
#include "cli/Io.h"

#include "base/SecureWipe.h"
#include "base/SystemError.h"
#include "cli/Arguments.h"
#include "cli/Terminal.h"
#include "cli/TerminalTextInput.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A read interrupted by a signal is retried. A return of 0 is the end of input and is passed on as
// is. Any other error becomes ExitIo with the errno text.
CliResult<qint64> readDescriptor(int fd, const QString& name, char* buffer, qint64 capacity)
{
    for (;;) {
        const ssize_t got = ::read(fd, buffer, static_cast<size_t>(capacity));
        if (got >= 0) {
            return qint64(got);
        }
        if (errno != EINTR) {
            return cliError(ExitIo, name, QStringLiteral("cannot read: ") + systemErrorText(errno));
        }
    }
}

} // namespace

// "-" is stored as an empty path, so name(), open() and the destructor all treat it as standard
// input.
Input::Input(const QString& path)
    : m_path(path == QLatin1String("-") ? QString() : path)
{ }

Input::~Input()
{
    m_terminal.reset(); // gives the terminal back while it is still open
    // Only descriptors above standard error are closed, so standard input is never closed here.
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
    } else {
        // With O_NOCTTY, a terminal device given as the path does not become the controlling
        // terminal.
        m_fd = ::open(argumentBytes(m_path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0) {
            return cliError(ExitIo, m_path, QStringLiteral("cannot open: ") + systemErrorText(errno));
        }
        struct stat info
        {
        };
        // On POSIX, opening a directory read-only succeeds, so it is caught here instead of at the
        // first read. A failed fstat is not treated as an error.
        if (::fstat(m_fd, &info) == 0 && S_ISDIR(info.st_mode)) {
            return cliError(ExitIo, m_path, QStringLiteral("is a folder"));
        }
    }
    // This test covers standard input and also a named terminal device.
    if (::isatty(m_fd)) {
        m_terminal = std::make_unique<TerminalTextInput>(m_fd, name());
    }
    return true;
}

CliResult<bool> Input::beginTyping()
{
    return m_terminal ? m_terminal->begin() : CliResult<bool>(true);
}

CliResult<qint64> Input::read(char* buffer, qint64 capacity)
{
    if (m_terminal) {
        return m_terminal->read(buffer, capacity);
    }
    return readDescriptor(m_fd, name(), buffer, capacity);
}

namespace {

using Reader = std::function<CliResult<qint64>(char* buffer, qint64 capacity)>;

// Reads the input to its end, never more than `limit` bytes; `name` is its
// name in messages.
CliResult<QByteArray> readWhole(const Reader& read, const QString& name, qint64 limit, const QString& what)
{
    // Read straight into a buffer that doubles as it fills; each smaller one
    // is wiped before it goes, since the input may be a private key.
    QByteArray bytes(static_cast<int>(std::min<qint64>(limit + 1, 16 * 1024)), '\0');
    qint64 size = 0;
    for (;;) {
        // The buffer is full. It grows up to limit + 1 bytes, and the one byte past the limit
        // tells "exactly the limit" from "more". With a limit of 20000, the first buffer is 16384
        // bytes and the next min(20001, 32768) = 20001. A 20000-byte input ends on a 0 read and is
        // accepted; a longer one fills all 20001 bytes and is refused here.
        if (size == bytes.size()) {
            if (size > limit) {
                wipe(bytes);
                return cliError(ExitRejected, name, QStringLiteral("too large to be %1").arg(what));
            }
            QByteArray larger(static_cast<int>(std::min<qint64>(limit + 1, 2 * size)), '\0');
            std::memcpy(larger.data(), bytes.constData(), static_cast<size_t>(size));
            wipe(bytes);
            bytes.swap(larger);
        }
        // Each read goes into the free tail. On a read error, what was already read is wiped
        // before the error is returned.
        const CliResult<qint64> got = read(bytes.data() + size, bytes.size() - size);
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
        return cliError(ExitRejected, name, QStringLiteral("too large to be %1").arg(what));
    }
    bytes.resize(static_cast<int>(size)); // shrinking keeps the buffer: nothing is copied
    return bytes;
}

bool sameFile(const struct stat& one, const struct stat& other)
{
    // Device and inode together identify one file, whatever path reached it.
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

} // namespace

Result<FileDescriptor, FileError> openInputFile(const FilePath& path)
{
    // Opened without waiting first, so that the kind of file is known from
    // the opened descriptor itself before anything waits on it.
    const QByteArray& name = path.native();
    // O_NONBLOCK makes the open of a FIFO that has no writer return at once instead of blocking.
    FileDescriptor file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isOpen()) {
        return systemFileError(errno);
    }
    struct stat info
    {
    };
    if (::fstat(file.get(), &info) != 0) {
        return systemFileError(errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return FileError {FileError::Kind::NotRegularFile, EISDIR, systemErrorText(EISDIR)};
    }
    if (S_ISREG(info.st_mode)) {
        return file;
    }
    // Anything other than a regular file or a FIFO, such as a device or a socket, is refused.
    if (!S_ISFIFO(info.st_mode)) {
        return notRegularFileError();
    }
    // A FIFO opened without waiting reads as empty until its writer comes:
    // opened again to wait for it, and taken only if it is the same FIFO.
    FileDescriptor waiting;
    // This open blocks until a writer comes, and it is retried if a signal interrupts it.
    for (;;) {
        waiting = FileDescriptor(::open(name.constData(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
        if (waiting.isOpen() || errno != EINTR) {
            break;
        }
    }
    if (!waiting.isOpen()) {
        return systemFileError(errno);
    }
    struct stat opened
    {
    };
    if (::fstat(waiting.get(), &opened) != 0) {
        return systemFileError(errno);
    }
    if (!sameFile(info, opened)) {
        return systemFileError(EAGAIN); // replaced while it was opened
    }
    return waiting;
}

CliResult<QByteArray> readSmallInput(const QString& path, qint64 limit, const QString& what)
{
    // A named file is read through its own descriptor, with no terminal handling. Standard input
    // goes through Input, which may be a terminal.
    if (!path.isEmpty() && path != QLatin1String("-")) {
        const Result<FileDescriptor, FileError> file = openInputFile(argumentPath(path));
        if (!file) {
            return cliError(ExitIo, path, QStringLiteral("cannot read: ") + file.error().description);
        }
        const int fd = file.value().get();
        return readWhole([&](char* buffer, qint64 capacity) { return readDescriptor(fd, path, buffer, capacity); },
            path, limit, what);
    }
    Input input(path);
    if (const CliResult<bool> opened = input.open(); !opened) {
        return opened.error();
    }
    return readWhole(
        [&](char* buffer, qint64 capacity) { return input.read(buffer, capacity); }, input.name(), limit, what);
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

// Dropping the writer here makes any later write() or commit() report "not open" instead of going
// on after the failure.
CliError Output::failure(const QString& what, const FileError& error)
{
    m_writer.reset();
    return cliError(ExitIo, name(), what + QStringLiteral(": ") + error.description);
}

CliResult<bool> Output::open()
{
    // There is no writer for standard output. A display is made only when controls are to be shown
    // and standard output is a terminal.
    if (isStandardOutput()) {
        if (m_showControls && ::isatty(STDOUT_FILENO)) {
            m_display.emplace();
        }
        return true;
    }
    // Cleared so that a file committed earlier is not reported if this open or anything after it
    // fails.
    m_committed.reset();
    m_writer = std::make_unique<AtomicFileWriter>(argumentPath(m_path), m_permissions, m_options);
    if (const WriteResult opened = m_writer->open(); !opened) {
        return failure(QStringLiteral("cannot create"), opened.error());
    }
    if (m_showControls && m_writer->writesIntoTerminal()) {
        m_display.emplace();
    }
    return true;
}

CliResult<bool> Output::deliver(const char* data, qint64 size)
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
    // fromRawData wraps the bytes without copying them; the size is narrowed to int.
    if (const WriteResult written = m_writer->write(QByteArray::fromRawData(data, static_cast<int>(size))); !written) {
        return failure(QStringLiteral("cannot write"), written.error());
    }
    return true;
}

CliResult<bool> Output::show(const char* data, qint64 size)
{
    if (!m_display) {
        return deliver(data, size);
    }
    // In pieces, so that the display's buffer stays small whatever the size.
    constexpr qint64 kPiece = 64 * 1024;
    // The buffer is sized once for the most output one piece can make, and kept between calls. A
    // 150 KiB write goes through as pieces of 64, 64 and 22 KiB.
    if (m_shown.size() < TerminalDisplay::maxOutput(kPiece)) {
        m_shown = SecretBytes(static_cast<int>(TerminalDisplay::maxOutput(kPiece)));
    }
    char* const out = m_shown.bytes().data();
    for (qint64 at = 0; at < size; at += kPiece) {
        const qint64 shown = m_display->show(data + at, std::min(kPiece, size - at), out);
        if (CliResult<bool> delivered = deliver(out, shown); !delivered) {
            return delivered;
        }
    }
    return true;
}

CliResult<bool> Output::write(const char* data, qint64 size)
{
    if (!m_hold) {
        return show(data, size);
    }
    if (m_heldSize + size > m_held.size()) {
        // The held buffer at least doubles, and grows to at least what is needed and at least 64
        // KiB. A first 100-byte write gets 65536 bytes. With a 64 KiB buffer holding 10 KiB, a 60
        // KiB write gets max(128, 70, 64) = 128 KiB.
        const qint64 wanted = std::max<qint64>(2 * m_held.size(), std::max<qint64>(m_heldSize + size, 64 * 1024));
        if (wanted > qint64(1) << 30) {
            return cliError(ExitIo, name(), QStringLiteral("cannot write: more than 1 GiB to hold"));
        }
        SecretBytes larger(static_cast<int>(wanted));
        std::memcpy(larger.data(), m_held.data(), static_cast<size_t>(m_heldSize));
        m_held = std::move(larger); // the smaller buffer is wiped as it goes
    }
    std::memcpy(m_held.data() + m_heldSize, data, static_cast<size_t>(size));
    m_heldSize += size;
    return true;
}

CliResult<bool> Output::commit()
{
    if (m_hold) {
        // Hold is cleared first, so show() sends the held bytes on instead of holding them again.
        // The held buffer is wiped whether or not that succeeds.
        m_hold = false;
        const CliResult<bool> shown = show(m_held.bytes().constData(), m_heldSize);
        m_held.wipe();
        m_heldSize = 0;
        if (!shown) {
            return shown;
        }
    }
    if (m_display) {
        // The display's last bytes are flushed before the file is committed, so they land inside
        // the file.
        char tail[TerminalDisplay::maxOutput(0)];
        const qint64 size = m_display->finish(tail);
        m_display.reset();
        if (CliResult<bool> delivered = deliver(tail, size); !delivered) {
            return delivered;
        }
    }
    if (isStandardOutput()) {
        return true;
    }
    if (!m_writer) {
        return cliError(ExitIo, name(), QStringLiteral("cannot write: not open"));
    }
    if (const WriteResult committed = m_writer->commit(); !committed) {
        return failure(QStringLiteral("cannot write"), committed.error());
    }
    // The committed file is recorded, and the writer is released only after a successful commit.
    m_committed = m_writer->committedFile();
    m_writer.reset();
    return true;
}
