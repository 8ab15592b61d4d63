// The built sealwise-cli at a terminal, as a user meets it: what is typed and
// pasted there, what the terminal shows, and what is left on the terminal for
// the shell once the program has ended. Every terminal is a pseudo-terminal of
// the test's own; the envelopes and ciphers come from the openssl tool.

#include "support/CliOnTerminal.h"
#include "support/FileChecks.h"
#include "support/OpensslEnvelope.h"
#include "support/Tools.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray kPassword = "pass word ü";

// The longest line of the measurement: a paste far over the 64 KiB a
// password line may take.
constexpr int kPastedLine = 73048;

QByteArray sealedByOpenssl(const QByteArray& plain)
{
    return opensslSealEnvelope(plain, kPassword, QByteArray::fromHex("00112233445566778899aabbccddeeff"));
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

QTEST_GUILESS_MAIN(TestCliTerminal)
#include "tst_cli_terminal.moc"
