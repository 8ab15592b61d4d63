/*
 * Makes and rates passwords. genpass draws a passphrase of list words, or a string of characters,
 * and writes it as one line on standard output, with its description and strength on standard
 * error. strength reads a password through readSecret, wipes the decoded copy once it is rated,
 * and prints the rating and its figures. warnIfWeak rates a password the same way for other
 * commands and writes a line only when the rating is Weak.
 */
#include "base/SecureWipe.h"
#include "cli/Commands.h"
#include "cli/Secrets.h"
#include "passwords/Generator.h"
#include "passwords/Strength.h"

// genpass and strength: passphrases drawn at random, and how long a password holds.

#include <cmath>
#include <unistd.h>

namespace {

// One line on standard error, in one write.
void writeStandardError(const QByteArray& line)
{
    // The result is dropped: a line on standard error that cannot be written changes no outcome.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.constData(), static_cast<size_t>(line.size()));
}

CliResult<int> countOption(const QCommandLineParser& parser, const QString& name)
{
    bool ok = false;
    const int count = parser.value(name).toInt(&ok);
    // A value that is not a number fails toInt and is refused like one out of range; for example
    // "--words 0" or "--chars x" is a usage error.
    if (!ok || count < 1 || count > generator::kMaxCount) {
        return CliError {
            ExitUsage, QStringLiteral("genpass: --%1 takes a number from 1 to %2").arg(name).arg(generator::kMaxCount)};
    }
    return count;
}

} // namespace

int runGenpass(const Invocation& invocation)
{
    const bool words = invocation.parser.isSet(QStringLiteral("words"));
    const bool chars = invocation.parser.isSet(QStringLiteral("chars"));
    if (words && chars) {
        return reportError(CliError {ExitUsage, QStringLiteral("genpass: give --words or --chars, not both")});
    }
    // With neither option, count keeps this default, and since chars is false a passphrase of
    // words is drawn.
    int count = generator::kDefaultWords;
    if (words || chars) {
        const CliResult<int> given
            = countOption(invocation.parser, chars ? QStringLiteral("chars") : QStringLiteral("words"));
        if (!given) {
            return reportError(given.error());
        }
        count = given.value();
    }
    auto generated = chars ? generateCharacters(count) : generatePassphrase(count);
    if (!generated) {
        return reportError(CliError {ExitSystem, QStringLiteral("genpass: no secure random bytes available")});
    }
    const GeneratedSecret secret = std::move(generated).value();
    // The line in one buffer of its final size, so that no copy is left
    // behind; the generators' texts are ASCII (list words, the alphabet).
    SecretBytes line(QByteArray(secret.text.size() + 1, '\n'));
    for (int i = 0; i < secret.text.size(); ++i) {
        line.bytes()[i] = secret.text.at(i).toLatin1();
    }
    if (!writeStandardOutput(line.bytes())) {
        return reportError(standardOutputError());
    }
    // Standard output gets only the secret line, so that it can be piped alone; this description
    // goes to standard error.
    const QString what = chars ? QStringLiteral("%1 characters of 64").arg(count)
                               : QStringLiteral("%1 words of the EFF list of 7,776").arg(count);
    const QString summary = strengthSummary(strengthFromEntropy(secret.entropyBits));
    writeStandardError((what + QStringLiteral(". ") + summary + QLatin1Char('\n')).toLocal8Bit());
    return ExitSuccess;
}

int runStrength(const Invocation& invocation)
{
    const CliResult<SecretBytes> password = readSecret(invocation.parser, QStringLiteral("password"), Repeat::Once);
    if (!password) {
        return reportError(password.error());
    }
    QString text = secretAsText(password.value());
    const StrengthEstimate estimate = estimateStrength(text);
    // The decoded copy is wiped as soon as it has been rated; the report below holds only the
    // rating and its figures.
    wipe(text);
    // The rating alone on the first line, for scripts; the figures after it.
    const QString report
        = ratingWord(estimate.rating) + QLatin1Char('\n') + strengthDetails(estimate) + QLatin1Char('\n');
    if (!writeStandardOutput(report.toLocal8Bit())) {
        return reportError(standardOutputError());
    }
    return ExitSuccess;
}

void warnIfWeak(const SecretBytes& password)
{
    QString text = secretAsText(password);
    const StrengthEstimate estimate = estimateStrength(text);
    wipe(text);
    // Only Weak warns; the bits are rounded down with no decimals, so 27.8 shows as 27.
    if (estimate.rating == StrengthRating::Weak) {
        writeStandardError(
            QStringLiteral("sealwise-cli: warning: this password is weak (about %1 bits; guessing it takes "
                           "%2 at ten billion guesses a second). \"sealwise-cli genpass\" makes a strong "
                           "one.\n")
                .arg(std::floor(estimate.bits), 0, 'f', 0)
                .arg(timeToGuessText(estimate.secondsToGuess))
                .toLocal8Bit());
    }
}
