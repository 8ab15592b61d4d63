#pragma once

// Running the independent implementations that our formats are checked
// against: the openssl and ssh-keygen command-line tools, and iconv for the
// encodings that editors save text in.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

struct ToolResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a command-line tool (openssl, ssh-keygen) with the given input.
inline ToolResult runTool(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    ToolResult result;
    if (!process.waitForStarted(10000)) {
        return result;
    }
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Runs the tools and keeps every failure, so that a test's setup can check
// them all at once.
class ToolRunner
{
public:
    QByteArray run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
    {
        const ToolResult result = runTool(program, arguments, input);
        if (result.exitCode != 0) {
            failures << program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
                    + QString::fromLocal8Bit(result.err);
        }
        return result.out;
    }
    QByteArray openssl(const QStringList& arguments, const QByteArray& input = {})
    {
        return run(QStringLiteral("openssl"), arguments, input);
    }
    QByteArray sshKeygen(const QStringList& arguments, const QByteArray& input = {})
    {
        return run(QStringLiteral("ssh-keygen"), arguments, input);
    }

    QStringList failures;
};

// A UTF-8 text as an editor saves it in UTF-16, with a byte-order mark or
// without, converted by the iconv tool (the mark is its own U+FEFF).
inline QByteArray iconvUtf16(const QByteArray& utf8, bool littleEndian, bool withMark = true)
{
    const ToolResult converted = runTool(QStringLiteral("iconv"),
        {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"),
            littleEndian ? QStringLiteral("UTF-16LE") : QStringLiteral("UTF-16BE")},
        (withMark ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + utf8);
    return converted.exitCode == 0 ? converted.out : QByteArray("<iconv failed: ") + converted.err + '>';
}

// Bytes as a text of one character per byte. QString::fromLatin1(QByteArray)
// would stop at the first zero byte, which every DER key holds.
inline QString latin1Text(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.constData(), bytes.size());
}
