#include "cli/Commands.h"
#include "crypto/Envelope.h"
#include "crypto/KeyExport.h"
#include "crypto/KeyText.h"
#include "crypto/RsaKeyValue.h"
#include "passwords/Generator.h"
#include "passwords/WordList.h"
#include "screens/GenKeys.h"
#include "support/CliOnTerminal.h"
#include "support/FileChecks.h"
#include "support/NoticeRecorder.h"
#include "support/OpensslEnvelope.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <tuple>
#include <unistd.h>

// The built sealwise-cli program, driven as a user or a script drives it:
// through pipes and files, against the openssl and ssh-keygen tools and
// against the window's own tabs.

namespace {

const QString kProgram = QStringLiteral(SEALWISE_CLI);
const QByteArray kPassword = "pass word ü";
const QByteArray kKeyPassphrase = "key pass phrase ß";

struct Run
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the program in a session of its own (so it has no terminal to ask
// on), in `folder`, with `input` on its standard input. A file-size limit in
// bytes (rounded to bash's kilobytes) stands in for a full disk; `setup`
// changes the process further (its standard output, its environment).
Run cli(const QStringList& arguments, const QByteArray& input = {}, const QString& folder = QString(),
    qint64 fileSizeLimit = -1, const std::function<void(QProcess&)>& setup = {})
{
    QProcess process;
    if (setup) {
        setup(process);
    }
    if (!folder.isEmpty()) {
        process.setWorkingDirectory(folder);
    }
    QStringList command {QStringLiteral("setsid"), QStringLiteral("-w")};
    if (fileSizeLimit >= 0) {
        command << QStringLiteral("bash") << QStringLiteral("-c")
                << QStringLiteral("ulimit -f %1 && exec \"$0\" \"$@\"").arg(fileSizeLimit / 1024);
    }
    command << kProgram << arguments;
    process.start(command.takeFirst(), command);
    Run run;
    if (!process.waitForStarted(10000)) {
        run.err = "did not start";
        return run;
    }
    for (qint64 at = 0; at < input.size();) {
        const qint64 written = process.write(input.constData() + at, std::min<qint64>(input.size() - at, 1 << 20));
        if (written <= 0) {
            break;
        }
        at += written;
        process.waitForBytesWritten(-1);
    }
    process.closeWriteChannel();
    process.waitForFinished(300000);
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray opensslOpen(const QByteArray& envelope, const QByteArray& password = kPassword)
{
    return opensslOpenEnvelope(envelope, password);
}

// Sealed by openssl under the test's password, with a fixed IV.
QByteArray opensslSeal(const QByteArray& plain, bool oneLine = true)
{
    const QByteArray envelope
        = opensslSealEnvelope(plain, kPassword, QByteArray::fromHex("8899aabbccddeeff0011223344556677"));
    if (oneLine) {
        return envelope;
    }
    QByteArray wrapped; // as openssl -a writes it, 64 to a line
    for (int at = 0; at < envelope.size(); at += 64) {
        wrapped += envelope.mid(at, 64) + '\n';
    }
    return wrapped;
}

QByteArray mixedText(int size)
{
    const QByteArray unit = QStringLiteral("Grüße aus 東京 \U0001F600 and a line\n").toUtf8();
    QByteArray text;
    text.reserve(size + unit.size());
    while (text.size() < size) {
        text += unit;
    }
    return text;
}

const QRegularExpression kEnvelopeText(QStringLiteral("^[A-Za-z0-9+/]+={0,2}$"));

// Standard output on a device that is always full.
void toFullDevice(QProcess& process)
{
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
}

// The signals whose default action ends a process and that can be caught
// (signal(7), actions "Term" and "Core"): SIGKILL cannot be, and SIGXFSZ the
// program ignores on purpose.
QList<QPair<QByteArray, int>> endingSignals()
{
    return {{"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}, {"SIGQUIT", SIGQUIT}, {"SIGILL", SIGILL}, {"SIGTRAP", SIGTRAP},
        {"SIGABRT", SIGABRT}, {"SIGBUS", SIGBUS}, {"SIGFPE", SIGFPE}, {"SIGUSR1", SIGUSR1}, {"SIGSEGV", SIGSEGV},
        {"SIGUSR2", SIGUSR2}, {"SIGPIPE", SIGPIPE}, {"SIGALRM", SIGALRM}, {"SIGTERM", SIGTERM},
        {"SIGSTKFLT", SIGSTKFLT}, {"SIGXCPU", SIGXCPU}, {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},
        {"SIGPOLL", SIGPOLL}, {"SIGPWR", SIGPWR}, {"SIGSYS", SIGSYS}, {"SIGRTMIN", SIGRTMIN},
        {"SIGRTMIN+5", SIGRTMIN + 5}, {"SIGRTMAX", SIGRTMAX}};
}

// The AddressSanitizer options of the programs a test starts, with more
// added (a build without the sanitizer reads none of them).
QByteArray sanitizerOptionsWith(const QByteArray& more)
{
    const QByteArray options = qgetenv("ASAN_OPTIONS");
    return options.isEmpty() ? more : options + ':' + more;
}

// Under AddressSanitizer, a SIGSEGV, SIGBUS or SIGFPE that reaches the program
// is taken as a crash by the sanitizer's own handler, before the program's.
// These tests send them on purpose, to see the program's handler answer, so
// for the programs started while this lives the sanitizer leaves them alone.
class SanitizerLeavesSignals
{
public:
    SanitizerLeavesSignals()
        : m_had(qEnvironmentVariableIsSet("ASAN_OPTIONS"))
        , m_options(qgetenv("ASAN_OPTIONS"))
    {
        qputenv("ASAN_OPTIONS", sanitizerOptionsWith("handle_segv=0:handle_sigbus=0:handle_sigfpe=0"));
    }
    ~SanitizerLeavesSignals()
    {
        if (m_had) {
            qputenv("ASAN_OPTIONS", m_options);
        } else {
            qunsetenv("ASAN_OPTIONS");
        }
    }
    SanitizerLeavesSignals(const SanitizerLeavesSignals&) = delete;
    SanitizerLeavesSignals& operator=(const SanitizerLeavesSignals&) = delete;

private:
    bool m_had;
    QByteArray m_options;
};

// The program with a pipe on its standard input that the test holds open,
// every signal at its default, so a signal can be sent while it is busy.
class Spawned
{
public:
    Spawned(const QStringList& arguments, const QString& folder)
    {
        ExecArguments argv(arguments);
        const QByteArray where = QFile::encodeName(folder);
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            dup2(pipeEnds[0], STDIN_FILENO);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            defaultSignals();
            if (chdir(where.constData()) == 0) {
                execv(argv.data()[0], argv.data());
            }
            _exit(127);
        }
        close(pipeEnds[0]);
        m_input = pipeEnds[1];
    }
    ~Spawned()
    {
        if (m_input >= 0) {
            close(m_input);
        }
        if (m_pid > 0 && !m_waited) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    // False when the program stopped reading (without a SIGPIPE for the test).
    bool write(const QByteArray& bytes)
    {
        struct sigaction ignore
        {
        };
        struct sigaction old
        {
        };
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &old);
        qint64 at = 0;
        while (at < bytes.size()) {
            const ssize_t written = ::write(m_input, bytes.constData() + at, size_t(bytes.size() - at));
            if (written <= 0) {
                break;
            }
            at += written;
        }
        sigaction(SIGPIPE, &old, nullptr);
        return at == bytes.size();
    }
    void signal(int number) const { kill(m_pid, number); }
    // The exit status, or minus the signal that ended it.
    int wait()
    {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_waited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    bool m_waited = false;
};

// The program's temporary files in the folder that hold something. Each is
// looked at relative to the folder, whose path may leave no room for a name.
int filledTemporaries(const QString& folder)
{
    DIR* const dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        return 0;
    }
    int count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        struct stat info
        {
        };
        if (QByteArray(entry->d_name).startsWith(".sealwise-")
            && ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)
            && info.st_size > 0) {
            ++count;
        }
    }
    ::closedir(dir);
    return count;
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString& name) const { return m_dir->filePath(name); }
    QString passwordFile() const { return path(QStringLiteral("password")); }
    QStringList withPassword(QStringList arguments) const
    {
        return arguments << QStringLiteral("--password-file") << passwordFile();
    }

    // Key files made by the tools, not by us.
    QTemporaryDir m_keys;
    QString keyPath(const QString& name) const { return m_keys.filePath(name); }

private slots:
    void initTestCase();
    void init();

    void sealAndOpenRoundTrip_data();
    void sealAndOpenRoundTrip();
    void opensslEnvelopesOpen_data();
    void opensslEnvelopesOpen();
    void passwordSources_data();
    void passwordSources();
    void envelopeFailures_data();
    void envelopeFailures();
    void passwordRefusals_data();
    void passwordRefusals();
    void signalLeavesNoTemporary_data();
    void signalLeavesNoTemporary();
    void signalLeavesNoTemporaryInADeepFolder();
    void terminalPrompt_data();
    void terminalPrompt();
    void terminalRestoredAfterEverySignal_data();
    void terminalRestoredAfterEverySignal();
    void suspendAtThePromptGivesTheTerminalBack_data();
    void suspendAtThePromptGivesTheTerminalBack();
    void typedTextHint_data();
    void typedTextHint();
    void typedPasswordReadWhole_data();
    void typedPasswordReadWhole();
    void notesTabReadsSealAndSealReadsNotesTab();

    void exchangeWithOpenssl_data();
    void exchangeWithOpenssl();
    void exchangeDecryptGivesOneAnswer();
    void exchangeFailures_data();
    void exchangeFailures();

    void keygenFiles();
    void keygenRefusals_data();
    void keygenRefusals();
    void keygenAndWindowKeysInterchange();
    void fingerprintsMatchSshKeygen_data();
    void fingerprintsMatchSshKeygen();
    void protectedKeys_data();
    void protectedKeys();
    void protectedKeyAskedOnTerminal_data();
    void protectedKeyAskedOnTerminal();
    void keygenProtect();
    void keygenProtectRefusals_data();
    void keygenProtectRefusals();

    void helpAndUsage_data();
    void helpAndUsage();
    void helpExamplesRun();
    void runsWithoutDisplayOrQtGui();
    void wrappedEnvelopesRead_data();
    void wrappedEnvelopesRead();
    void standardOutputFailures_data();
    void standardOutputFailures();
    void systemFailuresShareOneStatus_data();
    void systemFailuresShareOneStatus();
    void manPageAndCompletionCoverEveryCommand();

    void genpass_data();
    void genpass();
    void strengthRatesAndSealWarns_data();
    void strengthRatesAndSealWarns();
};

void TestCli::initTestCase()
{
    QVERIFY(QFile::exists(kProgram));
    QVERIFY(m_keys.isValid());
    ToolResult made = runTool(QStringLiteral("openssl"),
        {QStringLiteral("genrsa"), QStringLiteral("-out"), keyPath(QStringLiteral("a.pem")), QStringLiteral("2048")});
    QCOMPARE(made.exitCode, 0);
    made = runTool(QStringLiteral("openssl"),
        {QStringLiteral("genrsa"), QStringLiteral("-traditional"), QStringLiteral("-out"),
            keyPath(QStringLiteral("b-pkcs1.pem")), QStringLiteral("1024")});
    QCOMPARE(made.exitCode, 0);
    made = runTool(QStringLiteral("openssl"),
        {QStringLiteral("rsa"), QStringLiteral("-in"), keyPath(QStringLiteral("a.pem")), QStringLiteral("-pubout"),
            QStringLiteral("-out"), keyPath(QStringLiteral("a-public.pem"))});
    QCOMPARE(made.exitCode, 0);
    made = runTool(QStringLiteral("openssl"),
        {QStringLiteral("rsa"), QStringLiteral("-in"), keyPath(QStringLiteral("a.pem")), QStringLiteral("-pubout"),
            QStringLiteral("-outform"), QStringLiteral("DER"), QStringLiteral("-out"),
            keyPath(QStringLiteral("a-public.der"))});
    QCOMPARE(made.exitCode, 0);
    made = runTool(QStringLiteral("ssh-keygen"),
        {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("rsa"), QStringLiteral("-b"),
            QStringLiteral("3072"), QStringLiteral("-m"), QStringLiteral("PEM"), QStringLiteral("-N"), QString(),
            QStringLiteral("-C"), QStringLiteral("partner@example"), QStringLiteral("-f"),
            keyPath(QStringLiteral("c"))});
    QCOMPARE(made.exitCode, 0);

    // Keys as people bring them: a certificate, ssh-keygen's own private key
    // file, and private keys under the passphrase in "key-pass".
    ToolRunner tools;
    tools.openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-new"), QStringLiteral("-key"),
        keyPath(QStringLiteral("a.pem")), QStringLiteral("-subj"), QStringLiteral("/CN=Alice"), QStringLiteral("-out"),
        keyPath(QStringLiteral("a.crt"))});
    QVERIFY(writeBytes(keyPath(QStringLiteral("key-pass")), kKeyPassphrase + '\n'));
    const QString pass = QStringLiteral("file:") + keyPath(QStringLiteral("key-pass"));
    tools.openssl({QStringLiteral("pkcs8"), QStringLiteral("-topk8"), QStringLiteral("-v2"),
        QStringLiteral("aes-256-cbc"), QStringLiteral("-passout"), pass, QStringLiteral("-in"),
        keyPath(QStringLiteral("a.pem")), QStringLiteral("-out"), keyPath(QStringLiteral("a-protected-pkcs8.pem"))});
    tools.openssl({QStringLiteral("rsa"), QStringLiteral("-aes256"), QStringLiteral("-traditional"),
        QStringLiteral("-passout"), pass, QStringLiteral("-in"), keyPath(QStringLiteral("a.pem")),
        QStringLiteral("-out"), keyPath(QStringLiteral("a-protected-old.pem"))});
    tools.sshKeygen({QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("rsa"), QStringLiteral("-b"),
        QStringLiteral("2048"), QStringLiteral("-N"), QString::fromUtf8(kKeyPassphrase), QStringLiteral("-C"),
        QStringLiteral("eve@example"), QStringLiteral("-f"), keyPath(QStringLiteral("e"))});
    tools.sshKeygen({QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("rsa"), QStringLiteral("-b"),
        QStringLiteral("2048"), QStringLiteral("-N"), QString(), QStringLiteral("-f"), keyPath(QStringLiteral("d"))});
    // ... and the protected one's key in clear as PEM, for openssl.
    QVERIFY(writeBytes(keyPath(QStringLiteral("e.pem")), readBytes(keyPath(QStringLiteral("e")))));
    QFile::setPermissions(keyPath(QStringLiteral("e.pem")), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    tools.sshKeygen({QStringLiteral("-q"), QStringLiteral("-p"), QStringLiteral("-P"),
        QString::fromUtf8(kKeyPassphrase), QStringLiteral("-N"), QString(), QStringLiteral("-m"), QStringLiteral("PEM"),
        QStringLiteral("-f"), keyPath(QStringLiteral("e.pem"))});
    QVERIFY2(tools.failures.isEmpty(), qPrintable(tools.failures.join(QLatin1Char('\n'))));
}

void TestCli::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(writeBytes(passwordFile(), kPassword + "\n"));
}

void TestCli::sealAndOpenRoundTrip_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<bool>("throughFiles");
    const QList<QPair<const char*, QByteArray>> texts {{"empty", QByteArray()}, {"one line", "hello\n"},
        {"15 bytes", "fifteen bytes.."}, {"16 bytes", "sixteen bytes..."}, {"mixed 3 MB", mixedText(3 << 20)}};
    for (const auto& [name, text] : texts) {
        QTest::addRow("%s, pipes", name) << text << false;
        QTest::addRow("%s, files", name) << text << true;
    }
}

void TestCli::sealAndOpenRoundTrip()
{
    QFETCH(QByteArray, plain);
    QFETCH(bool, throughFiles);
    QByteArray envelope;
    if (throughFiles) {
        QVERIFY(writeBytes(path(QStringLiteral("plain.txt")), plain));
        const Run sealed = cli(withPassword({QStringLiteral("seal"), QStringLiteral("-o"), path(QStringLiteral("note")),
            path(QStringLiteral("plain.txt"))}));
        QCOMPARE(sealed.status, 0);
        QCOMPARE(sealed.out, QByteArray());
        envelope = readBytes(path(QStringLiteral("note")));
        QVERIFY(!envelope.endsWith('\n')); // a note file: the envelope alone
    } else {
        const Run sealed = cli(withPassword({QStringLiteral("seal")}), plain);
        QCOMPARE(sealed.status, 0);
        QVERIFY(sealed.out.endsWith('\n')); // standard output: one line
        envelope = sealed.out.chopped(1);
    }
    QVERIFY(kEnvelopeText.match(QString::fromLatin1(envelope)).hasMatch());
    QCOMPARE(envelope.size(), (16 * (plain.size() / 16 + 2) + 2) / 3 * 4);
    QCOMPARE(opensslOpen(envelope), plain);

    if (throughFiles) {
        const Run opened = cli(withPassword({QStringLiteral("open"), QStringLiteral("-o"), path(QStringLiteral("back")),
            path(QStringLiteral("note"))}));
        QCOMPARE(opened.status, 0);
        QCOMPARE(readBytes(path(QStringLiteral("back"))), plain);
        QCOMPARE(modeOf(path(QStringLiteral("back"))), 0600); // a plaintext: for its owner only
    } else {
        const Run opened = cli(withPassword({QStringLiteral("open")}), envelope + '\n');
        QCOMPARE(opened.status, 0);
        QCOMPARE(opened.out, plain);
    }
}

void TestCli::opensslEnvelopesOpen_data()
{
    QTest::addColumn<QByteArray>("envelope");
    QTest::addColumn<QByteArray>("plain");
    const QByteArray text = mixedText(5000);
    QTest::newRow("openssl -a -A, one line") << opensslSeal(text) << text;
    QTest::newRow("openssl -a, wrapped at 64") << opensslSeal(text, false) << text;
    QTest::newRow("pasted with CR LF and blanks") << "  " + opensslSeal(text, false).replace("\n", "\r\n   ") + "\r\n"
                                                  << text;
    QTest::newRow("UTF-8 file with a byte-order mark") << "\xef\xbb\xbf" + opensslSeal("x") << QByteArray("x");
    // As editors save "Unicode" text. With the mark, each character is read
    // from its two bytes; without one, the zero bytes are skipped as any
    // character outside the Base64 alphabet is.
    QTest::newRow("UTF-16 little-endian file with a byte-order mark")
        << iconvUtf16(opensslSeal(text, false), true) << text;
    QTest::newRow("UTF-16 big-endian file with a byte-order mark")
        << iconvUtf16(opensslSeal(text, false), false) << text;
    QTest::newRow("UTF-16 little-endian file without a byte-order mark")
        << iconvUtf16(opensslSeal(text), true, false) << text;
    QTest::newRow("UTF-16 big-endian file without a byte-order mark")
        << iconvUtf16(opensslSeal(text), false, false) << text;
    QTest::newRow("empty text") << opensslSeal(QByteArray()) << QByteArray();
}

void TestCli::opensslEnvelopesOpen()
{
    QFETCH(QByteArray, envelope);
    QFETCH(QByteArray, plain);
    QVERIFY(writeBytes(path(QStringLiteral("in")), envelope));
    const Run opened = cli(withPassword({QStringLiteral("open"), path(QStringLiteral("in"))}));
    QCOMPARE(opened.err, QByteArray());
    QCOMPARE(opened.status, 0);
    QCOMPARE(opened.out, plain);
}

void TestCli::passwordSources_data()
{
    QTest::addColumn<QByteArray>("fileContent");
    QTest::addColumn<QByteArray>("password");
    QTest::newRow("first line") << QByteArray("first\nsecond\n") << QByteArray("first");
    QTest::newRow("no line break") << QByteArray("only") << QByteArray("only");
    QTest::newRow("CR LF") << QByteArray("windows\r\n") << QByteArray("windows");
    QTest::newRow("blanks kept") << QByteArray(" spaced \n") << QByteArray(" spaced ");
}

void TestCli::passwordSources()
{
    QFETCH(QByteArray, fileContent);
    QFETCH(QByteArray, password);
    QVERIFY(writeBytes(path(QStringLiteral("pw")), fileContent));
    const Run fromFile
        = cli({QStringLiteral("seal"), QStringLiteral("--password-file"), path(QStringLiteral("pw"))}, "text");
    QCOMPARE(fromFile.status, 0);
    QCOMPARE(opensslOpen(fromFile.out.trimmed(), password), QByteArray("text"));
    // The descriptor gives its first line; the rest of it stays for the data.
    const bool oneLine = fileContent.contains('\n');
    const Run fromFd = cli({QStringLiteral("seal"), QStringLiteral("--password-fd"), QStringLiteral("0")},
        oneLine ? fileContent.left(fileContent.indexOf('\n') + 1) + "data after the line" : fileContent);
    QCOMPARE(fromFd.status, 0);
    const QByteArray expected = oneLine ? QByteArray("data after the line") : QByteArray();
    QCOMPARE(opensslOpen(fromFd.out.trimmed(), password), expected);
}

void TestCli::envelopeFailures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<qint64>("fileSizeLimit");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    const QByteArray good = opensslSeal(mixedText(100000));
    const QString open = QStringLiteral("open");
    const QString seal = QStringLiteral("seal");
    QTest::newRow("wrong password") << QStringList {open, QStringLiteral("--password-file"), QStringLiteral("wrong")}
                                    << good << qint64(-1) << 1
                                    << "^sealwise-cli: standard input: cannot open: wrong password, or the envelope is "
                                       "damaged\n$";
    QTest::newRow("cut inside a group") << QStringList {open} << good.left(good.size() - 3) << qint64(-1) << 1
                                        << "^sealwise-cli: standard input: not an envelope: .*cut short.*\n$";
    QTest::newRow("cut at a group") << QStringList {open} << good.left(good.size() / 2 / 4 * 4) << qint64(-1) << 1
                                    << "^sealwise-cli: standard input: not an envelope: .*\n$";
    QByteArray damaged = good;
    damaged[damaged.size() - 30] = damaged[damaged.size() - 30] == 'A' ? 'B' : 'A';
    QTest::newRow("damaged near the end") << QStringList {open} << damaged << qint64(-1) << 1
                                          << "^sealwise-cli: standard input: cannot open: wrong password, or the "
                                             "envelope is damaged\n$";
    QTest::newRow("typographic quote") << QStringList {open} << "\xe2\x80\x9c" + good << qint64(-1) << 1
                                       << "^sealwise-cli: standard input: not an envelope: .*\n$";
    QTest::newRow("typographic quote in UTF-16")
        << QStringList {open} << iconvUtf16("\xe2\x80\x9c" + good, true) << qint64(-1) << 1
        << "^sealwise-cli: standard input: not an envelope: .*\n$";
    QTest::newRow("empty input") << QStringList {open} << QByteArray() << qint64(-1) << 1
                                 << "^sealwise-cli: standard input: not an envelope: .*\n$";
    QTest::newRow("seal: not UTF-8") << QStringList {seal} << QByteArray("caf\xe9 au lait") << qint64(-1) << 1
                                     << "^sealwise-cli: standard input: not UTF-8 text \\(at byte 3\\).*\n$";
    QTest::newRow("seal: ends inside a character")
        << QStringList {seal} << QByteArray("ok \xe6\x9d") << qint64(-1) << 1
        << "^sealwise-cli: standard input: not UTF-8 text \\(it ends inside a character at byte 3\\).*\n$";
    QTest::newRow("seal: missing input") << QStringList {seal, QStringLiteral("missing.txt")} << QByteArray()
                                         << qint64(-1) << 3
                                         << "^sealwise-cli: missing.txt: cannot open: No such file or directory\n$";
    QTest::newRow("open: unreadable input (a folder)") << QStringList {open, QStringLiteral(".")} << QByteArray()
                                                       << qint64(-1) << 3 << "^sealwise-cli: \\.: is a folder\n$";
    QTest::newRow("seal: full disk") << QStringList {seal} << mixedText(200000) << qint64(64 * 1024) << 3
                                     << "^sealwise-cli: out: cannot write: File too large\n$";
    QTest::newRow("open: full disk") << QStringList {open} << opensslSeal(mixedText(200000)) << qint64(64 * 1024) << 3
                                     << "^sealwise-cli: out: cannot write: File too large\n$";
    QTest::newRow("no password and no terminal")
        << QStringList {seal, QStringLiteral("--no-password")} << QByteArray("x") << qint64(-1) << 2
        << "^sealwise-cli: no terminal to ask for the password; give it with --password-file FILE or --password-fd "
           "N\n$";
    QTest::newRow("two password sources")
        << QStringList {seal, QStringLiteral("--password-fd"), QStringLiteral("0")} << QByteArray("x") << qint64(-1)
        << 2 << "^sealwise-cli: give --password-file or --password-fd, not both\n$";
    QTest::newRow("empty password") << QStringList {seal, QStringLiteral("--password-file"), QStringLiteral("empty")}
                                    << QByteArray("x") << qint64(-1) << 2
                                    << "^sealwise-cli: empty: the password is empty\n$";
}

// Each failure: its status, its one line, and no output file, or the one that
// was there as it was.
void TestCli::envelopeFailures()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(qint64, fileSizeLimit);
    QFETCH(int, status);
    QFETCH(QString, message);
    QVERIFY(writeBytes(path(QStringLiteral("wrong")), "not the password\n"));
    QVERIFY(writeBytes(path(QStringLiteral("empty")), "\n"));
    if (arguments.removeAll(QStringLiteral("--no-password")) == 0 && !arguments.contains(QStringLiteral("wrong"))
        && !arguments.contains(QStringLiteral("empty"))) {
        arguments << QStringLiteral("--password-file") << passwordFile();
    }

    for (const bool existing : {false, true}) {
        const QString out = path(QStringLiteral("out"));
        QFile::remove(out);
        if (existing) {
            QVERIFY(writeBytes(out, "the old file"));
        }
        const QStringList before = entries(m_dir->path());
        const Run run = cli(QStringList(arguments) << QStringLiteral("-o") << QStringLiteral("out"), input,
            m_dir->path(), fileSizeLimit);
        QCOMPARE(run.status, status);
        QVERIFY2(QRegularExpression(message).match(QString::fromLocal8Bit(run.err)).hasMatch(), run.err.constData());
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(entries(m_dir->path()), before); // no temporary, no partial file
        QCOMPARE(readBytes(out), existing ? QByteArray("the old file") : QByteArray("<unreadable>"));
    }
}

void TestCli::passwordRefusals_data()
{
    QTest::addColumn<QStringList>("arguments"); // "PW": the password file; "KEY": a public key
    QTest::addColumn<QByteArray>("fileContent"); // of the password file
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    const QString seal = QStringLiteral("seal");
    const QStringList fromFile {QStringLiteral("--password-file"), QStringLiteral("PW")};
    const QStringList fromFd {QStringLiteral("--password-fd"), QStringLiteral("0")};
    const QList<QPair<const char*, QStringList>> commands {{"seal", {seal}}, {"open", {QStringLiteral("open")}},
        {"exchange-encrypt", {QStringLiteral("exchange-encrypt"), QStringLiteral("--key"), QStringLiteral("KEY")}},
        {"strength", {QStringLiteral("strength")}}};
    const QString nul
        = QStringLiteral("the (password|passphrase) holds a NUL byte, as text saved as UTF-16 does; save it "
                         "as UTF-8\n$");
    // A NUL byte would cut the password short wherever it is read as a C
    // string; every command refuses it, from either source.
    const QList<QPair<const char*, QByteArray>> withNul {
        {"UTF-16 without a byte-order mark", QByteArray("p\0w\0\n\0", 6)},
        {"UTF-16 with a byte-order mark", QByteArray("\xff\xfep\0w\0\n\0", 8)},
        {"NUL first", QByteArray("\0pass\n", 6)}};
    // An editor's "UTF-8 with BOM" puts EF BB BF before what was typed: no
    // part of the password, and refused as clearly as UTF-16, never read as
    // a U+FEFF that opens nothing.
    const QString bom = QStringLiteral(
        "the (password|passphrase) begins with a byte-order mark \\(EF BB BF\\), as some editors save UTF-8; "
        "save it as UTF-8 without one\n$");
    for (const auto& [command, arguments] : commands) {
        for (const auto& [what, content] : withNul) {
            QTest::addRow("%s, file: %s", command, what)
                << arguments + fromFile << content << QByteArray() << 2 << QStringLiteral("^sealwise-cli: PW: ") + nul;
            QTest::addRow("%s, descriptor: %s", command, what)
                << arguments + fromFd << QByteArray() << content + "data" << 2
                << QStringLiteral("^sealwise-cli: descriptor 0: ") + nul;
        }
        for (const auto& [what, content] : {std::pair {"UTF-8 with a byte-order mark", "\xef\xbb\xbfpass word\n"},
                 std::pair {"a byte-order mark alone", "\xef\xbb\xbf\r\n"}}) {
            QTest::addRow("%s, file: %s", command, what) << arguments + fromFile << QByteArray(content) << QByteArray()
                                                         << 2 << QStringLiteral("^sealwise-cli: PW: ") + bom;
            QTest::addRow("%s, descriptor: %s", command, what)
                << arguments + fromFd << QByteArray() << QByteArray(content) + "data" << 2
                << QStringLiteral("^sealwise-cli: descriptor 0: ") + bom;
        }
    }

    // The other rules, the same for a file and a descriptor.
    const QByteArray longest(64 * 1024, 'a');
    const QList<std::tuple<const char*, QByteArray, int, QString>> lines {
        {"not UTF-8", "caf\xe9\n", 2, QStringLiteral("the password is not UTF-8 text; save it as UTF-8\n$")},
        {"empty", "\n", 2, QStringLiteral("the password is empty\n$")},
        {"a line over 64 KiB", longest + "a\n", 2,
            QStringLiteral("the line is longer than 65536 bytes; no password is that long\n$")},
        {"a line of 64 KiB with CR LF", longest + "\r\n", 0, QString()},
    };
    for (const auto& [what, content, status, message] : lines) {
        const QString ok = QStringLiteral("^(sealwise-cli: warning: this password is weak[^\n]*\n)?$");
        QTest::addRow("file: %s", what) << QStringList {seal} + fromFile << content << QByteArray("data") << status
                                        << (status == 0 ? ok : QStringLiteral("^sealwise-cli: PW: ") + message);
        QTest::addRow("descriptor: %s", what)
            << QStringList {seal} + fromFd << QByteArray() << content + "data" << status
            << (status == 0 ? ok : QStringLiteral("^sealwise-cli: descriptor 0: ") + message);
    }
    // The size rule is the line's, not the file's.
    QTest::newRow("file: a short line, then much more")
        << QStringList {seal} + fromFile << "pass word\n" + QByteArray(200000, 'x') << QByteArray("data") << 0
        << "^(sealwise-cli: warning: [^\n]*\n)?$";

    // Names that name no file.
    QTest::newRow("--password-file ''") << QStringList {seal, QStringLiteral("--password-file"), QString()}
                                        << QByteArray() << QByteArray("pw\nMSG\n") << 2
                                        << "^sealwise-cli: --password-file takes a file name\n$";
    QTest::newRow("--password-file -")
        << QStringList {seal, QStringLiteral("--password-file"), QStringLiteral("-")} << QByteArray()
        << QByteArray("pw\nMSG\n") << 2
        << "^sealwise-cli: --password-file - is not standard input; give --password-fd 0 "
           "to read the password from there\n$";
    // A file or a FIFO is a password file (see the inputs test of
    // tst_cli_files); the others are refused without reading without end.
    for (const auto& [what, name, cause] : {
             std::tuple {"a folder", ".", "is a folder"},
             std::tuple {"a device", "/dev/zero", "Not a regular file"},
         }) {
        QTest::addRow("--password-file %s", what)
            << QStringList {seal, QStringLiteral("--password-file"), QString::fromLatin1(name)} << QByteArray()
            << QByteArray("MSG") << 3
            << QStringLiteral("^sealwise-cli: %1: cannot read: %2\n$")
                   .arg(QRegularExpression::escape(QString::fromLatin1(name)), QString::fromLatin1(cause));
    }
    QTest::newRow("--password-fd ''") << QStringList {seal, QStringLiteral("--password-fd"), QString()} << QByteArray()
                                      << QByteArray("pw\nMSG\n") << 2
                                      << "^sealwise-cli: --password-fd takes a file descriptor number\n$";
}

// Every source of a password applies the same rules, with the same status.
void TestCli::passwordRefusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, fileContent);
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QString, message);
    QVERIFY(writeBytes(path(QStringLiteral("PW")), fileContent));
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^KEY$")), keyPath(QStringLiteral("a-public.pem")));
    const Run run = cli(arguments, input, m_dir->path());
    QVERIFY2(QRegularExpression(message).match(QString::fromLocal8Bit(run.err)).hasMatch(), run.err.constData());
    QCOMPARE(run.status, status);
    if (status == 0) {
        const QByteArray source = arguments.contains(QStringLiteral("--password-fd")) ? input : fileContent;
        const QByteArray password = source.left(source.indexOf('\n')).replace("\r", "");
        QCOMPARE(opensslOpen(run.out.trimmed(), password), QByteArray("data"));
    } else {
        QCOMPARE(run.out, QByteArray());
    }
}

void TestCli::signalLeavesNoTemporary_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("signal");
    for (const QString& command : {QStringLiteral("seal"), QStringLiteral("open")}) {
        for (const auto& [name, number] : endingSignals()) {
            QTest::addRow("%s, %s", qPrintable(command), name.constData()) << command << number;
        }
    }
}

// While -o is written, a signal that ends the program leaves nothing behind:
// seal's temporary holds the envelope so far, open's a part of the plaintext.
void TestCli::signalLeavesNoTemporary()
{
    QFETCH(QString, command);
    QFETCH(int, signal);
    const QByteArray text = mixedText(1 << 20);
    const QByteArray input = command == QLatin1String("seal") ? text : opensslSeal(text);
    const QStringList before = entries(m_dir->path());
    const SanitizerLeavesSignals sanitizer;
    Spawned program(
        {command, QStringLiteral("--password-file"), passwordFile(), QStringLiteral("-o"), QStringLiteral("out")},
        m_dir->path());
    // The input stays open: the program waits for more with its temporary half written.
    QVERIFY(program.write(input));
    QTRY_COMPARE_WITH_TIMEOUT(filledTemporaries(m_dir->path()), 1, 10000);
    program.signal(signal);
    QCOMPARE(program.wait(), -signal);
    QCOMPARE(entries(m_dir->path()), before);
}

// A temporary whose path is longer than the system takes in one piece is
// removed all the same: its folder's path is 4,085 bytes, as long as a folder
// to write into can be (4,095 at the most), and the temporary's own 4,104.
void TestCli::signalLeavesNoTemporaryInADeepFolder()
{
    constexpr int kFolderLength = 4085;
    // rm goes by open folders, so it removes what a whole path cannot name.
    const struct RemovedAfter
    {
        QString top;
        ~RemovedAfter() { QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), top}); }
    } removedAfter {path(QStringLiteral("deep"))};
    QString deep = removedAfter.top;
    while (deep.size() < kFolderLength) {
        const int room = kFolderLength - deep.size() - 1;
        deep += QLatin1Char('/') + QString(room > 250 ? 200 : room, QLatin1Char('d'));
    }
    QVERIFY(QDir().mkpath(deep));
    QCOMPARE(QFile::encodeName(deep).size(), kFolderLength);
    Spawned program({QStringLiteral("seal"), QStringLiteral("--password-file"), passwordFile(), QStringLiteral("-o"),
                        deep + QStringLiteral("/out")},
        m_dir->path());
    QVERIFY(program.write(mixedText(1 << 20)));
    QTRY_COMPARE_WITH_TIMEOUT(filledTemporaries(deep), 1, 10000);
    program.signal(SIGTERM);
    QCOMPARE(program.wait(), -SIGTERM);
    QCOMPARE(filledTemporaries(deep), 0);
    QCOMPARE(entries(deep), QStringList());
}

void TestCli::terminalPrompt_data()
{
    QTest::addColumn<QByteArray>("second"); // typed at the second prompt, or empty for a signal there
    QTest::addColumn<int>("status");
    QTest::newRow("the same twice") << QByteArray("tty secret\r") << 0;
    QTest::newRow("two different answers") << QByteArray("tty secrte\r") << 2;
    QTest::newRow("interrupted") << QByteArray() << -SIGINT;
    QTest::newRow("terminated") << QByteArray("TERM") << -SIGTERM;
}

// The password is asked on the terminal with echo off, twice for seal; the
// terminal's echo is back on however the program ends.
void TestCli::terminalPrompt()
{
    QFETCH(QByteArray, second);
    QFETCH(int, status);
    QVERIFY(writeBytes(path(QStringLiteral("in")), "typed text"));
    OnTerminal terminal(
        {QStringLiteral("seal"), QStringLiteral("-o"), path(QStringLiteral("out")), path(QStringLiteral("in"))});
    QVERIFY(terminal.echoOn());
    QVERIFY(terminal.readUntil("Password: ").endsWith("Password: "));
    QVERIFY(!terminal.echoOn());
    terminal.type("tty secret\r");
    QVERIFY(terminal.readUntil("Repeat password: ").endsWith("Repeat password: "));
    QVERIFY(!terminal.echoOn());
    if (second.isEmpty()) {
        terminal.signal(SIGINT);
    } else if (second == "TERM") {
        terminal.signal(SIGTERM);
    } else {
        terminal.type(second);
    }
    QCOMPARE(terminal.wait(), status);
    QVERIFY(terminal.echoOn());
    QVERIFY(!terminal.seen().contains("secret")); // nothing typed was shown
    if (status == 0) {
        QCOMPARE(opensslOpen(readBytes(path(QStringLiteral("out"))), "tty secret"), QByteArray("typed text"));
    } else {
        QVERIFY(!QFile::exists(path(QStringLiteral("out"))));
    }
    if (status == 2) {
        QVERIFY(terminal.seen().contains("the two passwords differ; nothing was done"));
    }
}

void TestCli::terminalRestoredAfterEverySignal_data()
{
    QTest::addColumn<int>("signal");
    for (const auto& [name, number] : endingSignals()) {
        QTest::newRow(name.constData()) << number;
    }
}

// Whatever signal ends the program at the prompt, the terminal's echo is back
// on and the output's temporary file is gone.
void TestCli::terminalRestoredAfterEverySignal()
{
    QFETCH(int, signal);
    QVERIFY(writeBytes(path(QStringLiteral("in")), "typed text"));
    const QStringList before = entries(m_dir->path());
    const SanitizerLeavesSignals sanitizer;
    OnTerminal terminal(
        {QStringLiteral("seal"), QStringLiteral("-o"), path(QStringLiteral("out")), path(QStringLiteral("in"))});
    QVERIFY(terminal.readUntil("Password: ").endsWith("Password: "));
    QVERIFY(!terminal.echoOn());
    QCOMPARE(entries(m_dir->path()).size(), before.size() + 1); // the temporary
    terminal.signal(signal);
    QCOMPARE(terminal.wait(), -signal);
    QVERIFY(terminal.echoOn());
    QCOMPARE(entries(m_dir->path()), before);
}

void TestCli::suspendAtThePromptGivesTheTerminalBack_data()
{
    QTest::addColumn<int>("signal"); // 0: Ctrl+Z typed
    QTest::newRow("Ctrl+Z") << 0;
    QTest::newRow("SIGTSTP") << int(SIGTSTP);
    // What stops a job of the background that reads or sets the terminal.
    QTest::newRow("SIGTTIN") << int(SIGTTIN);
    QTest::newRow("SIGTTOU") << int(SIGTTOU);
}

// A stop at the prompt gives the terminal back to the shell as it was; once
// continued, the prompt reads on with echo off.
void TestCli::suspendAtThePromptGivesTheTerminalBack()
{
    QFETCH(int, signal);
    QVERIFY(writeBytes(path(QStringLiteral("in")), "typed text"));
    OnTerminal terminal(
        {QStringLiteral("seal"), QStringLiteral("-o"), path(QStringLiteral("out")), path(QStringLiteral("in"))}, true);
    QVERIFY(terminal.readUntil("Password: ").endsWith("Password: "));
    QVERIFY(!terminal.echoOn());
    if (signal == 0) {
        terminal.type("\x1a"); // Ctrl+Z
    } else {
        terminal.signal(signal);
    }
    QVERIFY(terminal.waitStopped());
    QVERIFY(terminal.lineModeOn());
    QVERIFY(terminal.echoOn());
    terminal.signal(SIGCONT);
    QTRY_VERIFY(!terminal.echoOn());
    terminal.type("tty secret\r");
    QVERIFY(terminal.readUntil("Repeat password: ").endsWith("Repeat password: "));
    terminal.type("tty secret\r");
    QCOMPARE(terminal.wait(), 0);
    QVERIFY(terminal.echoOn());
    QCOMPARE(opensslOpen(readBytes(path(QStringLiteral("out"))), "tty secret"), QByteArray("typed text"));
}

void TestCli::typedTextHint_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("typed"); // the text on the terminal, or in a file named on the command line
    QTest::addColumn<QByteArray>("hint");
    const QByteArray sealHint = "Type the message; end it with Ctrl+D on a line of its own\r\n";
    const QByteArray openHint = "Paste the envelope; end it with Ctrl+D on a line of its own\r\n";
    QTest::newRow("seal, typed") << QStringLiteral("seal") << true << sealHint;
    QTest::newRow("seal, from a file") << QStringLiteral("seal") << false << QByteArray();
    QTest::newRow("open, pasted") << QStringLiteral("open") << true << openHint;
    QTest::newRow("open, from a file") << QStringLiteral("open") << false << QByteArray();
}

// Text typed on the terminal comes after a line that says how to end it;
// text from a file or a pipe (every other test) has no such line.
void TestCli::typedTextHint()
{
    QFETCH(QString, command);
    QFETCH(bool, typed);
    QFETCH(QByteArray, hint);
    const bool sealing = command == QLatin1String("seal");
    const QByteArray text = sealing ? QByteArray("typed text\n") : opensslSeal("typed text\n", false);
    QStringList arguments = withPassword({command, QStringLiteral("-o"), path(QStringLiteral("out"))});
    if (!typed) {
        QVERIFY(writeBytes(path(QStringLiteral("in")), text));
        arguments << path(QStringLiteral("in"));
    }
    OnTerminal terminal(arguments);
    if (typed) {
        QVERIFY(terminal.readUntil(hint).endsWith(hint));
        terminal.type(QByteArray(text).replace('\n', '\r') + "\x04");
    }
    QCOMPARE(terminal.wait(), 0);
    QCOMPARE(terminal.seen().count("Ctrl+D"), typed ? 1 : 0);
    const QByteArray out = readBytes(path(QStringLiteral("out")));
    QCOMPARE(sealing ? opensslOpen(out) : out, QByteArray("typed text\n"));
}

void TestCli::typedPasswordReadWhole_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("throughFd"); // --password-fd 0 on the terminal, or the prompt
    // Longer than the 4,095 bytes that a terminal takes in one line of its own.
    const QByteArray longest = QByteArray("pässwörd-").repeated(500).left(5000);
    QTest::newRow("5,000 bytes at the prompt") << longest + '\r' << longest << false;
    QTest::newRow("5,000 bytes, --password-fd 0") << longest + '\r' << longest << true;
    QTest::newRow("erase takes a whole character") << QByteArray("abü\x7f"
                                                                 "c\r")
                                                   << QByteArray("abc") << false;
    QTest::newRow("Ctrl+H erases too") << QByteArray("abx\bc\r") << QByteArray("abc") << false;
    QTest::newRow("Ctrl+U erases the line") << QByteArray("wrong\x15right\r") << QByteArray("right") << true;
    QTest::newRow("Ctrl+W erases a word") << QByteArray("one two \x17three\r") << QByteArray("one three") << false;
    // Ctrl+V makes the next key a character, as the terminal's own line
    // editing does: the editing keys and Enter too.
    QTest::newRow("Ctrl+V Ctrl+U puts a 0x15 in") << QByteArray("ab\026\025cd\r") << QByteArray("ab\025cd") << false;
    QTest::newRow("Ctrl+V Backspace, --password-fd 0")
        << QByteArray("ab\026\177cd\r") << QByteArray("ab\177cd") << true;
    QTest::newRow("Ctrl+V Ctrl+V puts one 0x16 in") << QByteArray("x\x16\x16y\r") << QByteArray("x\x16y") << false;
    QTest::newRow("Ctrl+V Enter puts a CR in") << QByteArray("pass\x16\rword\r") << QByteArray("pass\rword") << false;
    QTest::newRow("Ctrl+V Ctrl+D on an empty line") << QByteArray("\026\004d\r") << QByteArray("\004d") << false;
    // A line refused as too long is taken back whole by Ctrl+U, what was
    // thrown away of it included, as if it had never been typed.
    QTest::newRow("Ctrl+U after a line over 64 KiB")
        << QByteArray(70000, 'x') + "\x15" + "pässwörd\r" << QByteArray("pässwörd") << false;
}

// What is typed is the password, whole and edited as typed, and is never
// shown: it opens an envelope sealed with the same password from a file.
void TestCli::typedPasswordReadWhole()
{
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, password);
    QFETCH(bool, throughFd);
    QVERIFY(writeBytes(passwordFile(), password + '\n'));
    const Run sealed
        = cli(withPassword({QStringLiteral("seal"), QStringLiteral("-o"), path(QStringLiteral("env"))}), "typed text");
    QCOMPARE(sealed.status, 0);

    QStringList arguments {QStringLiteral("open"), path(QStringLiteral("env"))};
    if (throughFd) {
        arguments << QStringLiteral("--password-fd") << QStringLiteral("0");
    }
    OnTerminal terminal(arguments);
    QVERIFY(terminal.readUntil("Password: ").endsWith("Password: "));
    QVERIFY(!terminal.echoOn());
    terminal.type(typed);
    QCOMPARE(terminal.wait(), 0);
    QVERIFY(terminal.echoOn());
    QVERIFY(terminal.seen().contains("typed text"));
    QVERIFY(!terminal.seen().contains(password.left(8)));
}

void TestCli::notesTabReadsSealAndSealReadsNotesTab()
{
    const QString note = QStringLiteral("Meet at noon.\nBring the 東京 map.");
    const QString password = QString::fromUtf8(kPassword);
    const Run sealed
        = cli(withPassword({QStringLiteral("seal"), QStringLiteral("-o"), path(QStringLiteral("n1"))}), note.toUtf8());
    QCOMPARE(sealed.status, 0);

    NoticeRecorder notices;
    auto window = makeWindow();
    window->lineEdit->setText(password);
    FileDialogs::queueAnswer(path(QStringLiteral("n1")));
    window->loadEncryptedFile();
    window->notesDecrypt();
    QCOMPARE(window->textEdit_9->toPlainText(), note);
    QCOMPARE(notices.take(), QVector<NoticeRecorder::Notice>());

    // And the other way: the tab's Encrypt & Save, opened by the program.
    const QString other = QStringLiteral("A note saved by the window.");
    window->textEdit_9->setPlainText(other);
    FileDialogs::queueAnswer(path(QStringLiteral("n2")));
    window->encryptAndSave();
    QCOMPARE(notices.take().size(), 1); // "Success"
    const Run opened = cli(withPassword({QStringLiteral("open"), path(QStringLiteral("n2"))}));
    QCOMPARE(opened.status, 0);
    QCOMPARE(opened.out, other.toUtf8());
}

void TestCli::exchangeWithOpenssl_data()
{
    QTest::addColumn<QString>("publicKey");
    QTest::addColumn<QString>("privateKey");
    QTest::addColumn<int>("bytes"); // k
    QTest::newRow("PKCS#8 private, SPKI public PEM") << "a-public.pem"
                                                     << "a.pem" << 256;
    QTest::newRow("DER public") << "a-public.der"
                                << "a.pem" << 256;
    QTest::newRow("OpenSSH line with comment, PKCS#1 private") << "c.pub"
                                                               << "c" << 384;
    QTest::newRow("1024-bit PKCS#1 private used for both") << "b-pkcs1.pem"
                                                           << "b-pkcs1.pem" << 128;
    QTest::newRow("the partner's X.509 certificate") << "a.crt"
                                                     << "a.pem" << 256;
}

void TestCli::exchangeWithOpenssl()
{
    QFETCH(QString, publicKey);
    QFETCH(QString, privateKey);
    QFETCH(int, bytes);
    // The longest passphrase the key takes: k - 11 bytes.
    const QByteArray passphrase = QByteArray("ü").repeated((bytes - 11) / 2) + QByteArray((bytes - 11) % 2, 'x');
    QVERIFY(writeBytes(path(QStringLiteral("pp")), passphrase + '\n'));
    const Run encrypted = cli({QStringLiteral("exchange-encrypt"), QStringLiteral("--key"), keyPath(publicKey),
        QStringLiteral("--password-file"), path(QStringLiteral("pp"))});
    QCOMPARE(encrypted.err, QByteArray());
    QCOMPARE(encrypted.status, 0);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{%1}\n$").arg(2 * bytes))
                .match(QString::fromLatin1(encrypted.out))
                .hasMatch());
    const ToolResult opensslPlain = runTool(QStringLiteral("openssl"),
        {QStringLiteral("pkeyutl"), QStringLiteral("-decrypt"), QStringLiteral("-inkey"), keyPath(privateKey),
            QStringLiteral("-pkeyopt"), QStringLiteral("rsa_padding_mode:pkcs1")},
        QByteArray::fromHex(encrypted.out));
    QCOMPARE(opensslPlain.out, passphrase);

    // One byte more does not fit.
    QVERIFY(writeBytes(path(QStringLiteral("long")), passphrase + "x\n"));
    const Run tooLong = cli({QStringLiteral("exchange-encrypt"), QStringLiteral("--key"), keyPath(publicKey),
        QStringLiteral("--password-file"), path(QStringLiteral("long"))});
    QCOMPARE(tooLong.status, 1);
    QCOMPARE(tooLong.err,
        QStringLiteral("sealwise-cli: the passphrase is %1 bytes; the key in %2 takes at most %3\n")
            .arg(bytes - 10)
            .arg(keyPath(publicKey))
            .arg(bytes - 11)
            .toLocal8Bit());

    // openssl's cipher, pasted with line breaks and in upper case, decrypts.
    const ToolResult cipher = runTool(QStringLiteral("openssl"),
        {QStringLiteral("pkeyutl"), QStringLiteral("-encrypt"), QStringLiteral("-inkey"), keyPath(privateKey),
            QStringLiteral("-pkeyopt"), QStringLiteral("rsa_padding_mode:pkcs1")},
        "from openssl");
    QCOMPARE(cipher.exitCode, 0);
    QByteArray pasted;
    const QByteArray hex = cipher.out.toHex().toUpper();
    for (int at = 0; at < hex.size(); at += 64) {
        pasted += hex.mid(at, 64) + "\r\n";
    }
    const Run decrypted
        = cli({QStringLiteral("exchange-decrypt"), QStringLiteral("--key"), keyPath(privateKey)}, pasted);
    QCOMPARE(decrypted.status, 0);
    QCOMPARE(decrypted.out, QByteArray("from openssl\n"));
    // As a mail reply quotes it.
    const Run quoted = cli({QStringLiteral("exchange-decrypt"), QStringLiteral("--key"), keyPath(privateKey)},
        "> " + QByteArray(pasted).replace("\r\n", "\r\n> "));
    QCOMPARE(quoted.err, QByteArray());
    QCOMPARE(quoted.out, QByteArray("from openssl\n"));
    const Run toFile = cli({QStringLiteral("exchange-decrypt"), QStringLiteral("--key"), keyPath(privateKey),
                               QStringLiteral("-o"), path(QStringLiteral("passphrase"))},
        pasted);
    QCOMPARE(toFile.status, 0);
    QCOMPARE(readBytes(path(QStringLiteral("passphrase"))), QByteArray("from openssl"));
    QCOMPARE(modeOf(path(QStringLiteral("passphrase"))), 0600);
}

// Every block of the right length that fails gets the same status and the
// same line, whatever failed in it.
void TestCli::exchangeDecryptGivesOneAnswer()
{
    const QString key = keyPath(QStringLiteral("a.pem"));
    const auto opensslEncrypt = [](const QString& keyFile, const QByteArray& message, const QString& padding) {
        return runTool(QStringLiteral("openssl"),
            {QStringLiteral("pkeyutl"), QStringLiteral("-encrypt"), QStringLiteral("-inkey"), keyFile,
                QStringLiteral("-pkeyopt"), QStringLiteral("rsa_padding_mode:") + padding},
            message)
            .out.toHex();
    };
    const QByteArray modulusHex = runTool(QStringLiteral("openssl"),
        {QStringLiteral("rsa"), QStringLiteral("-in"), key, QStringLiteral("-noout"), QStringLiteral("-modulus")})
                                      .out.trimmed()
                                      .mid(8)
                                      .toLower();
    QCOMPARE(modulusHex.size(), 512);
    // A raw block with valid type-2 padding around bytes that are not UTF-8.
    const QByteArray notUtf8Block = QByteArray::fromHex("0002") + QByteArray(250, '\x5a') + '\0' + "\xff\xfe\xfd";
    const QMap<QString, QByteArray> ciphers {
        {QStringLiteral("made for another key"),
            opensslEncrypt(keyPath(QStringLiteral("c")), "hello", QStringLiteral("pkcs1")).right(512)},
        {QStringLiteral("OAEP padding"), opensslEncrypt(key, "hello", QStringLiteral("oaep"))},
        {QStringLiteral("padding fine, text not UTF-8"), opensslEncrypt(key, notUtf8Block, QStringLiteral("none"))},
        {QStringLiteral("zero"), QByteArray(512, '0')},
        {QStringLiteral("the modulus itself"), modulusHex},
        {QStringLiteral("all ones"), QByteArray(512, 'f')},
    };
    QByteArray firstAnswer;
    for (auto it = ciphers.cbegin(); it != ciphers.cend(); ++it) {
        QCOMPARE(it.value().size(), 512);
        const Run run = cli({QStringLiteral("exchange-decrypt"), QStringLiteral("--key"), key}, it.value());
        QVERIFY2(run.status == 1, qPrintable(it.key()));
        QCOMPARE(run.out, QByteArray());
        if (firstAnswer.isEmpty()) {
            firstAnswer = run.err;
            QCOMPARE(firstAnswer,
                QByteArray("sealwise-cli: standard input: cannot decrypt: not made for this key, or damaged\n"));
        }
        QVERIFY2(run.err == firstAnswer, qPrintable(it.key() + QStringLiteral(": ") + QString::fromLocal8Bit(run.err)));
    }
}

void TestCli::exchangeFailures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    const QString decrypt = QStringLiteral("exchange-decrypt");
    const QString key = QStringLiteral("--key");
    QTest::newRow("not hex") << QStringList {decrypt, key, QStringLiteral("a.pem")} << QByteArray(512, 'g') << 1
                             << "^sealwise-cli: standard input: not a cipher: not hexadecimal text\n$";
    QTest::newRow("wrong length") << QStringList {decrypt, key, QStringLiteral("a.pem")} << QByteArray(510, 'a') << 1
                                  << "^sealwise-cli: standard input: not a cipher for this key: 255 bytes, where the "
                                     "key's ciphers have 256\n$";
    QTest::newRow("public key to decrypt")
        << QStringList {decrypt, key, QStringLiteral("a-public.pem")} << QByteArray(512, 'a') << 1
        << "a-public.pem: holds a public key; decrypting needs the private key\n$";
    QTest::newRow("missing key file") << QStringList {decrypt, key, QStringLiteral("c.pub-missing")} << QByteArray()
                                      << 3 << "c.pub-missing: cannot read: No such file or directory\n$";
    QTest::newRow("key file is a device, refused without reading")
        << QStringList {decrypt, key, QStringLiteral("/dev/zero")} << QByteArray() << 3
        << "^sealwise-cli: /dev/zero: cannot read: Not a regular file\n$";
    QTest::newRow("a key of another kind")
        << QStringList {QStringLiteral("exchange-encrypt"), key, QStringLiteral("ed")} << QByteArray() << 1
        << "ed: not an RSA key that Sealwise reads\n$";
    QTest::newRow("no key") << QStringList {decrypt} << QByteArray() << 2
                            << "^sealwise-cli: give the key file with --key FILE\n$";
    QTest::newRow("a key too large for passphrases")
        << QStringList {QStringLiteral("exchange-encrypt"), key, QStringLiteral("big.der")} << QByteArray() << 1
        << "^sealwise-cli: big.der: a key of 8192 bits makes ciphers of 1024 bytes or more, which no Sealwise "
           "decrypts; passphrases are exchanged with keys of up to 8184 bits\n$";
    QTest::newRow("a key whose e is above its n")
        << QStringList {QStringLiteral("exchange-encrypt"), key, QStringLiteral("e-above-n.der")} << QByteArray() << 1
        << "^sealwise-cli: e-above-n.der: not an RSA key that Sealwise reads\n$";
}

void TestCli::exchangeFailures()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QString, message);
    if (!QFile::exists(keyPath(QStringLiteral("ed.pub")))) {
        QCOMPARE(runTool(QStringLiteral("ssh-keygen"),
                     {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                         QString(), QStringLiteral("-f"), keyPath(QStringLiteral("ed"))})
                     .exitCode,
            0);
    }
    if (!QFile::exists(keyPath(QStringLiteral("big.der")))) {
        // An RSAPublicKey with n = 2^8191 + 1: what matters here is its size.
        const QString config = keyPath(QStringLiteral("big.cnf"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("asn1=SEQUENCE:key\n[key]\nn=INTEGER:0x8" + QByteArray(2046, '0') + "1\ne=INTEGER:65537\n");
        file.close();
        QCOMPARE(runTool(QStringLiteral("openssl"),
                     {QStringLiteral("asn1parse"), QStringLiteral("-genconf"), config, QStringLiteral("-noout"),
                         QStringLiteral("-out"), keyPath(QStringLiteral("big.der"))})
                     .exitCode,
            0);
    }
    if (!QFile::exists(keyPath(QStringLiteral("e-above-n.der")))) {
        // a.pem's n with e = 2^2048 + 1.
        const ToolResult modulus = runTool(QStringLiteral("openssl"),
            {QStringLiteral("rsa"), QStringLiteral("-in"), keyPath(QStringLiteral("a.pem")), QStringLiteral("-noout"),
                QStringLiteral("-modulus")});
        QCOMPARE(modulus.exitCode, 0);
        const QByteArray n = modulus.out.trimmed().mid(int(qstrlen("Modulus=")));
        QCOMPARE(n.size(), 512);
        const QString config = keyPath(QStringLiteral("e-above-n.cnf"));
        QVERIFY(writeBytes(
            config, "asn1=SEQUENCE:key\n[key]\nn=INTEGER:0x" + n + "\ne=INTEGER:0x1" + QByteArray(512, '0') + "1\n"));
        QCOMPARE(runTool(QStringLiteral("openssl"),
                     {QStringLiteral("asn1parse"), QStringLiteral("-genconf"), config, QStringLiteral("-noout"),
                         QStringLiteral("-out"), keyPath(QStringLiteral("e-above-n.der"))})
                     .exitCode,
            0);
    }
    if (arguments.constFirst() == QLatin1String("exchange-encrypt")) {
        arguments << QStringLiteral("--password-file") << passwordFile();
    }
    const Run run = cli(arguments, input, m_keys.path());
    QCOMPARE(run.status, status);
    QVERIFY2(QRegularExpression(message).match(QString::fromLocal8Bit(run.err)).hasMatch(), run.err.constData());
}

void TestCli::keygenFiles()
{
    const Run made = cli({QStringLiteral("keygen"), QStringLiteral("--dir"), m_dir->path(), QStringLiteral("--name"),
        QStringLiteral("alice"), QStringLiteral("--ssh")});
    QCOMPARE(made.status, 0);
    const QString privatePath = path(QStringLiteral("alice_private_key.PEM"));
    const QString publicPath = path(QStringLiteral("alice_public_key.PEM"));
    const QString sshPath = path(QStringLiteral("alice_pub_id_rsa.pub"));
    QCOMPARE(modeOf(privatePath), 0600);
    QCOMPARE(modeOf(publicPath), 0644);
    QCOMPARE(modeOf(sshPath), 0644);

    // The window's exact forms: PKCS#1 private PEM, SPKI public PEM, a bare OpenSSH line.
    const QByteArray privatePem = readBytes(privatePath);
    const QByteArray publicPem = readBytes(publicPath);
    const QByteArray sshLine = readBytes(sshPath);
    const Result<RsaKeyValue, KeyTextError> key = readKeyText(QString::fromLatin1(privatePem));
    QVERIFY(key.ok());
    QCOMPARE(key.value().bits(), 2048);
    QCOMPARE(privatePem, toPemText(key.value()));
    QCOMPARE(publicPem, toPemText(publicPart(key.value())));
    QCOMPARE(sshLine, toOpenSshLine(key.value()));
    QVERIFY(privatePem.startsWith("-----BEGIN RSA PRIVATE KEY-----\n"));
    QVERIFY(publicPem.startsWith("-----BEGIN PUBLIC KEY-----\n"));

    // openssl checks the private key; ssh-keygen reads the line and agrees on the fingerprint.
    QCOMPARE(runTool(QStringLiteral("openssl"),
                 {QStringLiteral("rsa"), QStringLiteral("-check"), QStringLiteral("-noout"), QStringLiteral("-in"),
                     privatePath})
                 .exitCode,
        0);
    const ToolResult sshFingerprint
        = runTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-f"), sshPath});
    QCOMPARE(sshFingerprint.exitCode, 0);
    const QByteArray fingerprint = sshFingerprint.out.split(' ').value(1);
    QVERIFY(fingerprint.startsWith("SHA256:"));
    QCOMPARE(made.out,
        (privatePath + QLatin1Char('\n') + publicPath + QLatin1Char('\n') + sshPath + QLatin1Char('\n')).toLocal8Bit()
            + "2048 " + fingerprint + ' ' + publicPath.toLocal8Bit() + " (RSA)\n");
}

void TestCli::keygenRefusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("existing");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("existing private key")
        << QStringList {QStringLiteral("--name"), QStringLiteral("bob")} << "bob_private_key.PEM" << 3
        << "bob_private_key.PEM: already exists; keygen never replaces a key file\n$";
    QTest::newRow("existing SSH copy, as a dangling link")
        << QStringList {QStringLiteral("--name"), QStringLiteral("bob"), QStringLiteral("--ssh")}
        << "bob_pub_id_rsa.pub" << 3 << "bob_pub_id_rsa.pub: already exists; keygen never replaces a key file\n$";
    QTest::newRow("missing folder") << QStringList {QStringLiteral("--name"), QStringLiteral("bob"),
        QStringLiteral("--dir"), QStringLiteral("no/such")}
                                    << QString() << 3 << "^sealwise-cli: no/such: no such folder\n$";
    QTest::newRow("no prefix") << QStringList() << QString() << 2 << "--dir DIR --name PREFIX\n$";
}

void TestCli::keygenRefusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, existing);
    QFETCH(int, status);
    QFETCH(QString, message);
    if (existing.endsWith(QLatin1String(".pub"))) {
        QVERIFY(QFile::link(path(QStringLiteral("nowhere")), path(existing)));
    } else if (!existing.isEmpty()) {
        QVERIFY(writeBytes(path(existing), "my old key"));
    }
    if (!arguments.contains(QStringLiteral("--dir"))) {
        arguments << QStringLiteral("--dir") << QStringLiteral(".");
    }
    const QStringList before = entries(m_dir->path());
    const Run run = cli(QStringList {QStringLiteral("keygen")} + arguments, {}, m_dir->path());
    QCOMPARE(run.status, status);
    QVERIFY2(QRegularExpression(message).match(QString::fromLocal8Bit(run.err)).hasMatch(), run.err.constData());
    QCOMPARE(entries(m_dir->path()), before);
    if (!existing.isEmpty() && !existing.endsWith(QLatin1String(".pub"))) {
        QCOMPARE(readBytes(path(existing)), QByteArray("my old key"));
    }
}

// keygen's files load through the Load Key Pairs tab's Select File and LOAD
// KEYS; the key generation window's files work with every command.
void TestCli::keygenAndWindowKeysInterchange()
{
    QCOMPARE(cli({QStringLiteral("keygen"), QStringLiteral("--dir"), m_dir->path(), QStringLiteral("--name"),
                     QStringLiteral("cli")})
                 .status,
        0);
    NoticeRecorder notices;
    auto window = makeWindow();
    FileDialogs::queueAnswer(path(QStringLiteral("cli_private_key.PEM")));
    window->selectPrivateKey();
    FileDialogs::queueAnswer(path(QStringLiteral("cli_public_key.PEM")));
    window->selectPublicKey();
    window->loadKeys();
    QVERIFY(window->private_key_loaded);
    QVERIFY(window->public_key_loaded);
    QCOMPARE(window->private_key->modulus(), window->public_key->modulus());
    QCOMPARE(toPemText(*window->private_key), readBytes(path(QStringLiteral("cli_private_key.PEM"))));
    notices.take();

    // The window's key generation, with the OpenSSH copy.
    window->generateKeyPair();
    QPointer<genKeys> keys = window->dialog.data();
    QVERIFY(keys);
    keys->checkBox->click();
    keys->lineEditFileLocation->setText(m_dir->path());
    keys->filenamePrefix->setText(QStringLiteral("win"));
    keys->checkBox_4->click();
    keys->pushButtonGenerate->click();
    QVERIFY(QFile::exists(path(QStringLiteral("win_pub_id_rsa.pub"))));

    QVERIFY(writeBytes(path(QStringLiteral("pp")), "from the window's key\n"));
    const Run cipher = cli({QStringLiteral("exchange-encrypt"), QStringLiteral("--key"),
        path(QStringLiteral("win_pub_id_rsa.pub")), QStringLiteral("--password-file"), path(QStringLiteral("pp"))});
    QCOMPARE(cipher.status, 0);
    const Run plain = cli(
        {QStringLiteral("exchange-decrypt"), QStringLiteral("--key"), path(QStringLiteral("win_private_key.PEM"))},
        cipher.out);
    QCOMPARE(plain.status, 0);
    QCOMPARE(plain.out, QByteArray("from the window's key\n"));
}

void TestCli::fingerprintsMatchSshKeygen_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("PKCS#8 private PEM") << "a.pem";
    QTest::newRow("SPKI public PEM") << "a-public.pem";
    QTest::newRow("DER public") << "a-public.der";
    QTest::newRow("1024-bit PKCS#1 private") << "b-pkcs1.pem";
    QTest::newRow("ssh-keygen's PEM private key") << "c";
    QTest::newRow("ssh-keygen's public line") << "c.pub";
    QTest::newRow("ssh-keygen's own private key file") << "d";
    QTest::newRow("an X.509 certificate") << "a.crt";
}

void TestCli::fingerprintsMatchSshKeygen()
{
    QFETCH(QString, file);
    // ssh-keygen reads PEM and its own forms; for DER and the certificate, the same key's PEM.
    const bool certificate = file.endsWith(QLatin1String(".crt"));
    const QString sshInput
        = file.endsWith(QLatin1String(".der")) || certificate ? QStringLiteral("a-public.pem") : file;
    ToolResult expected
        = runTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-f"), keyPath(sshInput)});
    if (expected.exitCode != 0) { // ssh-keygen wants public PEM keys imported first
        const ToolResult imported = runTool(QStringLiteral("ssh-keygen"),
            {QStringLiteral("-i"), QStringLiteral("-m"), QStringLiteral("PKCS8"), QStringLiteral("-f"),
                keyPath(sshInput)});
        QCOMPARE(imported.exitCode, 0);
        expected = runTool(QStringLiteral("ssh-keygen"),
            {QStringLiteral("-l"), QStringLiteral("-f"), QStringLiteral("/dev/stdin")}, imported.out);
    }
    QCOMPARE(expected.exitCode, 0);
    const QList<QByteArray> fields = expected.out.split(' ');
    const Run run = cli({QStringLiteral("fingerprint"), file}, {}, m_keys.path());
    QCOMPARE(run.status, 0);
    // A certificate's key says that the certificate was not checked.
    QCOMPARE(run.out,
        fields.value(0) + ' ' + fields.value(1) + ' ' + file.toLocal8Bit()
            + (certificate ? " (RSA, the key of an X.509 certificate that was not checked)\n" : " (RSA)\n"));
}

void TestCli::protectedKeys_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("key"); // under kKeyPassphrase
    QTest::addColumn<QString>("plainKey"); // the same key in clear, for openssl
    QTest::addColumn<QString>("source"); // of the key's passphrase: "file" or "fd"
    QTest::addColumn<bool>("right"); // the right passphrase or another
    QTest::addColumn<bool>("weak"); // warned of as weakly protected

    const QList<std::tuple<const char*, QString, QString, bool>> keys {
        {"encrypted PKCS#8", QStringLiteral("a-protected-pkcs8.pem"), QStringLiteral("a.pem"), false},
        {"old encrypted PEM", QStringLiteral("a-protected-old.pem"), QStringLiteral("a.pem"), true},
        {"ssh-keygen's key under a passphrase", QStringLiteral("e"), QStringLiteral("e.pem"), false},
    };
    for (const QString& command :
        {QStringLiteral("exchange-decrypt"), QStringLiteral("exchange-encrypt"), QStringLiteral("fingerprint")}) {
        for (const auto& [name, key, plain, weak] : keys) {
            const QByteArray row = command.toLatin1() + ", " + name;
            QTest::newRow(row + ", passphrase file") << command << key << plain << "file" << true << weak;
            QTest::newRow(row + ", passphrase descriptor") << command << key << plain << "fd" << true << weak;
            QTest::newRow(row + ", wrong passphrase") << command << key << plain << "file" << false << weak;
        }
    }
}

// Every command that takes a key reads one under a passphrase, from a file or
// a descriptor; a wrong one is told as such, and nothing is written.
void TestCli::protectedKeys()
{
    QFETCH(QString, command);
    QFETCH(QString, key);
    QFETCH(QString, plainKey);
    QFETCH(QString, source);
    QFETCH(bool, right);
    QFETCH(bool, weak);
    QVERIFY(writeBytes(path(QStringLiteral("key-pass")), (right ? kKeyPassphrase : kKeyPassphrase + "?") + '\n'));
    QStringList arguments {command};
    arguments << (command == QLatin1String("fingerprint") ? QStringList {keyPath(key)}
                                                          : QStringList {QStringLiteral("--key"), keyPath(key)});
    QByteArray input;
    if (source == QLatin1String("fd")) {
        arguments << QStringLiteral("--key-password-fd") << QStringLiteral("0");
        input = readBytes(path(QStringLiteral("key-pass")));
    } else {
        arguments << QStringLiteral("--key-password-file") << path(QStringLiteral("key-pass"));
    }
    const QString out = path(QStringLiteral("out"));
    if (command == QLatin1String("exchange-decrypt")) {
        const ToolResult cipher = runTool(QStringLiteral("openssl"),
            {QStringLiteral("pkeyutl"), QStringLiteral("-encrypt"), QStringLiteral("-inkey"), keyPath(plainKey),
                QStringLiteral("-pkeyopt"), QStringLiteral("rsa_padding_mode:pkcs1")},
            "shared secret");
        QCOMPARE(cipher.exitCode, 0);
        QVERIFY(writeBytes(path(QStringLiteral("cipher")), cipher.out.toHex()));
        arguments << QStringLiteral("-o") << out << path(QStringLiteral("cipher"));
    } else if (command == QLatin1String("exchange-encrypt")) {
        QVERIFY(writeBytes(path(QStringLiteral("pp")), "shared secret\n"));
        arguments << QStringLiteral("--password-file") << path(QStringLiteral("pp")) << QStringLiteral("-o") << out;
    }

    const Run run = cli(arguments, input);
    if (!right) {
        QCOMPARE(run.status, 1);
        QCOMPARE(run.err, "sealwise-cli: " + keyPath(key).toLocal8Bit() + ": wrong passphrase for the key\n");
        QCOMPARE(run.out, QByteArray());
        QVERIFY(!QFile::exists(out));
        return;
    }
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err.contains("warning: ") && run.err.contains("one round of MD5"), weak);
    if (command == QLatin1String("exchange-decrypt")) {
        QCOMPARE(readBytes(out), QByteArray("shared secret"));
    } else if (command == QLatin1String("exchange-encrypt")) {
        const ToolResult plain = runTool(QStringLiteral("openssl"),
            {QStringLiteral("pkeyutl"), QStringLiteral("-decrypt"), QStringLiteral("-inkey"), keyPath(plainKey),
                QStringLiteral("-pkeyopt"), QStringLiteral("rsa_padding_mode:pkcs1")},
            QByteArray::fromHex(readBytes(out)));
        QCOMPARE(plain.out, QByteArray("shared secret"));
    } else {
        const ToolResult expected
            = runTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-f"), keyPath(plainKey)});
        QCOMPARE(expected.exitCode, 0);
        const QList<QByteArray> fields = expected.out.split(' ');
        QCOMPARE(run.out, fields.value(0) + ' ' + fields.value(1) + ' ' + keyPath(key).toLocal8Bit() + " (RSA)\n");
    }
}

void TestCli::protectedKeyAskedOnTerminal_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<int>("status");
    QTest::newRow("the right passphrase") << kKeyPassphrase + '\r' << 0;
    QTest::newRow("a wrong one") << QByteArray("guess\r") << 1;
}

// Without the options, the key's passphrase is asked on the terminal with
// echo off, and what is typed is never shown.
void TestCli::protectedKeyAskedOnTerminal()
{
    QFETCH(QByteArray, typed);
    QFETCH(int, status);
    OnTerminal terminal({QStringLiteral("fingerprint"), keyPath(QStringLiteral("a-protected-pkcs8.pem"))});
    QVERIFY(terminal.readUntil("Key passphrase: ").endsWith("Key passphrase: "));
    QVERIFY(!terminal.echoOn());
    terminal.type(typed);
    QCOMPARE(terminal.wait(), status);
    QVERIFY(terminal.echoOn());
    QVERIFY(!terminal.seen().contains(typed.left(5)));
    const Run plain = cli({QStringLiteral("fingerprint"), keyPath(QStringLiteral("a.pem"))});
    QCOMPARE(terminal.seen().contains(plain.out.split(' ').value(1)), status == 0);
    QCOMPARE(terminal.seen().contains("wrong passphrase for the key"), status == 1);
}

// keygen --protect writes the private key as encrypted PKCS#8 that openssl
// reads, with the scheme it says, and the other files as ever.
void TestCli::keygenProtect()
{
    QVERIFY(writeBytes(path(QStringLiteral("key-pass")), kKeyPassphrase + '\n'));
    const Run made = cli({QStringLiteral("keygen"), QStringLiteral("--dir"), path(QString()), QStringLiteral("--name"),
        QStringLiteral("me"), QStringLiteral("--ssh"), QStringLiteral("--protect"),
        QStringLiteral("--key-password-file"), path(QStringLiteral("key-pass"))});
    QCOMPARE(made.status, 0);
    const QString privateKey = path(QStringLiteral("me_private_key.PEM"));
    const QByteArray text = readBytes(privateKey);
    QVERIFY(text.startsWith("-----BEGIN ENCRYPTED PRIVATE KEY-----\n"));
    QCOMPARE(modeOf(privateKey), 0600);

    const ToolResult publicOut = runTool(QStringLiteral("openssl"),
        {QStringLiteral("pkey"), QStringLiteral("-in"), privateKey, QStringLiteral("-passin"),
            QStringLiteral("file:") + path(QStringLiteral("key-pass")), QStringLiteral("-pubout")});
    QCOMPARE(publicOut.exitCode, 0);
    QCOMPARE(publicOut.out, readBytes(path(QStringLiteral("me_public_key.PEM"))));
    QVERIFY(runTool(QStringLiteral("openssl"),
                {QStringLiteral("pkey"), QStringLiteral("-in"), privateKey, QStringLiteral("-passin"),
                    QStringLiteral("pass:")})
                .exitCode
        != 0);
    const ToolResult outline
        = runTool(QStringLiteral("openssl"), {QStringLiteral("asn1parse"), QStringLiteral("-in"), privateKey});
    QCOMPARE(outline.exitCode, 0);
    for (const QByteArray& shown : {QByteArray(":PBES2\n"), QByteArray(":PBKDF2\n"), QByteArray(":hmacWithSHA256\n"),
             QByteArray(":aes-256-cbc\n"), QByteArray("prim: INTEGER           :0927C0\n")}) { // 600,000
        QVERIFY2(outline.out.contains(shown), shown.constData());
    }

    // The command line reads it back with the passphrase; the window's reader does not.
    const Run printed = cli({QStringLiteral("fingerprint"), QStringLiteral("--key-password-file"),
        path(QStringLiteral("key-pass")), privateKey, path(QStringLiteral("me_pub_id_rsa.pub"))});
    QCOMPARE(printed.status, 0);
    const QList<QByteArray> lines = printed.out.split('\n');
    QCOMPARE(lines.value(0).split(' ').value(1), lines.value(1).split(' ').value(1));
    QVERIFY(made.out.contains(lines.value(0).split(' ').value(1)));
    QVERIFY(!readKeyText(QString::fromLatin1(text)).ok());
}

void TestCli::keygenProtectRefusals_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("typed"); // on the terminal, or nothing
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("a passphrase file without --protect")
        << QStringList {QStringLiteral("--key-password-file"), QStringLiteral("key-pass")} << QByteArray()
        << QByteArray("a passphrase for the private key goes with --protect");
    QTest::newRow("two different passphrases typed")
        << QStringList {QStringLiteral("--protect")} << QByteArray("first one\rsecond one\r")
        << QByteArray("the two key passphrases differ; nothing was done");
    QTest::newRow("an empty passphrase file")
        << QStringList {QStringLiteral("--protect"), QStringLiteral("--key-password-file"), QStringLiteral("empty")}
        << QByteArray() << QByteArray("the key passphrase is empty");
}

// A passphrase that is not one leaves no file behind.
void TestCli::keygenProtectRefusals()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, message);
    QVERIFY(writeBytes(path(QStringLiteral("key-pass")), kKeyPassphrase + '\n'));
    QVERIFY(writeBytes(path(QStringLiteral("empty")), "\n"));
    QDir().mkpath(path(QStringLiteral("keys")));
    QStringList arguments {QStringLiteral("keygen"), QStringLiteral("--dir"), path(QStringLiteral("keys")),
        QStringLiteral("--name"), QStringLiteral("me")};
    for (const QString& option : options) {
        arguments << (option.startsWith(QLatin1String("--")) ? option : path(option));
    }
    int status = 0;
    QByteArray said;
    if (typed.isEmpty()) {
        const Run run = cli(arguments);
        status = run.status;
        said = run.err;
    } else {
        OnTerminal terminal(arguments);
        QVERIFY(terminal.readUntil("Key passphrase: ").endsWith("Key passphrase: "));
        terminal.type(typed.left(typed.indexOf('\r') + 1));
        QVERIFY(terminal.readUntil("Repeat key passphrase: ").endsWith("Repeat key passphrase: "));
        terminal.type(typed.mid(typed.indexOf('\r') + 1));
        status = terminal.wait();
        said = terminal.seen();
    }
    QCOMPARE(status, 2);
    QVERIFY2(said.contains(message), said.constData());
    QCOMPARE(QDir(path(QStringLiteral("keys"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TestCli::helpAndUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("--version") << QStringList {QStringLiteral("--version")} << 0
                               << "^sealwise-cli \\d+\\.\\d+\\.\\d+\n$"
                               << "^$";
    QTest::newRow("--help") << QStringList {QStringLiteral("--help")} << 0 << "^Usage: sealwise-cli COMMAND"
                            << "^$";
    for (const CommandSpec& command : commandTable()) {
        QTest::addRow("%s --help", qPrintable(command.name))
            << QStringList {command.name, QStringLiteral("--help")} << 0
            << "^Usage: sealwise-cli " + command.name + " \\[options\\]"
            << "^$";
    }
    QTest::newRow("nothing") << QStringList() << 2 << "^$"
                             << "^sealwise-cli: no command given";
    QTest::newRow("unknown command") << QStringList {QStringLiteral("encrypt")} << 2 << "^$"
                                     << "^sealwise-cli: unknown command \"encrypt\"";
    QTest::newRow("unknown option") << QStringList {QStringLiteral("seal"), QStringLiteral("--password"),
        QStringLiteral("secret")} << 2
                                    << "^$"
                                    << "^sealwise-cli: seal: Unknown option 'password'.\n$";
    QTest::newRow("two inputs") << QStringList {QStringLiteral("open"), QStringLiteral("a"), QStringLiteral("b")} << 2
                                << "^$"
                                << "^sealwise-cli: open: too many arguments";
    QTest::newRow("option without its value") << QStringList {QStringLiteral("seal"), QStringLiteral("-o")} << 2 << "^$"
                                              << "^sealwise-cli: seal: Missing value after '-o'.\n$";
    for (const char* width : {"0", "-3", "x", "", "76x"}) {
        QTest::addRow("--wrap %s", width)
            << QStringList {QStringLiteral("seal"), QStringLiteral("--wrap"), QString::fromLatin1(width)} << 2 << "^$"
            << "^sealwise-cli: seal: --wrap takes the number of characters a line holds";
    }
}

void TestCli::helpAndUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Run run = cli(arguments);
    QCOMPARE(run.status, status);
    QVERIFY2(QRegularExpression(out).match(QString::fromLocal8Bit(run.out)).hasMatch(), run.out.constData());
    QVERIFY2(QRegularExpression(err).match(QString::fromLocal8Bit(run.err)).hasMatch(), run.err.constData());
}

// Each command's help ends with an example that runs as it stands: in a
// folder that holds the files it names (or that an earlier example made),
// through the shell, with the program on the PATH.
void TestCli::helpExamplesRun()
{
    const QString folder = path(QStringLiteral("examples"));
    QVERIFY(QDir().mkpath(folder));
    const auto place = [&folder](const QString& name, const QByteArray& bytes) {
        return writeBytes(QDir(folder).filePath(name), bytes);
    };
    QVERIFY(place(QStringLiteral("pw.txt"), kPassword + '\n'));
    QVERIFY(place(QStringLiteral("draft.txt"), "Meet at noon.\n"));
    // The partner's key is our own here, so that the cipher made for it opens.
    QVERIFY(place(QStringLiteral("partner_public_key.PEM"), readBytes(keyPath(QStringLiteral("a-public.pem")))));
    QVERIFY(place(QStringLiteral("me_private_key.PEM"), readBytes(keyPath(QStringLiteral("a.pem")))));
    const QString programFolder = QFileInfo(kProgram).absolutePath();
    const QRegularExpression exampleLine(QStringLiteral("\nExample:\n  (sealwise-cli [^\n]+)\n\n"));
    for (const CommandSpec& command : commandTable()) {
        const Run help = cli({command.name, QStringLiteral("--help")});
        QCOMPARE(help.status, 0);
        const QRegularExpressionMatch example = exampleLine.match(QString::fromLocal8Bit(help.out));
        QVERIFY2(example.hasMatch(), help.out.constData());
        const QString line = example.captured(1);
        if (command.name == QLatin1String("exchange-decrypt")) {
            QVERIFY2(!help.out.contains("public key"), help.out.constData()); // it takes a private key only
        }
        QVERIFY2(line.startsWith(QStringLiteral("sealwise-cli ") + command.name + QLatin1Char(' ')), qPrintable(line));
        for (const QString& word : line.split(QLatin1Char(' '))) {
            if (word.startsWith(QLatin1Char('-'))) {
                QVERIFY2(std::any_of(command.options.cbegin(), command.options.cend(),
                             [&word](const QCommandLineOption& option) {
                                 return option.names().contains(word.mid(word.startsWith(QLatin1String("--")) ? 2 : 1));
                             }),
                    qPrintable(line));
            }
        }
        QProcess shell;
        shell.setWorkingDirectory(folder);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(
            QStringLiteral("PATH"), programFolder + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
        shell.setProcessEnvironment(environment);
        shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), line});
        shell.closeWriteChannel();
        QVERIFY(shell.waitForFinished(60000));
        const QByteArray out = shell.readAllStandardOutput();
        QVERIFY2(shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0,
            qPrintable(line + QLatin1String(": ") + QString::fromLocal8Bit(shell.readAllStandardError())));
        if (command.name == QLatin1String("open")) {
            QCOMPARE(out, QByteArray("Meet at noon.\n"));
        } else if (command.name == QLatin1String("exchange-decrypt")) {
            QCOMPARE(out, kPassword + '\n');
        } else if (command.name == QLatin1String("fingerprint")) {
            QCOMPARE(out.count('\n'), 2);
        }
    }
}

// The program is a QCoreApplication on Qt Core alone: it never links Qt Gui
// nor looks for a display, even where Qt is told to use X11 and there is none.
void TestCli::runsWithoutDisplayOrQtGui()
{
    if (QStandardPaths::findExecutable(QStringLiteral("readelf")).isEmpty()) {
        QSKIP("readelf is not installed");
    }
    const ToolResult needed = runTool(QStringLiteral("readelf"), {QStringLiteral("-d"), kProgram});
    QCOMPARE(needed.exitCode, 0);
    QVERIFY(needed.out.contains("libQt5Core.so"));
    QVERIFY2(!needed.out.contains("libQt5Gui") && !needed.out.contains("libQt5Widgets"), needed.out.constData());

    const auto noDisplay = [](QProcess& process) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(environment);
    };
    const Run sealed = cli(withPassword({QStringLiteral("seal")}), "no display", QString(), -1, noDisplay);
    QCOMPARE(sealed.status, 0);
    // Nothing from Qt on standard error; the test's password is rated weak.
    QVERIFY2(sealed.err.startsWith("sealwise-cli: warning: this password is weak") && sealed.err.count('\n') == 1,
        sealed.err.constData());
    QCOMPARE(opensslOpen(sealed.out.trimmed()), QByteArray("no display"));
}

void TestCli::wrappedEnvelopesRead_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("toFile"); // -o, or standard output
    // openssl's Base64 reader (without -A) takes lines of up to 1023 characters.
    for (const int width : {1, 3, 4, 63, 64, 76, 1023}) {
        QTest::addRow("%d columns", width) << width << false;
    }
    QTest::newRow("76 columns into a file") << 76 << true;
    QTest::newRow("5000 columns, past the envelope") << 5000 << false;
}

// seal --wrap N writes lines of N characters, each with its line break, and
// the window's opener, open and (up to 1023) openssl's Base64 reader read them.
void TestCli::wrappedEnvelopesRead()
{
    QFETCH(int, width);
    QFETCH(bool, toFile);
    const QByteArray plain = mixedText(3000);
    QStringList arguments = withPassword({QStringLiteral("seal"), QStringLiteral("--wrap"), QString::number(width)});
    if (toFile) {
        arguments << QStringLiteral("-o") << path(QStringLiteral("wrapped"));
    }
    const Run sealed = cli(arguments, plain);
    QCOMPARE(sealed.status, 0);
    const QByteArray wrapped = toFile ? readBytes(path(QStringLiteral("wrapped"))) : sealed.out;
    QVERIFY(wrapped.endsWith('\n'));
    const QList<QByteArray> lines = wrapped.left(wrapped.size() - 1).split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QVERIFY2(i + 1 == lines.size() ? lines[i].size() >= 1 && lines[i].size() <= width : lines[i].size() == width,
            qPrintable(QString::number(i)));
    }
    const QByteArray envelope = lines.join();
    QVERIFY(kEnvelopeText.match(QString::fromLatin1(envelope)).hasMatch());
    QCOMPARE(opensslOpen(envelope), plain);

    QCOMPARE(
        openEnvelope(QString::fromUtf8(kPassword), QString::fromLatin1(wrapped)).value(), QString::fromUtf8(plain));
    const Run opened = cli(withPassword({QStringLiteral("open")}), wrapped);
    QCOMPARE(opened.status, 0);
    QCOMPARE(opened.out, plain);
    if (width <= 1023) {
        const ToolResult decoded = runTool(
            QStringLiteral("openssl"), {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-a")}, wrapped);
        QCOMPARE(decoded.exitCode, 0);
        QCOMPARE(decoded.out, QByteArray::fromBase64(envelope));
    }
}

void TestCli::standardOutputFailures_data()
{
    QTest::addColumn<QStringList>("arguments"); // "PW": the password file; "KEY", "PRIVATE": keys
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("message");
    const QStringList password {QStringLiteral("--password-file"), QStringLiteral("PW")};
    const QString full = QStringLiteral("^sealwise-cli: standard output: cannot write: No space left on device");
    QTest::newRow("--help") << QStringList {QStringLiteral("--help")} << QByteArray() << full + "\n$";
    QTest::newRow("--version") << QStringList {QStringLiteral("--version")} << QByteArray() << full + "\n$";
    QTest::newRow("help seal") << QStringList {QStringLiteral("help"), QStringLiteral("seal")} << QByteArray()
                               << full + "\n$";
    QTest::newRow("seal --help") << QStringList {QStringLiteral("seal"), QStringLiteral("--help")} << QByteArray()
                                 << full + "\n$";
    QTest::newRow("keygen's report") << QStringList {QStringLiteral("keygen"), QStringLiteral("--dir"),
        QStringLiteral("."), QStringLiteral("--name"), QStringLiteral("k")}
                                     << QByteArray() << full + " \\(the key files are written\\)\n$";
    QTest::newRow("genpass") << QStringList {QStringLiteral("genpass")} << QByteArray() << full + "\n$";
    QTest::newRow("fingerprint") << QStringList {QStringLiteral("fingerprint"), QStringLiteral("KEY")} << QByteArray()
                                 << full + "\n$";
    QTest::newRow("strength") << QStringList {QStringLiteral("strength")} + password << QByteArray() << full + "\n$";
    QTest::newRow("seal") << QStringList {QStringLiteral("seal")} + password << QByteArray("text") << full + "\n$";
    QTest::newRow("open") << QStringList {QStringLiteral("open")} + password << opensslSeal("text") << full + "\n$";
    QTest::newRow("exchange-encrypt") << QStringList {QStringLiteral("exchange-encrypt"), QStringLiteral("--key"),
                                             QStringLiteral("KEY")}
            + password << QByteArray() << full + "\n$";
}

// A result that does not reach standard output is a failure, whatever the
// command: status 3 and one line that says so.
void TestCli::standardOutputFailures()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QString, message);
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^PW$")), passwordFile());
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^KEY$")), keyPath(QStringLiteral("a-public.pem")));
    const Run run = cli(arguments, input, m_dir->path(), -1, toFullDevice);
    QVERIFY2(QRegularExpression(message).match(QString::fromLocal8Bit(run.err)).hasMatch(), run.err.constData());
    QCOMPARE(run.status, 3);
}

void TestCli::systemFailuresShareOneStatus_data()
{
    QTest::addColumn<QStringList>("arguments"); // "PW": the password file; "KEY": a public key
    QTest::addColumn<QString>("message");
    const QStringList password {QStringLiteral("--password-file"), QStringLiteral("PW")};
    QTest::newRow("seal") << QStringList {QStringLiteral("seal")} + password
                          << "^sealwise-cli: cannot seal: the secure random source failed\n$";
    QTest::newRow("seal -o") << QStringList {QStringLiteral("seal"), QStringLiteral("-o"), QStringLiteral("out")}
            + password << "^sealwise-cli: cannot seal: the secure random source failed\n$";
    QTest::newRow("genpass") << QStringList {QStringLiteral("genpass")}
                             << "^sealwise-cli: genpass: no secure random bytes available\n$";
    QTest::newRow("genpass --chars") << QStringList {QStringLiteral("genpass"), QStringLiteral("--chars"),
        QStringLiteral("20")} << "^sealwise-cli: genpass: no secure random bytes available\n$";
    QTest::newRow("keygen") << QStringList {QStringLiteral("keygen"), QStringLiteral("--dir"), QStringLiteral("."),
        QStringLiteral("--name"), QStringLiteral("k")}
                            << "^sealwise-cli: the key pair could not be generated\n$";
    QTest::newRow("exchange-encrypt")
        << QStringList {QStringLiteral("exchange-encrypt"), QStringLiteral("--key"), QStringLiteral("KEY")} + password
        << "^sealwise-cli: cannot encrypt: the secure random source or the cryptography library failed\n$";
}

// With no secure random bytes (and so no key pair), every command stops with
// the same status, writes nothing and leaves no file.
void TestCli::systemFailuresShareOneStatus()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^PW$")), passwordFile());
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^KEY$")), keyPath(QStringLiteral("a-public.pem")));
    const QStringList before = entries(m_dir->path());
    const Run run = cli(arguments, "text", m_dir->path(), -1, [](QProcess& process) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(SEALWISE_NO_RANDOMNESS));
        // A preloaded library comes before the sanitizer's runtime, which is then
        // to let it be.
        environment.insert(
            QStringLiteral("ASAN_OPTIONS"), QString::fromLatin1(sanitizerOptionsWith("verify_asan_link_order=0")));
        process.setProcessEnvironment(environment);
    });
    QVERIFY2(QRegularExpression(message).match(QString::fromLocal8Bit(run.err)).hasMatch(), run.err.constData());
    QCOMPARE(run.status, 4);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(entries(m_dir->path()), before);
}

void TestCli::genpass_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("words"); // words in the line, or -1 for characters
    QTest::addColumn<int>("length"); // characters, when not words

    QTest::newRow("default: 8 words") << QStringList() << 0 << 8 << 0;
    QTest::newRow("3 words") << QStringList {QStringLiteral("--words"), QStringLiteral("3")} << 0 << 3 << 0;
    QTest::newRow("20 characters") << QStringList {QStringLiteral("--chars"), QStringLiteral("20")} << 0 << -1 << 20;
    QTest::newRow("no words") << QStringList {QStringLiteral("--words"), QStringLiteral("0")} << 2 << 0 << 0;
    QTest::newRow("not a number") << QStringList {QStringLiteral("--chars"), QStringLiteral("ten")} << 2 << 0 << 0;
    QTest::newRow("both kinds") << QStringList {QStringLiteral("--words"), QStringLiteral("3"),
        QStringLiteral("--chars"), QStringLiteral("3")}
                                << 2 << 0 << 0;
    QTest::newRow("an argument") << QStringList {QStringLiteral("extra")} << 2 << 0 << 0;
}

void TestCli::genpass()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(int, words);
    QFETCH(int, length);

    const Run run = cli(QStringList {QStringLiteral("genpass")} << arguments);
    QCOMPARE(run.status, status);
    if (status != 0) {
        QCOMPARE(run.out, QByteArray());
        QVERIFY2(run.err.startsWith("sealwise-cli: ") && run.err.count('\n') == 1, run.err.constData());
        return;
    }
    // The secret alone on one line of standard output; its figures on standard error.
    QVERIFY(run.out.endsWith('\n'));
    const QString line = QString::fromUtf8(run.out.chopped(1));
    QVERIFY(!line.contains(QLatin1Char('\n')));
    if (words > 0) {
        const QStringList parts = line.split(QLatin1Char(' '));
        QCOMPARE(parts.size(), words);
        for (const QString& word : parts) {
            QVERIFY2(effLargeWordList().contains(word), qPrintable(word));
        }
        const QString bits = QString::number(words * std::log2(7776.0), 'f', 1) + QStringLiteral(" bits");
        QVERIFY2(run.err.contains(bits.toUtf8()), run.err.constData());
    } else {
        QCOMPARE(line.size(), length);
        for (const QChar c : line) {
            QVERIFY(characterAlphabet().contains(c));
        }
        QVERIFY2(run.err.contains(QByteArray::number(length * 6) + ".0 bits"), run.err.constData());
    }
    QVERIFY(!run.err.contains(run.out.chopped(1)));
    QVERIFY(cli(QStringList {QStringLiteral("genpass")} << arguments).out != run.out);
}

void TestCli::strengthRatesAndSealWarns_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("rating");

    QTest::newRow("Summer2024!") << QByteArray("Summer2024!") << QByteArray("weak");
    QTest::newRow("keyboard walk") << QByteArray("1qaz2wsx3edc") << QByteArray("weak");
    QTest::newRow("Russian 'password' twice") << QByteArray("парольпароль") << QByteArray("weak");
    QTest::newRow("four common words") << QByteArray("correct horse battery staple") << QByteArray("fair");
    QTest::newRow("generated") << cli(QStringList {QStringLiteral("genpass")}).out.trimmed() << QByteArray("strong");
    // Rated as what they are: a weak password three times, four words of the list (51.7 bits).
    QTest::newRow("typed three times") << QByteArray("Tr0ub4dour&3Tr0ub4dour&3Tr0ub4dour&3") << QByteArray("weak");
    QTest::newRow("four generated words")
        << cli({QStringLiteral("genpass"), QStringLiteral("--words"), QStringLiteral("4")}).out.trimmed()
        << QByteArray("weak");
}

void TestCli::strengthRatesAndSealWarns()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, rating);
    QVERIFY(writeBytes(passwordFile(), password + '\n'));

    const Run strength = cli({QStringLiteral("strength"), QStringLiteral("--password-file"), passwordFile()});
    QCOMPARE(strength.status, 0);
    const QList<QByteArray> lines = strength.out.split('\n');
    QCOMPARE(lines.size(), 3); // the rating, the estimate, and the final line break
    QCOMPARE(lines.at(0), rating);
    // The rating once, alone on its line; the figures after it.
    QVERIFY2(lines.at(1).contains("ten billion guesses a second"), lines.at(1).constData());
    for (const char* word : {"weak", "fair", "strong"}) {
        QVERIFY2(!lines.at(1).contains(word), lines.at(1).constData());
    }
    QVERIFY(!strength.out.contains(password));
    QCOMPARE(strength.err, QByteArray());

    // seal goes on with a weak password, and says so on standard error.
    const Run seal = cli({QStringLiteral("seal"), QStringLiteral("--password-file"), passwordFile()}, "hello");
    QCOMPARE(seal.status, 0);
    QCOMPARE(openEnvelope(QString::fromUtf8(password), QString::fromLatin1(seal.out.trimmed())).value(),
        QStringLiteral("hello"));
    if (rating == "weak") {
        QVERIFY2(seal.err.startsWith("sealwise-cli: warning: this password is weak") && seal.err.count('\n') == 1,
            seal.err.constData());
        QVERIFY(!seal.err.contains(password));
    } else {
        QCOMPARE(seal.err, QByteArray());
    }
}

// The man page and the completion name every command and every option of the
// command table, so they cannot fall behind it.
void TestCli::manPageAndCompletionCoverEveryCommand()
{
    const QString manPage = QString::fromUtf8(readBytes(QStringLiteral(SEALWISE_SOURCE_DIR "/cli/sealwise-cli.1")));
    const QString completion
        = QString::fromUtf8(readBytes(QStringLiteral(SEALWISE_SOURCE_DIR "/cli/sealwise-cli.bash-completion")));
    QVERIFY(manPage.startsWith(QLatin1String(".TH SEALWISE-CLI 1")));
    // Every exit status the program gives, and what no signal handler can do.
    const QString exitStatus
        = manPage.section(QStringLiteral(".SH EXIT STATUS"), 1).section(QStringLiteral(".SH "), 0, 0);
    for (const int status : {ExitSuccess, ExitRejected, ExitUsage, ExitIo, ExitSystem}) {
        QVERIFY2(exitStatus.contains(QStringLiteral(".TP\n.B %1\n").arg(status)), qPrintable(QString::number(status)));
    }
    const QString signalsText = manPage.section(QStringLiteral(".SH SIGNALS"), 1).section(QStringLiteral(".SH "), 0, 0);
    QVERIFY(signalsText.contains(QLatin1String("SIGKILL cannot be caught")));
    QVERIFY(signalsText.contains(QLatin1String("SIGSTOP cannot be caught")));
    QVERIFY(signalsText.contains(QLatin1String(".sealwise\\-XXXXXXXX")));
    const QString optionsText = manPage.section(QStringLiteral(".SH OPTIONS"), 1).section(QStringLiteral(".SH "), 0, 0);
    const QRegularExpression flagPattern(QStringLiteral("(?<![\\w-])--?[a-z][a-z-]*"));
    const auto flagsIn = [&flagPattern](const QString& text) {
        QStringList flags;
        for (auto match = flagPattern.globalMatch(text); match.hasNext();) {
            flags << match.next().captured();
        }
        flags.sort();
        flags.removeDuplicates();
        return flags;
    };
    for (const CommandSpec& command : commandTable()) {
        QVERIFY2(QRegularExpression(QStringLiteral("\\b") + command.name + QStringLiteral("\\b"))
                     .match(completion)
                     .hasMatch(),
            qPrintable(command.name));
        QStringList flags;
        for (const QCommandLineOption& option : command.options) {
            const QString name = option.names().constFirst();
            const QString flag = (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
            flags << flag;
            QString manFlag = flag;
            manFlag.replace(QLatin1Char('-'), QStringLiteral("\\-"));
            QVERIFY2(QRegularExpression(QStringLiteral("^\\.TP\n\\.BI? ") + QRegularExpression::escape(manFlag)
                             + QStringLiteral("\\b"),
                         QRegularExpression::MultilineOption)
                         .match(optionsText)
                         .hasMatch(),
                qPrintable(flag + QStringLiteral(" in OPTIONS")));
        }
        flags.sort();
        // The command's heading in COMMANDS shows exactly its options.
        const QRegularExpressionMatch heading = QRegularExpression(QStringLiteral("^\\.SS ")
                + QRegularExpression::escape(QString(command.name).replace(QLatin1Char('-'), QStringLiteral("\\-")))
                + QStringLiteral("\\b(.*)$"),
            QRegularExpression::MultilineOption)
                                                    .match(manPage);
        QVERIFY2(heading.hasMatch(), qPrintable(command.name));
        QCOMPARE(flagsIn(heading.captured(1).remove(QLatin1Char('\\'))), flags);
        // The completion offers exactly its options, and --help.
        const QRegularExpressionMatch offered
            = QRegularExpression(QStringLiteral("^\\s*(?:[a-z-]+ \\| )*") + QRegularExpression::escape(command.name)
                    + QStringLiteral("(?: \\| [a-z-]+)*\\) options=\"([^\"]*)\""),
                QRegularExpression::MultilineOption)
                  .match(completion);
        QVERIFY2(offered.hasMatch(), qPrintable(command.name));
        QStringList withHelp = flags;
        withHelp << QStringLiteral("--help");
        withHelp.sort();
        QCOMPARE(flagsIn(offered.captured(1)), withHelp);
    }
}

QTEST_MAIN(TestCli)
#include "tst_cli.moc"
