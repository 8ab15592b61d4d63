// The one reader of users' files: regular files only, opened without blocking,
// never more than its cap plus one byte whatever size the file claims.

#include "storage/FileReader.h"
#include "support/FileChecks.h"
#include "support/Watchdog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

void makeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

} // namespace

Q_DECLARE_METATYPE(FileError::Kind)

class TestFileReader : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        makeFile(path(QStringLiteral("binary")), QByteArray("key\r\n\0\xff\x80 end", 12));
        makeFile(path(QStringLiteral("empty")), QByteArray());
        makeFile(path(QStringLiteral("exactly-cap")), QByteArray(64, 'c'));
        makeFile(path(QStringLiteral("cap-plus-one")), QByteArray(65, 'c'));
        QCOMPARE(::symlink("binary", QFile::encodeName(path(QStringLiteral("link-to-binary"))).constData()), 0);
        QCOMPARE(::symlink("/dev/zero", QFile::encodeName(path(QStringLiteral("link-to-zero"))).constData()), 0);
        QCOMPARE(::symlink("missing", QFile::encodeName(path(QStringLiteral("dangling"))).constData()), 0);
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));
        QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600), 0);
        makeFile(path(QStringLiteral("no-access")), "secret");
        QVERIFY(QFile::setPermissions(path(QStringLiteral("no-access")), QFileDevice::Permissions()));
    }

    void readsRegularFilesWhole_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("bytes as they are") << path(QStringLiteral("binary")) << QByteArray("key\r\n\0\xff\x80 end", 12);
        QTest::newRow("empty file") << path(QStringLiteral("empty")) << QByteArray();
        QTest::newRow("exactly the cap") << path(QStringLiteral("exactly-cap")) << QByteArray(64, 'c');
        QTest::newRow("a link to a file, as the user picked it")
            << path(QStringLiteral("link-to-binary")) << QByteArray("key\r\n\0\xff\x80 end", 12);
    }
    void readsRegularFilesWhole()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        ReadResult result = readRegularFile(file, 64);
        QVERIFY2(result, qPrintable(result ? QString() : result.error().description));
        QCOMPARE(result.value(), bytes);
    }

    // A file whose size reads 0 is read to its end all the same, and still
    // no further than the cap.
    void sizeThatReadsZeroIsNotTrusted()
    {
        const QString status = QStringLiteral("/proc/self/status");
        QCOMPARE(QFileInfo(status).size(), qint64(0));
        ReadResult whole = readRegularFile(status, 1024 * 1024);
        QVERIFY(whole);
        QVERIFY(whole.value().startsWith("Name:"));
        QVERIFY(whole.value().size() > 200);

        const ReadResult capped = readRegularFile(status, 100);
        QVERIFY(!capped);
        QCOMPARE(capped.error().kind, FileError::Kind::TooLarge);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<FileError::Kind>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("description");
        using Kind = FileError::Kind;
        const QString notAFile = QStringLiteral("Not a regular file");
        QTest::newRow("one byte over the cap")
            << path(QStringLiteral("cap-plus-one")) << Kind::TooLarge << int(EFBIG) << qt_error_string(EFBIG);
        QTest::newRow("missing file") << path(QStringLiteral("missing")) << Kind::System << int(ENOENT)
                                      << qt_error_string(ENOENT);
        QTest::newRow("dangling link") << path(QStringLiteral("dangling")) << Kind::System << int(ENOENT)
                                       << qt_error_string(ENOENT);
        QTest::newRow("folder") << path(QStringLiteral("folder")) << Kind::NotRegularFile << int(EISDIR)
                                << qt_error_string(EISDIR);
        // Opening a FIFO with no writer would wait forever.
        QTest::newRow("FIFO") << path(QStringLiteral("fifo")) << Kind::NotRegularFile << 0 << notAFile;
        // Its size reads 0, and it never ends.
        QTest::newRow("/dev/zero") << QStringLiteral("/dev/zero") << Kind::NotRegularFile << 0 << notAFile;
        QTest::newRow("a link to /dev/zero")
            << path(QStringLiteral("link-to-zero")) << Kind::NotRegularFile << 0 << notAFile;
        QTest::newRow("/dev/null") << QStringLiteral("/dev/null") << Kind::NotRegularFile << 0 << notAFile;
        if (::geteuid() != 0) { // the superuser reads it anyway
            QTest::newRow("no read permission")
                << path(QStringLiteral("no-access")) << Kind::System << int(EACCES) << qt_error_string(EACCES);
        }
    }
    void refusals()
    {
        QFETCH(QString, file);
        QFETCH(FileError::Kind, kind);
        QFETCH(int, code);
        QFETCH(QString, description);
        const Watchdog watchdog(30);
        const ReadResult result = readRegularFile(file, 64);
        QVERIFY(!result);
        QCOMPARE(result.error().kind, kind);
        QCOMPARE(result.error().code, code);
        QCOMPARE(result.error().description, description);
        // Every refusal but the size's is the opener's, which every reader
        // of a named file shares.
        const Result<FileDescriptor, FileError> opened = openRegularFile(file);
        QCOMPARE(opened.ok(), kind == FileError::Kind::TooLarge);
        if (!opened) {
            QCOMPARE(opened.error().kind, kind);
            QCOMPARE(opened.error().code, code);
            QCOMPARE(opened.error().description, description);
        }
    }

    // A socket cannot even be opened; the reader reports the system's reason.
    void socketIsRefused()
    {
        const QByteArray socketPath = QFile::encodeName(path(QStringLiteral("socket")));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        QVERIFY(socketPath.size() < int(sizeof address.sun_path));
        qstrcpy(address.sun_path, socketPath.constData());
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const ReadResult result = readRegularFile(path(QStringLiteral("socket")), 64);
        ::close(fd);
        QVERIFY(!result);
        QCOMPARE(result.error().code, int(ENXIO));
    }
};

QTEST_GUILESS_MAIN(TestFileReader)
#include "tst_file_reader.moc"
