// The one writer of users' files: all or nothing, permissions from the first
// byte, links at the name replaced and never followed, long names, and
// failures that leave neither a partial file nor a temporary behind.

#include "storage/AtomicFileWriter.h"
#include "storage/AtomicFileWriterInternal.h"
#include "storage/FileReader.h"
#include "support/FileChecks.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Perm = QFileDevice::Permission;
const QFileDevice::Permissions mode0600 = Perm::ReadOwner | Perm::WriteOwner;
const QFileDevice::Permissions mode0644 = mode0600 | Perm::ReadGroup | Perm::ReadOther;

void makeFile(const QString& path, const QByteArray& bytes, int mode)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
    file.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)), 0);
}

// -1 for exactly 0600, -2 for exactly 0644, 0 for the usual permissions.
FilePermissions permissionsFor(int kind)
{
    switch (kind) {
    case -1:
        return FilePermissions::exactly(mode0600);
    case -2:
        return FilePermissions::exactly(mode0644);
    default:
        return FilePermissions::usual();
    }
}

bool isSymlink(const QString& path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

void plantLink(const QString& target, const QString& link)
{
    QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

// The real device stays what it is, whatever a test did.
bool isCharacterDevice(const char* path, unsigned major, unsigned minor)
{
    struct stat info
    {
    };
    return ::lstat(path, &info) == 0 && S_ISCHR(info.st_mode) && ::major(info.st_rdev) == major
        && ::minor(info.st_rdev) == minor;
}

// A name of exactly `bytes` bytes in UTF-8, of two-byte letters where it can.
QString nameOfBytes(int bytes)
{
    QString name(bytes / 2, QChar(0x00E9)); // é: two bytes each
    if (bytes % 2) {
        name += QLatin1Char('n');
    }
    return name;
}

} // namespace

class TestFileWriter : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    mode_t m_savedUmask = 0;

    QString path(const QString& name) const { return m_dir->filePath(name); }

private slots:
    // With no umask at all, a writer that relied on it to hide a secret would
    // create world-readable files; ours must not.
    void initTestCase() { m_savedUmask = ::umask(0); }
    void cleanupTestCase() { ::umask(m_savedUmask); }

    void init()
    {
        ::umask(0);
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup() { m_dir.reset(); }

    void writesExactBytesWithTheirPermissions_data()
    {
        QTest::addColumn<int>("kind"); // see permissionsFor
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("existingMode"); // -1: no file there yet
        QTest::addColumn<int>("expectedMode");
        QTest::newRow("exactly 0600, new") << -1 << 0 << -1 << 0600;
        QTest::newRow("exactly 0644, new") << -2 << 0 << -1 << 0644;
        QTest::newRow("exactly 0644, new, umask 077") << -2 << 077 << -1 << 0644;
        QTest::newRow("exactly 0600 over a 0666 file") << -1 << 022 << 0666 << 0600;
        QTest::newRow("exactly 0644 over a 0600 file") << -2 << 022 << 0600 << 0644;
        // A note is an ordinary file: the umask decides, as for any new file...
        QTest::newRow("usual, new, umask 022") << 0 << 022 << -1 << 0644;
        QTest::newRow("usual, new, umask 077") << 0 << 077 << -1 << 0600;
        QTest::newRow("usual, new, umask 0") << 0 << 0 << -1 << 0666;
        // ...and a file that is replaced keeps what its owner chose.
        QTest::newRow("usual over a 0600 file, umask 022") << 0 << 022 << 0600 << 0600;
        QTest::newRow("usual over a 0640 file, umask 077") << 0 << 077 << 0640 << 0640;
    }
    void writesExactBytesWithTheirPermissions()
    {
        QFETCH(int, kind);
        QFETCH(int, umask);
        QFETCH(int, existingMode);
        QFETCH(int, expectedMode);
        const QString target = path(QStringLiteral("key.PEM"));
        if (existingMode >= 0) {
            makeFile(target, QByteArray(5000, 'x'), existingMode);
        }
        ::umask(static_cast<mode_t>(umask));
        // Raw bytes: CR LF, NUL and high bytes pass through untouched.
        const QByteArray bytes = QByteArray("line one\r\nline two\n\0\xff end", 24);
        const WriteResult result = writeFileAtomically(target, bytes, permissionsFor(kind));
        ::umask(0);
        QVERIFY2(result, qPrintable(result ? QString() : result.error().description));
        QCOMPARE(contentsOf(target), bytes);
        QCOMPARE(modeOf(target), expectedMode);
        QCOMPARE(entries(m_dir->path()), QStringList {QStringLiteral("key.PEM")});
    }

    // The secret must never sit in a file that others may open, not even for
    // an instant before the final permissions are set: a reader who opens the
    // file then keeps reading whatever is written later.
    void temporaryIsOwnerOnlyFromTheStart_data()
    {
        QTest::addColumn<int>("existingMode"); // -1: no file there yet
        QTest::newRow("new file") << -1;
        QTest::newRow("replacing a 0644 file") << 0644;
        QTest::newRow("replacing a 0666 file") << 0666;
    }
    void temporaryIsOwnerOnlyFromTheStart()
    {
        QFETCH(int, existingMode);
        const QString target = path(QStringLiteral("secret_private_key.PEM"));
        const QByteArray old("old contents\n");
        if (existingMode >= 0) {
            makeFile(target, old, existingMode);
        }

        AtomicFileWriter writer(target, FilePermissions::exactly(mode0600));
        QVERIFY(writer.open());
        const QString temporary = writer.temporaryPath().display();
        QVERIFY(!temporary.isEmpty());
        QCOMPARE(QFileInfo(temporary).absolutePath(), QFileInfo(target).absolutePath());
        QCOMPARE(modeOf(temporary), 0600);
        QCOMPARE(QFileInfo(temporary).size(), qint64(0));

        QVERIFY(writer.write("-----BEGIN RSA PRIVATE KEY-----\n"));
        QCOMPARE(modeOf(temporary), 0600);
        // Until the commit, the target is exactly what it was.
        QCOMPARE(modeOf(target), existingMode);
        if (existingMode >= 0) {
            QCOMPARE(contentsOf(target), old);
        }

        QVERIFY(writer.commit());
        QCOMPARE(contentsOf(target), QByteArray("-----BEGIN RSA PRIVATE KEY-----\n"));
        QCOMPARE(modeOf(target), 0600);
        QVERIFY(!QFileInfo::exists(temporary));
        QCOMPARE(entries(m_dir->path()), QStringList {QStringLiteral("secret_private_key.PEM")});
    }

    // Someone else's link at the name (as in a shared sticky folder): the link
    // itself is replaced; the file or folder it points to is never written,
    // and a dangling link creates nothing where it points.
    void linkAtTheNameIsReplacedNotFollowed_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("linkTo"); // relative to the victim's folder
        for (int kind : {0, -1}) {
            const QByteArray suffix = kind == 0 ? ", usual permissions" : ", owner only";
            QTest::newRow("link to a file" + suffix) << kind << QStringLiteral("important.txt");
            QTest::newRow("dangling link" + suffix) << kind << QStringLiteral("created-by-us.txt");
            QTest::newRow("link to a folder" + suffix) << kind << QStringLiteral("sub");
            QTest::newRow("link to a read-only file" + suffix) << kind << QStringLiteral("read-only.txt");
        }
    }
    void linkAtTheNameIsReplacedNotFollowed()
    {
        QFETCH(int, kind);
        QFETCH(QString, linkTo);
        const QString victim = path(QStringLiteral("victim"));
        const QString shared = path(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(victim + QStringLiteral("/sub")));
        QVERIFY(QDir().mkpath(shared));
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        makeFile(victim + QStringLiteral("/important.txt"), "the victim's data\n", 0644);
        makeFile(victim + QStringLiteral("/read-only.txt"), "read only\n", 0444);
        const QStringList victimBefore = entries(victim);
        const QString target = shared + QStringLiteral("/note.txt");
        plantLink(victim + QLatin1Char('/') + linkTo, target);

        const WriteResult result = writeFileAtomically(target, "our note", permissionsFor(kind));
        QVERIFY2(result, qPrintable(result ? QString() : result.error().description));

        QVERIFY(!isSymlink(target));
        QVERIFY(QFileInfo(target).isFile());
        QCOMPARE(contentsOf(target), QByteArray("our note"));
        QCOMPARE(entries(shared), QStringList {QStringLiteral("note.txt")});
        QCOMPARE(entries(victim), victimBefore);
        QCOMPARE(contentsOf(victim + QStringLiteral("/important.txt")), QByteArray("the victim's data\n"));
        QCOMPARE(modeOf(victim + QStringLiteral("/important.txt")), 0644);
        QVERIFY(entries(victim + QStringLiteral("/sub")).isEmpty());
    }

    // The real case with two users: another user planted the link in a shared
    // sticky folder. The save is refused by the folder (only the link's owner
    // may replace it) and the victim's file stays as it was.
    void anotherUsersLinkInAStickyFolder()
    {
        if (::geteuid() != 0) {
            QSKIP("Needs the superuser to act as two other users.");
        }
        const uid_t attacker = 65534;
        const uid_t victimUser = 65533;
        QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
        const QString shared = path(QStringLiteral("shared"));
        const QString victim = path(QStringLiteral("victim"));
        QVERIFY(QDir().mkpath(shared));
        QVERIFY(QDir().mkpath(victim));
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        makeFile(victim + QStringLiteral("/important.txt"), "the victim's data\n", 0644);
        QCOMPARE(::chown(QFile::encodeName(victim).constData(), victimUser, victimUser), 0);
        QCOMPARE(
            ::chown(QFile::encodeName(victim + QStringLiteral("/important.txt")).constData(), victimUser, victimUser),
            0);
        const QString target = shared + QStringLiteral("/note.txt");

        const auto asUser = [](uid_t user, const std::function<int()>& body) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::_exit(::setgroups(0, nullptr) == 0 && ::setgid(user) == 0 && ::setuid(user) == 0 ? body() : 99);
            }
            int status = 0;
            return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        };
        const QByteArray linkTarget = QFile::encodeName(victim + QStringLiteral("/important.txt"));
        const QByteArray linkPath = QFile::encodeName(target);
        QCOMPARE(
            asUser(attacker, [&] { return ::symlink(linkTarget.constData(), linkPath.constData()) == 0 ? 0 : 1; }), 0);
        const int saved = asUser(victimUser, [&] {
            const WriteResult result = writeFileAtomically(target, "the victim's note", FilePermissions::usual());
            return result ? 1 : result.error().code == EPERM ? 0 : 2;
        });
        QCOMPARE(saved, 0); // refused with EPERM
        QVERIFY(isSymlink(target));
        QCOMPARE(entries(shared), QStringList {QStringLiteral("note.txt")}); // no temporary left
        QCOMPARE(contentsOf(victim + QStringLiteral("/important.txt")), QByteArray("the victim's data\n"));
        QCOMPARE(entries(victim), QStringList {QStringLiteral("important.txt")});
    }

    // Names up to the system's limit of 255 bytes save, and save again over
    // themselves: the temporary's name does not grow with the target's.
    void namesUpToTheLimit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("250 bytes, ASCII") << QString(250, QLatin1Char('n'));
        QTest::newRow("255 bytes, ASCII") << QString(255, QLatin1Char('n'));
        QTest::newRow("255 bytes, two-byte letters") << nameOfBytes(255);
        QTest::newRow("1 byte") << QStringLiteral("n");
    }
    void namesUpToTheLimit()
    {
        QFETCH(QString, name);
        const QString target = path(name);
        for (const QByteArray& bytes : {QByteArray("first"), QByteArray("second, longer")}) {
            const WriteResult result = writeFileAtomically(target, bytes, FilePermissions::usual());
            QVERIFY2(result, qPrintable(result ? QString() : result.error().description));
            QCOMPARE(contentsOf(target), bytes);
            QCOMPARE(entries(m_dir->path()), QStringList {name});
        }
    }

    void failuresLeaveNothingBehind_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("error");
        QTest::newRow("name over 255 bytes") << QString(256, QLatin1Char('n')) << int(ENAMETOOLONG);
        QTest::newRow("missing folder") << QStringLiteral("missing/key.PEM") << int(ENOENT);
        QTest::newRow("parent is a file") << QStringLiteral("plain/key.PEM") << int(ENOTDIR);
        // Unlike a read-only file, a folder stops the superuser too.
        QTest::newRow("a folder at the name") << QStringLiteral("folder") << int(EISDIR);
        QTest::newRow("path ends with a slash") << QStringLiteral("folder/") << int(EISDIR);
        QTest::newRow("path ends with a dot") << QStringLiteral("folder/..") << int(EISDIR);
    }
    void failuresLeaveNothingBehind()
    {
        QFETCH(QString, name);
        QFETCH(int, error);
        makeFile(path(QStringLiteral("plain")), "a plain file", 0644);
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
        const QStringList before = entries(m_dir->path());

        const WriteResult result = writeFileAtomically(path(name), QByteArray(3000, 'k'), FilePermissions::usual());
        QVERIFY(!result);
        QCOMPARE(result.error().kind, FileError::Kind::System);
        QCOMPARE(result.error().code, error);
        QCOMPARE(result.error().description, qt_error_string(error));
        QCOMPARE(entries(m_dir->path()), before);
        QVERIFY(entries(path(QStringLiteral("folder"))).isEmpty());
        QCOMPARE(contentsOf(path(QStringLiteral("plain"))), QByteArray("a plain file"));
    }

    // A file that its owner made read-only is not replaced, although the rename
    // would be allowed by the folder's permissions.
    void readOnlyFileIsNotReplaced()
    {
        if (::geteuid() == 0) {
            QSKIP("The superuser may write any file; run as an ordinary user to check this.");
        }
        const QString target = path(QStringLiteral("key.PEM"));
        makeFile(target, "protected\n", 0444);
        const WriteResult result = writeFileAtomically(target, "new", FilePermissions::exactly(mode0644));
        QVERIFY(!result);
        QCOMPARE(result.error().description, qt_error_string(EACCES));
        QCOMPARE(contentsOf(target), QByteArray("protected\n"));
        QCOMPARE(modeOf(target), 0444);
        QCOMPARE(entries(m_dir->path()), QStringList {QStringLiteral("key.PEM")});
    }

    // Over the file size limit (ulimit -f) the write fails with the system's
    // reason; the old file stays whole, or no file appears.
    void fileSizeLimitFailsCleanly_data()
    {
        QTest::addColumn<bool>("existsBefore");
        QTest::newRow("new file") << false;
        QTest::newRow("replacing a file") << true;
    }
    void fileSizeLimitFailsCleanly()
    {
        QFETCH(bool, existsBefore);
        const QString target = path(QStringLiteral("note"));
        if (existsBefore) {
            makeFile(target, "the old note", 0644);
        }
        WriteResult result;
        {
            FileSizeLimit limit(64 * 1024);
            QVERIFY(limit.ok());
            // More than the limit, and in one piece: the first write is short.
            result = writeFileAtomically(target, QByteArray(200000, 'n'), FilePermissions::usual());
        }
        QVERIFY(!result);
        QCOMPARE(result.error().code, int(EFBIG));
        QCOMPARE(result.error().description, qt_error_string(EFBIG));
        QCOMPARE(entries(m_dir->path()), existsBefore ? QStringList {QStringLiteral("note")} : QStringList());
        if (existsBefore) {
            QCOMPARE(contentsOf(target), QByteArray("the old note"));
        }
    }

    void abandonedWriteLeavesTargetUntouched()
    {
        const QString target = path(QStringLiteral("key.PEM"));
        makeFile(target, "old\n", 0600);
        QString temporary;
        {
            AtomicFileWriter writer(target, FilePermissions::exactly(mode0600));
            QVERIFY(writer.open());
            temporary = writer.temporaryPath().display();
            QVERIFY(writer.write("half a key"));
        }
        QVERIFY(!QFileInfo::exists(temporary));
        QCOMPARE(contentsOf(target), QByteArray("old\n"));
        QCOMPARE(entries(m_dir->path()), QStringList {QStringLiteral("key.PEM")});
    }

    void writeOrCommitWithoutOpenFails()
    {
        AtomicFileWriter writer(path(QStringLiteral("key.PEM")), FilePermissions::exactly(mode0600));
        QVERIFY(!writer.write("bytes"));
        QVERIFY(!writer.commit());
        QVERIFY(entries(m_dir->path()).isEmpty());
    }

    // A device, a FIFO or a socket at the name (or at the end of a link there,
    // or a link that stands for an open descriptor) is never renamed over:
    // written into as it goes, or refused. The real devices are reached only
    // through links in the test's folder, so that a writer that replaced the
    // name would replace the link and never /dev's node.
    void specialTargetsAreNeverReplaced_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("writeInto");
        QTest::addColumn<int>("error"); // 0: success; -1: NotRegularFile; else the system's error number
        for (const bool writeInto : {true, false}) {
            const QByteArray mode = writeInto ? ", written into" : ", refused";
            const int refused = writeInto ? 0 : -1;
            QTest::newRow("FIFO with a reader" + mode) << QStringLiteral("fifo") << writeInto << refused;
            QTest::newRow("link to a FIFO with a reader" + mode)
                << QStringLiteral("link to fifo") << writeInto << refused;
            QTest::newRow("link to /dev/null" + mode) << QStringLiteral("null") << writeInto << refused;
            QTest::newRow("link to /dev/full" + mode)
                << QStringLiteral("full") << writeInto << (writeInto ? int(ENOSPC) : -1);
            QTest::newRow("socket" + mode) << QStringLiteral("socket") << writeInto << (writeInto ? int(ENXIO) : -1);
            QTest::newRow("link to an open descriptor, as /dev/stdout" + mode)
                << QStringLiteral("descriptor link") << writeInto << refused;
            QTest::newRow("link to a closed descriptor" + mode)
                << QStringLiteral("closed descriptor link") << writeInto << (writeInto ? int(ENOENT) : -1);
            QTest::newRow("the descriptor's own name in /proc" + mode)
                << QStringLiteral("descriptor") << writeInto << refused;
            QTest::newRow("block device" + mode) << QStringLiteral("block") << writeInto << -1;
        }
    }
    void specialTargetsAreNeverReplaced()
    {
        QFETCH(QString, kind);
        QFETCH(bool, writeInto);
        QFETCH(int, error);
        QString target = path(QStringLiteral("out"));
        const QByteArray out = QFile::encodeName(target);
        QByteArray expectedLink; // what a link at the name must still read
        mode_t expectedType = 0;
        int listener = -1;
        int descriptor = -1; // a file that the descriptor links stand for, opened as a shell's ">>" opens it
        if (kind == QLatin1String("null") || kind == QLatin1String("full")) {
            expectedLink = "/dev/" + kind.toLatin1();
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(out.constData(), 0600), 0);
            expectedType = S_IFIFO;
        } else if (kind == QLatin1String("link to fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600), 0);
            expectedLink = "fifo";
        } else if (kind == QLatin1String("socket")) {
            listener = boundSocketAt(out);
            QVERIFY(listener >= 0);
            expectedType = S_IFSOCK;
        } else if (kind.startsWith(QLatin1String("descriptor"))) {
            makeFile(path(QStringLiteral("log")), "before\n", 0600);
            descriptor = ::open(QFile::encodeName(path(QStringLiteral("log"))).constData(), O_WRONLY | O_APPEND);
            QVERIFY(descriptor >= 0);
            const QByteArray fdPath = "/proc/self/fd/" + QByteArray::number(descriptor);
            if (kind == QLatin1String("descriptor")) {
                target = QString::fromLatin1(fdPath);
            } else {
                expectedLink = fdPath;
            }
        } else if (kind == QLatin1String("closed descriptor link")) {
            // A number far above any that the writer's own descriptors get.
            QCOMPARE(::fcntl(987, F_GETFD), -1);
            expectedLink = "/proc/self/fd/987";
        } else if (kind == QLatin1String("block")) {
            if (::geteuid() != 0) {
                QSKIP("Needs the superuser to make a device node.");
            }
            // A loop device's number; it is refused before anything opens it.
            QCOMPARE(::mknod(out.constData(), S_IFBLK | 0600, makedev(7, 250)), 0);
            expectedType = S_IFBLK;
        }
        if (!expectedLink.isEmpty()) {
            QCOMPARE(::symlink(expectedLink.constData(), out.constData()), 0);
        }

        std::unique_ptr<FifoReader> reader;
        if (kind.contains(QLatin1String("fifo"))) {
            reader = std::make_unique<FifoReader>(
                kind == QLatin1String("fifo") ? out : QFile::encodeName(path(QStringLiteral("fifo"))));
            QVERIFY(reader->isOpen());
        }
        const WriteOptions options {WriteOptions::Existing::Replace,
            writeInto ? WriteOptions::Special::WriteInto : WriteOptions::Special::Refuse};
        const WriteResult result = writeFileAtomically(target, "the text", FilePermissions::exactly(mode0600), options);
        if (listener >= 0) {
            ::close(listener);
        }
        if (descriptor >= 0) {
            ::close(descriptor);
        }

        if (error == 0) {
            QVERIFY2(result, qPrintable(result ? QString() : result.error().description));
        } else {
            QVERIFY(!result);
            QCOMPARE(result.error().kind, error < 0 ? FileError::Kind::NotRegularFile : FileError::Kind::System);
            QCOMPARE(result.error().code, std::max(error, 0));
        }
        // Nothing was replaced: the link, FIFO, socket or device is still there.
        struct stat info
        {
        };
        QCOMPARE(::lstat(out.constData(), &info), kind == QLatin1String("descriptor") ? -1 : 0);
        if (!expectedLink.isEmpty()) {
            QVERIFY(S_ISLNK(info.st_mode));
            char text[256] = {};
            QVERIFY(::readlink(out.constData(), text, sizeof text - 1) > 0);
            QCOMPARE(QByteArray(text), expectedLink);
        } else if (expectedType != 0) {
            QCOMPARE(info.st_mode & S_IFMT, expectedType);
        }
        QVERIFY(isCharacterDevice("/dev/null", 1, 3));
        QVERIFY(isCharacterDevice("/dev/full", 1, 7));
        if (reader) {
            QCOMPARE(reader->take(), writeInto ? QByteArray("the text") : QByteArray());
        }
        if (kind.startsWith(QLatin1String("descriptor"))) {
            // Added to what the descriptor's file held, as ">>" would add it.
            QCOMPARE(contentsOf(path(QStringLiteral("log"))), writeInto ? QByteArray("before\nthe text") : "before\n");
        }
        for (const QString& name : entries(m_dir->path())) {
            QVERIFY2(!name.startsWith(QLatin1String(".sealwise-")), qPrintable(name));
        }
    }

    // Without replacing, the name is created only if it is free, whenever it
    // is taken: before the write begins, or while the file is being written.
    void keepingNeverReplaces_data()
    {
        QTest::addColumn<QString>("existing"); // "file", "link" (dangling) or nothing
        QTest::addColumn<bool>("beforeOpen");
        QTest::newRow("free name") << QString() << true;
        QTest::newRow("a file there before") << QStringLiteral("file") << true;
        QTest::newRow("a dangling link there before") << QStringLiteral("link") << true;
        QTest::newRow("a file made while writing") << QStringLiteral("file") << false;
        QTest::newRow("a dangling link made while writing") << QStringLiteral("link") << false;
    }
    void keepingNeverReplaces()
    {
        QFETCH(QString, existing);
        QFETCH(bool, beforeOpen);
        const QString target = path(QStringLiteral("me_private_key.PEM"));
        const auto takeTheName = [&] {
            if (existing == QLatin1String("file")) {
                makeFile(target, "the other run's key", 0600);
            } else if (existing == QLatin1String("link")) {
                plantLink(path(QStringLiteral("nowhere")), target);
            }
        };
        if (beforeOpen) {
            takeTheName();
        }
        const WriteOptions keep {WriteOptions::Existing::Keep, WriteOptions::Special::Refuse};
        AtomicFileWriter writer(target, FilePermissions::exactly(mode0600), keep);
        WriteResult result = writer.open();
        if (result) {
            result = writer.write("our key");
            if (!beforeOpen) {
                takeTheName();
            }
        }
        if (result) {
            result = writer.commit();
        }

        if (existing.isEmpty()) {
            QVERIFY(result);
            QCOMPARE(contentsOf(target), QByteArray("our key"));
            QVERIFY(writer.committedFile());
        } else {
            QVERIFY(!result);
            QCOMPARE(result.error().code, int(EEXIST));
            QVERIFY(!writer.committedFile());
            if (existing == QLatin1String("file")) {
                QCOMPARE(contentsOf(target), QByteArray("the other run's key"));
            } else {
                QVERIFY(isSymlink(target));
            }
        }
        QCOMPARE(entries(m_dir->path()), QStringList {QStringLiteral("me_private_key.PEM")});
    }

    // Where RENAME_NOREPLACE is missing, a hard link makes the name, and only a free one.
    void placingByLinking()
    {
        makeFile(path(QStringLiteral("done")), "finished", 0600);
        makeFile(path(QStringLiteral("taken")), "someone's", 0600);
        const int folder = ::open(QFile::encodeName(m_dir->path()).constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(folder >= 0);
        const int onTaken = storage_internal::placeByLinking(folder, "done", "taken");
        const int onFree = storage_internal::placeByLinking(folder, "done", "free");
        ::close(folder);
        QCOMPARE(onTaken, int(EEXIST));
        QCOMPARE(onFree, 0);
        QCOMPARE(contentsOf(path(QStringLiteral("taken"))), QByteArray("someone's"));
        QCOMPARE(contentsOf(path(QStringLiteral("free"))), QByteArray("finished"));
        QCOMPARE(entries(m_dir->path()), (QStringList {QStringLiteral("free"), QStringLiteral("taken")}));
    }

    // A file taken back is removed only while it is still the one written.
    void removingOwnFileOnly()
    {
        const QString target = path(QStringLiteral("key.PEM"));
        AtomicFileWriter writer(target, FilePermissions::exactly(mode0600));
        QVERIFY(writer.open());
        QVERIFY(writer.write("ours"));
        QVERIFY(writer.commit());
        const std::optional<FileIdentity> ours = writer.committedFile();
        QVERIFY(ours);

        QVERIFY(QFile::rename(target, path(QStringLiteral("moved"))));
        makeFile(target, "someone else's", 0600);
        QVERIFY(!removeOwnFile(target, *ours));
        QCOMPARE(contentsOf(target), QByteArray("someone else's"));
        QVERIFY(!removeOwnFile(path(QStringLiteral("missing")), *ours));

        QVERIFY(removeOwnFile(path(QStringLiteral("moved")), *ours));
        QCOMPARE(entries(m_dir->path()), QStringList {QStringLiteral("key.PEM")});
    }

    // A name that is not text (0xff is never UTF-8, 0xe9 alone is Latin-1's
    // é) is written and read as exactly those bytes, although Qt's decoding
    // would turn them into U+FFFD.
    void namesAreBytes()
    {
        const QByteArray name = "note-caf\xe9\xff";
        const QByteArray folder = QFile::encodeName(m_dir->path());
        QVERIFY(QFile::encodeName(QFile::decodeName(name)) != name);
        const FilePath target = FilePath::fromNative(folder + '/' + name);
        for (const QByteArray& bytes : {QByteArray("first"), QByteArray("second")}) {
            const WriteResult written = writeFileAtomically(target, bytes, FilePermissions::usual());
            QVERIFY2(written, qPrintable(written ? QString() : written.error().description));
            ReadResult read = readRegularFile(target, 100);
            QVERIFY(read);
            QCOMPARE(read.value(), bytes);
        }
        struct stat info
        {
        };
        QCOMPARE(::lstat((folder + '/' + name).constData(), &info), 0);
        QVERIFY(S_ISREG(info.st_mode));
        QCOMPARE(::unlink((folder + '/' + name).constData()), 0);
        QVERIFY(entries(m_dir->path()).isEmpty());
    }

    // The watcher knows the temporary from its creation until it is renamed
    // or removed, on every path, by its path and by its name in its folder,
    // which is open as long as the watcher knows it.
    void watcherFollowsTheTemporary_data()
    {
        QTest::addColumn<QString>("end"); // "commit", "failure" or "abandon"
        QTest::newRow("committed") << QStringLiteral("commit");
        QTest::newRow("failed") << QStringLiteral("failure");
        QTest::newRow("abandoned") << QStringLiteral("abandon");
    }
    void watcherFollowsTheTemporary()
    {
        QFETCH(QString, end);
        QList<QByteArray> seen;
        QByteArray created;
        {
            AtomicFileWriter writer(path(QStringLiteral("note")), FilePermissions::usual());
            writer.watchTemporary([&](const TemporaryFile& temporary) {
                seen << temporary.path.native();
                QCOMPARE(temporary.exists(), !temporary.path.isEmpty());
                // Told only once the file is there.
                if (temporary.exists()) {
                    created = contentsOf(QFile::decodeName(temporary.path.native())) == "" ? "exists" : "odd";
                    struct stat byName
                    {
                    };
                    struct stat byPath
                    {
                    };
                    QCOMPARE(::fstatat(temporary.folder, temporary.name.constData(), &byName, AT_SYMLINK_NOFOLLOW), 0);
                    QCOMPARE(::lstat(temporary.path.native().constData(), &byPath), 0);
                    QCOMPARE(byName.st_ino, byPath.st_ino);
                    QVERIFY(!temporary.name.contains('/'));
                }
            });
            QVERIFY(writer.open());
            QCOMPARE(seen, QList<QByteArray> {writer.temporaryPath().native()});
            if (end == QLatin1String("commit")) {
                QVERIFY(writer.write("text"));
                QVERIFY(writer.commit());
            } else if (end == QLatin1String("failure")) {
                FileSizeLimit limit(1024);
                QVERIFY(limit.ok());
                QVERIFY(!writer.write(QByteArray(5000, 'x')));
            }
        }
        QCOMPARE(created, QByteArray("exists"));
        QCOMPARE(seen.size(), 2);
        QVERIFY(seen.at(0).contains("/.sealwise-"));
        QCOMPARE(seen.at(1), QByteArray());
        QCOMPARE(entries(m_dir->path()),
            end == QLatin1String("commit") ? QStringList {QStringLiteral("note")} : QStringList());
    }

    // A bare name is a file in the current folder.
    void bareNameWritesIntoTheCurrentFolder()
    {
        const QString saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir->path()));
        const WriteResult result = writeFileAtomically(QStringLiteral("note.txt"), "here", FilePermissions::usual());
        QVERIFY(QDir::setCurrent(saved));
        QVERIFY(result);
        QCOMPARE(contentsOf(path(QStringLiteral("note.txt"))), QByteArray("here"));
        QCOMPARE(entries(m_dir->path()), QStringList {QStringLiteral("note.txt")});
    }
};

QTEST_GUILESS_MAIN(TestFileWriter)
#include "tst_file_writer.moc"
