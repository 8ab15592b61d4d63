#include "crypto/Envelope.h"
#include "crypto/EnvelopeInternal.h"
#include "crypto/KeyExport.h"
#include "crypto/KeyFingerprint.h"
#include "crypto/KeyText.h"
#include "crypto/PassphraseCipher.h"
#include "crypto/RsaKeyValue.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

// The test vectors published in docs/FORMATS.md, read from the page itself and
// checked against our code and against the openssl and ssh-keygen tools, so
// the page cannot drift from the program.

namespace {

struct Block
{
    QString info; // the fence's info string: vector, pem, pem-public
    QStringList lines;
};

QList<Block> fencedBlocks(const QString& markdown)
{
    QList<Block> blocks;
    Block* open = nullptr;
    for (const QString& line : markdown.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("```"))) {
            if (open) {
                open = nullptr;
            } else {
                blocks.append(Block {line.mid(3).trimmed(), {}});
                open = &blocks.last();
            }
        } else if (open) {
            open->lines << line;
        }
    }
    return blocks;
}

// "name: value" lines; the value runs to the end of the line, "\n" in it is a line feed.
QMap<QString, QString> fields(const Block& block)
{
    QMap<QString, QString> values;
    for (const QString& line : block.lines) {
        const int colon = line.indexOf(QLatin1Char(':'));
        QString value = line.mid(colon + 1);
        if (value.startsWith(QLatin1Char(' '))) {
            value.remove(0, 1);
        }
        values.insert(line.left(colon), value.replace(QLatin1String("\\n"), QLatin1String("\n")));
    }
    return values;
}

QString document()
{
    QFile file(QStringLiteral(SEALWISE_SOURCE_DIR "/docs/FORMATS.md"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString blockText(const QString& info)
{
    for (const Block& block : fencedBlocks(document())) {
        if (block.info == info) {
            return block.lines.join(QLatin1Char('\n'));
        }
    }
    return QString();
}

} // namespace

Q_DECLARE_METATYPE(QStringList)

class TestFormatsDoc : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::optional<RsaKeyValue> m_key;
    QString m_keyFile;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString pem = blockText(QStringLiteral("pem"));
        QVERIFY(pem.startsWith(QLatin1String("-----BEGIN RSA PRIVATE KEY-----")));
        const Result<RsaKeyValue, KeyTextError> key = readKeyText(pem + QLatin1Char('\n'));
        QVERIFY(key.ok());
        m_key = key.value();
        m_keyFile = m_dir.filePath(QStringLiteral("test-key.pem"));
        QFile file(m_keyFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pem.toLatin1() + '\n');
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)); // for ssh-keygen
    }

    void vectors_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("lines");
        QSet<QString> kinds;
        int index = 0;
        for (const Block& block : fencedBlocks(document())) {
            if (block.info != QLatin1String("vector")) {
                continue;
            }
            const QString kind = fields(block).value(QStringLiteral("kind"));
            kinds.insert(kind);
            QTest::addRow("%d %s", ++index, qPrintable(kind)) << kind << block.lines;
        }
        // Every kind the page describes has its vectors read (a misread page would check nothing).
        QCOMPARE(kinds,
            (QSet<QString> {QStringLiteral("envelope"), QStringLiteral("cipher"), QStringLiteral("public-pem"),
                QStringLiteral("openssh-line"), QStringLiteral("fingerprint")}));
    }

    void vectors()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, lines);
        const QMap<QString, QString> vector = fields(Block {QStringLiteral("vector"), lines});
        const RsaKeyValue& key = *m_key;

        if (kind == QLatin1String("envelope")) {
            const QString password = vector.value(QStringLiteral("password"));
            const QString plaintext = vector.value(QStringLiteral("plaintext"));
            const QByteArray iv = QByteArray::fromHex(vector.value(QStringLiteral("iv")).toLatin1());
            const QString envelope = vector.value(QStringLiteral("envelope"));
            QCOMPARE(envelope_internal::sealEnvelopeWithIv(password, plaintext, iv).value(), envelope);
            QCOMPARE(openEnvelope(password, envelope).value(), plaintext);
            // And by the recipe, with the openssl tool.
            const QByteArray bytes = QByteArray::fromBase64(envelope.toLatin1());
            QCOMPARE(bytes.left(16), iv);
            const ToolResult plain = runTool(QStringLiteral("openssl"),
                {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"),
                    QString::fromLatin1(
                        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex()),
                    QStringLiteral("-iv"), QString::fromLatin1(iv.toHex())},
                bytes.mid(16));
            QCOMPARE(plain.out, plaintext.toUtf8());
        } else if (kind == QLatin1String("cipher")) {
            const QString cipher = vector.value(QStringLiteral("cipher"));
            QCOMPARE(cipher.size(), 2 * key.sizeInBytes());
            QCOMPARE(decryptPassphrase(key, cipher).value(), vector.value(QStringLiteral("passphrase")));
            const ToolResult plain = runTool(QStringLiteral("openssl"),
                {QStringLiteral("pkeyutl"), QStringLiteral("-decrypt"), QStringLiteral("-inkey"), m_keyFile,
                    QStringLiteral("-pkeyopt"), QStringLiteral("rsa_padding_mode:pkcs1")},
                QByteArray::fromHex(cipher.toLatin1()));
            QCOMPARE(plain.out, vector.value(QStringLiteral("passphrase")).toUtf8());
        } else if (kind == QLatin1String("public-pem")) {
            const QByteArray expected = blockText(QStringLiteral("pem-public")).toLatin1();
            QCOMPARE(toPemText(publicPart(key)).trimmed(), expected);
            const ToolResult tool = runTool(QStringLiteral("openssl"),
                {QStringLiteral("rsa"), QStringLiteral("-in"), m_keyFile, QStringLiteral("-pubout")});
            QCOMPARE(tool.out.trimmed(), expected);
        } else if (kind == QLatin1String("openssh-line")) {
            const QString line = vector.value(QStringLiteral("line"));
            QCOMPARE(QString::fromLatin1(toOpenSshLine(key)), line);
            const ToolResult tool
                = runTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-y"), QStringLiteral("-f"), m_keyFile});
            QCOMPARE(QString::fromLatin1(tool.out).section(QLatin1Char(' '), 0, 1).trimmed(), line);
        } else if (kind == QLatin1String("fingerprint")) {
            const QString fingerprint = vector.value(QStringLiteral("fingerprint"));
            QCOMPARE(keyFingerprint(key), fingerprint);
            QCOMPARE(QString::number(key.bits()), vector.value(QStringLiteral("bits")));
            const ToolResult tool
                = runTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-f"), m_keyFile});
            QCOMPARE(QString::fromLatin1(tool.out).section(QLatin1Char(' '), 0, 1),
                vector.value(QStringLiteral("bits")) + QLatin1Char(' ') + fingerprint);
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown kind of vector: ") + kind));
        }
    }
};

QTEST_GUILESS_MAIN(TestFormatsDoc)
#include "tst_formats_doc.moc"
