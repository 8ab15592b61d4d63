#include "cli/Commands.h"
#include "cli/Io.h"
#include "cli/Secrets.h"
#include "crypto/EnvelopeStream.h"
#include "crypto/Utf8Stream.h"

#include <vector>

// seal and open: the envelope in pieces, so memory stays a few buffers
// whatever the size of the text.

namespace {

// Read a piece at a time; small enough that every stage of a piece runs in
// the processor's cache.
constexpr qint64 kPiece = 64 * 1024;

// Input and output opened in the order that tells the user of a missing file
// before asking for anything.
struct Streams
{
    Input input;
    Output output;
};

CliResult<bool> openStreams(Streams& streams)
{
    if (CliResult<bool> opened = streams.input.open(); !opened) {
        return opened;
    }
    return streams.output.open();
}

CliError openFailure(const QString& input, EnvelopeError error)
{
    const auto rejected = [&input](const QString& cause) { return cliError(ExitRejected, input, cause); };
    switch (error) {
    case EnvelopeError::CharacterAboveLatin1:
        return rejected(QStringLiteral("not an envelope: it holds characters that no envelope holds"));
    case EnvelopeError::IncompleteBase64:
        return rejected(QStringLiteral("not an envelope: the Base64 text ends in the middle of a group (cut short?)"));
    case EnvelopeError::TooShort:
    case EnvelopeError::BadCiphertextLength:
        return rejected(QStringLiteral("not an envelope: its length is not one of an envelope's (cut short?)"));
    case EnvelopeError::BadPadding:
    case EnvelopeError::InvalidUtf8:
        // One answer for both: the password is wrong or the envelope was changed.
        return rejected(QStringLiteral("cannot open: wrong password, or the envelope is damaged"));
    case EnvelopeError::PasswordNotEncodable:
    case EnvelopeError::TextNotEncodable:
    case EnvelopeError::TextTooLarge:
    case EnvelopeError::RandomUnavailable:
    case EnvelopeError::CipherUnavailable:
        break;
    }
    return cliError(ExitSystem, input, QStringLiteral("cannot open: the cryptography library failed"));
}

// Sealing fails only when the system cannot give what it needs; the output
// file is then never put in place.
int reportSealFailure(const EnvelopeSealer& sealer)
{
    const bool random = sealer.error() == EnvelopeError::RandomUnavailable;
    return reportError(CliError {ExitSystem,
        random ? QStringLiteral("cannot seal: the secure random source failed")
               : QStringLiteral("cannot seal: the cryptography library failed")});
}

} // namespace

int runSeal(const Invocation& invocation)
{
    Streams streams {Input(invocation.arguments.value(0)),
        Output(invocation.parser.value(QStringLiteral("o")), FilePermissions::usual())};
    if (const CliResult<bool> opened = openStreams(streams); !opened) {
        return reportError(opened.error());
    }
    const CliResult<SecretBytes> password = readSecret(invocation.parser, QStringLiteral("password"), Repeat::Twice);
    if (!password) {
        return reportError(password.error());
    }

    EnvelopeSealer sealer(password.value().bytes());
    if (sealer.error()) {
        return reportSealFailure(sealer);
    }
    Utf8StreamChecker utf8;
    // Plaintext: wiped when it goes.
    SecretBytes plainBuffer(static_cast<int>(kPiece));
    char* const plain = plainBuffer.bytes().data();
    std::vector<char> text(static_cast<size_t>(EnvelopeSealer::maxUpdateOutput(kPiece)));
    for (;;) {
        const CliResult<qint64> got = streams.input.read(plain, kPiece);
        if (!got) {
            return reportError(got.error());
        }
        if (got.value() == 0) {
            break;
        }
        // The window's texts are UTF-8: anything else could never be opened there.
        if (!utf8.feed(reinterpret_cast<const unsigned char*>(plain), got.value())) {
            return reportError(cliError(ExitRejected, streams.input.name(),
                QStringLiteral("not UTF-8 text (at byte %1); nothing is sealed but UTF-8").arg(utf8.errorOffset())));
        }
        const qint64 size = sealer.update(plain, got.value(), text.data());
        if (size < 0) {
            return reportSealFailure(sealer);
        }
        if (const CliResult<bool> written = streams.output.write(text.data(), size); !written) {
            return reportError(written.error());
        }
    }
    if (!utf8.finish()) {
        return reportError(cliError(ExitRejected, streams.input.name(),
            QStringLiteral("not UTF-8 text (it ends inside a character at byte %1); nothing is sealed but UTF-8")
                .arg(utf8.errorOffset())));
    }
    qint64 size = sealer.finish(text.data());
    if (size < 0) {
        return reportSealFailure(sealer);
    }
    // A note file holds the envelope alone; on a terminal or in a pipe it ends its line.
    if (streams.output.isStandardOutput()) {
        text[static_cast<size_t>(size++)] = '\n';
    }
    if (const CliResult<bool> written = streams.output.write(text.data(), size); !written) {
        return reportError(written.error());
    }
    if (const CliResult<bool> committed = streams.output.commit(); !committed) {
        return reportError(committed.error());
    }
    // After the envelope: a failure's message stays the one line on standard error.
    warnIfWeak(password.value());
    return ExitSuccess;
}

int runOpen(const Invocation& invocation)
{
    Streams streams {Input(invocation.arguments.value(0)),
        Output(invocation.parser.value(QStringLiteral("o")), FilePermissions::ownerOnly())};
    if (const CliResult<bool> opened = openStreams(streams); !opened) {
        return reportError(opened.error());
    }
    const CliResult<SecretBytes> password = readSecret(invocation.parser, QStringLiteral("password"), Repeat::Once);
    if (!password) {
        return reportError(password.error());
    }

    EnvelopeOpener opener(password.value().bytes(), EnvelopeOpener::TextEncoding::Utf8);
    std::vector<char> text(static_cast<size_t>(kPiece));
    SecretBytes plainBuffer(static_cast<int>(EnvelopeOpener::maxUpdateOutput(kPiece)));
    char* const plain = plainBuffer.bytes().data();
    for (;;) {
        const CliResult<qint64> got = streams.input.read(text.data(), kPiece);
        if (!got) {
            return reportError(got.error());
        }
        const Result<qint64, EnvelopeError> opened
            = got.value() == 0 ? opener.finish(plain) : opener.update(text.data(), got.value(), plain);
        if (!opened) {
            return reportError(openFailure(streams.input.name(), opened.error()));
        }
        if (const CliResult<bool> written = streams.output.write(plain, opened.value()); !written) {
            return reportError(written.error());
        }
        if (got.value() == 0) {
            break;
        }
    }
    if (const CliResult<bool> committed = streams.output.commit(); !committed) {
        return reportError(committed.error());
    }
    return ExitSuccess;
}
