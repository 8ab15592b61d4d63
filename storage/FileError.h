#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <variant>

// Why a file could not be read or written.
struct FileError
{
    enum class Kind
    {
        System, // the system refused; code holds its error number
        NotRegularFile, // a folder, a device, a FIFO or a socket where a file was wanted
        TooLarge, // more bytes than the reader was allowed to take
    };
    Kind kind = Kind::System;
    int code = 0; // the system's error number, or 0
    QString description; // the system's description of the failure
};

// The outcome of a write: nothing on success, or what went wrong.
class WriteResult
{
public:
    WriteResult() = default; // success
    WriteResult(FileError error)
        : m_error(std::move(error))
    { }

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const FileError& error() const { return *m_error; }

private:
    std::optional<FileError> m_error;
};

// The outcome of a read: the file's bytes, or what went wrong.
class ReadResult
{
public:
    ReadResult(QByteArray bytes)
        : m_state(std::in_place_index<0>, std::move(bytes))
    { }
    ReadResult(FileError error)
        : m_state(std::in_place_index<1>, std::move(error))
    { }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    // The bytes themselves, not a copy, so that a caller can wipe them.
    QByteArray& bytes() { return std::get<0>(m_state); }
    const FileError& error() const { return std::get<1>(m_state); }

private:
    std::variant<QByteArray, FileError> m_state;
};

// The error for the system's error number, with its description.
FileError systemError(int code);
// The error for a device, a FIFO or a socket where only a regular file will do.
FileError notRegularFileError();
