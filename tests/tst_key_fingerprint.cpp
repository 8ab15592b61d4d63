// Key fingerprints against ssh-keygen: for keys made by openssl and by
// ssh-keygen, in every form the key texts read, our fingerprint and size must
// be what "ssh-keygen -l -f" prints for the same key.

#include "KeyFixtures.h"

#include "crypto/KeyFingerprint.h"
#include "crypto/KeyText.h"
#include "crypto/RsaKeyValue.h"

#include <QTemporaryDir>
#include <QtTest>

class TestKeyFingerprint : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void matchesSshKeygen_data();
    void matchesSshKeygen();

private:
    QString dir(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    void addKey(const QString& name, ToolKey key, const QString& fingerprintedFile);

    QTemporaryDir m_dir;
    ToolRunner m_tools;
    QMap<QString, ToolKey> m_keys;
    QMap<QString, ToolFingerprint> m_expected;
};

void TestKeyFingerprint::addKey(const QString& name, ToolKey key, const QString& fingerprintedFile)
{
    m_keys.insert(name, key);
    m_expected.insert(name, sshKeygenFingerprint(m_tools, fingerprintedFile));
}

void TestKeyFingerprint::initTestCase()
{
    QVERIFY(m_dir.isValid());

    for (int bits : {1024, 2048, 3072, 4096}) {
        // openssl genrsa writes a PKCS#8 private key; ssh-keygen reads it as it is.
        const QString opensslName = QStringLiteral("openssl-%1").arg(bits);
        QDir().mkpath(dir(opensslName));
        const QString genrsa = dir(opensslName) + QStringLiteral("/genrsa.pem");
        m_tools.openssl({QStringLiteral("genrsa"), QStringLiteral("-out"), genrsa, QString::number(bits)});
        ToolKey opensslKey = describeToolKey(m_tools, dir(opensslName) + QStringLiteral("/forms"), genrsa);
        opensslKey.files.insert(QStringLiteral("genrsa-private.pem"), genrsa);
        addKey(opensslName, opensslKey, genrsa);

        // ssh-keygen's own private key (PKCS#1 PEM; its newer private key
        // format does not read) and its public line with a comment.
        const QString sshName = QStringLiteral("ssh-keygen-%1").arg(bits);
        QDir().mkpath(dir(sshName));
        const QString idRsa = dir(sshName) + QStringLiteral("/id_rsa");
        m_tools.sshKeygen({QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("rsa"), QStringLiteral("-b"),
            QString::number(bits), QStringLiteral("-m"), QStringLiteral("PEM"), QStringLiteral("-N"), QString(),
            QStringLiteral("-C"), QStringLiteral("bob@example.org"), QStringLiteral("-f"), idRsa});
        ToolKey sshKey = describeToolKey(m_tools, dir(sshName) + QStringLiteral("/forms"), idRsa);
        sshKey.files.insert(QStringLiteral("ssh-keygen-private.pem"), idRsa);
        sshKey.files.insert(QStringLiteral("ssh-keygen-comment-public.pub"), idRsa + QStringLiteral(".pub"));
        addKey(sshName, sshKey, idRsa + QStringLiteral(".pub"));
    }

    // A modulus whose top byte has its high bit clear (1025 bits: no zero byte
    // in front of n) and an exponent whose top byte has it set (129 = 0x81: a
    // zero byte in front of e), the opposite of every key above.
    const QString oddName = QStringLiteral("openssl-1025-e129");
    QDir().mkpath(dir(oddName));
    const QString odd = dir(oddName) + QStringLiteral("/genpkey.pem");
    m_tools.openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
        QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:1025"), QStringLiteral("-pkeyopt"),
        QStringLiteral("rsa_keygen_pubexp:129"), QStringLiteral("-out"), odd});
    addKey(oddName, describeToolKey(m_tools, dir(oddName) + QStringLiteral("/forms"), odd), odd);

    QVERIFY2(m_tools.failures.isEmpty(), qPrintable(m_tools.failures.join(QLatin1Char('\n'))));
}

void TestKeyFingerprint::matchesSshKeygen_data()
{
    QTest::addColumn<QString>("keySet");
    QTest::addColumn<QString>("form");
    for (auto key = m_keys.cbegin(); key != m_keys.cend(); ++key) {
        for (const QString& form : key.value().files.keys()) {
            QTest::newRow(qPrintable(key.key() + QLatin1Char(' ') + form)) << key.key() << form;
        }
    }
}

void TestKeyFingerprint::matchesSshKeygen()
{
    QFETCH(QString, keySet);
    QFETCH(QString, form);
    const ToolKey& tool = m_keys[keySet];
    const ToolFingerprint& expected = m_expected[keySet];
    QVERIFY(expected.fingerprint.startsWith(QLatin1String("SHA256:")));

    const Result<RsaKeyValue, KeyTextError> read = readKeyText(latin1Text(tool.bytes(form)));
    QVERIFY(read.ok());
    QCOMPARE(hasPrivatePart(read.value()), ToolKey::formIsPrivate(form));
    QCOMPARE(keyFingerprint(read.value()), expected.fingerprint);
    QCOMPARE(read.value().bits(), expected.bits);
    // The fingerprint is of the public half alone.
    QCOMPARE(keyFingerprint(publicPart(read.value())), expected.fingerprint);
}

QTEST_GUILESS_MAIN(TestKeyFingerprint)
#include "tst_key_fingerprint.moc"
