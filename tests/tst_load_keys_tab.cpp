// The Load Key Pairs tab: LOAD KEYS with its notices and the session key state,
// and the two Select File buttons, on key files made by openssl and ssh-keygen.

#include "support/KeyFixtures.h"
#include "support/NoticeRecorder.h"
#include "support/TestSupport.h"
#include "support/Watchdog.h"

#include "crypto/RsaKeyValue.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Notices = QVector<NoticeRecorder::Notice>;

const QString unchanged = QStringLiteral("earlier content of the box");

NoticeRecorder::Notice notice(const char* title, const char* text)
{
    return {QString::fromUtf8(title), QString::fromUtf8(text)};
}

const NoticeRecorder::Notice publicWarning = notice("Warning", "Warning: No Public Key Selected");
const NoticeRecorder::Notice privateWarning = notice("Warning", "Warning: No Private Key Selected");
const NoticeRecorder::Notice publicError
    = notice("Error", "The public key you entered \n is not the correct format. \n No public key loaded");
const NoticeRecorder::Notice privateError
    = notice("Error", "The private key you entered \n is not the correct format. \n No private key loaded");
const NoticeRecorder::Notice publicLoaded = notice("Public Key Loaded", "Public Key loaded successfully");
const NoticeRecorder::Notice privateLoaded = notice("Private Key Loaded", "Private Key loaded successfully");
const NoticeRecorder::Notice noFile = notice("Error", "No file selected");
const NoticeRecorder::Notice notAKeyFile = notice("Error", "This is not a valid KEY file");

// What a loaded key should be: its modulus and whether it has a private part.
struct Expected
{
    QByteArray modulus; // empty: no key loaded
    bool hasPrivate = false;
};

} // namespace

// Readable notices in the messages of failed comparisons.
char* toString(const Notices& notices)
{
    QStringList lines;
    for (const NoticeRecorder::Notice& shown : notices) {
        lines << QStringLiteral("(\"%1\", \"%2\")").arg(shown.first, shown.second);
    }
    return qstrdup(lines.join(QStringLiteral(", ")).toUtf8().constData());
}

Q_DECLARE_METATYPE(Notices)
Q_DECLARE_METATYPE(Expected)

class TestLoadKeysTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loadKeys_data();
    void loadKeys();
    void selectFile_data();
    void selectFile();
    void selectedFilesLoad();

private:
    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    void checkKey(const std::optional<RsaKeyValue>& key, bool loaded, const Expected& expected);

    QTemporaryDir m_dir;
    ToolRunner m_tools;
    ToolKey m_a; // 2048 bits
    ToolKey m_b; // 1024 bits
    ToolKey m_e1; // m_b with e = 1: decodes, but encrypting to it is sending in clear
    ToolKey m_eAboveN; // m_b with e = 2^1024 + 1, above its n: no RSA exponent, and no RSA operation takes it
    NoticeRecorder m_notices;
    std::unique_ptr<Window> m_window;
};

void TestLoadKeysTab::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_a = makeOpenSslKey(m_tools, path(QStringLiteral("a")), 2048);
    m_b = makeOpenSslKey(m_tools, path(QStringLiteral("b")), 1024);

    QVERIFY(writeFileBytes(path(QStringLiteral("a-crlf.pem")), QByteArray(m_a.privatePem).replace("\n", "\r\n")));
    QVERIFY(writeFileBytes(path(QStringLiteral("garbage.txt")), "Dear Bob, here is my key: trust me.\n"));
    QVERIFY(writeFileBytes(path(QStringLiteral("empty.pem")), QByteArray()));
    QVERIFY(writeFileBytes(path(QStringLiteral("oversized.pem")), m_a.publicPem + QByteArray(1024 * 1024, ' ')));
    QVERIFY(QDir().mkpath(path(QStringLiteral("a-folder.pem"))));
    QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("a-fifo.pem"))).constData(), 0600), 0);
    QCOMPARE(::symlink("/dev/zero", QFile::encodeName(path(QStringLiteral("zero-link.pem"))).constData()), 0);
    QVERIFY(writeFileBytes(path(QStringLiteral("no-access.pem")), m_a.privatePem));
    QVERIFY(QFile::setPermissions(path(QStringLiteral("no-access.pem")), QFileDevice::Permissions()));
    m_tools.openssl(
        {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-out"), path(QStringLiteral("ec.pem"))});
    m_tools.openssl({QStringLiteral("rsa"), QStringLiteral("-in"), m_b.path(QStringLiteral("pkcs1-private.pem")),
        QStringLiteral("-traditional"), QStringLiteral("-aes256"), QStringLiteral("-passout"),
        QStringLiteral("pass:secret"), QStringLiteral("-out"), path(QStringLiteral("encrypted.pem"))});
    // Keys under a passphrase never load in the window, in any protection.
    m_tools.openssl({QStringLiteral("pkcs8"), QStringLiteral("-topk8"), QStringLiteral("-in"),
        m_b.path(QStringLiteral("pkcs1-private.pem")), QStringLiteral("-v2"), QStringLiteral("aes-256-cbc"),
        QStringLiteral("-passout"), QStringLiteral("pass:secret"), QStringLiteral("-out"),
        path(QStringLiteral("encrypted-pkcs8.pem"))});
    m_tools.sshKeygen({QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("rsa"), QStringLiteral("-b"),
        QStringLiteral("1024"), QStringLiteral("-N"), QStringLiteral("secret"), QStringLiteral("-f"),
        path(QStringLiteral("id_rsa_protected"))});
    m_e1 = makeCraftedKey(m_tools, path(QStringLiteral("e1")), m_b.path(QStringLiteral("pkcs1-private.pem")),
        {{QStringLiteral("e"), QStringLiteral("INTEGER:1")}});
    m_eAboveN = makeCraftedKey(m_tools, path(QStringLiteral("e-above-n")),
        m_b.path(QStringLiteral("pkcs1-private.pem")),
        {{QStringLiteral("e"), QStringLiteral("INTEGER:0x1") + QString(256, QLatin1Char('0')) + QStringLiteral("1")}});
    QVERIFY(writeFileBytes(path(QStringLiteral("a-bom.pem")), "\xEF\xBB\xBF" + m_a.privatePem));
    QVERIFY2(m_tools.failures.isEmpty(), qPrintable(m_tools.failures.join(QLatin1Char('\n'))));
    QVERIFY(m_a.numbers.value(QStringLiteral("n")) != m_b.numbers.value(QStringLiteral("n")));
    QCOMPARE(m_e1.numbers.value(QStringLiteral("e")), QByteArray("\x01"));
    QCOMPARE(m_eAboveN.numbers.value(QStringLiteral("e")).size(), 129);
}

void TestLoadKeysTab::init()
{
    m_window = makeWindow();
    m_notices.take();
}

void TestLoadKeysTab::cleanup()
{
    m_window.reset();
    FileDialogs::takeRequests();
}

void TestLoadKeysTab::checkKey(const std::optional<RsaKeyValue>& key, bool loaded, const Expected& expected)
{
    QCOMPARE(loaded, !expected.modulus.isEmpty());
    QCOMPARE(key.has_value(), loaded);
    if (key) {
        QCOMPARE(key->modulus().toHex(), expected.modulus.toHex());
        QCOMPARE(hasPrivatePart(*key), expected.hasPrivate);
    }
}

void TestLoadKeysTab::loadKeys_data()
{
    QTest::addColumn<QStringList>("publicTexts"); // the public box at each press
    QTest::addColumn<QStringList>("privateTexts");
    QTest::addColumn<Notices>("notices"); // of the last press
    QTest::addColumn<Expected>("publicKey");
    QTest::addColumn<Expected>("privateKey");

    const QString aPublic = latin1Text(m_a.publicPem);
    const QString aPrivate = latin1Text(m_a.privatePem);
    const QString bPublic = latin1Text(m_b.bytes(QStringLiteral("pkcs1-public.pem")));
    const QString bPrivate = latin1Text(m_b.bytes(QStringLiteral("pkcs8-private.pem")));
    const QString aLine = latin1Text(m_a.bytes(QStringLiteral("openssh-comment-public.pub")));
    const QByteArray a = m_a.numbers.value(QStringLiteral("n"));
    const QByteArray b = m_b.numbers.value(QStringLiteral("n"));
    const Expected none;

    QTest::newRow("both boxes empty") << QStringList {QString()} << QStringList {QString()}
                                      << Notices {publicWarning, privateWarning} << none << none;
    QTest::newRow("two valid keys") << QStringList {aPublic} << QStringList {aPrivate}
                                    << Notices {publicLoaded, privateLoaded} << Expected {a, false}
                                    << Expected {a, true};
    QTest::newRow("OpenSSH line with comment and PKCS#8 key")
        << QStringList {aLine} << QStringList {bPrivate} << Notices {publicLoaded, privateLoaded} << Expected {a, false}
        << Expected {b, true};
    QTest::newRow("public key only") << QStringList {bPublic} << QStringList {QString()}
                                     << Notices {privateWarning, publicLoaded} << Expected {b, false} << none;
    QTest::newRow("empty public box keeps the earlier public key")
        << QStringList {aPublic, QString()} << QStringList {aPrivate, bPrivate}
        << Notices {publicWarning, publicLoaded, privateLoaded} << Expected {a, false} << Expected {b, true};
    QTest::newRow("empty private box keeps the earlier private key")
        << QStringList {aPublic, bPublic} << QStringList {aPrivate, QString()}
        << Notices {privateWarning, publicLoaded, privateLoaded} << Expected {b, false} << Expected {a, true};
    QTest::newRow("public text that is no key unloads the public key")
        << QStringList {aPublic, QStringLiteral("my key is in the mail")} << QStringList {aPrivate, aPrivate}
        << Notices {publicError, privateLoaded} << none << Expected {a, true};
    QTest::newRow("private text that is no key unloads the private key")
        << QStringList {aPublic, aPublic} << QStringList {aPrivate, aPrivate.left(aPrivate.size() / 2)}
        << Notices {privateError, publicLoaded} << Expected {a, false} << none;
    QTest::newRow("both texts broken after both loaded")
        << QStringList {aPublic, aPublic.mid(1)} << QStringList {aPrivate, QStringLiteral("x") + aPrivate}
        << Notices {publicError, privateError} << none << none;
    QTest::newRow("boxes of blanks and line breaks are not empty")
        << QStringList {QStringLiteral("   ")} << QStringList {QStringLiteral("\n\n")}
        << Notices {publicError, privateError} << none << none;
    QTest::newRow("public key in the private box loads as the private key")
        << QStringList {bPublic} << QStringList {aPublic} << Notices {publicLoaded, privateLoaded}
        << Expected {b, false} << Expected {a, false};
    QTest::newRow("private key in the public box loads as the public key")
        << QStringList {aPrivate} << QStringList {bPrivate} << Notices {publicLoaded, privateLoaded}
        << Expected {a, true} << Expected {b, true};
    QTest::newRow("keys with e = 1 do not load and unload the earlier keys")
        << QStringList {aPublic, latin1Text(m_e1.bytes(QStringLiteral("spki-public.pem")))}
        << QStringList {aPrivate, latin1Text(m_e1.bytes(QStringLiteral("pkcs1-private.pem")))}
        << Notices {publicError, privateError} << none << none;
    QTest::newRow("keys with e above n do not load")
        << QStringList {latin1Text(m_eAboveN.bytes(QStringLiteral("openssh-public.pub")))}
        << QStringList {latin1Text(m_eAboveN.bytes(QStringLiteral("pkcs8-private.pem")))}
        << Notices {publicError, privateError} << none << none;
    QTest::newRow("keys pasted after a byte order mark load")
        << QStringList {QChar(0xFEFF) + aPublic} << QStringList {QChar(0xFEFF) + bPrivate}
        << Notices {publicLoaded, privateLoaded} << Expected {a, false} << Expected {b, true};
}

void TestLoadKeysTab::loadKeys()
{
    QFETCH(QStringList, publicTexts);
    QFETCH(QStringList, privateTexts);
    QFETCH(Notices, notices);
    QFETCH(Expected, publicKey);
    QFETCH(Expected, privateKey);

    Window& window = *m_window;
    for (int press = 0; press < publicTexts.size(); ++press) {
        m_notices.take();
        window.textEdit_3->setPlainText(publicTexts.at(press));
        window.textEdit->setPlainText(privateTexts.at(press));
        window.pushButton_4->click();
    }
    QCOMPARE(m_notices.take(), notices);
    checkKey(window.public_key, window.public_key_loaded, publicKey);
    checkKey(window.private_key, window.private_key_loaded, privateKey);
    // LOAD KEYS reads the boxes and leaves them as they are.
    QCOMPARE(window.textEdit_3->toPlainText(), publicTexts.last());
    QCOMPARE(window.textEdit->toPlainText(), privateTexts.last());
    QVERIFY(FileDialogs::takeRequests().isEmpty());
}

void TestLoadKeysTab::selectFile_data()
{
    QTest::addColumn<bool>("privateButton");
    QTest::addColumn<QString>("file"); // empty: the dialog is cancelled
    QTest::addColumn<QString>("box"); // the box's content afterwards
    QTest::addColumn<Notices>("notices");

    const QString aPrivate = latin1Text(m_a.privatePem);
    const QString aPublic = latin1Text(m_a.publicPem);
    const QString bPrivate = latin1Text(m_b.privatePem);
    const QString bPublic = latin1Text(m_b.publicPem);
    const QString folder = path(QStringLiteral("a-folder.pem"));
    const NoticeRecorder::Notice isAFolder
        = {QStringLiteral("Error"), QStringLiteral("The file could not be read: \n ") + qt_error_string(EISDIR)};
    const NoticeRecorder::Notice noAccess
        = {QStringLiteral("Error"), QStringLiteral("The file could not be read: \n ") + qt_error_string(EACCES)};
    // Read without blocking, and not at all.
    const NoticeRecorder::Notice notAFile
        = {QStringLiteral("Error"), QStringLiteral("The file could not be read: \n Not a regular file")};

    // Every form of private key comes back as the PKCS#1 PEM, every form of
    // public key as the SubjectPublicKeyInfo PEM, whichever button was pressed.
    for (bool privateButton : {true, false}) {
        const QByteArray button = privateButton ? "private button, " : "public button, ";
        for (const QString& form : m_a.files.keys()) {
            QTest::newRow(button + form.toLatin1())
                << privateButton << m_a.path(form) << (ToolKey::formIsPrivate(form) ? aPrivate : aPublic) << Notices {};
        }
        QTest::newRow(button + "1024-bit PKCS#8 DER")
            << privateButton << m_b.path(QStringLiteral("pkcs8-private.der")) << bPrivate << Notices {};
        QTest::newRow(button + "1024-bit OpenSSH line")
            << privateButton << m_b.path(QStringLiteral("openssh-public.pub")) << bPublic << Notices {};
        QTest::newRow(button + "PEM with CR LF")
            << privateButton << path(QStringLiteral("a-crlf.pem")) << aPrivate << Notices {};
        QTest::newRow(button + "PEM file that begins with a byte order mark")
            << privateButton << path(QStringLiteral("a-bom.pem")) << aPrivate << Notices {};
        QTest::newRow(button + "public key with e = 1")
            << privateButton << m_e1.path(QStringLiteral("spki-public.pem")) << unchanged << Notices {notAKeyFile};
        QTest::newRow(button + "private DER key with e = 1")
            << privateButton << m_e1.path(QStringLiteral("pkcs1-private.der")) << unchanged << Notices {notAKeyFile};
        QTest::newRow(button + "OpenSSH line with e above n")
            << privateButton << m_eAboveN.path(QStringLiteral("openssh-public.pub")) << unchanged
            << Notices {notAKeyFile};
        QTest::newRow(button + "cancelled") << privateButton << QString() << unchanged << Notices {noFile};
        QTest::newRow(button + "missing file")
            << privateButton << path(QStringLiteral("no-such-key.pem")) << unchanged << Notices {noFile};
        QTest::newRow(button + "folder") << privateButton << folder << unchanged << Notices {isAFolder};
        QTest::newRow(button + "FIFO") << privateButton << path(QStringLiteral("a-fifo.pem")) << unchanged
                                       << Notices {notAFile};
        QTest::newRow(button + "/dev/zero (its size reads 0)")
            << privateButton << QStringLiteral("/dev/zero") << unchanged << Notices {notAFile};
        QTest::newRow(button + "link to /dev/zero")
            << privateButton << path(QStringLiteral("zero-link.pem")) << unchanged << Notices {notAFile};
        if (::geteuid() != 0) { // the superuser reads it anyway
            QTest::newRow(button + "no read permission")
                << privateButton << path(QStringLiteral("no-access.pem")) << unchanged << Notices {noAccess};
        }
        QTest::newRow(button + "text that is no key")
            << privateButton << path(QStringLiteral("garbage.txt")) << unchanged << Notices {notAKeyFile};
        QTest::newRow(button + "empty file")
            << privateButton << path(QStringLiteral("empty.pem")) << unchanged << Notices {notAKeyFile};
        QTest::newRow(button + "EC key") << privateButton << path(QStringLiteral("ec.pem")) << unchanged
                                         << Notices {notAKeyFile};
        QTest::newRow(button + "encrypted private key")
            << privateButton << path(QStringLiteral("encrypted.pem")) << unchanged << Notices {notAKeyFile};
        QTest::newRow(button + "encrypted PKCS#8")
            << privateButton << path(QStringLiteral("encrypted-pkcs8.pem")) << unchanged << Notices {notAKeyFile};
        QTest::newRow(button + "ssh-keygen key under a passphrase")
            << privateButton << path(QStringLiteral("id_rsa_protected")) << unchanged << Notices {notAKeyFile};
        // Larger than any key file: refused without being read whole.
        QTest::newRow(button + "file over 1 MiB")
            << privateButton << path(QStringLiteral("oversized.pem")) << unchanged << Notices {notAKeyFile};
    }
}

void TestLoadKeysTab::selectFile()
{
    QFETCH(bool, privateButton);
    QFETCH(QString, file);
    QFETCH(QString, box);
    QFETCH(Notices, notices);

    Window& window = *m_window;
    QTextEdit* target = privateButton ? window.textEdit : window.textEdit_3;
    QTextEdit* other = privateButton ? window.textEdit_3 : window.textEdit;
    target->setPlainText(unchanged);
    other->setPlainText(QStringLiteral("the other box"));
    FileDialogs::queueAnswer(file.isEmpty() ? std::nullopt : std::optional<QString>(file));

    {
        const Watchdog watchdog(60);
        (privateButton ? window.pushButton : window.pushButton_3)->click();
    }

    const QVector<FileDialogs::Request> requests = FileDialogs::takeRequests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).kind, FileDialogs::Kind::OpenFile);
    QCOMPARE(requests.at(0).caption,
        privateButton ? QStringLiteral("Select Private Key") : QStringLiteral("Select Public Key"));
    QCOMPARE(requests.at(0).startDirectory, QDir::homePath());
    QCOMPARE(m_notices.take(), notices);
    QCOMPARE(target->toPlainText(), box);
    QCOMPARE(other->toPlainText(), QStringLiteral("the other box"));
    // Only LOAD KEYS loads.
    QVERIFY(!window.public_key_loaded && !window.public_key);
    QVERIFY(!window.private_key_loaded && !window.private_key);
}

void TestLoadKeysTab::selectedFilesLoad()
{
    // A DER private key file and an OpenSSH public key file, picked with
    // Select File and then loaded.
    Window& window = *m_window;
    FileDialogs::queueAnswer(m_a.path(QStringLiteral("pkcs1-private.der")));
    FileDialogs::queueAnswer(m_b.path(QStringLiteral("openssh-comment-public.pub")));
    window.pushButton->click();
    window.pushButton_3->click();
    QVERIFY(m_notices.take().isEmpty());

    window.pushButton_4->click();
    QCOMPARE(m_notices.take(), (Notices {publicLoaded, privateLoaded}));
    checkKey(window.public_key, window.public_key_loaded, {m_b.numbers.value(QStringLiteral("n")), false});
    checkKey(window.private_key, window.private_key_loaded, {m_a.numbers.value(QStringLiteral("n")), true});
    QCOMPARE(window.private_key->publicExponent(), m_a.numbers.value(QStringLiteral("e")));
}

QTEST_MAIN(TestLoadKeysTab)
#include "tst_load_keys_tab.moc"
