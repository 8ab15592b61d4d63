#include "crypto/AtomicFileWriter.h"
#include "support/FileChecks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>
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

} // namespace

class TestAtomicFileWriter : public QObject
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
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup() { m_dir.reset(); }

    void writesExactBytesWithRequestedPermissions_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("existsBefore");
        QTest::newRow("0600 new") << 0600 << false;
        QTest::newRow("0644 new") << 0644 << false;
        QTest::newRow("0600 over a 0644 file") << 0600 << true;
        QTest::newRow("0644 over a 0644 file") << 0644 << true;
    }
    void writesExactBytesWithRequestedPermissions()
    {
        QFETCH(int, mode);
        const QFileDevice::Permissions permissions = mode == 0600 ? mode0600 : mode0644;
        QFETCH(bool, existsBefore);
        const QString target = path(QStringLiteral("key.PEM"));
        if (existsBefore) {
            makeFile(target, QByteArray(5000, 'x'), 0644);
        }
        // Raw bytes: CR LF, NUL and high bytes pass through untouched.
        const QByteArray bytes = QByteArray("line one\r\nline two\n\0\xff end", 24);
        QString error = QStringLiteral("unchanged");
        QVERIFY(writeFileAtomically(target, bytes, permissions, &error));
        QCOMPARE(error, QStringLiteral("unchanged"));
        QCOMPARE(contentsOf(target), bytes);
        QCOMPARE(modeOf(target), mode);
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

        AtomicFileWriter writer(target, mode0600);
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

    void missingFolderCreatesNothing()
    {
        const QString folder = path(QStringLiteral("missing"));
        QString error;
        QVERIFY(!writeFileAtomically(folder + QStringLiteral("/key.PEM"), "bytes", mode0600, &error));
        QCOMPARE(error, qt_error_string(ENOENT));
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(entries(m_dir->path()).isEmpty());
    }

    // A directory of the target's name: the temporary is written, the rename
    // fails, and nothing is left behind. (Unlike a read-only file, this stops
    // the superuser too.)
    void directoryInTheWayFailsAtCommitAndLeavesNoTemporary()
    {
        const QString target = path(QStringLiteral("key.PEM"));
        QVERIFY(QDir().mkdir(target));
        AtomicFileWriter writer(target, mode0644);
        QVERIFY(writer.open());
        const QString temporary = writer.temporaryPath();
        QVERIFY(QFileInfo::exists(temporary));
        QVERIFY(writer.write(QByteArray(3000, 'k')));
        QVERIFY(!writer.commit());
        QCOMPARE(writer.errorString(), qt_error_string(EISDIR));
        QVERIFY(!QFileInfo::exists(temporary));
        QVERIFY(QFileInfo(target).isDir());
        QVERIFY(entries(target).isEmpty());
        QCOMPARE(entries(m_dir->path()), QStringList {QStringLiteral("key.PEM")});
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
        QString error;
        QVERIFY(!writeFileAtomically(target, "new", mode0644, &error));
        QCOMPARE(error, qt_error_string(EACCES));
        QCOMPARE(contentsOf(target), QByteArray("protected\n"));
        QCOMPARE(modeOf(target), 0444);
        QCOMPARE(entries(m_dir->path()), QStringList {QStringLiteral("key.PEM")});
    }

    void abandonedWriteLeavesTargetUntouched()
    {
        const QString target = path(QStringLiteral("key.PEM"));
        makeFile(target, "old\n", 0600);
        QString temporary;
        {
            AtomicFileWriter writer(target, mode0600);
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
        AtomicFileWriter writer(path(QStringLiteral("key.PEM")), mode0600);
        QVERIFY(!writer.write("bytes"));
        QVERIFY(!writer.commit());
        QVERIFY(entries(m_dir->path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAtomicFileWriter)
#include "tst_atomic_file_writer.moc"
