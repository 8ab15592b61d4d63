// The files that the built sealwise-cli touches: devices, FIFOs and sockets
// written into and never replaced, empty names refused, key files that two
// runs never share, names kept byte for byte whatever the locale, and no
// temporary left by a signal.

#include "support/FileChecks.h"
#include "support/RawCommand.h"
#include "support/Tools.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const QByteArray kProgram = QByteArrayLiteral(SEALWISE_CLI);
const QByteArray kPlain = "the secret text\n";

// The names in a folder as the system keeps them, "." and ".." left out.
QSet<QByteArray> namesIn(const QByteArray& folder)
{
    QSet<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    if (!dir) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            names.insert(name);
        }
    }
    ::closedir(dir);
    return names;
}

// Removes a folder whose names Qt cannot encode again, as QTemporaryDir cannot.
void removeTree(const QByteArray& folder)
{
    ::nftw(
        folder.constData(), [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

bool hasTemporary(const QByteArray& folder)
{
    for (const QByteArray& name : namesIn(folder)) {
        if (name.startsWith(".sealwise-")) {
            return true;
        }
    }
    return false;
}

// lstat's file type bits of a path given as bytes, or 0 when it is missing.
mode_t typeOf(const QByteArray& path)
{
    struct stat info
    {
    };
    return ::lstat(path.constData(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

bool writeRaw(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

QByteArray readRaw(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0) {
        return "<unreadable>";
    }
    QByteArray bytes;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, int(got));
    }
    ::close(fd);
    return bytes;
}

// The real /dev/null and /dev/full stay what they are, whatever a test did.
bool isCharDevice(const char* path, unsigned major, unsigned minor)
{
    struct stat info
    {
    };
    return ::lstat(path, &info) == 0 && S_ISCHR(info.st_mode) && ::major(info.st_rdev) == major
        && ::minor(info.st_rdev) == minor;
}

} // namespace

class TestCliFiles : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray folder() const { return QFile::encodeName(m_dir->path()); }
    QByteArray at(const QByteArray& name) const { return folder() + '/' + name; }

    // Runs the program in the test's folder and waits for it.
    std::unique_ptr<RawCommand> run(
        QList<QByteArray> arguments, const QByteArray& locale = "C.UTF-8", const QByteArray& input = {}) const
    {
        arguments.prepend(kProgram);
        auto command = std::make_unique<RawCommand>(arguments, locale, folder(), input);
        if (command->start()) {
            command->wait();
        }
        return command;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(writeRaw(at("pw"), "pass word\n"));
        const auto sealed = run({"seal", "--password-file", "pw", "-o", "envelope"}, "C.UTF-8", kPlain);
        QCOMPARE(sealed->wait(), 0);
    }
    void cleanup()
    {
        QVERIFY(isCharDevice("/dev/null", 1, 3));
        QVERIFY(isCharDevice("/dev/full", 1, 7));
        removeTree(folder());
        m_dir.reset();
    }

    void outputIntoSpecialTargets_data();
    void outputIntoSpecialTargets();
    void specialFilesOfOtherUsersRefused_data();
    void specialFilesOfOtherUsersRefused();
    void inputsFromPipes_data();
    void inputsFromPipes();
    void emptyNamesAreUsageErrors_data();
    void emptyNamesAreUsageErrors();
    void overlappingKeygenRunsHaveOneWinner();
    void namesAreKeptAsBytes_data();
    void namesAreKeptAsBytes();
    void signalDuringKeygenLeavesNoTemporary();
};

// -o onto a device, a FIFO or a socket, also through a link, writes into it
// (or fails as writing into it fails); nothing is ever renamed over it. The
// devices are reached only through links in the test's folder, so that a
// writer that replaced the name would replace the link, never /dev's node.
void TestCliFiles::outputIntoSpecialTargets_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("link to /dev/null") << QByteArray("null") << 0 << QByteArray();
    QTest::newRow("link to /dev/full") << QByteArray("full") << 3
                                       << QByteArray("out: cannot write: No space left on device");
    QTest::newRow("FIFO with a reader") << QByteArray("fifo") << 0 << QByteArray();
    QTest::newRow("link to a FIFO with a reader") << QByteArray("link to fifo") << 0 << QByteArray();
    QTest::newRow("link to descriptor 1, as /dev/stdout") << QByteArray("stdout") << 0 << QByteArray();
    QTest::newRow("socket") << QByteArray("socket") << 3 << QByteArray("out: cannot create: No such device or address");
}

void TestCliFiles::outputIntoSpecialTargets()
{
    QFETCH(QByteArray, kind);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    const QByteArray out = at("out");
    mode_t expectedType = S_IFLNK;
    int listener = -1;
    if (kind == "null" || kind == "full") {
        QCOMPARE(::symlink("/dev/" + kind, out.constData()), 0);
    } else if (kind == "stdout") {
        QCOMPARE(::symlink("/proc/self/fd/1", out.constData()), 0);
    } else if (kind == "fifo" || kind == "link to fifo") {
        QCOMPARE(::mkfifo(at("fifo").constData(), 0600), 0);
        if (kind == "fifo") {
            QCOMPARE(::rename(at("fifo").constData(), out.constData()), 0);
            expectedType = S_IFIFO;
        } else {
            QCOMPARE(::symlink("fifo", out.constData()), 0);
        }
    } else if (kind == "socket") {
        listener = boundSocketAt(out);
        QVERIFY(listener >= 0);
        expectedType = S_IFSOCK;
    }

    std::unique_ptr<FifoReader> reader;
    if (kind.contains("fifo")) {
        reader = std::make_unique<FifoReader>(kind == "fifo" ? out : at("fifo"));
        QVERIFY(reader->isOpen());
    }
    const auto opened = run({"open", "--password-file", "pw", "-o", "out", "envelope"});
    if (listener >= 0) {
        ::close(listener);
    }

    QCOMPARE(opened->wait(), status);
    QVERIFY2(opened->err().contains(message), opened->err().constData());
    QCOMPARE(typeOf(out), expectedType); // still the link, FIFO or socket it was
    QVERIFY(!hasTemporary(folder()));
    if (reader) {
        QCOMPARE(reader->take(), kPlain);
    }
    QCOMPARE(opened->out(), kind == "stdout" ? kPlain : QByteArray());
}

namespace {

// Users that own nothing else on the machine, for files "of another user".
constexpr uid_t kUser = 64101; // who runs the program, where not root
constexpr uid_t kOther = 64102; // another user

} // namespace

// A FIFO or device that another user left in a folder that everyone may write
// to, with the sticky bit (/tmp), is never written into, nor a link there of
// another user that leads to one: that is how another user reads what -o
// writes. A FIFO of the user's own, of root or of the folder's owner there, and
// any in a folder without that bit, are written into as ever. The folder, the
// files and the users are the test's own (it runs as root).
void TestCliFiles::specialFilesOfOtherUsersRefused_data()
{
    QTest::addColumn<QByteArray>("kind"); // fifo, device, or a link to one
    QTest::addColumn<int>("owner"); // of the FIFO, device or link in the shared folder
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("folderOwner");
    QTest::addColumn<int>("runner"); // who runs the program
    QTest::addColumn<bool>("written");
    const int shared = 01777;
    QTest::newRow("another user's FIFO in /tmp's kind of folder")
        << QByteArray("fifo") << int(kOther) << shared << 0 << 0 << false;
    QTest::newRow("the same, run by an ordinary user")
        << QByteArray("fifo") << int(kOther) << shared << 0 << int(kUser) << false;
    QTest::newRow("a link of the user's own to it")
        << QByteArray("own link to fifo") << int(kOther) << shared << 0 << 0 << false;
    QTest::newRow("another user's link there to the user's own FIFO")
        << QByteArray("link to own fifo") << int(kOther) << shared << 0 << 0 << false;
    QTest::newRow("another user's link there to /dev/null")
        << QByteArray("link to /dev/null") << int(kOther) << shared << 0 << 0 << false;
    QTest::newRow("another user's device there") << QByteArray("device") << int(kOther) << shared << 0 << 0 << false;
    QTest::newRow("root's FIFO there") << QByteArray("fifo") << 0 << shared << 0 << int(kUser) << true;
    QTest::newRow("the user's own FIFO there") << QByteArray("fifo") << int(kUser) << shared << 0 << int(kUser) << true;
    QTest::newRow("the folder owner's FIFO there")
        << QByteArray("fifo") << int(kOther) << shared << int(kOther) << int(kUser) << true;
    QTest::newRow("another user's FIFO, folder without the sticky bit")
        << QByteArray("fifo") << int(kOther) << 0777 << 0 << int(kUser) << true;
    QTest::newRow("another user's FIFO, sticky folder not open to all")
        << QByteArray("fifo") << int(kOther) << 01775 << 0 << 0 << true;
}

void TestCliFiles::specialFilesOfOtherUsersRefused()
{
    QFETCH(QByteArray, kind);
    QFETCH(int, owner);
    QFETCH(int, folderMode);
    QFETCH(int, folderOwner);
    QFETCH(int, runner);
    QFETCH(bool, written);
    if (::geteuid() != 0) {
        QSKIP("Only root can make the files of other users that this test needs.");
    }
    // Open to the users of the test on the way in, and the inputs readable.
    QCOMPARE(::chmod(folder().constData(), 0755), 0);
    QCOMPARE(::chmod(at("pw").constData(), 0644), 0);
    QCOMPARE(::chmod(at("envelope").constData(), 0644), 0);
    const QByteArray sharedFolder = at("shared");
    QCOMPARE(::mkdir(sharedFolder.constData(), 0700), 0);
    QCOMPARE(::chown(sharedFolder.constData(), uid_t(folderOwner), 0), 0);
    QCOMPARE(::chmod(sharedFolder.constData(), mode_t(folderMode)), 0); // not left to the umask
    const QByteArray planted = sharedFolder + "/out";
    QByteArray fifo; // the FIFO that a reader waits on, if any
    QByteArray target = planted; // what -o names
    if (kind == "fifo" || kind == "own link to fifo") {
        // Writable by all, as a FIFO left for others to write into is.
        fifo = planted;
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        QCOMPARE(::chmod(fifo.constData(), 0666), 0);
    }
    if (kind == "own link to fifo") {
        target = at("mine");
        QCOMPARE(::symlink(planted.constData(), target.constData()), 0);
    } else if (kind == "link to own fifo") {
        fifo = at("own-fifo");
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        QCOMPARE(::symlink(fifo.constData(), planted.constData()), 0);
    } else if (kind == "link to /dev/null") {
        QCOMPARE(::symlink("/dev/null", planted.constData()), 0);
    } else if (kind == "device") {
        if (::mknod(planted.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
            QSKIP("No device node can be made here.");
        }
    }
    QCOMPARE(::lchown(planted.constData(), uid_t(owner), uid_t(owner)), 0);

    std::unique_ptr<FifoReader> reader;
    if (!fifo.isEmpty()) {
        reader = std::make_unique<FifoReader>(fifo);
        QVERIFY(reader->isOpen());
    }
    auto opened = std::make_unique<RawCommand>(
        QList<QByteArray> {kProgram, "open", "--password-file", "pw", "-o", target, "envelope"}, "C.UTF-8", folder());
    if (runner != 0) {
        opened->runAs(uid_t(runner), gid_t(runner));
    }
    QVERIFY(opened->start());
    if (written) {
        QVERIFY2(opened->wait() == 0, opened->err().constData());
        QCOMPARE(opened->err(), QByteArray());
    } else {
        QCOMPARE(opened->wait(), 3);
        QCOMPARE(opened->err(),
            "sealwise-cli: " + target
                + ": cannot create: another user's FIFO or device in a folder open to all (such as /tmp); not "
                  "written into\n");
    }
    if (reader) {
        QCOMPARE(reader->take(), written ? kPlain : QByteArray());
    }
    QVERIFY(typeOf(planted) != 0); // never replaced, nor removed
    QVERIFY(!hasTemporary(sharedFolder));
}

// Every file the program reads may be a pipe, as <(...) gives it (/dev/fd/N)
// or mkfifo makes it, within the limits of the file it stands for. The
// commands run in bash, as a user types them.
void TestCliFiles::inputsFromPipes_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out"); // or the message on standard error, for a failure
    QTest::newRow("open FILE") << QByteArray("$cli open --password-file pw <(cat envelope)") << 0 << kPlain;
    QTest::newRow("--password-file") << QByteArray("$cli open --password-file <(printf 'pass word\\n') envelope") << 0
                                     << kPlain;
    QTest::newRow("--password-file /dev/fd/3, a pipe")
        << QByteArray("$cli open --password-file /dev/fd/3 envelope 3< <(cat pw)") << 0 << kPlain;
    QTest::newRow("a FIFO whose writer comes later")
        << QByteArray("mkfifo later; (sleep 0.5; cat pw > later) & $cli open --password-file later envelope") << 0
        << kPlain;
    QTest::newRow("exchange-decrypt FILE and --key")
        << QByteArray("$cli exchange-decrypt --key <(cat key.pem) <(cat cipher)") << 0 << QByteArray("passphrase\n");
    QTest::newRow("fingerprint FILE") << QByteArray("$cli fingerprint <(cat key.pub) | cut -d' ' -f1,2") << 0
                                      << QByteArray("FINGERPRINT\n");
    QTest::newRow("a key file over the limit")
        << QByteArray("$cli exchange-decrypt --key <(head -c 1100000 /dev/zero) cipher") << 1
        << QByteArray("too large to be a key file");
    QTest::newRow("a password line over the limit")
        << QByteArray("$cli open --password-file <(head -c 70000 /dev/zero | tr '\\0' x) envelope") << 2
        << QByteArray("the line is longer than 65536 bytes");
    QTest::newRow("a device is still refused") << QByteArray("$cli open --password-file /dev/zero envelope") << 3
                                               << QByteArray("/dev/zero: cannot read: Not a regular file");
}

void TestCliFiles::inputsFromPipes()
{
    QFETCH(QByteArray, script);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    ToolRunner tools;
    tools.openssl(
        {QStringLiteral("genrsa"), QStringLiteral("-out"), QFile::decodeName(at("key.pem")), QStringLiteral("2048")});
    const QByteArray publicLine
        = tools.sshKeygen({QStringLiteral("-y"), QStringLiteral("-f"), QFile::decodeName(at("key.pem"))});
    QVERIFY(writeRaw(at("key.pub"), publicLine));
    const QByteArray cipher = tools.openssl(
        {QStringLiteral("pkeyutl"), QStringLiteral("-encrypt"), QStringLiteral("-inkey"),
            QFile::decodeName(at("key.pem")), QStringLiteral("-pkeyopt"), QStringLiteral("rsa_padding_mode:pkcs1")},
        "passphrase");
    QVERIFY(writeRaw(at("cipher"), cipher.toHex()));
    const QByteArray fingerprint
        = tools.sshKeygen({QStringLiteral("-l"), QStringLiteral("-f"), QFile::decodeName(at("key.pub"))});
    QCOMPARE(tools.failures, QStringList());
    out.replace("FINGERPRINT", fingerprint.split(' ').mid(0, 2).join(' '));

    RawCommand command({"/bin/bash", "-c", "cli=" + kProgram + "; " + script}, "C.UTF-8", folder());
    QVERIFY(command.start());
    QCOMPARE(command.wait(), status);
    if (status == 0) {
        QCOMPARE(command.out(), out);
        QCOMPARE(command.err(), QByteArray());
    } else {
        QVERIFY2(command.err().contains(out), command.err().constData());
        QCOMPARE(command.out(), QByteArray());
    }
}

// An empty name is a slip, not a request for standard input or output.
void TestCliFiles::emptyNamesAreUsageErrors_data()
{
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::newRow("open -o ''") << QList<QByteArray> {"open", "--password-file", "pw", "-o", "", "envelope"};
    QTest::newRow("open -o=''") << QList<QByteArray> {"open", "--password-file", "pw", "-o=", "envelope"};
    QTest::newRow("seal -o ''") << QList<QByteArray> {"seal", "--password-file", "pw", "-o", "", "pw"};
    QTest::newRow("exchange-decrypt -o ''") << QList<QByteArray> {"exchange-decrypt", "--key", "pw", "-o", ""};
    QTest::newRow("open ''") << QList<QByteArray> {"open", "--password-file", "pw", ""};
    QTest::newRow("fingerprint ''") << QList<QByteArray> {"fingerprint", ""};
}

void TestCliFiles::emptyNamesAreUsageErrors()
{
    QFETCH(QList<QByteArray>, arguments);
    const QSet<QByteArray> before = namesIn(folder());
    // Standard input holds what would be taken for the data.
    const auto command = run(arguments, "C.UTF-8", readRaw(at("envelope")));
    QCOMPARE(command->wait(), 2);
    QCOMPARE(command->out(), QByteArray());
    QVERIFY2(command->err().contains("file name"), command->err().constData());
    QCOMPARE(namesIn(folder()), before);
}

// Two keygen runs into the same names, started together: exactly one wins
// and its three files are its own key pair; the other fails, says why, and
// leaves the winner's files alone.
void TestCliFiles::overlappingKeygenRunsHaveOneWinner()
{
    for (int round = 0; round < 12; ++round) {
        const QByteArray keys = at("keys" + QByteArray::number(round));
        QVERIFY(QDir().mkdir(QFile::decodeName(keys)));
        const QList<QByteArray> arguments {kProgram, "keygen", "--dir", keys, "--name", "me", "--ssh"};
        RawCommand first(arguments, "C.UTF-8", folder());
        RawCommand second(arguments, "C.UTF-8", folder());
        QVERIFY(first.start());
        QVERIFY(second.start());
        const int statuses[] = {first.wait(), second.wait()};
        QVERIFY2((statuses[0] == 0) != (statuses[1] == 0),
            qPrintable(
                QStringLiteral("round %1: exit statuses %2 and %3").arg(round).arg(statuses[0]).arg(statuses[1])));
        const RawCommand& winner = statuses[0] == 0 ? first : second;
        const RawCommand& loser = statuses[0] == 0 ? second : first;
        QCOMPARE(statuses[0] == 0 ? statuses[1] : statuses[0], 3);
        QVERIFY2(loser.err().contains("already exists; keygen never replaces a key file"), loser.err().constData());
        QCOMPARE(loser.out(), QByteArray());

        const QSet<QByteArray> expected {"me_private_key.PEM", "me_public_key.PEM", "me_pub_id_rsa.pub"};
        QCOMPARE(namesIn(keys), expected);
        // The files are one pair, and the winner's: openssl derives the public
        // key from the private one, ssh-keygen the fingerprint it printed.
        const ToolResult derived = runTool(QStringLiteral("openssl"),
            {QStringLiteral("rsa"), QStringLiteral("-pubout"), QStringLiteral("-in"),
                QFile::decodeName(keys + "/me_private_key.PEM")});
        QCOMPARE(derived.exitCode, 0);
        QCOMPARE(derived.out, readRaw(keys + "/me_public_key.PEM"));
        const ToolResult fingerprint = runTool(QStringLiteral("ssh-keygen"),
            {QStringLiteral("-l"), QStringLiteral("-f"), QFile::decodeName(keys + "/me_pub_id_rsa.pub")});
        QCOMPARE(fingerprint.exitCode, 0);
        const QByteArray printed = fingerprint.out.split(' ').value(1);
        QVERIFY(printed.startsWith("SHA256:"));
        QVERIFY2(winner.out().contains(' ' + printed + ' '), winner.out().constData());
    }
}

// Names that are not UTF-8 (0xff is never UTF-8; 0xe9 alone is Latin-1's é)
// are read and written exactly, in the C locale and in UTF-8 alike, by every
// command that takes a name.
void TestCliFiles::namesAreKeptAsBytes_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::newRow("C") << QByteArray("C");
    QTest::newRow("C.UTF-8") << QByteArray("C.UTF-8");
}

void TestCliFiles::namesAreKeptAsBytes()
{
    QFETCH(QByteArray, locale);
    const QByteArray password = "pw-\xff";
    const QByteArray input = "in-caf\xe9";
    QVERIFY(writeRaw(at(password), "pass word\n"));
    QVERIFY(writeRaw(at(input), kPlain));
    QVERIFY(::mkdir(at("keys-\xff\xe9").constData(), 0700) == 0);

    const auto sealed = run({"seal", "--password-file", password, "-o", "note-\xe9\xff", input}, locale);
    QVERIFY2(sealed->wait() == 0, sealed->err().constData());
    const auto opened = run({"open", "--password-file", password, "-o", "plain-\xff", "note-\xe9\xff"}, locale);
    QVERIFY2(opened->wait() == 0, opened->err().constData());
    QCOMPARE(readRaw(at("plain-\xff")), kPlain);
    const auto openedToOutput = run({"open", "--password-file", password, "note-\xe9\xff"}, locale);
    QCOMPARE(openedToOutput->wait(), 0);
    QCOMPARE(openedToOutput->out(), kPlain);

    const auto made = run({"keygen", "--dir", "keys-\xff\xe9", "--name", "me-\xe9", "--ssh"}, locale);
    QVERIFY2(made->wait() == 0, made->err().constData());
    const QSet<QByteArray> keyFiles {"me-\xe9_private_key.PEM", "me-\xe9_public_key.PEM", "me-\xe9_pub_id_rsa.pub"};
    QCOMPARE(namesIn(at("keys-\xff\xe9")), keyFiles);
    // The report names the files as they are, for a script to use.
    QVERIFY2(made->out().startsWith("keys-\xff\xe9/me-\xe9_private_key.PEM\n"), made->out().constData());

    const QByteArray publicKey = "keys-\xff\xe9/me-\xe9_public_key.PEM";
    const auto fingerprint = run({"fingerprint", publicKey}, locale);
    QCOMPARE(fingerprint->wait(), 0);
    QVERIFY2(fingerprint->out().endsWith(' ' + publicKey + " (RSA)\n"), fingerprint->out().constData());

    const auto encrypted
        = run({"exchange-encrypt", "--key", publicKey, "--password-file", password, "-o", "cipher-\xe9"}, locale);
    QVERIFY2(encrypted->wait() == 0, encrypted->err().constData());
    const auto decrypted
        = run({"exchange-decrypt", "--key", "keys-\xff\xe9/me-\xe9_private_key.PEM", "-o", "pass-\xff", "cipher-\xe9"},
            locale);
    QVERIFY2(decrypted->wait() == 0, decrypted->err().constData());
    QCOMPARE(readRaw(at("pass-\xff")), QByteArray("pass word"));

    // Nothing was written under another name.
    const QSet<QByteArray> expected {
        "pw", "envelope", password, input, "keys-\xff\xe9", "note-\xe9\xff", "plain-\xff", "cipher-\xe9", "pass-\xff"};
    QCOMPARE(namesIn(folder()), expected);

    // A name that is missing is said to be missing, not taken for another.
    const auto missing = run({"open", "--password-file", password, "other-\xff"}, locale);
    QCOMPARE(missing->wait(), 3);
    QVERIFY2(missing->err().contains("cannot open: No such file or directory"), missing->err().constData());
}

// A signal that ends keygen while its files are written (sent the moment a
// temporary appears, the folder watched, at the first, second or third file
// in turn) meets either no key file or the whole set, one pair: never a part
// of it, and no temporary is left. One that came while a temporary was still
// there (seen after it was sent) waits until the set is written, and then
// ends the run; one that came later may find the run done.
void TestCliFiles::signalDuringKeygenLeavesNoTemporary()
{
    int hits = 0;
    for (int round = 0; round < 12; ++round) {
        const QByteArray keys = at("keys" + QByteArray::number(round));
        QVERIFY(QDir().mkdir(QFile::decodeName(keys)));
        const int watch = ::inotify_init1(IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(::inotify_add_watch(watch, keys.constData(), IN_CREATE) >= 0);
        const int killAt = round % 3 + 1; // the temporary of this file, in the order written
        RawCommand keygen({kProgram, "keygen", "--dir", keys, "--name", "me", "--ssh"}, "C.UTF-8", folder());
        QVERIFY(keygen.start());
        int seen = 0;
        bool sent = false;
        bool inTheSet = false;
        while (!sent) {
            pollfd ready {watch, POLLIN, 0};
            if (::poll(&ready, 1, 10000) <= 0) {
                break;
            }
            alignas(inotify_event) char buffer[4096];
            const ssize_t got = ::read(watch, buffer, sizeof buffer);
            for (ssize_t offset = 0; offset < got && !sent;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                if (event->len > 0 && QByteArray(event->name).startsWith(".sealwise-") && ++seen == killAt) {
                    ::kill(keygen.pid(), SIGTERM);
                    sent = true;
                    inTheSet = hasTemporary(keys);
                }
                offset += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        ::close(watch);
        const int status = keygen.wait();
        const QString where = QStringLiteral("round %1, file %2").arg(round).arg(killAt);
        QVERIFY2(sent, qPrintable(where));
        QVERIFY2(!hasTemporary(keys), qPrintable(where));
        const QSet<QByteArray> names = namesIn(keys);
        const QSet<QByteArray> whole {"me_private_key.PEM", "me_public_key.PEM", "me_pub_id_rsa.pub"};
        QVERIFY2(names.isEmpty() || names == whole, qPrintable(where));
        if (names == whole) {
            const ToolResult derived = runTool(QStringLiteral("openssl"),
                {QStringLiteral("rsa"), QStringLiteral("-pubout"), QStringLiteral("-in"),
                    QFile::decodeName(keys + "/me_private_key.PEM")});
            QCOMPARE(derived.exitCode, 0);
            QCOMPARE(derived.out, readRaw(keys + "/me_public_key.PEM"));
        }
        if (inTheSet) {
            QVERIFY2(status == -SIGTERM, qPrintable(where + QStringLiteral(": status %1").arg(status)));
            ++hits;
        }
    }
    qInfo("%d runs were sent the signal while a temporary existed", hits);
    if (hits == 0) {
        QSKIP("No signal was sent while a temporary existed; the writes were too quick to catch here.");
    }
}

QTEST_GUILESS_MAIN(TestCliFiles)
#include "tst_cli_files.moc"
