#pragma once

#include "cli/CliSupport.h"
#include "storage/AtomicFileWriter.h"

#include <QString>

#include <memory>

// Where commands read and write: a file named on the command line, or
// standard input and output ("-" or nothing). Paths are the arguments'
// text (see Arguments.h), and the files touched are exactly their bytes.

// A stream read a piece at a time, whatever its size.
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

private:
    QString m_path;
    int m_fd = -1;
};

// A small file read whole (a key, a cipher text, a password file): a regular
// file only, never more than `limit` bytes, or standard input for "-" or an
// empty path. Fails when it is larger, naming `what` it is not.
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
    CliResult<bool> open();
    CliResult<bool> write(const char* data, qint64 size);
    CliResult<bool> write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    CliResult<bool> commit();
    QString name() const;
    // The file that commit() put in place; nothing for standard output or a device.
    std::optional<FileIdentity> committedFile() const { return m_committed; }

private:
    CliError failure(const QString& what, const FileError& error);

    QString m_path;
    FilePermissions m_permissions;
    WriteOptions m_options;
    std::unique_ptr<AtomicFileWriter> m_writer;
    std::optional<FileIdentity> m_committed;
};
