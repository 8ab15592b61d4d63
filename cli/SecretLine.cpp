#include "cli/SecretLine.h"

#include "base/SystemError.h"

#include <cerrno>
#include <unistd.h>

namespace {

CliError tooLong(const QString& source)
{
    return cliError(ExitUsage, source,
        QStringLiteral("the line is longer than %1 bytes; no password is that long").arg(kMaximumSecretLine));
}

CliError readFailure(const QString& source, int code)
{
    return cliError(ExitIo, source, QStringLiteral("cannot read: ") + systemErrorText(code));
}

// A byte at a time; 0 at the end of the input.
ssize_t readByte(int fd, char& byte)
{
    for (;;) {
        const ssize_t got = ::read(fd, &byte, 1);
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

CliResult<SecretBytes> readEditedLine(int fd, const QString& source, const LineEditKeys& keys)
{
    TerminalLineEditor editor(keys, kMaximumSecretLine, TerminalLineEditor::LineBreak::Dropped);
    for (;;) {
        char byte = 0;
        const ssize_t got = readByte(fd, byte);
        if (got < 0) {
            return readFailure(source, errno);
        }
        if (got == 0) {
            break;
        }
        const TerminalLineEditor::Step step = editor.take(byte);
        // End-of-file after some text is no Enter: a prompt takes a whole line.
        if (step == TerminalLineEditor::Step::LineEnded || step == TerminalLineEditor::Step::InputEnded) {
            break;
        }
    }
    if (editor.overflowed()) {
        return tooLong(source); // the editor wipes what it kept
    }
    return editor.takeLine();
}

} // namespace

CliResult<SecretBytes> readSecretLine(int fd, const QString& source, const LineEditKeys* keys)
{
    if (keys) {
        return readEditedLine(fd, source, *keys);
    }
    // One byte more than the longest line, for the CR of a CR LF.
    SecretBytes buffer(kMaximumSecretLine + 1);
    char* const line = buffer.bytes().data();
    int size = 0;
    for (;;) {
        char byte = 0;
        const ssize_t got = readByte(fd, byte);
        if (got < 0) {
            return readFailure(source, errno);
        }
        if (got == 0 || byte == '\n') {
            break;
        }
        if (size == kMaximumSecretLine + 1) {
            return tooLong(source);
        }
        line[size++] = byte;
    }
    if (size > 0 && line[size - 1] == '\r') {
        line[--size] = '\0';
    }
    if (size > kMaximumSecretLine) {
        return tooLong(source);
    }
    buffer.bytes().resize(size); // shrinking keeps the buffer: nothing is copied
    return buffer;
}
