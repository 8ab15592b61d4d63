/*
 * Encrypts a passphrase with an RSA key into hex text, and decrypts such text with the private
 * key. Both commands first read the key named by --key. Encrypting then checks that the key can be
 * used, asks for the passphrase twice and calls encryptPassphrase. Decrypting requires the private
 * part, reads the cipher whole from a file or standard input and calls decryptPassphrase. Each
 * result goes to writeResult, which opens the output, writes it and commits it. Passphrase copies
 * held as QString are wiped right after use.
 */
#include "base/SecureWipe.h"
#include "cli/Commands.h"
#include "cli/Io.h"
#include "cli/KeyInput.h"
#include "cli/Secrets.h"
#include "crypto/PassphraseCipher.h"
#include "crypto/RsaKeyValue.h"

// exchange-encrypt and exchange-decrypt: the passphrase cipher of the Password
// Exchange tab, with its hex text and rules.

namespace {

// Far above the longest cipher, even pasted with a line break between byte pairs.
constexpr qint64 kMaximumCipherText = 64 * 1024;

// An empty --key value, whether the option is missing or given empty, is a usage error; reading
// and parsing the key is left to readKeyInput.
CliResult<RsaKeyValue> readKeyFile(const Invocation& invocation)
{
    const QString path = invocation.parser.value(QStringLiteral("key"));
    if (path.isEmpty()) {
        return CliError {ExitUsage, QStringLiteral("give the key file with --key FILE")};
    }
    return readKeyInput(invocation.parser, path);
}

// Chooses how writeResult treats a terminal: only ControlsVisibly calls showControlsOnTerminal,
// and it does so before open(), since open() is where the display is set up.
enum class Shown
{
    AsItIs, // a cipher: hexadecimal digits
    ControlsVisibly, // a passphrase, which may hold anything
};

// Opens, writes and commits in one pass. Any failure returns at once without reaching commit().
CliResult<bool> writeResult(
    const Invocation& invocation, const QByteArray& bytes, FilePermissions permissions, Shown shown)
{
    Output output(invocation.parser.value(QStringLiteral("o")), permissions);
    if (shown == Shown::ControlsVisibly) {
        output.showControlsOnTerminal();
    }
    if (CliResult<bool> opened = output.open(); !opened) {
        return opened;
    }
    // A file holds the text alone; on a terminal or in a pipe it ends its line.
    if (CliResult<bool> written = output.write(bytes); !written) {
        return written;
    }
    if (output.isStandardOutput()) {
        if (CliResult<bool> written = output.write(QByteArrayLiteral("\n")); !written) {
            return written;
        }
    }
    return output.commit();
}

// The number of bytes the hex text stands for, once whitespace is left out
// (called only on text that decodes).
int hexByteCount(const QString& text)
{
    int digits = 0;
    for (const QChar c : text) {
        // Whitespace here is a space or any character from tab to carriage return (tab, line feed,
        // vertical tab, form feed, carriage return); every other character counts as one digit.
        digits += (c == QLatin1Char(' ') || (c >= QLatin1Char('\t') && c <= QLatin1Char('\r'))) ? 0 : 1;
    }
    // Two digits make one byte: "ab cd\nef" has 6 digits, so 3 bytes; an odd count rounds down.
    return digits / 2;
}

} // namespace

// The order is key, then the check that it can encrypt, then the passphrase prompt, so a key that
// will be refused never costs the user a typed passphrase.
int runExchangeEncrypt(const Invocation& invocation)
{
    const CliResult<RsaKeyValue> key = readKeyFile(invocation);
    if (!key) {
        return reportError(key.error());
    }
    // Refused before the passphrase is asked for.
    if (!canEncryptPassphrasesWith(key.value())) {
        return reportError(cliError(ExitRejected, invocation.parser.value(QStringLiteral("key")),
            QStringLiteral("a key of %1 bits makes ciphers of %2 bytes or more, which no Sealwise decrypts; "
                           "passphrases are exchanged with keys of up to %3 bits")
                .arg(key.value().bits())
                .arg(allowed_length)
                .arg(maximumPassphraseKeyBits)));
    }
    const CliResult<SecretBytes> passphrase
        = readSecret(invocation.parser, QStringLiteral("passphrase"), Repeat::Twice);
    if (!passphrase) {
        return reportError(passphrase.error());
    }
    // encryptPassphrase takes text, so a QString copy of the secret is made here and wiped whether
    // encryption succeeded or not.
    QString text = secretAsText(passphrase.value());
    const Result<QString, PassphraseCipherFailure> cipher = encryptPassphrase(key.value(), text);
    wipe(text);
    if (!cipher) {
        const QString keyPath = invocation.parser.value(QStringLiteral("key"));
        // The limit shown is the key's size in bytes less 11; for a 2048-bit key of 256 bytes,
        // that is 245.
        if (cipher.error() == PassphraseCipherFailure::PlaintextTooLong) {
            return reportError(CliError {ExitRejected,
                QStringLiteral("the passphrase is %1 bytes; the key in %2 takes at most %3")
                    .arg(passphrase.value().bytes().size())
                    .arg(keyPath)
                    .arg(key.value().sizeInBytes() - 11)});
        }
        if (cipher.error() == PassphraseCipherFailure::EncryptionFailed) {
            return reportError(CliError {ExitSystem,
                QStringLiteral("cannot encrypt: the secure random source or the cryptography library failed")});
        }
        // Any other failure is put down to the key.
        return reportError(cliError(ExitRejected, keyPath, QStringLiteral("this key cannot encrypt")));
    }
    if (const CliResult<bool> written
        = writeResult(invocation, cipher.value().toLatin1(), FilePermissions::usual(), Shown::AsItIs);
        !written) {
        return reportError(written.error());
    }
    return ExitSuccess;
}

int runExchangeDecrypt(const Invocation& invocation)
{
    const CliResult<RsaKeyValue> key = readKeyFile(invocation);
    if (!key) {
        return reportError(key.error());
    }
    const QString keyPath = invocation.parser.value(QStringLiteral("key"));
    // The private part is checked before the cipher is read, so standard input is not consumed for
    // a key that cannot decrypt.
    if (!hasPrivatePart(key.value())) {
        return reportError(
            cliError(ExitRejected, keyPath, QStringLiteral("holds a public key; decrypting needs the private key")));
    }
    const QString source = invocation.arguments.value(0);
    // The whole cipher is read at once and refused above kMaximumCipherText bytes.
    const CliResult<QByteArray> bytes = readSmallInput(source, kMaximumCipherText, QStringLiteral("a cipher"));
    if (!bytes) {
        return reportError(bytes.error());
    }
    // An empty path or "-" means standard input, and messages name it that way.
    const QString sourceName
        = source.isEmpty() || source == QLatin1String("-") ? QStringLiteral("standard input") : source;
    // Latin-1 maps each byte to one character, so any input becomes text; whether it is hex is
    // left to decryptPassphrase.
    const QString cipherText = QString::fromLatin1(bytes.value().constData(), bytes.value().size());
    Result<QString, PassphraseCipherFailure> passphrase = decryptPassphrase(key.value(), cipherText);
    if (!passphrase) {
        switch (passphrase.error()) {
        case PassphraseCipherFailure::NotHex:
            return reportError(
                cliError(ExitRejected, sourceName, QStringLiteral("not a cipher: not hexadecimal text")));
        case PassphraseCipherFailure::ExceedsMaximumLength:
            return reportError(cliError(ExitRejected, sourceName, QStringLiteral("not a cipher: far too long")));
        default:
            break;
        }
        // A wrong size is reported plainly. For example, a 2048-bit key has 256-byte ciphers, so
        // 512 hex digits are expected, and 300 digits would be reported as 150 bytes.
        const int length = hexByteCount(cipherText);
        if (length != key.value().sizeInBytes()) {
            return reportError(cliError(ExitRejected, sourceName,
                QStringLiteral("not a cipher for this key: %1 bytes, where the key's ciphers have %2")
                    .arg(length)
                    .arg(key.value().sizeInBytes())));
        }
        // One answer for every block of the right length, whatever failed in
        // it (its range, its padding or its text): a script that decrypts what
        // strangers send must not tell them which.
        return reportError(
            cliError(ExitRejected, sourceName, QStringLiteral("cannot decrypt: not made for this key, or damaged")));
    }
    // The passphrase is moved out and copied into SecretBytes as UTF-8, and then the QString is
    // wiped.
    QString text = std::move(passphrase).value();
    SecretBytes plain(text.toUtf8());
    wipe(text);
    // The decrypted passphrase is written with owner-only permissions, and control characters are
    // shown visibly on a terminal.
    if (const CliResult<bool> written
        = writeResult(invocation, plain.bytes(), FilePermissions::ownerOnly(), Shown::ControlsVisibly);
        !written) {
        return reportError(written.error());
    }
    return ExitSuccess;
}
