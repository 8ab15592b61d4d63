#include "cli/SecretLine.h"

#include "base/SystemError.h"

#include <cerrno>
#include <unistd.h>

namespace {

bool isContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

bool isBlank(char byte)
{
    return byte == ' ' || byte == '\t';
}

} // namespace

CliResult<SecretBytes> readSecretLine(int fd, const QString& source, const LineEditKeys* keys)
{
    // One byte more than the longest line, for the CR of a CR LF.
    SecretBytes buffer(kMaximumSecretLine + 1);
    char* const line = buffer.bytes().data();
    int size = 0;
    const auto append = [&](char byte) {
        if (size == kMaximumSecretLine + 1) {
            return false;
        }
        line[size++] = byte;
        return true;
    };
    const auto tooLong = [&] {
        return cliError(ExitUsage, source,
            QStringLiteral("the line is longer than %1 bytes; no password is that long").arg(kMaximumSecretLine));
    };
    for (;;) {
        char byte = 0;
        const ssize_t got = ::read(fd, &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return cliError(ExitIo, source, QStringLiteral("cannot read: ") + systemErrorText(errno));
        }
        if (got == 0 || byte == '\n') {
            break;
        }
        if (!keys) {
            if (!append(byte)) {
                return tooLong();
            }
            continue;
        }
        // A terminal sends CR for Enter unless it turns it into LF itself.
        if (byte == '\r') {
            break;
        }
        if (byte != '\0' && byte == keys->endOfFile) {
            if (size == 0) {
                break;
            }
        } else if (byte == '\b' || byte == '\x7f' || (byte != '\0' && byte == keys->erase)) {
            while (size > 0 && isContinuationByte(line[size - 1])) {
                line[--size] = '\0';
            }
            if (size > 0) {
                line[--size] = '\0';
            }
        } else if (byte != '\0' && byte == keys->kill) {
            while (size > 0) {
                line[--size] = '\0';
            }
        } else if (byte != '\0' && byte == keys->wordErase) {
            while (size > 0 && isBlank(line[size - 1])) {
                line[--size] = '\0';
            }
            while (size > 0 && !isBlank(line[size - 1])) {
                line[--size] = '\0';
            }
        } else if (!append(byte)) {
            return tooLong();
        }
    }
    if (size > 0 && line[size - 1] == '\r') {
        line[--size] = '\0';
    }
    if (size > kMaximumSecretLine) {
        return tooLong();
    }
    buffer.bytes().resize(size); // shrinking keeps the buffer: nothing is copied
    return buffer;
}
