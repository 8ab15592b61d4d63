#include "cli/Commands.h"
#include "cli/Io.h"
#include "cli/Secrets.h"
#include "crypto/EnvelopePipeline.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

// seal and open: the envelope in pieces, so memory stays a few buffers
// whatever the size of the text, on threads (EnvelopePipeline.h).

namespace {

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
    if (CliResult<bool> opened = streams.output.open(); !opened) {
        return opened;
    }
    // A text typed at the terminal is small, and its result is held until it
    // is whole: nothing of it shows between the lines as they are typed, and
    // a failure found at the end leaves nothing written.
    if (streams.input.isTerminal()) {
        streams.output.holdUntilCommit();
    }
    return true;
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
int reportSealFailure(EnvelopeError error)
{
    const bool random = error == EnvelopeError::RandomUnavailable;
    return reportError(CliError {ExitSystem,
        random ? QStringLiteral("cannot seal: the secure random source failed")
               : QStringLiteral("cannot seal: the cryptography library failed")});
}

// A text typed at the terminal: the terminal is taken for it, and then a line
// says how to end the text, since the user may not know. Said on standard
// error, which is not the result.
CliResult<bool> beginTyping(Input& input, const char* hint)
{
    if (!input.isTerminal()) {
        return true;
    }
    if (CliResult<bool> begun = input.beginTyping(); !begun) {
        return begun;
    }
    const QByteArray line = QByteArray(hint) + '\n';
    // Only a hint: a failed write changes nothing for the result.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
    return true;
}

// The envelope in lines of a fixed width, for mail and other channels that
// break or refuse long lines. Every line ends with a line break.
class LineWrapper
{
public:
    explicit LineWrapper(int width)
        : m_width(width)
    { }
    // The most bytes wrap() makes of `size`.
    qint64 maxOutput(qint64 size) const { return size + size / m_width + 1; }
    // Copies `size` bytes to `out` with a line break after each full line.
    qint64 wrap(const char* data, qint64 size, char* out)
    {
        qint64 written = 0;
        for (qint64 at = 0; at < size;) {
            const qint64 run = std::min<qint64>(size - at, m_width - m_column);
            std::copy(data + at, data + at + run, out + written);
            at += run;
            written += run;
            m_column += static_cast<int>(run);
            if (m_column == m_width) {
                out[written++] = '\n';
                m_column = 0;
            }
        }
        return written;
    }
    // The break that ends a last, shorter line.
    qint64 finish(char* out)
    {
        if (m_column == 0) {
            return 0;
        }
        m_column = 0;
        out[0] = '\n';
        return 1;
    }

private:
    int m_width;
    int m_column = 0;
};

// The input and the output as the pipeline calls them, each on its own thread:
// why one failed is kept for the message.
template<typename Write>
PipelineIo pipelineIo(
    Input& input, std::optional<CliError>& readFailure, Write& write, std::optional<CliError>& writeFailure)
{
    return PipelineIo {[&input, &readFailure](char* buffer, qint64 capacity) -> qint64 {
                           const CliResult<qint64> got = input.read(buffer, capacity);
                           if (!got) {
                               readFailure = got.error();
                               return -1;
                           }
                           return got.value();
                       },
        [&write, &writeFailure](char* data, qint64 size, bool last) {
            const CliResult<bool> written = write(data, size, last);
            if (!written) {
                writeFailure = written.error();
                return false;
            }
            return true;
        }};
}

// --wrap N: a width of 1 or more; 0 without the option.
CliResult<int> wrapWidth(const Invocation& invocation)
{
    const QString option = QStringLiteral("wrap");
    if (!invocation.parser.isSet(option)) {
        return 0;
    }
    bool number = false;
    const int width = invocation.parser.value(option).toInt(&number);
    if (!number || width < 1) {
        return cliError(ExitUsage, QStringLiteral("seal"),
            QStringLiteral("--wrap takes the number of characters a line holds, 1 or more"));
    }
    return width;
}

} // namespace

int runSeal(const Invocation& invocation)
{
    const CliResult<int> width = wrapWidth(invocation);
    if (!width) {
        return reportError(width.error());
    }
    Streams streams {Input(invocation.arguments.value(0)),
        Output(invocation.parser.value(QStringLiteral("o")), FilePermissions::usual())};
    if (const CliResult<bool> opened = openStreams(streams); !opened) {
        return reportError(opened.error());
    }
    const CliResult<SecretBytes> password = readSecret(invocation.parser, QStringLiteral("password"), Repeat::Twice);
    if (!password) {
        return reportError(password.error());
    }

    SealPipeline sealer(password.value().bytes());
    if (const std::optional<EnvelopeError> failed = sealer.error()) {
        return reportSealFailure(*failed);
    }
    std::optional<LineWrapper> wrapper;
    if (width.value() > 0) {
        wrapper.emplace(width.value());
    }
    // The envelope as the sealer makes it, then as it is written (wrapped or not).
    std::vector<char> wrapped(wrapper ? static_cast<size_t>(wrapper->maxOutput(kMaxSealWrite) + 1) : 0);
    const auto write = [&](char* data, qint64 size, bool last) -> CliResult<bool> {
        if (wrapper) {
            qint64 lines = wrapper->wrap(data, size, wrapped.data());
            if (last) {
                lines += wrapper->finish(wrapped.data() + lines);
            }
            return streams.output.write(wrapped.data(), lines);
        }
        // A note file holds the envelope alone; on a terminal or in a pipe it ends its line.
        if (last && streams.output.isStandardOutput()) {
            data[size++] = '\n';
        }
        return streams.output.write(data, size);
    };
    if (const CliResult<bool> begun
        = beginTyping(streams.input, "Type the message; end it with Ctrl+D on a line of its own");
        !begun) {
        return reportError(begun.error());
    }
    std::optional<CliError> readFailure;
    std::optional<CliError> writeFailure;
    const PipelineOutcome sealed = sealer.run(pipelineIo(streams.input, readFailure, write, writeFailure));
    switch (sealed.kind) {
    case PipelineOutcome::Kind::Done:
        break;
    case PipelineOutcome::Kind::ReadFailed:
        return reportError(*readFailure);
    case PipelineOutcome::Kind::WriteFailed:
        return reportError(*writeFailure);
    case PipelineOutcome::Kind::NotUtf8:
        return reportError(cliError(ExitRejected, streams.input.name(),
            sealed.utf8CutShort
                ? QStringLiteral("not UTF-8 text (it ends inside a character at byte %1); nothing is sealed but UTF-8")
                      .arg(sealed.utf8ErrorOffset)
                : QStringLiteral("not UTF-8 text (at byte %1); nothing is sealed but UTF-8")
                      .arg(sealed.utf8ErrorOffset)));
    case PipelineOutcome::Kind::EnvelopeFailed:
        return reportSealFailure(sealed.error);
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
    streams.output.showControlsOnTerminal();
    if (const CliResult<bool> opened = openStreams(streams); !opened) {
        return reportError(opened.error());
    }
    const CliResult<SecretBytes> password = readSecret(invocation.parser, QStringLiteral("password"), Repeat::Once);
    if (!password) {
        return reportError(password.error());
    }

    if (const CliResult<bool> begun
        = beginTyping(streams.input, "Paste the envelope; end it with Ctrl+D on a line of its own");
        !begun) {
        return reportError(begun.error());
    }
    OpenPipeline opener(password.value().bytes(), EnvelopeOpener::TextEncoding::Utf8);
    const auto write = [&streams](char* data, qint64 size, bool) { return streams.output.write(data, size); };
    std::optional<CliError> readFailure;
    std::optional<CliError> writeFailure;
    const PipelineOutcome opened = opener.run(pipelineIo(streams.input, readFailure, write, writeFailure));
    switch (opened.kind) {
    case PipelineOutcome::Kind::Done:
        break;
    case PipelineOutcome::Kind::ReadFailed:
        return reportError(*readFailure);
    case PipelineOutcome::Kind::WriteFailed:
        return reportError(*writeFailure);
    case PipelineOutcome::Kind::NotUtf8:
    case PipelineOutcome::Kind::EnvelopeFailed:
        return reportError(openFailure(streams.input.name(), opened.error));
    }
    if (const CliResult<bool> committed = streams.output.commit(); !committed) {
        return reportError(committed.error());
    }
    return ExitSuccess;
}
