#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A file's name as the system takes it: bytes, which need not be text in any
// encoding. A name that the window has as text is encoded as Qt encodes file
// names; a name given as bytes (the command line's) is kept exactly, since
// decoding and encoding again would turn bytes that are not UTF-8 into other
// bytes and so name another file.
class FilePath
{
public:
    // Not explicit: every name that Qt gives as text converts the same way.
    FilePath(const QString& path)
        : m_native(QFile::encodeName(path))
    { }
    static FilePath fromNative(const QByteArray& bytes)
    {
        FilePath path;
        path.m_native = bytes;
        return path;
    }

    const QByteArray& native() const { return m_native; }
    bool isEmpty() const { return m_native.isEmpty(); }
    // For messages only: bytes that are not text in the locale are shown replaced.
    QString display() const { return QFile::decodeName(m_native); }

private:
    FilePath() = default;
    QByteArray m_native;
};
