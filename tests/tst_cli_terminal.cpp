// The built sealwise-cli at a terminal, as a user meets it: what is typed and
// pasted there, what the terminal shows, and what is left on the terminal for
// the shell once the program has ended. Every terminal is a pseudo-terminal of
// the test's own; the envelopes and ciphers come from the openssl tool.

#include "support/CliOnTerminal.h"
#include "support/FileChecks.h"
#include "support/OpensslEnvelope.h"
#include "support/Tools.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Strong, so that seal warns of nothing after the envelope.
const QByteArray kPassword = "ämber-Quill 7 orbit vexed lantern";

// A paste of the wrong thing at a password prompt, far over the 64 KiB that a
// password line may take.
constexpr int kPastedLine = 73048;

QByteArray sealedByOpenssl(const QByteArray& plain)
{
    return opensslSealEnvelope(plain, kPassword, QByteArray::fromHex("00112233445566778899aabbccddeeff"));
}

// A literal's bytes, a NUL among them included.
template<int size> QByteArray bytesOf(const char (&text)[size])
{
    return QByteArray(text, size - 1);
}

// What the terminal shows for text written to it: each LF as CR LF, as the
// terminal's output processing (ONLCR) turns it.
QByteArray asShown(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

// The program without a terminal: its output as it is, byte for byte.
QByteArray runWithoutTerminal(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(
        QStringLiteral("setsid"), QStringList {QStringLiteral("-w"), QStringLiteral(SEALWISE_CLI)} + arguments);
    process.waitForStarted();
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished();
    return process.exitCode() == 0 ? process.readAllStandardOutput()
                                   : "<failed: " + process.readAllStandardError() + '>';
}

// dash, interactive, on a terminal of its own: a shell with job control and
// without a line editor of its own, so that the terminal's echo is the
// shell's. Its prompt comes from the environment, so that the prompt shown is
// never the echo of what was typed.
std::unique_ptr<OnTerminal> startDash()
{
    const QString dash = QStandardPaths::findExecutable(QStringLiteral("dash"));
    if (dash.isEmpty()) {
        return nullptr;
    }
    const QByteArray oldPrompt = qgetenv("PS1");
    qputenv("PS1", "shell> ");
    auto shell = std::make_unique<OnTerminal>(QStringList {QStringLiteral("-i")}, false, dash);
    qputenv("PS1", oldPrompt);
    return shell;
}

// A job's changes, which dash tells before a prompt, once asked for with
// "jobs": true once `what` is told once more than before (within 5 s).
bool jobsTellOnceMore(OnTerminal& shell, const QByteArray& what)
{
    const int before = shell.seen().count(what);
    for (int attempt = 0; attempt < 20; ++attempt) {
        QTest::qWait(250);
        if (!shell.type("jobs\r")) {
            return false;
        }
        if (shell.readUntil("shell> ").count(what) > before) {
            return true;
        }
    }
    return false;
}

} // namespace

class TestCliTerminal : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString& name) const { return m_dir->filePath(name); }
    QString passwordFile() const { return path(QStringLiteral("password")); }
    QTemporaryDir m_keys;
    QString keyPath(const QString& name) const { return m_keys.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(QFile::exists(QStringLiteral(SEALWISE_CLI)));
        QVERIFY(m_keys.isValid());
        ToolRunner tools;
        tools.openssl({QStringLiteral("genrsa"), QStringLiteral("-out"), keyPath(QStringLiteral("key.pem")),
            QStringLiteral("2048")});
        tools.openssl({QStringLiteral("rsa"), QStringLiteral("-in"), keyPath(QStringLiteral("key.pem")),
            QStringLiteral("-pubout"), QStringLiteral("-out"), keyPath(QStringLiteral("public.pem"))});
        QCOMPARE(tools.failures, QStringList());
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(writeFileBytes(passwordFile(), kPassword + '\n'));
    }

    void overLongLineNeverReachesTheShell_data();
    void overLongLineNeverReachesTheShell();
    void stopsUnderARealShell_data();
    void stopsUnderARealShell();
    void backgroundJobLeavesTheShellsTerminalAlone();
    void typedTextTakenWhole_data();
    void typedTextTakenWhole();
    void failedOpenShowsNothingOfTheText();
    void controlCharactersShownVisibly_data();
    void controlCharactersShownVisibly();
    void passphraseShownVisibly();
};

void TestCliTerminal::overLongLineNeverReachesTheShell_data()
{
    QTest::addColumn<QStringList>("arguments"); // ENV: an envelope, KEY: a public key, IN: a text
    QTest::addColumn<QByteArray>("firstAnswer"); // typed at a first prompt, before the line
    QTest::addColumn<QByteArray>("prompt"); // where the line is pasted
    const QByteArray password = "Password: ";
    QTest::newRow("open's prompt") << QStringList {QStringLiteral("open"), QStringLiteral("ENV")} << QByteArray()
                                   << password;
    QTest::newRow("seal's Repeat password")
        << QStringList {QStringLiteral("seal"), QStringLiteral("-o"), QStringLiteral("OUT"), QStringLiteral("IN")}
        << QByteArray("tty secret\r") << QByteArray("Repeat password: ");
    QTest::newRow("strength --password-fd 0 on the terminal")
        << QStringList {QStringLiteral("strength"), QStringLiteral("--password-fd"), QStringLiteral("0")}
        << QByteArray() << password;
    QTest::newRow("exchange-encrypt's passphrase")
        << QStringList {QStringLiteral("exchange-encrypt"), QStringLiteral("--key"), QStringLiteral("KEY")}
        << QByteArray() << QByteArray("Passphrase: ");
}

// A paste far over the longest password is refused, and all of it is read
// and thrown away before the terminal is given back: nothing of it is left on
// the terminal for the shell, which would show it, run it as a command and
// keep it in its history.
void TestCliTerminal::overLongLineNeverReachesTheShell()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, firstAnswer);
    QFETCH(QByteArray, prompt);
    QVERIFY(writeFileBytes(path(QStringLiteral("env")), sealedByOpenssl("the text")));
    QVERIFY(writeFileBytes(path(QStringLiteral("in")), "the text"));
    arguments.replaceInStrings(QStringLiteral("ENV"), path(QStringLiteral("env")));
    arguments.replaceInStrings(QStringLiteral("IN"), path(QStringLiteral("in")));
    arguments.replaceInStrings(QStringLiteral("OUT"), path(QStringLiteral("out")));
    arguments.replaceInStrings(QStringLiteral("KEY"), keyPath(QStringLiteral("public.pem")));

    OnTerminal terminal(arguments);
    if (!firstAnswer.isEmpty()) {
        QVERIFY(terminal.readUntil(": ").endsWith(": "));
        QVERIFY(terminal.type(firstAnswer));
    }
    QVERIFY(terminal.readUntil(prompt).endsWith(prompt));
    QVERIFY(terminal.type(QByteArray(kPastedLine, 'x') + '\r'));
    QCOMPARE(terminal.wait(), 2);
    QVERIFY2(terminal.seen().contains("the line is longer than 65536 bytes; no password is that long"),
        terminal.seen().right(300).constData());
    QCOMPARE(terminal.unread(), QByteArray());
    QVERIFY(terminal.echoOn());
    QVERIFY(terminal.lineModeOn());
    QVERIFY(!terminal.seen().contains("xxxxxxxx"));
    QVERIFY(!QFile::exists(path(QStringLiteral("out"))));
}

void TestCliTerminal::stopsUnderARealShell_data()
{
    QTest::addColumn<QByteArray>("start"); // the command line's end
    QTest::addColumn<bool>("continueInBackground"); // Ctrl+Z, then bg before fg
    QTest::newRow("Ctrl+Z, fg") << QByteArray("\r") << false;
    QTest::newRow("Ctrl+Z, bg, fg") << QByteArray("\r") << true;
    QTest::newRow("started with &, fg") << QByteArray(" &\r") << false;
}

// Under dash, a shell with job control and without a line editor of its own,
// so that the terminal's echo is the shell's: whenever the shell has the
// terminal (the program stopped, or going on in the background, where it
// stops at its read), echo is on; once the job is in the foreground again,
// the prompt reads with echo off.
void TestCliTerminal::stopsUnderARealShell()
{
    QFETCH(QByteArray, start);
    QFETCH(bool, continueInBackground);
    const std::unique_ptr<OnTerminal> started = startDash();
    if (!started) {
        QSKIP("No dash here to run the program as a job of a shell.");
    }
    OnTerminal& shell = *started;
    QVERIFY(shell.readUntil("shell> ").endsWith("shell> "));
    QVERIFY(shell.type(QByteArray(SEALWISE_CLI) + " strength" + start));
    // Stopped as it reads (or sets) the terminal from the background.
    const auto stoppedByTheTerminal = [&shell] { return jobsTellOnceMore(shell, "Stopped (tty"); };
    if (start.contains('&')) {
        QVERIFY(stoppedByTheTerminal());
        QVERIFY(shell.echoOn());
    } else {
        QVERIFY(shell.readUntil("Password: ").endsWith("Password: "));
        QVERIFY(!shell.echoOn());
        QVERIFY(shell.type("\x1a"));
        QVERIFY(shell.readUntil("Stopped").contains("Stopped"));
        QTRY_VERIFY(shell.echoOn());
    }
    if (continueInBackground) {
        QVERIFY(shell.type("bg\r"));
        // Going on in the background, the program leaves the terminal to the
        // shell, and stops again where it reads it.
        QVERIFY(stoppedByTheTerminal());
        QVERIFY(shell.echoOn());
        // What is typed now is the shell's, echoed and then run.
        const int before = shell.seen().count("shell-has-the-terminal\r\n");
        QVERIFY(shell.type("echo shell-has-the-terminal\r"));
        QCOMPARE(shell.readUntil("shell-has-the-terminal\r\nshell> ").count("shell-has-the-terminal\r\n"), before + 2);
    }
    QVERIFY(shell.type("fg\r"));
    QTRY_VERIFY(!shell.echoOn());
    QVERIFY(shell.type("correct horse battery staple\r"));
    QVERIFY(shell.readUntil("guesses a second").contains("guesses a second"));
    QTRY_VERIFY(shell.echoOn());
    QVERIFY(!shell.seen().contains("correct horse"));
    QVERIFY(shell.type("exit\r"));
    QCOMPARE(shell.wait(), 0);
}

// A job of the background that ends by a signal leaves the terminal as the
// shell has it: it never set it, and it does not put back what it found
// when it started (here the shell has turned echo off meanwhile).
void TestCliTerminal::backgroundJobLeavesTheShellsTerminalAlone()
{
    const std::unique_ptr<OnTerminal> started = startDash();
    if (!started) {
        QSKIP("No dash here to run the program as a job of a shell.");
    }
    OnTerminal& shell = *started;
    QVERIFY(shell.readUntil("shell> ").endsWith("shell> "));
    QVERIFY(shell.type(QByteArray(SEALWISE_CLI) + " strength &\r"));
    QVERIFY(jobsTellOnceMore(shell, "Stopped (tty"));
    QVERIFY(shell.echoOn());
    QVERIFY(shell.type("stty -echo\r"));
    QTRY_VERIFY(!shell.echoOn());
    QVERIFY(shell.type("kill %1; kill -CONT %1\r")); // dash's kill does not continue the job itself
    QVERIFY2(jobsTellOnceMore(shell, "Terminated"), shell.seen().right(600).constData());
    QVERIFY(!shell.echoOn());
    QVERIFY(shell.type("stty echo; exit\r"));
    QCOMPARE(shell.wait(), 0);
}

void TestCliTerminal::typedTextTakenWhole_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("typed"); // Enter is CR, as a terminal sends it
    QTest::addColumn<QByteArray>("text"); // what seal seals, or open writes
    QTest::addColumn<QByteArray>("shown"); // what the terminal shows of it, as its own echo would
    // Longer than the 4,095 bytes that a terminal keeps of a line in its own
    // line mode.
    const QByteArray longLine = QByteArray("é").repeated(5006); // 10,012 bytes
    QTest::newRow("seal: a line of 10,012 bytes") << QStringLiteral("seal") << longLine + "\r\004" << longLine + '\n'
                                                  << longLine + "\r\n";
    const QByteArray lines = QByteArray(5000, 'a') + "\r" + QByteArray(5000, 'b') + "\r" + QByteArray(5000, 'c');
    QTest::newRow("seal: long lines, the last without Enter")
        << QStringLiteral("seal") << lines + "\004\004" << QByteArray(lines).replace('\r', '\n')
        << QByteArray(lines).replace("\r", "\r\n");
    // The editing keys of the terminal, as its own line mode has them, and
    // what is erased is erased on the screen, by the columns it took.
    QTest::newRow("seal: erase takes a whole character") << QStringLiteral("seal") << QByteArray("café\177e\r\004")
                                                         << QByteArray("cafe\n") << QByteArray("café\b \be\r\n");
    QTest::newRow("seal: erase takes back two columns of a wide character") << QStringLiteral(
        "seal") << QByteArray("東京\177x\r\004") << QByteArray("東x\n") << QByteArray("東京\b \b\b \bx\r\n");
    QTest::newRow("seal: erase takes back a tab to where it began")
        << QStringLiteral("seal") << QByteArray("a\tb\177\177c\r\004") << QByteArray("ac\n")
        << QByteArray("a\tb\b \b\b\b\b\b\b\b\bc\r\n");
    QTest::newRow("seal: Ctrl+U, Ctrl+W")
        << QStringLiteral("seal") << QByteArray("no\025ok yes \027fine\r\004") << QByteArray("ok fine\n")
        << QByteArray("no\b \b\b \bok yes \b \b\b \b\b \b\b \bfine\r\n");
    QTest::newRow("seal: Ctrl+V puts the next key in, shown as ^X")
        << QStringLiteral("seal") << QByteArray("a\026\004b\026\025\r\004") << QByteArray("a\004b\025\n")
        << QByteArray("a^Db^U\r\n");
    QTest::newRow("seal: Ctrl+R shows the line again") << QStringLiteral("seal") << QByteArray("one\022two\r\004")
                                                       << QByteArray("onetwo\n") << QByteArray("one^R\r\nonetwo\r\n");
    QTest::newRow("seal: erase stops at what was handed over")
        << QStringLiteral("seal") << QByteArray("kept\004\177\177!\r\004") << QByteArray("kept!\n")
        << QByteArray("kept!\r\n");

    // 5,000 bytes make an envelope of 6,700 characters, pasted on one line.
    const QByteArray text = QByteArray("a pasted text ").repeated(358).left(5000);
    const QByteArray envelope = sealedByOpenssl(text);
    QTest::newRow("open: a pasted envelope of 6,700 characters")
        << QStringLiteral("open") << envelope + "\r\004" << text << envelope + "\r\n";
    QByteArray wrapped;
    for (int at = 0; at < envelope.size(); at += 76) {
        wrapped += envelope.mid(at, 76) + '\r';
    }
    QTest::newRow("open: the same in lines of 76")
        << QStringLiteral("open") << wrapped + "\004" << text << QByteArray(wrapped).replace("\r", "\r\n");
}

// A text typed or pasted at the terminal is taken whole, however long its
// lines, with the terminal's editing keys and Ctrl+D as they always were.
void TestCliTerminal::typedTextTakenWhole()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, shown);
    QCOMPARE(sealedByOpenssl(QByteArray(5000, 'x')).size(), 6700);
    OnTerminal terminal({command, QStringLiteral("--password-file"), passwordFile(), QStringLiteral("-o"),
        path(QStringLiteral("out"))});
    const QByteArray hint = "Ctrl+D on a line of its own\r\n";
    QVERIFY(terminal.readUntil(hint).endsWith(hint));
    QVERIFY(terminal.type(typed));
    QCOMPARE(terminal.wait(), 0);
    QVERIFY(terminal.echoOn());
    QVERIFY(terminal.lineModeOn());
    const QByteArray out = contentsOf(path(QStringLiteral("out")));
    QCOMPARE(command == QLatin1String("seal") ? opensslOpenEnvelope(out, kPassword) : out, text);
    QCOMPARE(terminal.seen().mid(terminal.seen().indexOf(hint) + hint.size()), shown);
    QCOMPARE(terminal.unread(), QByteArray());
}

// When open fails on a pasted envelope (here at its end, where the padding
// shows that it was damaged), nothing of the text has been written.
void TestCliTerminal::failedOpenShowsNothingOfTheText()
{
    QByteArray envelope = sealedByOpenssl(QByteArray("the plaintext ").repeated(300));
    const int last = envelope.size() - 2; // a data character of the last block
    envelope[last] = envelope[last] == 'A' ? 'B' : 'A';
    OnTerminal terminal({QStringLiteral("open"), QStringLiteral("--password-file"), passwordFile()});
    QVERIFY(terminal.readUntil("Ctrl+D on a line of its own\r\n").endsWith("Ctrl+D on a line of its own\r\n"));
    QVERIFY(terminal.type(envelope + "\r\x04"));
    QCOMPARE(terminal.wait(), 1);
    QVERIFY2(terminal.seen().contains("cannot open: wrong password, or the envelope is damaged"),
        terminal.seen().right(200).constData());
    QVERIFY(!terminal.seen().contains("plaintext"));
}

void TestCliTerminal::controlCharactersShownVisibly_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("shown"); // as written to the terminal, before its own CR LF
    QTest::newRow("a title set by OSC") << QByteArray("a\x1b]2;pwned\x07z\n") << QByteArray("a\\x1b]2;pwned\\x07z\n");
    QTest::newRow("the clipboard written by OSC 52")
        << QByteArray("\x1b]52;c;ZXZpbA==\x1b\\\n") << QByteArray("\\x1b]52;c;ZXZpbA==\\x1b\\\n");
    QTest::newRow("colours and hidden text by CSI")
        << QByteArray("\x1b[31mred\x1b[8mhidden\x1b[0m\n") << QByteArray("\\x1b[31mred\\x1b[8mhidden\\x1b[0m\n");
    QTest::newRow("C1 CSI and NEL, U+009B and U+0085")
        << QByteArray("\302\23331m \302\205 \302\200\302\237\n") << QByteArray("\\u009b31m \\u0085 \\u0080\\u009f\n");
    QTest::newRow("a lone CR writes over the line")
        << QByteArray("secret\rpublic\n") << QByteArray("secret\\x0dpublic\n");
    QTest::newRow("a CR that ends the text") << QByteArray("end\r") << QByteArray("end\\x0d");
    QTest::newRow("backspace, DEL, NUL, bell, form feed")
        << bytesOf("ab\bc\x7f d\0e\af\f\n") << QByteArray("ab\\x08c\\x7f d\\x00e\\x07f\\x0c\n");
    QTest::newRow("CR LF, tab and LF as they are")
        << QByteArray("one\r\ntwo\tcols\n\nthree") << QByteArray("one\r\ntwo\tcols\n\nthree");
    // Not controls: accents, CJK, emoji, the no-break space and Â (C2 A0 and
    // C3 82, next to the C1 range), and a backslash of the text.
    QTest::newRow("UTF-8 text as it is") << QByteArray("Grüße aus 東京 😀 \xc2\xa0\xc3\x82 C:\\x1b\n")
                                         << QByteArray("Grüße aus 東京 😀 \xc2\xa0\xc3\x82 C:\\x1b\n");
}

// Opened text written to a terminal never drives it: each control character
// shows as what it is, whether the terminal is standard output or named with
// -o. Written to a pipe or a file it stays byte for byte.
void TestCliTerminal::controlCharactersShownVisibly()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, shown);
    QVERIFY(writeFileBytes(path(QStringLiteral("env")), sealedByOpenssl(text)));
    const QStringList open {
        QStringLiteral("open"), QStringLiteral("--password-file"), passwordFile(), path(QStringLiteral("env"))};
    {
        OnTerminal terminal(open);
        QCOMPARE(terminal.wait(), 0);
        QCOMPARE(terminal.seen(), asShown(shown));
    }
    {
        OnTerminal terminal(QStringList(open) << QStringLiteral("-o") << QStringLiteral("/dev/tty"));
        QCOMPARE(terminal.wait(), 0);
        QCOMPARE(terminal.seen(), asShown(shown));
    }
    QCOMPARE(runWithoutTerminal(open), text);
    const QStringList toFile = QStringList(open) << QStringLiteral("-o") << path(QStringLiteral("out"));
    QCOMPARE(runWithoutTerminal(toFile), QByteArray());
    QCOMPARE(contentsOf(path(QStringLiteral("out"))), text);
}

// exchange-decrypt shows a passphrase the same way: openssl's cipher of one
// that would write the clipboard.
void TestCliTerminal::passphraseShownVisibly()
{
    const QByteArray passphrase = "\x1b]52;c;ZXZpbA==\x07 then words";
    const ToolResult cipher = runTool(QStringLiteral("openssl"),
        {QStringLiteral("pkeyutl"), QStringLiteral("-encrypt"), QStringLiteral("-pubin"), QStringLiteral("-inkey"),
            keyPath(QStringLiteral("public.pem")), QStringLiteral("-pkeyopt"),
            QStringLiteral("rsa_padding_mode:pkcs1")},
        passphrase);
    QCOMPARE(cipher.exitCode, 0);
    QVERIFY(writeFileBytes(path(QStringLiteral("cipher")), cipher.out.toHex()));
    const QStringList decrypt {QStringLiteral("exchange-decrypt"), QStringLiteral("--key"),
        keyPath(QStringLiteral("key.pem")), path(QStringLiteral("cipher"))};
    OnTerminal terminal(decrypt);
    QCOMPARE(terminal.wait(), 0);
    QCOMPARE(terminal.seen(), QByteArray("\\x1b]52;c;ZXZpbA==\\x07 then words\r\n"));
    QCOMPARE(runWithoutTerminal(decrypt), passphrase + '\n');
}

QTEST_GUILESS_MAIN(TestCliTerminal)
#include "tst_cli_terminal.moc"
