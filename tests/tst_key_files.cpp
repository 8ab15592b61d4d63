// Key files as the window and the command line share them: a key read from
// every form the tools write, the size limit and the files refused, the set's
// names and permissions, and writing it with and without replacing.

#include "crypto/KeyExport.h"
#include "keyfiles/KeyFiles.h"
#include "support/FileChecks.h"
#include "support/KeyFixtures.h"
#include "support/Tools.h"
#include "support/Watchdog.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(KeyFileError::Kind)
Q_DECLARE_METATYPE(FileError::Kind)
Q_DECLARE_METATYPE(WriteOptions::Existing)
Q_DECLARE_METATYPE(KeyFileName)

namespace {

// Sets the umask for the life of the object.
class Umask
{
public:
    explicit Umask(mode_t mask)
        : m_old(::umask(mask))
    { }
    ~Umask() { ::umask(m_old); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t m_old;
};

QStringList nativePaths(const std::vector<KeyFile>& set)
{
    QStringList paths;
    for (const KeyFile& file : set) {
        paths << QString::fromLatin1(file.path.native().toHex());
    }
    return paths;
}

} // namespace

class TestKeyFiles : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_keys; // the openssl key in every form, made once
    ToolKey m_tool;
    std::optional<RsaKeyValue> m_pair;
    std::unique_ptr<QTemporaryDir> m_dir; // a fresh folder for each test
    QString path(const QString& name) const { return m_dir->filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_keys.isValid());
        ToolRunner tools;
        m_tool = makeOpenSslKey(tools, m_keys.path(), 2048);
        QVERIFY2(tools.failures.isEmpty(), qPrintable(tools.failures.join(QLatin1Char('\n'))));
        const Result<RsaKeyValue, KeyFileError> pair = readKeyFile(m_tool.path(QStringLiteral("pkcs1-private.pem")));
        QVERIFY(pair.ok());
        m_pair = pair.value();
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // Every form that openssl and ssh-keygen write reads as the one key: DER's
    // zero bytes too, which a text conversion that stops at the first would cut.
    void readsEveryFormOfTheKey_data()
    {
        QTest::addColumn<QString>("form");
        for (const char* form : {"pkcs1-private.pem", "pkcs8-private.pem", "pkcs1-private.der", "pkcs8-private.der",
                 "pkcs1-public.pem", "pkcs1-public.der", "spki-public.pem", "spki-public.der", "openssh-public.pub",
                 "openssh-comment-public.pub"}) {
            QTest::newRow(form) << QString::fromLatin1(form);
        }
    }
    void readsEveryFormOfTheKey()
    {
        QFETCH(QString, form);
        const Result<RsaKeyValue, KeyFileError> key = readKeyFile(m_tool.path(form));
        QVERIFY(key.ok());
        QCOMPARE(toPemText(publicPart(key.value())), m_tool.publicPem);
        QCOMPARE(hasPrivatePart(key.value()), ToolKey::formIsPrivate(form));
        if (hasPrivatePart(key.value())) {
            QCOMPARE(toPemText(key.value()), m_tool.privatePem);
        }
    }

    // What gives no key, and why: a file over the limit is not read at all, a
    // file that is not a regular one is refused without waiting on it.
    void refusals_data()
    {
        QTest::addColumn<QString>("name"); // made by the test; "/dev/null" as it is
        QTest::addColumn<KeyFileError::Kind>("kind");
        QTest::addColumn<FileError::Kind>("fileKind");
        QTest::addColumn<int>("code");
        const auto notAKey = KeyFileError::Kind::NotAKey;
        const auto unreadable = KeyFileError::Kind::Unreadable;
        QTest::newRow("empty") << "empty" << notAKey << FileError::Kind::System << 0;
        QTest::newRow("exactly the limit, not a key") << "limit" << notAKey << FileError::Kind::System << 0;
        QTest::newRow("a key followed by a byte over the limit")
            << "over-limit" << unreadable << FileError::Kind::TooLarge << int(EFBIG);
        QTest::newRow("missing") << "missing" << unreadable << FileError::Kind::System << int(ENOENT);
        QTest::newRow("folder") << "folder" << unreadable << FileError::Kind::NotRegularFile << int(EISDIR);
        QTest::newRow("FIFO") << "fifo" << unreadable << FileError::Kind::NotRegularFile << 0;
        QTest::newRow("device") << "/dev/null" << unreadable << FileError::Kind::NotRegularFile << 0;
    }
    void refusals()
    {
        QFETCH(QString, name);
        QFETCH(KeyFileError::Kind, kind);
        QFETCH(FileError::Kind, fileKind);
        QFETCH(int, code);
        QVERIFY(writeFileBytes(path(QStringLiteral("empty")), QByteArray()));
        QVERIFY(writeFileBytes(path(QStringLiteral("limit")), QByteArray(int(kMaximumKeyFileSize), 'k')));
        QByteArray padded = m_tool.publicPem;
        padded += QByteArray(int(kMaximumKeyFileSize) - padded.size() + 1, '\n');
        QVERIFY(writeFileBytes(path(QStringLiteral("over-limit")), padded));
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
        QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600), 0);

        const Watchdog watchdog(30); // a FIFO waited on would hang here
        const Result<RsaKeyValue, KeyFileError> key
            = readKeyFile(name.startsWith(QLatin1Char('/')) ? name : path(name));
        QVERIFY(!key.ok());
        QCOMPARE(key.error().kind, kind);
        if (kind == KeyFileError::Kind::Unreadable) {
            QCOMPARE(key.error().file.kind, fileKind);
            QCOMPARE(key.error().file.code, code);
            QVERIFY(!key.error().file.description.isEmpty());
        }
    }

    // The key's bytes, and every copy that shares them, are zeros once read,
    // whether they held a key or not.
    void bytesAreWipedOnceRead_data()
    {
        QTest::addColumn<QString>("form"); // empty: bytes that are no key
        QTest::newRow("PEM") << "pkcs1-private.pem";
        QTest::newRow("DER") << "pkcs1-private.der";
        QTest::newRow("no key") << QString();
    }
    void bytesAreWipedOnceRead()
    {
        QFETCH(QString, form);
        QByteArray bytes = form.isEmpty() ? QByteArray("-----BEGIN RSA PRIVATE KEY-----\nAAAA\n") : m_tool.bytes(form);
        bytes.detach();
        const QByteArray shared = bytes;
        const int size = shared.size();
        const Result<RsaKeyValue, KeyTextError> key = keyFromFileBytes(bytes);
        QCOMPARE(key.ok(), !form.isEmpty());
        QVERIFY(bytes.isEmpty());
        QCOMPARE(shared, QByteArray(size, '\0'));
    }

    // The set's paths: the folder, one separator, the prefix's bytes as they
    // are, and each file's own ending; the private key alone is its owner's.
    void setNamesAndPermissions_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<bool>("withOpenSsh");
        QTest::addColumn<QByteArray>("base"); // each path is base + its ending
        QTest::newRow("folder and prefix")
            << QByteArray("/home/me") << QByteArray("alice") << true << QByteArray("/home/me/alice");
        QTest::newRow("folder ending in a slash, no OpenSSH line")
            << QByteArray("/home/me/") << QByteArray("alice") << false << QByteArray("/home/me/alice");
        QTest::newRow("root") << QByteArray("/") << QByteArray("k") << true << QByteArray("/k");
        QTest::newRow("empty prefix") << QByteArray("keys") << QByteArray() << true << QByteArray("keys/");
        QTest::newRow("prefix with a slash stays in the folder")
            << QByteArray("keys") << QByteArray("/etc/x") << true << QByteArray("keys//etc/x");
        QTest::newRow("bytes that are not UTF-8")
            << QByteArray("keys-\xff") << QByteArray("me \xe9") << true << QByteArray("keys-\xff/me \xe9");
    }
    void setNamesAndPermissions()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, prefix);
        QFETCH(bool, withOpenSsh);
        QFETCH(QByteArray, base);
        const std::vector<KeyFile> set = keyFileSet(FilePath::fromNative(folder), prefix, withOpenSsh);
        QStringList expected {QString::fromLatin1((base + "_private_key.PEM").toHex()),
            QString::fromLatin1((base + "_public_key.PEM").toHex())};
        if (withOpenSsh) {
            expected << QString::fromLatin1((base + "_pub_id_rsa.pub").toHex());
        }
        QCOMPARE(nativePaths(set), expected);
        const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        const QFileDevice::Permissions readableByAll = ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        const KeyFile::Kind kinds[] {
            KeyFile::Kind::PrivateKey, KeyFile::Kind::PublicKey, KeyFile::Kind::OpenSshPublicKey};
        for (std::size_t index = 0; index < set.size(); ++index) {
            QCOMPARE(set[index].kind, kinds[index]);
            QVERIFY(set[index].permissions.exact().has_value());
            QCOMPARE(*set[index].permissions.exact(), index == 0 ? ownerOnly : readableByAll);
        }
    }

    // Written, the files hold what openssl and ssh-keygen read as the pair,
    // with exactly their modes whatever the umask, and the watcher saw each
    // temporary come and go.
    void writesTheSet_data()
    {
        QTest::addColumn<WriteOptions::Existing>("existing");
        QTest::addColumn<bool>("withOpenSsh");
        QTest::addColumn<int>("mask");
        QTest::newRow("replacing, with the OpenSSH line, umask 022") << WriteOptions::Existing::Replace << true << 022;
        QTest::newRow("replacing, without it, umask 0") << WriteOptions::Existing::Replace << false << 0;
        QTest::newRow("never replacing, umask 077") << WriteOptions::Existing::Keep << true << 077;
    }
    void writesTheSet()
    {
        QFETCH(WriteOptions::Existing, existing);
        QFETCH(bool, withOpenSsh);
        QFETCH(int, mask);
        const std::vector<KeyFile> set = keyFileSet(FilePath(m_dir->path()), QByteArrayLiteral("alice"), withOpenSsh);
        const KeyFileTexts texts(*m_pair);
        std::vector<KeyFile> files = set;
        for (KeyFile& file : files) {
            file.existing = existing;
        }
        QStringList seen;
        const auto written = [&] {
            const Umask masked {mode_t(mask)};
            return writeKeyFiles(files, texts, [&](std::size_t index, const TemporaryFile& temporary) {
                seen << QStringLiteral("%1 %2").arg(temporary.exists() ? "made" : "gone").arg(index);
            });
        }();
        QVERIFY(written.ok());
        // Each file's temporary by its index: all made before any takes its name.
        QStringList expected;
        for (const char* event : {"made", "gone"}) {
            for (std::size_t index = 0; index < set.size(); ++index) {
                expected << QStringLiteral("%1 %2").arg(event).arg(index);
            }
        }
        QCOMPARE(seen, expected);

        const QString privatePath = path(QStringLiteral("alice_private_key.PEM"));
        const QString publicPath = path(QStringLiteral("alice_public_key.PEM"));
        const QString sshPath = path(QStringLiteral("alice_pub_id_rsa.pub"));
        QCOMPARE(modeOf(privatePath), 0600);
        QCOMPARE(modeOf(publicPath), 0644);
        QCOMPARE(contentsOf(privatePath), m_tool.privatePem);
        QCOMPARE(contentsOf(publicPath), m_tool.publicPem);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
            withOpenSsh ? 3 : 2);
        QCOMPARE(runTool(QStringLiteral("openssl"),
                     {QStringLiteral("rsa"), QStringLiteral("-check"), QStringLiteral("-noout"), QStringLiteral("-in"),
                         privatePath})
                     .exitCode,
            0);
        // openssl's own public key of our private key file is our public key file.
        QCOMPARE(runTool(QStringLiteral("openssl"),
                     {QStringLiteral("pkey"), QStringLiteral("-in"), privatePath, QStringLiteral("-pubout")})
                     .out,
            contentsOf(publicPath));
        if (withOpenSsh) {
            QCOMPARE(modeOf(sshPath), 0644);
            const ToolResult fromOurs
                = runTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-f"), sshPath});
            const ToolResult fromTheTools = runTool(QStringLiteral("ssh-keygen"),
                {QStringLiteral("-l"), QStringLiteral("-f"), m_tool.path(QStringLiteral("openssh-public.pub"))});
            QCOMPARE(fromOurs.exitCode, 0);
            QCOMPARE(fromOurs.out.split(' ').value(1), fromTheTools.out.split(' ').value(1));
        }
    }

    // What is at one of the names: never replaced where the file keeps Keep,
    // replaced where it says Replace; a special file or a folder never. When
    // one file cannot be written, no name of the set changes: the files before
    // it are not in place either, and whatever was at its own name stays.
    void whatIsAtAName_data()
    {
        QTest::addColumn<int>("taken"); // the index in the set of the name that is taken
        QTest::addColumn<QString>("what"); // "file", "dangling link", "fifo", "folder" or "device link"
        QTest::addColumn<WriteOptions::Existing>("existing"); // that file's
        QTest::addColumn<int>("failedAt"); // -1: the whole set is written
        QTest::addColumn<FileError::Kind>("kind");
        QTest::addColumn<int>("code");
        const auto keep = WriteOptions::Existing::Keep;
        const auto replace = WriteOptions::Existing::Replace;
        const auto system = FileError::Kind::System;
        QTest::newRow("private key kept") << 0 << "file" << keep << 0 << system << int(EEXIST);
        QTest::newRow("public key kept") << 1 << "file" << keep << 1 << system << int(EEXIST);
        QTest::newRow("OpenSSH line kept, as a dangling link")
            << 2 << "dangling link" << keep << 2 << system << int(EEXIST);
        QTest::newRow("public key replaced") << 1 << "file" << replace << -1 << system << 0;
        QTest::newRow("dangling link replaced, not followed") << 2 << "dangling link" << replace << -1 << system << 0;
        QTest::newRow("FIFO kept, never replacing") << 1 << "fifo" << keep << 1 << system << int(EEXIST);
        QTest::newRow("FIFO refused, replacing") << 1 << "fifo" << replace << 1 << FileError::Kind::NotRegularFile << 0;
        QTest::newRow("folder refused, replacing") << 2 << "folder" << replace << 2 << system << int(EISDIR);
        QTest::newRow("link to a device refused, replacing")
            << 0 << "device link" << replace << 0 << FileError::Kind::NotRegularFile << 0;
    }
    void whatIsAtAName()
    {
        QFETCH(int, taken);
        QFETCH(QString, what);
        QFETCH(WriteOptions::Existing, existing);
        QFETCH(int, failedAt);
        QFETCH(FileError::Kind, kind);
        QFETCH(int, code);
        std::vector<KeyFile> set = keyFileSet(FilePath(m_dir->path()), QByteArrayLiteral("bob"), true);
        set[std::size_t(taken)].existing = existing;
        const QByteArray takenPath = set[std::size_t(taken)].path.native();
        const QString linkTarget = path(QStringLiteral("elsewhere"));
        if (what == QLatin1String("file")) {
            QVERIFY(writeFileBytes(QFile::decodeName(takenPath), "my old key"));
        } else if (what == QLatin1String("dangling link")) {
            QCOMPARE(::symlink(QFile::encodeName(linkTarget).constData(), takenPath.constData()), 0);
        } else if (what == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(takenPath.constData(), 0600), 0);
        } else if (what == QLatin1String("device link")) {
            QCOMPARE(::symlink("/dev/null", takenPath.constData()), 0);
        } else {
            QCOMPARE(::mkdir(takenPath.constData(), 0700), 0);
        }
        QCOMPARE(whatIsAtKeyFileName(set[std::size_t(taken)].path),
            what == QLatin1String("file") || what == QLatin1String("dangling link") ? KeyFileName::File
                                                                                    : KeyFileName::Other);

        const Watchdog watchdog(30); // a FIFO written into would wait for a reader
        const KeyFileTexts texts(*m_pair);
        const auto written = writeKeyFiles(set, texts);
        QVERIFY(!QFile::exists(linkTarget));
        if (failedAt < 0) {
            QVERIFY(written.ok());
            for (const KeyFile& file : set) {
                QCOMPARE(contentsOf(QFile::decodeName(file.path.native())), texts.of(file.kind));
            }
            return;
        }
        QVERIFY(!written.ok());
        const KeyFileSetError& failure = written.error();
        QCOMPARE(int(failure.failed), failedAt);
        QCOMPARE(failure.error.kind, kind);
        QCOMPARE(failure.error.code, code);
        QCOMPARE(failure.step, KeyFileSetError::Step::Create);
        QVERIFY(failure.keptAside.empty());
        // No file of the set is in place, before or after the failed one; what
        // was at the taken name is still there.
        for (std::size_t index = 0; index < set.size(); ++index) {
            if (int(index) != taken) {
                QVERIFY(!QFileInfo::exists(QFile::decodeName(set[index].path.native())));
            }
        }
        if (what == QLatin1String("file")) {
            QCOMPARE(contentsOf(QFile::decodeName(takenPath)), QByteArray("my old key"));
        }
        // And no temporary is left beside them.
        for (const QString& name : QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System)) {
            QVERIFY2(!name.startsWith(QLatin1String(".sealwise-")), qPrintable(name));
        }
    }
};

QTEST_GUILESS_MAIN(TestKeyFiles)
#include "tst_key_files.moc"
