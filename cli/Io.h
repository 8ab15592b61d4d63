#pragma once

#include "cli/CliSupport.h"
#include "cli/TerminalDisplay.h"
#include "storage/AtomicFileWriter.h"
#include "storage/FileDescriptor.h"

#include <QString>

#include <memory>
#include <optional>

class TerminalTextInput;

// Where commands read and write: a file named on the command line, or
// standard input and output ("-" or nothing). Paths are the arguments'
// text (see Arguments.h), and the files touched are exactly their bytes.

// Opens a file that the command line names to read: a regular file, or a
// FIFO, as <(...) and /dev/fd/N give one (a pipe) and mkfifo makes one, which
// is waited on for its writer as cat waits. A folder (NotRegularFile with code
// EISDIR), a device or a socket is refused without waiting. (The window reads
// regular files only: openRegularFile.)
Result<FileDescriptor, FileError> openInputFile(const FilePath& path);

// A stream read a piece at a time, whatever its size. A terminal is read as
// TerminalTextInput reads it: lines of any length.
class Input
{
public:
    explicit Input(const QString& path); // "-" or empty: standard input
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    CliResult<bool> open();
    // Up to `capacity` bytes; 0 at the end.
    CliResult<qint64> read(char* buffer, qint64 capacity);
    // The name that messages use: the path, or "standard input".
    QString name() const;
    // Whether the text is typed (or pasted) at a terminal: known once open.
    bool isTerminal() const { return m_terminal != nullptr; }
    // For a terminal, takes it for reading (see TerminalTextInput::begin).
    CliResult<bool> beginTyping();

private:
    QString m_path;
    int m_fd = -1;
    std::unique_ptr<TerminalTextInput> m_terminal;
};

// A small file read whole (a key, a cipher text): a file or a FIFO as
// openInputFile opens it, or standard input for "-" or an empty path, never
// more than `limit` bytes. Fails when it is larger, naming `what` it is not.
CliResult<QByteArray> readSmallInput(const QString& path, qint64 limit, const QString& what);

// Standard output, or a file written whole or not at all: the bytes go to a
// temporary file beside it that replaces it only at commit(). If the output
// is dropped before commit(), or a signal ends the program, the temporary goes
// and an existing file stays as it was. A device, a FIFO or a socket (also
// through a link such as /dev/stdout) is written into as it goes, as the
// shell's ">" writes it, unless the options refuse it.
class Output
{
public:
    // "-" or empty: standard output.
    Output(const QString& path, FilePermissions permissions,
        WriteOptions options = {WriteOptions::Existing::Replace, WriteOptions::Special::WriteInto});
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool isStandardOutput() const { return m_path.isEmpty(); }
    // A text shown on a terminal (standard output, or -o naming one) has its
    // control characters shown visibly (TerminalDisplay), so that it cannot
    // drive the terminal; to a file or a pipe it goes byte for byte. Call
    // before open().
    void showControlsOnTerminal() { m_showControls = true; }
    // Holds everything written in memory (a secret buffer) until commit(), so
    // that nothing goes out before the whole result is known to be good: for
    // a text typed at a terminal, which is small, and whose result would
    // otherwise show between the lines as they are typed. Call before write().
    void holdUntilCommit() { m_hold = true; }
    CliResult<bool> open();
    CliResult<bool> write(const char* data, qint64 size);
    CliResult<bool> write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    CliResult<bool> commit();
    QString name() const;
    // The file that commit() put in place; nothing for standard output or a device.
    std::optional<FileIdentity> committedFile() const { return m_committed; }

private:
    CliError failure(const QString& what, const FileError& error);
    // To the terminal's display, if it is on, then out.
    CliResult<bool> show(const char* data, qint64 size);
    // Out to standard output or the writer, as it is.
    CliResult<bool> deliver(const char* data, qint64 size);

    QString m_path;
    FilePermissions m_permissions;
    WriteOptions m_options;
    std::unique_ptr<AtomicFileWriter> m_writer;
    std::optional<FileIdentity> m_committed;
    bool m_showControls = false;
    std::optional<TerminalDisplay> m_display; // on a terminal, when asked for
    SecretBytes m_shown; // the display's output (a plaintext still)
    bool m_hold = false;
    SecretBytes m_held;
    qint64 m_heldSize = 0;
};
