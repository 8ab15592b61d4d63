// The one writer of users' files: all or nothing, permissions from the first
// byte, links at the name replaced and never followed, long names, and
// failures that leave neither a partial file nor a temporary behind.

#include "storage/AtomicFileWriter.h"
#include "support/FileChecks.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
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
        const QString temporary = writer.temporaryPath();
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
            temporary = writer.temporaryPath();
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
