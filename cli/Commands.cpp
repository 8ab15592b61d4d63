/*
 * Defines every command of the command-line tool in one table and dispatches to them. runCli
 * handles help and version before any parsing, then finds the command by name in commandTable.
 * declareCommand puts that command's options and arguments on a QCommandLineParser. runCli then
 * rejects duplicate values, empty file names and too many arguments before calling the command's
 * run function with the parsed Invocation. programHelp and commandHelp are built from the same
 * table, so a new entry appears in dispatch and in both kinds of help at once.
 */
#include "cli/Commands.h"

#include "cli/CliSupport.h"
#include "cli/KeyInput.h"
#include "cli/Secrets.h"

#include <QTextStream>

namespace {

// Each call makes a new option object whose first name is "o". runCli looks for that exact name to
// reject an empty -o value.
QCommandLineOption outputOption(const QString& what)
{
    return QCommandLineOption(QStringLiteral("o"),
        QStringLiteral("Write %1 to FILE instead of standard output: a file whole or not at all, a device or FIFO "
                       "as it goes (never another user's in a shared folder such as /tmp).")
            .arg(what),
        QStringLiteral("FILE"));
}

QCommandLineOption publicKeyOption()
{
    // The public-key and private-key options share the name "key", so a command's run function
    // reads either one under the same name. The table gives no command both.
    return QCommandLineOption(QStringLiteral("key"),
        QStringLiteral("The partner's public key file (PEM, DER, an X.509 certificate or an OpenSSH public key "
                       "line)."),
        QStringLiteral("FILE"));
}

QCommandLineOption privateKeyOption()
{
    return QCommandLineOption(QStringLiteral("key"),
        QStringLiteral("Your private key file (PEM or DER, PKCS#1 or PKCS#8, or OpenSSH's own), in clear or under "
                       "a passphrase."),
        QStringLiteral("FILE"));
}

// The one input of seal, open and exchange-decrypt.
PositionalArgument inputArgument(const QString& what)
{
    // The fields are name, description and syntax. commandHelp puts the syntax, "[FILE]", into its
    // usage line.
    return {QStringLiteral("FILE"), what + QStringLiteral("; standard input when left out or -."),
        QStringLiteral("[FILE]")};
}

QCommandLineOption helpOption()
{
    return QCommandLineOption(
        QStringList {QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
}

// One text, placed at the end of both the program's help and every command's help. Its numbers
// match the ExitCode values.
const QString kExitStatus
    = QStringLiteral("Exit status: 0 success; 1 decryption failed, or the input is not what the command takes;\n"
                     "2 bad usage, or the password given is not one (empty, over 64 KiB, holding a NUL byte,\n"
                     "after a byte-order mark, not UTF-8); 3 a file or standard output could not be read or\n"
                     "written; 4 the system failed (no secure random bytes, no key pair, no cipher).");

// Help and version go to standard output like any result: a failed write is a failure.
int printText(const QString& text)
{
    // A failed write becomes an ExitIo error through standardOutputError, which reads the errno
    // that this write left.
    if (!writeStandardOutput(text.toLocal8Bit())) {
        return reportError(standardOutputError());
    }
    return ExitSuccess;
}

} // namespace

const QList<CommandSpec>& commandTable()
{
    // A function-local static, built on the first call and shared by every later one. Each entry
    // gives, in order: name, positional arguments, the most positional arguments allowed (-1, as
    // for fingerprint, means no limit), summary, description, options, run function and example.
    static const QList<CommandSpec> table {
        {QStringLiteral("seal"), {inputArgument(QStringLiteral("The UTF-8 text to seal"))}, 1,
            QStringLiteral("Seal a UTF-8 text into a shared-password envelope"),
            QStringLiteral("Seals FILE (or standard input) under a password into a shared-password envelope,\n"
                           "the Base64 text that the Messages tab makes. The input must be UTF-8 text. With -o\n"
                           "the envelope is a note file, as the Encrypted Notes tab saves it; on standard output\n"
                           "it ends with one line break. With --wrap N it comes in lines of N characters for\n"
                           "mail, each ending with a line break: open and the window's Decrypt read it, and\n"
                           "openssl enc -d -a takes lines of up to 1023. The password is asked twice on the\n"
                           "terminal."),
            {outputOption(QStringLiteral("the envelope")), passwordFileOption(), passwordFdOption(),
                QCommandLineOption(QStringLiteral("wrap"),
                    QStringLiteral("Lines of N characters, for mail (not a note file then)."), QStringLiteral("N"))},
            runSeal, QStringLiteral("sealwise-cli seal --password-file pw.txt -o message.txt draft.txt")},
        {QStringLiteral("open"), {inputArgument(QStringLiteral("The envelope or note file to open"))}, 1,
            QStringLiteral("Open a shared-password envelope or note file"),
            QStringLiteral("Opens the envelope in FILE (or standard input) and writes the text it holds. Line\n"
                           "breaks, blanks and wrapped text are read as the window reads them. On standard\n"
                           "output a failure can leave a part of the text already written (not of an envelope\n"
                           "pasted at the terminal, whose text is held until it is whole); with -o nothing is\n"
                           "left behind. On a terminal, control characters show as \\x1b and the like, so that\n"
                           "no text drives it; to a file or a pipe the text goes byte for byte."),
            {outputOption(QStringLiteral("the text")), passwordFileOption(), passwordFdOption()}, runOpen,
            QStringLiteral("sealwise-cli open --password-file pw.txt message.txt")},
        {QStringLiteral("exchange-encrypt"), {}, 0, QStringLiteral("Encrypt a passphrase for a partner's public key"),
            QStringLiteral("Encrypts a passphrase with the partner's RSA public key (RSAES-PKCS1-v1_5) into the\n"
                           "hexadecimal cipher that the Password Exchange tab makes. The passphrase is asked\n"
                           "twice on the terminal; it may take at most the key's size in bytes less 11 bytes."),
            {publicKeyOption(), outputOption(QStringLiteral("the cipher")), passwordFileOption(), passwordFdOption(),
                keyPasswordFileOption(), keyPasswordFdOption()},
            runExchangeEncrypt,
            QStringLiteral(
                "sealwise-cli exchange-encrypt --key partner_public_key.PEM --password-file pw.txt -o cipher.txt")},
        {QStringLiteral("exchange-decrypt"), {inputArgument(QStringLiteral("The hexadecimal passphrase cipher"))}, 1,
            QStringLiteral("Decrypt a passphrase cipher with your private key"),
            QStringLiteral("Decrypts the hexadecimal cipher in FILE (or standard input; line breaks and blanks\n"
                           "between byte pairs are fine, and so is a mail reply's \"> \" quoting) with your RSA\n"
                           "private key and writes the passphrase, on a terminal as open writes a text. Every\n"
                           "cipher of the right length that does not decrypt gets the same answer. A key under a\n"
                           "passphrase (encrypted PKCS#8, the old encrypted PEM, or OpenSSH's own file) asks for\n"
                           "it on the terminal, or takes it from --key-password-file or -fd."),
            {privateKeyOption(), outputOption(QStringLiteral("the passphrase")), keyPasswordFileOption(),
                keyPasswordFdOption()},
            runExchangeDecrypt, QStringLiteral("sealwise-cli exchange-decrypt --key me_private_key.PEM cipher.txt")},
        {QStringLiteral("keygen"), {}, 0, QStringLiteral("Generate an RSA-2048 key pair into files"),
            QStringLiteral("Generates an RSA-2048 key pair and writes PREFIX_private_key.PEM (readable by you\n"
                           "only) and PREFIX_public_key.PEM into DIR, and with --ssh PREFIX_pub_id_rsa.pub, as\n"
                           "the key generation window does. Existing files are never replaced. With --protect\n"
                           "the private key is written under a passphrase (asked twice) as encrypted PKCS#8:\n"
                           "PBES2, PBKDF2-HMAC-SHA256 with 600,000 iterations, AES-256-CBC. The command line\n"
                           "reads it; the window cannot load such a key. For the window, write it out in clear,\n"
                           "readable by you only:\n"
                           "  (umask 077; openssl pkey -in PREFIX_private_key.PEM -traditional -out FILE)"),
            {QCommandLineOption(
                 QStringLiteral("dir"), QStringLiteral("The folder for the key files."), QStringLiteral("DIR")),
                QCommandLineOption(QStringLiteral("name"), QStringLiteral("The prefix of the key files' names."),
                    QStringLiteral("PREFIX")),
                QCommandLineOption(QStringLiteral("ssh"), QStringLiteral("Also write the OpenSSH public key line.")),
                QCommandLineOption(QStringLiteral("protect"),
                    QStringLiteral("Write the private key under a passphrase (the window cannot load it).")),
                keyPasswordFileOption(), keyPasswordFdOption()},
            runKeygen, QStringLiteral("sealwise-cli keygen --dir . --name alice --ssh")},
        {QStringLiteral("fingerprint"),
            {{QStringLiteral("FILE"),
                QStringLiteral("Key files, public or private (PEM, DER, X.509 certificates, OpenSSH files)."),
                QStringLiteral("FILE...")}},
            -1, QStringLiteral("Show the SHA-256 fingerprint of keys"),
            QStringLiteral("Prints for each key file its size, its SHA256: fingerprint (the one ssh-keygen -l\n"
                           "prints for the same key) and its name, one line each. A certificate's key is\n"
                           "told as such: the certificate itself is not checked. A private key under a\n"
                           "passphrase asks for it, since encrypted PKCS#8 hides the public key too."),
            {keyPasswordFileOption(), keyPasswordFdOption()}, runFingerprint,
            QStringLiteral("sealwise-cli fingerprint partner_public_key.PEM alice_pub_id_rsa.pub")},
        {QStringLiteral("genpass"), {}, 0, QStringLiteral("Generate a random passphrase"),
            QStringLiteral("Prints a passphrase of 8 words drawn at random from the EFF large word list (7,776\n"
                           "words, 12.9 bits each: about 103 bits), separated by single blanks, alone on one\n"
                           "line of standard output; its entropy goes to standard error. --chars N prints N\n"
                           "random characters of A-Z, a-z, 0-9, '-' and '_' (6 bits each) instead."),
            {QCommandLineOption(
                 QStringLiteral("words"), QStringLiteral("The number of words (default 8)."), QStringLiteral("N")),
                QCommandLineOption(QStringLiteral("chars"),
                    QStringLiteral("Random characters instead of words, N of them."), QStringLiteral("N"))},
            runGenpass, QStringLiteral("sealwise-cli genpass --words 6")},
        {QStringLiteral("strength"), {}, 0, QStringLiteral("Rate a password's strength"),
            QStringLiteral("Reads a password (from the terminal, --password-file or --password-fd, never the\n"
                           "command line) and prints its rating, weak, fair or strong, alone on the first\n"
                           "line, and on the second the estimate in bits and the time to guess it at ten\n"
                           "billion guesses a second. Strong takes 80 bits or more; fair 60 or more."),
            {passwordFileOption(), passwordFdOption()}, runStrength,
            QStringLiteral("sealwise-cli strength --password-file pw.txt")},
    };
    return table;
}

QString programHelp()
{
    QString help;
    QTextStream out(&help);
    out << "Usage: sealwise-cli COMMAND [options] [arguments]\n\n"
        << "Sealwise on the command line: shared-password envelopes, passphrase exchange under RSA\n"
        << "and key pairs, in the same formats as the Sealwise window.\n\nCommands:\n";
    // Names are padded to 18 columns. The longest, "exchange-encrypt" and "exchange-decrypt", have
    // 16 characters, so every summary starts in the same column.
    for (const CommandSpec& command : commandTable()) {
        out << "  " << command.name.leftJustified(18) << command.summary << '\n';
    }
    out << "\nOptions:\n  -h, --help          Show this help.\n  --version           Show the version.\n\n"
        << "Run \"sealwise-cli COMMAND --help\" for a command's options. Passwords and passphrases\n"
        << "are never taken from the command line.\n\n"
        << kExitStatus << '\n';
    return help;
}

void declareCommand(QCommandLineParser& parser, const CommandSpec& command)
{
    // With compacted short options, "-ab" is read as -a and -b rather than as a long option named
    // "ab".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.addOptions(command.options);
    // Every command gets -h/--help, which lets runCli ask parser.isSet("help") for any command.
    parser.addOption(helpOption());
    for (const PositionalArgument& argument : command.arguments) {
        parser.addPositionalArgument(argument.name, argument.description, argument.syntax);
    }
}

// The parser's own help lays out the options and arguments (wrapped to 80
// columns, each with its value's name); its usage line shows the program's
// path without the command, so that line, the description, the example and
// the exit statuses are ours.
QString commandHelp(const CommandSpec& command)
{
    QCommandLineParser parser;
    declareCommand(parser, command);
    // With no description set, the generated text is its usage line, a blank
    // line, then the options and arguments.
    const QString generated = parser.helpText();
    // The parser's text starts with a usage line that shows the program's path, for example
    // "Usage: ./sealwise-cli [options] [FILE]", then a blank line. Cutting after the first "\n\n"
    // keeps only the options and arguments, and the usage line is written below with the command's
    // name instead.
    const QString optionsAndArguments = generated.mid(generated.indexOf(QLatin1String("\n\n")) + 2);

    QString help;
    QTextStream out(&help);
    // Each argument's syntax field follows "[options]", for example "Usage: sealwise-cli open
    // [options] [FILE]".
    out << "Usage: sealwise-cli " << command.name << " [options]";
    for (const PositionalArgument& argument : command.arguments) {
        out << ' ' << argument.syntax;
    }
    out << "\n\n"
        << command.description << "\n\n"
        << optionsAndArguments << "\nExample:\n  " << command.example << "\n\n"
        << kExitStatus << '\n';
    return help;
}

int runCli(const QStringList& arguments)
{
    // value(1) gives an empty string when there is no argument, which the empty check further down
    // turns into a usage error.
    const QString first = arguments.value(1);
    // "sealwise-cli help open" and "sealwise-cli --help open" both print open's help. A missing or
    // unknown topic falls back to the program's help, still with status 0.
    if (first == QLatin1String("--help") || first == QLatin1String("-h") || first == QLatin1String("help")) {
        const QString topic = arguments.value(2);
        for (const CommandSpec& command : commandTable()) {
            if (command.name == topic) {
                return printText(commandHelp(command));
            }
        }
        return printText(programHelp());
    }
    if (first == QLatin1String("--version")) {
        // SEALWISE_VERSION is joined to the literals at compile time, so it must be defined as a
        // string literal.
        return printText(QStringLiteral("sealwise-cli " SEALWISE_VERSION "\n"));
    }
    // An empty first argument ("" on the command line, or none at all) is a usage error, exit
    // status 2.
    if (first.isEmpty()) {
        return reportError(CliError {ExitUsage, QStringLiteral("no command given; see sealwise-cli --help")});
    }
    const CommandSpec* command = nullptr;
    // The loop does not stop at the first match. The table's names are all different, so at most
    // one entry matches.
    for (const CommandSpec& candidate : commandTable()) {
        if (candidate.name == first) {
            command = &candidate;
        }
    }
    if (!command) {
        return reportError(
            CliError {ExitUsage, QStringLiteral("unknown command \"%1\"; see sealwise-cli --help").arg(first)});
    }

    QCommandLineParser parser;
    declareCommand(parser, *command);
    // The parser takes the first element as the program's name: the command's stands in.
    if (!parser.parse(arguments.mid(1))) {
        // Unknown options and missing option values end here. The message is prefixed with the
        // command's name, not a file name.
        return reportError(cliError(ExitUsage, command->name, parser.errorText()));
    }
    if (parser.isSet(QStringLiteral("help"))) {
        return printText(commandHelp(*command));
    }
    const QStringList positional = parser.positionalArguments();
    // For example, "seal a.txt b.txt" gives two positional arguments against a maximum of 1, so a
    // usage error. fingerprint's -1 skips this check.
    if (command->maximumArguments >= 0 && positional.size() > command->maximumArguments) {
        return reportError(cliError(ExitUsage, command->name,
            QStringLiteral("too many arguments; see sealwise-cli %1 --help").arg(command->name)));
    }
    for (const QCommandLineOption& option : command->options) {
        // Only options that take a value are checked. "-o a -o b" gives two values for "o" and is
        // refused, while a flag such as --ssh given twice passes.
        if (!option.valueName().isEmpty() && parser.values(option.names().constFirst()).size() > 1) {
            return reportError(cliError(
                ExitUsage, command->name, QStringLiteral("%1 given more than once").arg(option.names().constFirst())));
        }
        // An empty name is a slip (an unset variable, say), never a way to ask
        // for standard output: that is "-".
        if (option.names().constFirst() == QLatin1String("o") && parser.isSet(option)
            && parser.value(option).isEmpty()) {
            return reportError(
                cliError(ExitUsage, command->name, QStringLiteral("-o takes a file name (or - for standard output)")));
        }
    }
    // An empty positional argument, such as an unset shell variable in quotes, is refused rather
    // than read as standard input, which takes "-".
    if (positional.contains(QString())) {
        return reportError(
            cliError(ExitUsage, command->name, QStringLiteral("an empty file name (give - for standard input)")));
    }
    // By this point the options have no duplicated values and -o is not empty. The run function's
    // return value becomes the process's exit status.
    return command->run(Invocation {parser, positional});
}
