// Private keys under a passphrase, made by the openssl and ssh-keygen tools in
// every protection they offer, and the protected key that keygen writes, read
// back by openssl. The bcrypt key schedule's Blowfish is checked against
// OpenSSL's own Blowfish.

#include "support/KeyFixtures.h"

#include "crypto/BcryptPbkdf.h"
#include "crypto/BcryptPbkdfInternal.h"
#include "crypto/KeyText.h"
#include "crypto/OpenSslInternal.h"
#include "crypto/ProtectedKeyText.h"
#include "crypto/RsaKeyValue.h"

#include <openssl/core_names.h>
#include <openssl/provider.h>

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray kPassphrase = "correct horse ünd battery";

SecretBytes secret(const QByteArray& bytes)
{
    return SecretBytes(bytes);
}

// A protected key file as a tool made it, and what it must read as.
struct ProtectedFile
{
    QString path;
    KeyProtection protection;
};

} // namespace

Q_DECLARE_METATYPE(KeyProtection)
Q_DECLARE_METATYPE(ProtectedKeyError)

class TestProtectedKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void blowfishIsOpenSslsBlowfish();
    void bcryptPbkdfRefusesWhatItDoesNotDefine_data();
    void bcryptPbkdfRefusesWhatItDoesNotDefine();

    void readsEveryToolsProtection_data();
    void readsEveryToolsProtection();
    void wrongPassphrase_data();
    void wrongPassphrase();
    void othersAreNotRead_data();
    void othersAreNotRead();

    void keygenProtectionReadsInOpenSsl();

private:
    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    // ssh-keygen's key with its passphrase taken off and written as PEM, for openssl to tell its numbers.
    QMap<QString, QByteArray> sshKeygenNumbers(const QString& keyFile);

    QTemporaryDir m_dir;
    ToolRunner m_tools;
    ToolKey m_key; // openssl's, 2048 bits
    QMap<QString, ProtectedFile> m_files; // by how the tool protected it
    QMap<QString, QMap<QString, QByteArray>> m_numbers; // by the same name: what openssl says the key is
    QMap<QString, QString> m_others; // files that are no protected RSA key, by what they are
};

QMap<QString, QByteArray> TestProtectedKeys::sshKeygenNumbers(const QString& keyFile)
{
    const QString copy = keyFile + QStringLiteral(".plain");
    writeFileBytes(copy, contentsOf(keyFile));
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    m_tools.sshKeygen({QStringLiteral("-q"), QStringLiteral("-p"), QStringLiteral("-P"), QString::fromUtf8(kPassphrase),
        QStringLiteral("-N"), QString(), QStringLiteral("-m"), QStringLiteral("PEM"), QStringLiteral("-f"), copy});
    return parseOpenSslKeyText(m_tools.openssl(
        {QStringLiteral("pkey"), QStringLiteral("-in"), copy, QStringLiteral("-noout"), QStringLiteral("-text")}));
}

void TestProtectedKeys::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_key = makeOpenSslKey(m_tools, path(QStringLiteral("key")), 2048);
    const QString plain = m_key.path(QStringLiteral("pkcs8-private.pem"));
    const QString pass = QStringLiteral("pass:") + QString::fromUtf8(kPassphrase);

    const auto fromOpenSsl = [&](const QString& name, KeyProtection protection, const QStringList& arguments) {
        const QString file = path(name);
        m_tools.openssl(QStringList(arguments) << QStringLiteral("-in") << plain << QStringLiteral("-out") << file);
        m_files.insert(name, {file, protection});
        m_numbers.insert(name, m_key.numbers);
    };
    const QStringList pkcs8 {QStringLiteral("pkcs8"), QStringLiteral("-topk8"), QStringLiteral("-passout"), pass};
    fromOpenSsl(QStringLiteral("PKCS#8 PBES2 AES-256-CBC (openssl's default PRF, HMAC-SHA256)"),
        KeyProtection::EncryptedPkcs8, QStringList(pkcs8) << QStringLiteral("-v2") << QStringLiteral("aes-256-cbc"));
    fromOpenSsl(QStringLiteral("PKCS#8 PBES2 AES-128-CBC with HMAC-SHA1"), KeyProtection::EncryptedPkcs8,
        QStringList(pkcs8) << QStringLiteral("-v2") << QStringLiteral("aes-128-cbc") << QStringLiteral("-v2prf")
                           << QStringLiteral("hmacWithSHA1"));
    fromOpenSsl(QStringLiteral("PKCS#8 scrypt"), KeyProtection::EncryptedPkcs8,
        QStringList(pkcs8) << QStringLiteral("-scrypt"));
    fromOpenSsl(QStringLiteral("PKCS#8 PBES1 3DES (PKCS#12's scheme)"), KeyProtection::EncryptedPkcs8,
        QStringList(pkcs8) << QStringLiteral("-v1") << QStringLiteral("PBE-SHA1-3DES"));
    fromOpenSsl(QStringLiteral("PKCS#8 DER"), KeyProtection::EncryptedPkcs8,
        QStringList(pkcs8) << QStringLiteral("-v2") << QStringLiteral("aes-256-cbc") << QStringLiteral("-outform")
                           << QStringLiteral("DER"));
    fromOpenSsl(QStringLiteral("old PEM AES-256-CBC"), KeyProtection::LegacyPem,
        {QStringLiteral("rsa"), QStringLiteral("-traditional"), QStringLiteral("-aes256"), QStringLiteral("-passout"),
            pass});
    fromOpenSsl(QStringLiteral("old PEM 3DES"), KeyProtection::LegacyPem,
        {QStringLiteral("rsa"), QStringLiteral("-traditional"), QStringLiteral("-des3"), QStringLiteral("-passout"),
            pass});

    // ssh-keygen's own format, under each AES mode it offers and a few round counts.
    const auto fromSshKeygen = [&](const QString& name, const QStringList& arguments) {
        const QString file = path(name).replace(QLatin1Char(' '), QLatin1Char('_'));
        m_tools.sshKeygen(QStringList {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("rsa"),
                              QStringLiteral("-b"), QStringLiteral("2048"), QStringLiteral("-N"),
                              QString::fromUtf8(kPassphrase), QStringLiteral("-f"), file}
            + arguments);
        m_files.insert(name, {file, KeyProtection::OpenSsh});
        m_numbers.insert(name, sshKeygenNumbers(file));
    };
    fromSshKeygen(QStringLiteral("ssh-keygen's default (aes256-ctr, 16 rounds)"), {});
    fromSshKeygen(QStringLiteral("ssh-keygen aes128-ctr, 1 round"),
        {QStringLiteral("-Z"), QStringLiteral("aes128-ctr"), QStringLiteral("-a"), QStringLiteral("1")});
    fromSshKeygen(QStringLiteral("ssh-keygen aes192-ctr"), {QStringLiteral("-Z"), QStringLiteral("aes192-ctr")});
    fromSshKeygen(QStringLiteral("ssh-keygen aes256-cbc, 3 rounds"),
        {QStringLiteral("-Z"), QStringLiteral("aes256-cbc"), QStringLiteral("-a"), QStringLiteral("3")});
    fromSshKeygen(QStringLiteral("ssh-keygen aes128-cbc"), {QStringLiteral("-Z"), QStringLiteral("aes128-cbc")});
    fromSshKeygen(
        QStringLiteral("ssh-keygen aes256-gcm"), {QStringLiteral("-Z"), QStringLiteral("aes256-gcm@openssh.com")});
    fromSshKeygen(
        QStringLiteral("ssh-keygen aes128-gcm"), {QStringLiteral("-Z"), QStringLiteral("aes128-gcm@openssh.com")});
    fromSshKeygen(QStringLiteral("ssh-keygen chacha20-poly1305"),
        {QStringLiteral("-Z"), QStringLiteral("chacha20-poly1305@openssh.com")});
    fromSshKeygen(QStringLiteral("ssh-keygen 3des-cbc"), {QStringLiteral("-Z"), QStringLiteral("3des-cbc")});
    fromSshKeygen(QStringLiteral("ssh-keygen 4096 bits, 64 rounds"),
        {QStringLiteral("-b"), QStringLiteral("4096"), QStringLiteral("-a"), QStringLiteral("64")});

    // What must not read as a protected RSA key.
    const auto other = [&](const QString& name, const QStringList& tool, const QStringList& arguments) {
        const QString file = path(QStringLiteral("other-%1").arg(m_others.size()));
        m_tools.run(tool.first(),
            QStringList(arguments) << (tool.first() == QLatin1String("openssl")
                    ? QStringList {QStringLiteral("-out"), file}
                    : QStringList {QStringLiteral("-f"), file}));
        m_others.insert(name, file);
    };
    other(QStringLiteral("a key in clear"), {QStringLiteral("openssl")},
        {QStringLiteral("pkey"), QStringLiteral("-in"), plain});
    other(QStringLiteral("an EC key under a passphrase"), {QStringLiteral("openssl")},
        {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-aes256"), QStringLiteral("-pass"), pass});
    other(QStringLiteral("an Ed25519 OpenSSH key under a passphrase"), {QStringLiteral("ssh-keygen")},
        {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
            QString::fromUtf8(kPassphrase)});
    // A cipher that OpenSSH does not have: ssh-keygen's file with its cipher's name changed.
    const QByteArray chachaFile = contentsOf(m_files[QStringLiteral("ssh-keygen chacha20-poly1305")].path);
    QByteArray container = QByteArray::fromBase64(chachaFile.split('\n').mid(1, chachaFile.count('\n') - 2).join());
    container.replace("chacha20-poly1305@openssh.com", "chacha20-poly1305@example.org");
    const QString renamed = path(QStringLiteral("other-unknown-cipher"));
    writeFileBytes(renamed,
        "-----BEGIN OPENSSH PRIVATE KEY-----\n" + container.toBase64() + "\n-----END OPENSSH PRIVATE KEY-----\n");
    m_others.insert(QStringLiteral("an OpenSSH key under a cipher OpenSSH does not have"), renamed);

    QVERIFY2(m_tools.failures.isEmpty(), qPrintable(m_tools.failures.join(QLatin1Char('\n'))));
    for (auto numbers = m_numbers.cbegin(); numbers != m_numbers.cend(); ++numbers) {
        QVERIFY2(!numbers->value(QStringLiteral("d")).isEmpty(), qPrintable(numbers.key()));
    }
}

void TestProtectedKeys::blowfishIsOpenSslsBlowfish()
{
    // OpenSSL's Blowfish lives in its legacy provider, loaded here into a
    // library context of its own so that the rest of the test is not touched.
    // bcrypt's schedule uses every word of the initial tables, so any wrong
    // one shows here.
    OSSL_LIB_CTX* library = OSSL_LIB_CTX_new();
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(library, "legacy");
    QVERIFY(library && legacy);
    EVP_CIPHER* blowfish = EVP_CIPHER_fetch(library, "BF-ECB", nullptr);
    QVERIFY(blowfish);
    QRandomGenerator random(2718);
    for (int keySize = 4; keySize <= 56; ++keySize) {
        QByteArray key(keySize, '\0');
        QByteArray block(8, '\0');
        for (char& c : key) {
            c = static_cast<char>(random.bounded(256));
        }
        for (char& c : block) {
            c = static_cast<char>(random.bounded(256));
        }
        EvpCipherCtxPtr context(EVP_CIPHER_CTX_new());
        unsigned char expected[16];
        int written = 0;
        QVERIFY(EVP_EncryptInit_ex2(context.get(), blowfish, nullptr, nullptr, nullptr));
        QVERIFY(EVP_CIPHER_CTX_set_key_length(context.get(), keySize));
        QVERIFY(EVP_EncryptInit_ex2(
            context.get(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()), nullptr, nullptr));
        QVERIFY(EVP_CIPHER_CTX_set_padding(context.get(), 0));
        QVERIFY(EVP_EncryptUpdate(
            context.get(), expected, &written, reinterpret_cast<const unsigned char*>(block.constData()), 8));
        QCOMPARE(written, 8);
        QCOMPARE(
            blowfishEncryptBlock(key, block).toHex(), QByteArray(reinterpret_cast<const char*>(expected), 8).toHex());
    }
    EVP_CIPHER_free(blowfish);
    OSSL_PROVIDER_unload(legacy);
    OSSL_LIB_CTX_free(library);
}

void TestProtectedKeys::bcryptPbkdfRefusesWhatItDoesNotDefine_data()
{
    QTest::addColumn<QByteArray>("passphrase");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<unsigned>("rounds");
    QTest::addColumn<int>("keySize");
    QTest::addColumn<bool>("defined");
    QTest::newRow("OpenSSH's own sizes") << QByteArray("pw") << QByteArray(16, 's') << 16u << 48 << true;
    QTest::newRow("the longest key") << QByteArray("pw") << QByteArray(16, 's') << 1u << 1024 << true;
    QTest::newRow("a key too long") << QByteArray("pw") << QByteArray(16, 's') << 1u << 1025 << false;
    QTest::newRow("no rounds") << QByteArray("pw") << QByteArray(16, 's') << 0u << 48 << false;
    QTest::newRow("no salt") << QByteArray("pw") << QByteArray() << 16u << 48 << false;
    QTest::newRow("no passphrase") << QByteArray() << QByteArray(16, 's') << 16u << 48 << false;
}

void TestProtectedKeys::bcryptPbkdfRefusesWhatItDoesNotDefine()
{
    QFETCH(QByteArray, passphrase);
    QFETCH(QByteArray, salt);
    QFETCH(unsigned, rounds);
    QFETCH(int, keySize);
    QFETCH(bool, defined);
    SecretBytes key(keySize);
    QCOMPARE(bcryptPbkdf(secret(passphrase), salt, rounds, key), defined);
    if (defined) {
        // Every byte of the key is written (the output is spread with a stride).
        SecretBytes again(keySize);
        QVERIFY(bcryptPbkdf(secret(passphrase + 'x'), salt, rounds, again));
        int same = 0;
        for (int i = 0; i < keySize; ++i) {
            same += key.bytes().at(i) == again.bytes().at(i) ? 1 : 0;
        }
        QVERIFY(same < keySize / 16 + 4);
    }
}

void TestProtectedKeys::readsEveryToolsProtection_data()
{
    QTest::addColumn<QString>("name");
    for (const QString& name : m_files.keys()) {
        QTest::newRow(qPrintable(name)) << name;
    }
}

void TestProtectedKeys::readsEveryToolsProtection()
{
    QFETCH(QString, name);
    const ProtectedFile& file = m_files[name];
    const QString text = latin1Text(contentsOf(file.path));
    // Never in readKeyText, which the window reads with.
    const Result<RsaKeyValue, KeyTextError> plainRead = readKeyText(text);
    QVERIFY(!plainRead.ok());
    QCOMPARE(plainRead.error(), KeyTextError::Encrypted);

    const Result<ProtectedKey, ProtectedKeyError> read = readProtectedKeyText(text, secret(kPassphrase));
    QVERIFY(read.ok());
    QCOMPARE(read.value().protection, file.protection);
    const RsaKeyValue& key = read.value().key;
    QVERIFY(hasPrivatePart(key));
    const QMap<QString, QByteArray>& numbers = m_numbers[name];
    QCOMPARE(key.modulus().toHex(), numbers.value(QStringLiteral("n")).toHex());
    QCOMPARE(key.publicExponent().toHex(), numbers.value(QStringLiteral("e")).toHex());
    QCOMPARE(rsaParameter(key, OSSL_PKEY_PARAM_RSA_D), numbers.value(QStringLiteral("d")));
    QCOMPARE(rsaParameter(key, OSSL_PKEY_PARAM_RSA_FACTOR1), numbers.value(QStringLiteral("p")));
    QCOMPARE(rsaParameter(key, OSSL_PKEY_PARAM_RSA_FACTOR2), numbers.value(QStringLiteral("q")));
    QCOMPARE(ERR_peek_error(), 0UL);
}

void TestProtectedKeys::wrongPassphrase_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("passphrase");
    for (const QString& name : m_files.keys()) {
        QTest::newRow(qPrintable(name + QStringLiteral(", one letter off")))
            << name << QByteArray(kPassphrase).replace('h', 'H');
        QTest::newRow(qPrintable(name + QStringLiteral(", with a line break"))) << name << kPassphrase + '\n';
    }
}

void TestProtectedKeys::wrongPassphrase()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, passphrase);
    const Result<ProtectedKey, ProtectedKeyError> read
        = readProtectedKeyText(latin1Text(contentsOf(m_files[name].path)), secret(passphrase));
    QVERIFY(!read.ok());
    QCOMPARE(read.error(), ProtectedKeyError::WrongPassphrase);
    QCOMPARE(ERR_peek_error(), 0UL);
}

void TestProtectedKeys::othersAreNotRead_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<ProtectedKeyError>("error");
    QTest::newRow("a key in clear") << QStringLiteral("a key in clear") << ProtectedKeyError::NotProtected;
    QTest::newRow("an EC key") << QStringLiteral("an EC key under a passphrase") << ProtectedKeyError::NotAKey;
    QTest::newRow("an Ed25519 key") << QStringLiteral("an Ed25519 OpenSSH key under a passphrase")
                                    << ProtectedKeyError::NotAKey;
    QTest::newRow("an unknown cipher") << QStringLiteral("an OpenSSH key under a cipher OpenSSH does not have")
                                       << ProtectedKeyError::UnsupportedProtection;
}

void TestProtectedKeys::othersAreNotRead()
{
    QFETCH(QString, name);
    QFETCH(ProtectedKeyError, error);
    const Result<ProtectedKey, ProtectedKeyError> read
        = readProtectedKeyText(latin1Text(contentsOf(m_others.value(name))), secret(kPassphrase));
    QVERIFY(!read.ok());
    QCOMPARE(read.error(), error);
}

void TestProtectedKeys::keygenProtectionReadsInOpenSsl()
{
    const Result<RsaKeyValue, KeyTextError> key = readKeyText(latin1Text(m_key.privatePem));
    QVERIFY(key.ok());
    const QByteArray pem = toProtectedPemText(key.value(), secret(kPassphrase), kProtectedKeyIterations);
    QVERIFY(pem.startsWith("-----BEGIN ENCRYPTED PRIVATE KEY-----\n"));
    const QString file = path(QStringLiteral("protected.pem"));
    QVERIFY(writeFileBytes(file, pem));

    // openssl reads it with the passphrase, to the same key, and not without it.
    const ToolResult opened = runTool(QStringLiteral("openssl"),
        {QStringLiteral("pkey"), QStringLiteral("-in"), file, QStringLiteral("-passin"),
            QStringLiteral("pass:") + QString::fromUtf8(kPassphrase), QStringLiteral("-traditional")});
    QCOMPARE(opened.exitCode, 0);
    QCOMPARE(opened.out, m_key.privatePem);
    QVERIFY(runTool(QStringLiteral("openssl"),
                {QStringLiteral("pkey"), QStringLiteral("-in"), file, QStringLiteral("-passin"),
                    QStringLiteral("pass:wrong")})
                .exitCode
        != 0);

    // The scheme, as openssl asn1parse shows it: PBES2, PBKDF2 with a 16-byte
    // salt, 600,000 iterations and HMAC-SHA256, AES-256-CBC.
    const ToolResult outline
        = runTool(QStringLiteral("openssl"), {QStringLiteral("asn1parse"), QStringLiteral("-in"), file});
    QCOMPARE(outline.exitCode, 0);
    const QString shown = QString::fromLatin1(outline.out);
    for (const QString& object : {QStringLiteral(":PBES2"), QStringLiteral(":PBKDF2"),
             QStringLiteral(":hmacWithSHA256"), QStringLiteral(":aes-256-cbc")}) {
        QVERIFY2(shown.contains(object), qPrintable(object));
    }
    const QRegularExpression salt(QStringLiteral("l=\\s*16 prim: OCTET STRING\\s+\\[HEX DUMP\\]:[0-9A-F]{32}\\n"));
    QCOMPARE(shown.count(salt), 2); // the salt, and the IV of AES-256-CBC
    // The iteration count is the INTEGER right after PBKDF2's salt, in hexadecimal.
    const QRegularExpression iterations(
        QStringLiteral(":PBKDF2\\n[^\\n]*SEQUENCE[^\\n]*\\n[^\\n]*l=\\s*16 prim: OCTET STRING[^\\n]*\\n"
                       "[^\\n]*prim: INTEGER\\s+:([0-9A-F]+)\\n"));
    const QRegularExpressionMatch count = iterations.match(shown);
    QVERIFY(count.hasMatch());
    QCOMPARE(count.captured(1).toInt(nullptr, 16), 600000);

    // Two keys made from one passphrase differ in their salt and IV.
    QVERIFY(toProtectedPemText(key.value(), secret(kPassphrase), 1000)
        != toProtectedPemText(key.value(), secret(kPassphrase), 1000));
    // And we read it back too.
    const Result<ProtectedKey, ProtectedKeyError> back = readProtectedKeyText(latin1Text(pem), secret(kPassphrase));
    QVERIFY(back.ok());
    QCOMPARE(back.value().key.modulus(), key.value().modulus());
    QCOMPARE(back.value().protection, KeyProtection::EncryptedPkcs8);
}

QTEST_GUILESS_MAIN(TestProtectedKeys)
#include "tst_protected_keys.moc"
