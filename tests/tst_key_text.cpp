// Reading and writing key texts, checked against the openssl and ssh-keygen
// command-line tools: every form they write must read with the numbers they
// report, and what we write must read back in those tools unchanged.

#include "support/KeyFixtures.h"

#include "crypto/KeyExport.h"
#include "crypto/KeyText.h"
#include "crypto/OpenSslInternal.h"
#include "crypto/RsaKeyValue.h"

#include <openssl/core_names.h>

#include <QRandomGenerator>

#include <QTemporaryDir>
#include <QtTest>
#include <functional>

namespace {

QByteArray sshString(const QByteArray& bytes)
{
    QByteArray out;
    const quint32 length = static_cast<quint32>(bytes.size());
    out.append(static_cast<char>(length >> 24)).append(static_cast<char>(length >> 16));
    out.append(static_cast<char>(length >> 8)).append(static_cast<char>(length));
    return out + bytes;
}

QByteArray sshUint32(quint32 value)
{
    return sshString(QByteArray())
        .replace(0, 4, QByteArray::fromHex(QByteArray::number(value, 16).rightJustified(8, '0')));
}

// An SSH mpint of a positive number given as big-endian bytes.
QByteArray sshMpint(const QByteArray& magnitude)
{
    return sshString((static_cast<unsigned char>(magnitude.at(0)) & 0x80) ? '\0' + magnitude : magnitude);
}

// The parts of an OpenSSH private key file, laid out as OpenSSH writes one in
// clear (see PROTOCOL.key in OpenSSH's sources), so that one part at a time can
// be made wrong.
struct OpenSshKeyParts
{
    QByteArray cipher = "none";
    QByteArray kdf = "none";
    quint32 keys = 1;
    QByteArray publicBlob;
    quint32 check1 = 0x5ea1;
    quint32 check2 = 0x5ea1;
    QByteArray type = "ssh-rsa";
    QMap<QString, QByteArray> numbers; // n, e, d, p, q
    int extraPadding = 0; // bytes of padding beyond a whole number of 8-byte blocks
    bool paddingOutOfOrder = false; // its last two bytes swapped

    QByteArray text() const
    {
        QByteArray section = sshUint32(check1) + sshUint32(check2) + sshString(type);
        for (const char* name : {"n", "e", "d", "iqmp", "p", "q"}) {
            // (q^-1 mod p is made again by the reader; any positive number serves here.)
            section += sshMpint(numbers.value(QString::fromLatin1(name == QByteArray("iqmp") ? "p" : name)));
        }
        section += sshString("alice@example.org");
        // Padding 1, 2, 3, ... to a whole number of blocks.
        QByteArray padding;
        while ((section.size() + padding.size()) % 8 != 0) {
            padding += static_cast<char>(padding.size() + 1);
        }
        for (int i = 0; i < extraPadding; ++i) {
            padding += static_cast<char>(padding.size() + 1);
        }
        if (paddingOutOfOrder && padding.size() < 2) {
            padding = "\x02"; // (a single byte: one that does not count from 1)
        } else if (paddingOutOfOrder) {
            const char last = padding.at(padding.size() - 1);
            padding[padding.size() - 1] = padding.at(padding.size() - 2);
            padding[padding.size() - 2] = last;
        }
        section += padding;
        const QByteArray file = QByteArray("openssh-key-v1", 15) + sshString(cipher) + sshString(kdf)
            + sshString(QByteArray()) + sshUint32(keys) + sshString(publicBlob) + sshString(section);
        QByteArray pem = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
        const QByteArray body = file.toBase64();
        for (int at = 0; at < body.size(); at += 70) {
            pem += body.mid(at, 70) + '\n';
        }
        return pem + "-----END OPENSSH PRIVATE KEY-----\n";
    }
};

QByteArray withCrLf(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

// The PEM body between the begin and the end line, as its lines.
QList<QByteArray> pemBodyLines(const QByteArray& pem)
{
    QList<QByteArray> lines = pem.split('\n');
    while (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines.mid(1, lines.size() - 2);
}

QByteArray replacePemLabel(QByteArray pem, const QByteArray& from, const QByteArray& to)
{
    return pem.replace("-----BEGIN " + from + "-----", "-----BEGIN " + to + "-----")
        .replace("-----END " + from + "-----", "-----END " + to + "-----");
}

QByteArray parameter(const RsaKeyValue& key, const char* name)
{
    return rsaParameter(key, name);
}

// The product of a number in hex and a small factor, in hex.
// hex * factor + addend, in hexadecimal.
QByteArray multiplyAndAdd(const QByteArray& hex, BN_ULONG factor, BN_ULONG addend = 0)
{
    BIGNUM* raw = nullptr;
    if (hex.isEmpty() || BN_hex2bn(&raw, hex.constData()) != hex.size()) {
        BN_free(raw);
        return {};
    }
    const BignumPtr number(raw);
    if (!BN_mul_word(number.get(), factor) || !BN_add_word(number.get(), addend)) {
        return {};
    }
    char* text = BN_bn2hex(number.get());
    const QByteArray product(text);
    OPENSSL_free(text);
    return product;
}

} // namespace

Q_DECLARE_METATYPE(KeyTextError)

class TestKeyText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void readsEveryToolForm_data();
    void readsEveryToolForm();
    void toolsReadWhatWeWrite_data();
    void toolsReadWhatWeWrite();
    void exportSizesOf2048BitKeys();
    void generatedPairs();
    void rejects_data();
    void rejects();
    void refusesUnsafeKeys_data();
    void refusesUnsafeKeys();
    void skipsOneByteOrderMark_data();
    void skipsOneByteOrderMark();
    void readsKeysAmongOtherText_data();
    void readsKeysAmongOtherText();
    void openSshPrivateKeyFiles_data();
    void openSshPrivateKeyFiles();

private:
    QString dir(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    void compareNumbers(const RsaKeyValue& key, const QMap<QString, QByteArray>& numbers, bool withPrivate);

    // A random prime of the given size from "openssl prime -generate", in hex.
    QByteArray opensslPrime(int bits)
    {
        return m_tools
            .openssl({QStringLiteral("prime"), QStringLiteral("-generate"), QStringLiteral("-bits"),
                QString::number(bits), QStringLiteral("-hex")})
            .trimmed();
    }

    QTemporaryDir m_dir;
    ToolRunner m_tools;
    QMap<QString, ToolKey> m_keys; // by key set name
    QMap<QString, QByteArray> m_foreign;
    QMap<QString, ToolKey> m_unsafe; // by what makes the key unsafe
    QByteArray m_issuedCertificate; // openssl-1024's key in a certificate that openssl-2048's key signed
};

void TestKeyText::initTestCase()
{
    QVERIFY(m_dir.isValid());

    // One key of each size from openssl, and one from ssh-keygen (PKCS#1 PEM
    // private key and an OpenSSH public line with its comment).
    for (int bits : {1024, 2048, 4096}) {
        const QString name = QStringLiteral("openssl-%1").arg(bits);
        m_keys.insert(name, makeOpenSslKey(m_tools, dir(name), bits));
    }
    const QString sshDir = dir(QStringLiteral("ssh-keygen-2048"));
    QDir().mkpath(sshDir);
    const QString idRsa = sshDir + QStringLiteral("/id_rsa");
    m_tools.sshKeygen({QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("rsa"), QStringLiteral("-b"),
        QStringLiteral("2048"), QStringLiteral("-m"), QStringLiteral("PEM"), QStringLiteral("-N"), QString(),
        QStringLiteral("-C"), QStringLiteral("bob@example.org"), QStringLiteral("-f"), idRsa});
    ToolKey sshKey = describeToolKey(m_tools, sshDir + QStringLiteral("/forms"), idRsa);
    sshKey.files.insert(QStringLiteral("ssh-keygen-private.pem"), idRsa);
    sshKey.files.insert(QStringLiteral("ssh-keygen-comment-public.pub"), idRsa + QStringLiteral(".pub"));
    const QString exportedSpki = sshDir + QStringLiteral("/exported-spki-public.pem");
    writeFileBytes(exportedSpki,
        m_tools.sshKeygen({QStringLiteral("-e"), QStringLiteral("-m"), QStringLiteral("PKCS8"), QStringLiteral("-f"),
            idRsa + QStringLiteral(".pub")}));
    sshKey.files.insert(QStringLiteral("ssh-keygen-spki-public.pem"), exportedSpki);
    const QString exportedPkcs1 = sshDir + QStringLiteral("/exported-pkcs1-public.pem");
    writeFileBytes(exportedPkcs1,
        m_tools.sshKeygen({QStringLiteral("-e"), QStringLiteral("-m"), QStringLiteral("PEM"), QStringLiteral("-f"),
            idRsa + QStringLiteral(".pub")}));
    sshKey.files.insert(QStringLiteral("ssh-keygen-pkcs1-public.pem"), exportedPkcs1);
    m_keys.insert(QStringLiteral("ssh-keygen-2048"), sshKey);
    // The smallest public exponent that is safe, from "openssl genrsa -3".
    const QString e3Dir = dir(QStringLiteral("openssl-1024-e3"));
    QDir().mkpath(e3Dir);
    const QString e3 = e3Dir + QStringLiteral("/genrsa.pem");
    m_tools.openssl(
        {QStringLiteral("genrsa"), QStringLiteral("-3"), QStringLiteral("-out"), e3, QStringLiteral("1024")});
    m_keys.insert(QStringLiteral("openssl-1024-e3"), describeToolKey(m_tools, e3Dir + QStringLiteral("/forms"), e3));

    // Keys that decode but cannot keep a secret: with e = 1 the cipher is the
    // message, with an even e nobody can decrypt, an e not below n is no RSA
    // exponent (and the RSA primitive refuses it), an even n has the factor 2,
    // and moduli below 1024 bits are cheap to factor. A prime n gives d away
    // (d = e^-1 mod n - 1), and a small factor splits n at once. The crafted
    // ones change numbers of the 1024-bit key; the short ones are real keys.
    const QString base = m_keys.value(QStringLiteral("openssl-1024")).path(QStringLiteral("pkcs1-private.pem"));
    QByteArray evenN = m_keys.value(QStringLiteral("openssl-1024")).numbers.value(QStringLiteral("n"));
    evenN[evenN.size() - 1] = static_cast<char>(evenN.at(evenN.size() - 1) & 0xfe);
    const QByteArray prime1024 = opensslPrime(1024);
    const QByteArray prime2048 = opensslPrime(2048);
    const QByteArray threeTimesPrime = multiplyAndAdd(opensslPrime(1023), 3);
    // 65521 is the largest prime below 2^16.
    const QByteArray largestSmallFactorTimesPrime = multiplyAndAdd(opensslPrime(1010), 65521);
    const QByteArray n1024 = m_keys.value(QStringLiteral("openssl-1024")).numbers.value(QStringLiteral("n")).toHex();
    const auto integer = [](const QByteArray& hex) { return QStringLiteral("INTEGER:0x") + QString::fromLatin1(hex); };
    const QList<QPair<QString, QMap<QString, QString>>> crafted {
        {QStringLiteral("e = 1"), {{QStringLiteral("e"), QStringLiteral("INTEGER:1")}}},
        {QStringLiteral("e = 2"), {{QStringLiteral("e"), QStringLiteral("INTEGER:2")}}},
        {QStringLiteral("even e = 65536"), {{QStringLiteral("e"), QStringLiteral("INTEGER:65536")}}},
        {QStringLiteral("e = n"), {{QStringLiteral("e"), integer(n1024)}}},
        {QStringLiteral("e = n + 2"), {{QStringLiteral("e"), integer(multiplyAndAdd(n1024, 1, 2))}}},
        // Three times n's size, so that even its top bytes differ from n's.
        {QStringLiteral("e = 2^3072 + 1"), {{QStringLiteral("e"), integer("1" + QByteArray(768, '0') + "1")}}},
        {QStringLiteral("even n"), {{QStringLiteral("n"), integer(evenN.toHex())}}},
        {QStringLiteral("64-bit n"), {{QStringLiteral("n"), QStringLiteral("INTEGER:0xC5A1B2C3D4E5F607")}}},
        {QStringLiteral("prime n"), {{QStringLiteral("n"), integer(prime1024)}}},
        {QStringLiteral("prime n of 2048 bits"), {{QStringLiteral("n"), integer(prime2048)}}},
        {QStringLiteral("n = 3q with e = 3"),
            {{QStringLiteral("n"), integer(threeTimesPrime)}, {QStringLiteral("e"), QStringLiteral("INTEGER:3")}}},
        {QStringLiteral("n = 65521q"), {{QStringLiteral("n"), integer(largestSmallFactorTimesPrime)}}},
    };
    for (const auto& [name, replaced] : crafted) {
        m_unsafe.insert(name, makeCraftedKey(m_tools, dir(QStringLiteral("unsafe/") + name), base, replaced));
    }
    for (int bits : {512, 1023}) {
        const QString name = QStringLiteral("%1-bit n").arg(bits);
        const QString shortDir = dir(QStringLiteral("unsafe/") + name);
        QDir().mkpath(shortDir);
        const QString generated = shortDir + QStringLiteral("/genpkey.pem");
        m_tools.openssl(
            {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"), QStringLiteral("-pkeyopt"),
                QStringLiteral("rsa_keygen_bits:%1").arg(bits), QStringLiteral("-out"), generated});
        m_unsafe.insert(name, describeToolKey(m_tools, shortDir + QStringLiteral("/forms"), generated, false));
    }

    // Keys that must not read: other algorithms, RSA-PSS, three-prime RSA and
    // encrypted private keys.
    const QString foreign = dir(QStringLiteral("foreign"));
    QDir().mkpath(foreign);
    auto keep = [&](const QString& name, const QByteArray& bytes) {
        if (bytes.isEmpty() || bytes == "<unreadable>") {
            m_tools.failures << QStringLiteral("no output for ") + name;
        }
        m_foreign.insert(name, bytes);
    };
    auto opensslForms = [&](const QString& name, const QString& privateFile) {
        keep(name + QStringLiteral(" PKCS#8 PEM"), contentsOf(privateFile));
        keep(name + QStringLiteral(" PKCS#8 DER"),
            m_tools.openssl({QStringLiteral("pkcs8"), QStringLiteral("-topk8"), QStringLiteral("-nocrypt"),
                QStringLiteral("-in"), privateFile, QStringLiteral("-outform"), QStringLiteral("DER")}));
        keep(name + QStringLiteral(" traditional DER"),
            m_tools.openssl({QStringLiteral("pkey"), QStringLiteral("-in"), privateFile, QStringLiteral("-outform"),
                QStringLiteral("DER")}));
        keep(name + QStringLiteral(" public PEM"),
            m_tools.openssl({QStringLiteral("pkey"), QStringLiteral("-in"), privateFile, QStringLiteral("-pubout")}));
        keep(name + QStringLiteral(" public DER"),
            m_tools.openssl({QStringLiteral("pkey"), QStringLiteral("-in"), privateFile, QStringLiteral("-pubout"),
                QStringLiteral("-outform"), QStringLiteral("DER")}));
    };
    auto sshKeygen = [&](const QString& type, const QString& bits, bool pem) {
        const QString path = foreign + QStringLiteral("/id_") + type + (pem ? QStringLiteral("_pem") : QString());
        QStringList arguments {QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-N"), QString(),
            QStringLiteral("-C"), QStringLiteral("carol@example.org"), QStringLiteral("-f"), path};
        if (!bits.isEmpty()) {
            arguments << QStringLiteral("-b") << bits;
        }
        if (pem) {
            arguments << QStringLiteral("-m") << QStringLiteral("PEM");
        }
        m_tools.sshKeygen(arguments);
        return path;
    };

    const QString dsa = sshKeygen(QStringLiteral("dsa"), QString(), true);
    keep(QStringLiteral("DSA traditional PEM"), contentsOf(dsa));
    keep(QStringLiteral("DSA OpenSSH line"), contentsOf(dsa + QStringLiteral(".pub")));
    const QString dsaPkcs8 = foreign + QStringLiteral("/dsa-pkcs8.pem");
    m_tools.openssl({QStringLiteral("pkey"), QStringLiteral("-in"), dsa, QStringLiteral("-out"), dsaPkcs8});
    opensslForms(QStringLiteral("DSA"), dsaPkcs8);

    const QString ecdsa = sshKeygen(QStringLiteral("ecdsa"), QStringLiteral("256"), true);
    keep(QStringLiteral("EC traditional PEM"), contentsOf(ecdsa));
    keep(QStringLiteral("EC OpenSSH line"), contentsOf(ecdsa + QStringLiteral(".pub")));
    const QString ecPkcs8 = foreign + QStringLiteral("/ec-pkcs8.pem");
    m_tools.openssl({QStringLiteral("pkey"), QStringLiteral("-in"), ecdsa, QStringLiteral("-out"), ecPkcs8});
    opensslForms(QStringLiteral("EC"), ecPkcs8);

    const QString ed25519 = sshKeygen(QStringLiteral("ed25519"), QString(), false);
    keep(QStringLiteral("Ed25519 OpenSSH line"), contentsOf(ed25519 + QStringLiteral(".pub")));
    keep(QStringLiteral("Ed25519 OpenSSH private key"), contentsOf(ed25519));
    const QString edPkcs8 = foreign + QStringLiteral("/ed25519.pem");
    m_tools.openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ED25519"),
        QStringLiteral("-out"), edPkcs8});
    opensslForms(QStringLiteral("Ed25519"), edPkcs8);

    const QString pss = foreign + QStringLiteral("/rsa-pss.pem");
    m_tools.openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA-PSS"),
        QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:1024"), QStringLiteral("-out"), pss});
    opensslForms(QStringLiteral("RSA-PSS"), pss);

    const QString threePrimes = foreign + QStringLiteral("/rsa-3-primes.pem");
    m_tools.openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
        QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:1024"), QStringLiteral("-pkeyopt"),
        QStringLiteral("rsa_keygen_primes:3"), QStringLiteral("-out"), threePrimes});
    keep(QStringLiteral("three-prime RSA PKCS#8 PEM"), contentsOf(threePrimes));
    keep(QStringLiteral("three-prime RSA PKCS#1 PEM"),
        m_tools.openssl({QStringLiteral("rsa"), QStringLiteral("-in"), threePrimes, QStringLiteral("-traditional")}));

    const QString rsaPrivate = m_keys.value(QStringLiteral("openssl-1024")).path(QStringLiteral("pkcs8-private.pem"));
    keep(QStringLiteral("encrypted PKCS#1 PEM"),
        m_tools.openssl({QStringLiteral("rsa"), QStringLiteral("-in"), rsaPrivate, QStringLiteral("-traditional"),
            QStringLiteral("-aes256"), QStringLiteral("-passout"), QStringLiteral("pass:secret")}));
    const QByteArray encryptedPkcs8 = m_tools.openssl(
        {QStringLiteral("pkcs8"), QStringLiteral("-topk8"), QStringLiteral("-in"), rsaPrivate, QStringLiteral("-v2"),
            QStringLiteral("aes-256-cbc"), QStringLiteral("-passout"), QStringLiteral("pass:secret")});
    keep(QStringLiteral("encrypted PKCS#8 PEM"), encryptedPkcs8);
    keep(QStringLiteral("encrypted PKCS#8 PEM labelled as plain PKCS#8"),
        replacePemLabel(encryptedPkcs8, "ENCRYPTED PRIVATE KEY", "PRIVATE KEY"));
    keep(QStringLiteral("encrypted PKCS#8 DER"),
        m_tools.openssl({QStringLiteral("pkcs8"), QStringLiteral("-topk8"), QStringLiteral("-in"), rsaPrivate,
            QStringLiteral("-v2"), QStringLiteral("aes-256-cbc"), QStringLiteral("-passout"),
            QStringLiteral("pass:secret"), QStringLiteral("-outform"), QStringLiteral("DER")}));

    // A certificate is read for its subject's key, not its issuer's.
    const QString request = dir(QStringLiteral("request.pem"));
    m_tools.openssl({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-key"),
        m_keys.value(QStringLiteral("openssl-1024")).path(QStringLiteral("pkcs1-private.pem")), QStringLiteral("-subj"),
        QStringLiteral("/CN=Alice"), QStringLiteral("-out"), request});
    const ToolKey& issuer = m_keys[QStringLiteral("openssl-2048")];
    m_issuedCertificate = m_tools.openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
        request, QStringLiteral("-CA"), issuer.path(QStringLiteral("x509-certificate.pem")), QStringLiteral("-CAkey"),
        issuer.path(QStringLiteral("pkcs1-private.pem")), QStringLiteral("-set_serial"), QStringLiteral("7"),
        QStringLiteral("-days"), QStringLiteral("30")});

    // Certificates of keys that are no RSA encryption key, and OpenSSH
    // private keys of other algorithms or under a passphrase.
    for (const auto& [name, keyFile] : {std::pair {QStringLiteral("EC"), ecPkcs8}, {QStringLiteral("RSA-PSS"), pss}}) {
        const QByteArray certificate = m_tools.openssl({QStringLiteral("req"), QStringLiteral("-x509"),
            QStringLiteral("-new"), QStringLiteral("-key"), keyFile, QStringLiteral("-subj"), QStringLiteral("/CN=x")});
        keep(name + QStringLiteral(" certificate PEM"), certificate);
        keep(name + QStringLiteral(" certificate DER"),
            m_tools.openssl({QStringLiteral("x509"), QStringLiteral("-outform"), QStringLiteral("DER")}, certificate));
    }
    const QString ecdsaOpenSsh = sshKeygen(QStringLiteral("ecdsa"), QStringLiteral("256"), false);
    keep(QStringLiteral("ECDSA OpenSSH private key"), contentsOf(ecdsaOpenSsh));
    const QString protectedOpenSsh = foreign + QStringLiteral("/id_rsa_protected");
    m_tools.sshKeygen({QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("rsa"), QStringLiteral("-b"),
        QStringLiteral("1024"), QStringLiteral("-N"), QStringLiteral("secret"), QStringLiteral("-f"),
        protectedOpenSsh});
    keep(QStringLiteral("RSA OpenSSH private key under a passphrase"), contentsOf(protectedOpenSsh));

    QVERIFY2(m_tools.failures.isEmpty(), qPrintable(m_tools.failures.join(QLatin1Char('\n'))));
    for (const ToolKey& key : qAsConst(m_keys)) {
        QVERIFY(!key.numbers.value(QStringLiteral("d")).isEmpty());
        QVERIFY(!key.sshLine.isEmpty());
    }
    // openssl itself reads the unsafe keys with the numbers they were made with.
    QCOMPARE(m_keys.value(QStringLiteral("openssl-1024-e3")).numbers.value(QStringLiteral("e")), QByteArray("\x03"));
    QCOMPARE(m_unsafe.value(QStringLiteral("e = 1")).numbers.value(QStringLiteral("e")), QByteArray("\x01"));
    QCOMPARE(m_unsafe.value(QStringLiteral("e = 2")).numbers.value(QStringLiteral("e")), QByteArray("\x02"));
    QCOMPARE(m_unsafe.value(QStringLiteral("even e = 65536")).numbers.value(QStringLiteral("e")),
        QByteArray::fromHex("010000"));
    QCOMPARE(m_unsafe.value(QStringLiteral("even n")).numbers.value(QStringLiteral("n")), evenN);
    QCOMPARE(m_unsafe.value(QStringLiteral("e = n")).numbers.value(QStringLiteral("e")).toHex(), n1024);
    QCOMPARE(m_unsafe.value(QStringLiteral("e = n + 2")).numbers.value(QStringLiteral("e")).toHex().toUpper(),
        multiplyAndAdd(n1024, 1, 2));
    QCOMPARE(m_unsafe.value(QStringLiteral("e = 2^3072 + 1")).numbers.value(QStringLiteral("e")).size(), 385);
    QCOMPARE(m_unsafe.value(QStringLiteral("64-bit n")).bits, 64);
    // The crafted moduli are what they are meant to be, by openssl's own prime test.
    for (const QByteArray& prime : {prime1024, prime2048}) {
        QVERIFY(m_tools.openssl({QStringLiteral("prime"), QStringLiteral("-hex"), QString::fromLatin1(prime)})
                    .trimmed()
                    .endsWith(" is prime"));
    }
    QCOMPARE(m_unsafe.value(QStringLiteral("prime n")).numbers.value(QStringLiteral("n")).toHex(), prime1024.toLower());
    QCOMPARE(m_unsafe.value(QStringLiteral("prime n of 2048 bits")).bits, 2048);
    QCOMPARE(
        m_unsafe.value(QStringLiteral("n = 3q with e = 3")).numbers.value(QStringLiteral("e")), QByteArray("\x03"));
    for (const QString& name : {QStringLiteral("n = 3q with e = 3"), QStringLiteral("n = 65521q")}) {
        QVERIFY(m_unsafe.value(name).bits >= 1024);
    }
    QCOMPARE(m_unsafe.value(QStringLiteral("512-bit n")).bits, 512);
    // (openssl prints the numbers in whole bytes, so a 1023-bit n shows as 1024.)
    QCOMPARE(static_cast<unsigned char>(
                 m_unsafe.value(QStringLiteral("1023-bit n")).numbers.value(QStringLiteral("n")).at(0))
            >> 6,
        1);
    for (const ToolKey& key : qAsConst(m_unsafe)) {
        QCOMPARE(key.files.size(), 9);
    }
}

void TestKeyText::compareNumbers(const RsaKeyValue& key, const QMap<QString, QByteArray>& numbers, bool withPrivate)
{
    QCOMPARE(parameter(key, OSSL_PKEY_PARAM_RSA_N).toHex(), numbers.value(QStringLiteral("n")).toHex());
    QCOMPARE(parameter(key, OSSL_PKEY_PARAM_RSA_E).toHex(), numbers.value(QStringLiteral("e")).toHex());
    if (withPrivate) {
        QCOMPARE(parameter(key, OSSL_PKEY_PARAM_RSA_D), numbers.value(QStringLiteral("d")));
        QCOMPARE(parameter(key, OSSL_PKEY_PARAM_RSA_FACTOR1), numbers.value(QStringLiteral("p")));
        QCOMPARE(parameter(key, OSSL_PKEY_PARAM_RSA_FACTOR2), numbers.value(QStringLiteral("q")));
    } else {
        QVERIFY(parameter(key, OSSL_PKEY_PARAM_RSA_D).isEmpty());
    }
}

void TestKeyText::readsEveryToolForm_data()
{
    QTest::addColumn<QString>("keySet");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("isPrivate");

    for (auto set = m_keys.cbegin(); set != m_keys.cend(); ++set) {
        for (auto form = set->files.cbegin(); form != set->files.cend(); ++form) {
            const QByteArray bytes = contentsOf(form.value());
            const bool isPrivate = ToolKey::formIsPrivate(form.key());
            const QByteArray row = (set.key() + QLatin1Char(' ') + form.key()).toLatin1();
            QTest::newRow(row + " as written") << set.key() << bytes << isPrivate;
            if (form.key().endsWith(QLatin1String(".der"))) {
                QTest::newRow(row + " with a line break after it") << set.key() << bytes + '\n' << isPrivate;
                QTest::newRow(row + " with CR LF and blanks after it") << set.key() << bytes + "\r\n  " << isPrivate;
                continue;
            }
            QVERIFY(bytes.endsWith('\n'));
            QTest::newRow(row + " with CR LF") << set.key() << withCrLf(bytes) << isPrivate;
            QTest::newRow(row + " without its last line break")
                << set.key() << bytes.left(bytes.size() - 1) << isPrivate;
            QTest::newRow(row + " with whitespace after it") << set.key() << bytes + " \t\r\n\n  \n" << isPrivate;
        }
    }
    // Characters up to U+00FF are bytes like any other; only the blob is read.
    const ToolKey& small = m_keys[QStringLiteral("openssl-1024")];
    QTest::newRow("openssl-1024 OpenSSH line with a Latin-1 comment") << QStringLiteral(
        "openssl-1024") << small.sshLine + " jos\xe9@example.org\n" << false;
}

void TestKeyText::readsEveryToolForm()
{
    QFETCH(QString, keySet);
    QFETCH(QByteArray, text);
    QFETCH(bool, isPrivate);
    const ToolKey& tool = m_keys[keySet];

    const Result<RsaKeyValue, KeyTextError> read = readKeyText(latin1Text(text));
    QVERIFY(read.ok());
    const RsaKeyValue& key = read.value();
    QCOMPARE(hasPrivatePart(key), isPrivate);
    QCOMPARE(key.isCertificateKey(), QString::fromLatin1(QTest::currentDataTag()).contains(QLatin1String("x509")));
    QCOMPARE(key.bits(), tool.bits);
    QCOMPARE(key.sizeInBytes(), tool.bits / 8);
    compareNumbers(key, tool.numbers, isPrivate);
    if (QTest::currentTestFailed()) {
        return;
    }

    // What we write follows the key, not the form it came in: PKCS#1 for a
    // private key, SubjectPublicKeyInfo for a public one, byte for byte as
    // openssl writes them; the OpenSSH line as ssh-keygen writes it, with any
    // comment gone.
    QCOMPARE(toPemText(key), isPrivate ? tool.privatePem : tool.publicPem);
    QCOMPARE(toPemText(publicPart(key)), tool.publicPem);
    QCOMPARE(toOpenSshLine(key), tool.sshLine);
    QCOMPARE(ERR_peek_error(), 0UL);
}

void TestKeyText::toolsReadWhatWeWrite_data()
{
    QTest::addColumn<QString>("keySet");
    QTest::addColumn<bool>("isPrivate");
    for (const QString& set : m_keys.keys()) {
        QTest::newRow(qPrintable(set + QStringLiteral(" private"))) << set << true;
        QTest::newRow(qPrintable(set + QStringLiteral(" public"))) << set << false;
    }
}

void TestKeyText::toolsReadWhatWeWrite()
{
    QFETCH(QString, keySet);
    QFETCH(bool, isPrivate);
    const ToolKey& tool = m_keys[keySet];
    const Result<RsaKeyValue, KeyTextError> read
        = readKeyText(latin1Text(tool.bytes(QStringLiteral("pkcs8-private.pem"))));
    QVERIFY(read.ok());
    const RsaKeyValue key = isPrivate ? read.value() : publicPart(read.value());
    QVERIFY(m_tools.failures.isEmpty());

    // PEM: openssl pkey and openssl rsa read it with the same numbers.
    const QString pemFile
        = dir(keySet + (isPrivate ? QStringLiteral("-ours-private.pem") : QStringLiteral("-ours-public.pem")));
    QVERIFY(writeFileBytes(pemFile, toPemText(key)));
    QStringList pkeyArguments {
        QStringLiteral("pkey"), QStringLiteral("-in"), pemFile, QStringLiteral("-noout"), QStringLiteral("-text")};
    QStringList rsaArguments {
        QStringLiteral("rsa"), QStringLiteral("-in"), pemFile, QStringLiteral("-noout"), QStringLiteral("-modulus")};
    if (!isPrivate) {
        pkeyArguments << QStringLiteral("-pubin");
        rsaArguments << QStringLiteral("-pubin");
    }
    const QMap<QString, QByteArray> numbers = parseOpenSslKeyText(m_tools.openssl(pkeyArguments));
    QCOMPARE(numbers.value(QStringLiteral("n")).toHex(), tool.numbers.value(QStringLiteral("n")).toHex());
    QCOMPARE(numbers.value(QStringLiteral("e")).toHex(), tool.numbers.value(QStringLiteral("e")).toHex());
    if (isPrivate) {
        QCOMPARE(numbers.value(QStringLiteral("d")), tool.numbers.value(QStringLiteral("d")));
        QCOMPARE(numbers.value(QStringLiteral("p")), tool.numbers.value(QStringLiteral("p")));
        QCOMPARE(numbers.value(QStringLiteral("q")), tool.numbers.value(QStringLiteral("q")));
        QCOMPARE(m_tools
                     .openssl({QStringLiteral("rsa"), QStringLiteral("-in"), pemFile, QStringLiteral("-check"),
                         QStringLiteral("-noout")})
                     .trimmed(),
            QByteArray("RSA key ok"));
    } else {
        QVERIFY(!numbers.contains(QStringLiteral("d")));
    }
    QCOMPARE(m_tools.openssl(rsaArguments).trimmed(),
        "Modulus=" + tool.numbers.value(QStringLiteral("n")).toHex().toUpper());

    // OpenSSH line: ssh-keygen -l fingerprints it like the tools' own line,
    // and ssh-keygen -e turns it into the same public key.
    const QString lineFile = dir(keySet + (isPrivate ? QStringLiteral("-ours-a.pub") : QStringLiteral("-ours-b.pub")));
    QVERIFY(writeFileBytes(lineFile, toOpenSshLine(key)));
    const QByteArray ourFingerprint = m_tools.sshKeygen({QStringLiteral("-l"), QStringLiteral("-f"), lineFile});
    const QByteArray toolFingerprint = m_tools.sshKeygen(
        {QStringLiteral("-l"), QStringLiteral("-f"), tool.path(QStringLiteral("openssh-public.pub"))});
    QVERIFY(ourFingerprint.startsWith(QByteArray::number(tool.bits) + " SHA256:"));
    QCOMPARE(ourFingerprint, toolFingerprint);
    const QByteArray exported = m_tools.sshKeygen(
        {QStringLiteral("-e"), QStringLiteral("-m"), QStringLiteral("PKCS8"), QStringLiteral("-f"), lineFile});
    QCOMPARE(exported, tool.publicPem);
    QVERIFY2(m_tools.failures.isEmpty(), qPrintable(m_tools.failures.join(QLatin1Char('\n'))));
}

void TestKeyText::exportSizesOf2048BitKeys()
{
    const Result<RsaKeyValue, KeyTextError> read
        = readKeyText(latin1Text(m_keys[QStringLiteral("openssl-2048")].bytes(QStringLiteral("pkcs1-private.pem"))));
    QVERIFY(read.ok());
    const std::optional<RsaKeyValue> generated = newRsaKeyPair(2048);
    QVERIFY(generated);

    for (const RsaKeyValue& key : {read.value(), *generated}) {
        // 294 bytes of SubjectPublicKeyInfo: 392 Base64 characters, six lines of 64 and one of 8.
        const QByteArray pem = toPemText(publicPart(key));
        QVERIFY(pem.startsWith("-----BEGIN PUBLIC KEY-----\n"));
        QVERIFY(pem.contains("\n-----END PUBLIC KEY-----"));
        QVERIFY(!pem.contains('\r'));
        const QList<QByteArray> body = pemBodyLines(pem);
        QCOMPARE(body.size(), 7);
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(body.at(i).size(), 64);
        }
        QCOMPARE(body.at(6).size(), 8);

        // 279 bytes of blob: 372 Base64 characters after "ssh-rsa ".
        const QByteArray line = toOpenSshLine(key);
        QCOMPARE(line.size(), 380);
        QVERIFY(line.startsWith("ssh-rsa AAAAB3NzaC1yc2E"));
        QVERIFY(!line.contains('\n') && !line.contains('\r'));
        QCOMPARE(line.count(' '), 1);
    }
}

void TestKeyText::generatedPairs()
{
    const std::optional<RsaKeyValue> first = newRsaKeyPair(2048);
    const std::optional<RsaKeyValue> second = newRsaKeyPair(2048);
    QVERIFY(first && second);
    QVERIFY(first->modulus() != second->modulus());

    for (const RsaKeyValue& pair : {*first, *second}) {
        QVERIFY(hasPrivatePart(pair));
        QCOMPARE(pair.bits(), 2048);
        QCOMPARE(pair.modulus().size(), 256);
        QVERIFY(static_cast<unsigned char>(pair.modulus().at(0)) & 0x80);
        QCOMPARE(pair.publicExponent(), QByteArray::fromHex("010001"));

        const QByteArray privatePem = toPemText(pair);
        QVERIFY(privatePem.startsWith("-----BEGIN RSA PRIVATE KEY-----\n"));
        const Result<RsaKeyValue, KeyTextError> back = readKeyText(latin1Text(privatePem));
        QVERIFY(back.ok());
        QVERIFY(hasPrivatePart(back.value()));
        for (const char* name : {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_D,
                 OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2}) {
            QVERIFY(!parameter(pair, name).isEmpty());
            QCOMPARE(parameter(back.value(), name), parameter(pair, name));
        }

        const QByteArray publicPem = toPemText(publicPart(pair));
        QVERIFY(publicPem.startsWith("-----BEGIN PUBLIC KEY-----\n"));
        const Result<RsaKeyValue, KeyTextError> publicBack = readKeyText(latin1Text(publicPem));
        QVERIFY(publicBack.ok());
        QVERIFY(!hasPrivatePart(publicBack.value()));
        QCOMPARE(publicBack.value().modulus(), pair.modulus());

        // openssl agrees that the pair is a consistent RSA key.
        const QString file = dir(QStringLiteral("generated.pem"));
        QVERIFY(writeFileBytes(file, privatePem));
        QCOMPARE(m_tools
                     .openssl({QStringLiteral("rsa"), QStringLiteral("-in"), file, QStringLiteral("-check"),
                         QStringLiteral("-noout")})
                     .trimmed(),
            QByteArray("RSA key ok"));
        // and writes both texts again byte for byte.
        QCOMPARE(m_tools.openssl({QStringLiteral("rsa"), QStringLiteral("-in"), file, QStringLiteral("-traditional")}),
            privatePem);
        const QString publicFile = dir(QStringLiteral("generated-public.pem"));
        QVERIFY(writeFileBytes(publicFile, publicPem));
        QCOMPARE(m_tools.openssl({QStringLiteral("pkey"), QStringLiteral("-pubin"), QStringLiteral("-in"), publicFile}),
            publicPem);
        QVERIFY2(m_tools.failures.isEmpty(), qPrintable(m_tools.failures.join(QLatin1Char('\n'))));
    }
}

void TestKeyText::rejects_data()
{
    QTest::addColumn<QString>("text");

    for (auto it = m_foreign.cbegin(); it != m_foreign.cend(); ++it) {
        QTest::newRow(qPrintable(it.key())) << latin1Text(it.value());
    }

    const ToolKey& tool = m_keys[QStringLiteral("openssl-1024")];
    const QByteArray publicPem = tool.bytes(QStringLiteral("spki-public.pem"));
    const QByteArray privatePem = tool.bytes(QStringLiteral("pkcs1-private.pem"));
    const QByteArray publicDer = tool.bytes(QStringLiteral("spki-public.der"));
    const QByteArray line = tool.sshLine;
    const QByteArray blob = QByteArray::fromBase64(line.mid(8));
    const QByteArray n = tool.numbers.value(QStringLiteral("n"));
    auto sshLine = [](const QByteArray& keyBlob) { return latin1Text("ssh-rsa " + keyBlob.toBase64()); };

    QTest::newRow("empty") << QString();
    QTest::newRow("blanks and line breaks") << QStringLiteral("  \n\t\r\n");
    QTest::newRow("random text") << QStringLiteral("Dear Bob, here is my key: trust me.\n");
    QByteArray noise(600, '\0');
    QRandomGenerator generator(4711);
    for (char& c : noise) {
        c = static_cast<char>(generator.bounded(256));
    }
    noise[0] = 0x30;
    QTest::newRow("random bytes after 0x30") << latin1Text(noise);

    // PEM damage.
    QTest::newRow("PEM cut in half") << latin1Text(publicPem.left(publicPem.size() / 2));
    QTest::newRow("PEM without end line") << latin1Text(publicPem.left(publicPem.indexOf("-----END")));
    QTest::newRow("PEM body line missing") << latin1Text(publicPem.left(100) + publicPem.mid(100 + 65));
    QTest::newRow("PEM with a foreign character in its body") << latin1Text(publicPem).insert(40, QChar(0x20ac));
    QTest::newRow("PEM with a character outside Base64") << latin1Text(publicPem).replace(40, 1, QLatin1Char('*'));
    QTest::newRow("PEM with mismatched end label")
        << latin1Text(publicPem).replace(QStringLiteral("END PUBLIC"), QStringLiteral("END RSA PUBLIC"));
    QTest::newRow("public key PEM under the CERTIFICATE label")
        << latin1Text(replacePemLabel(publicPem, "PUBLIC KEY", "CERTIFICATE"));
    QTest::newRow("SubjectPublicKeyInfo under the RSA PUBLIC KEY label")
        << latin1Text(replacePemLabel(publicPem, "PUBLIC KEY", "RSA PUBLIC KEY"));
    QTest::newRow("PKCS#1 private key under the PRIVATE KEY label")
        << latin1Text(replacePemLabel(privatePem, "RSA PRIVATE KEY", "PRIVATE KEY"));
    QTest::newRow("PKCS#1 private key under the PUBLIC KEY label")
        << latin1Text(replacePemLabel(privatePem, "RSA PRIVATE KEY", "PUBLIC KEY"));
    QTest::newRow("PKCS#8 private key under the RSA PRIVATE KEY label") << latin1Text(
        replacePemLabel(tool.bytes(QStringLiteral("pkcs8-private.pem")), "PRIVATE KEY", "RSA PRIVATE KEY"));
    QTest::newRow("PEM after text on the same line") << latin1Text("My key:" + publicPem);
    QTest::newRow("a broken key block before a good one")
        << latin1Text(publicPem.left(publicPem.indexOf("-----END")) + "\n" + publicPem);
    QTest::newRow("PEM after text with a character above U+00FF")
        << QStringLiteral("Schl\u00fcssel \u2014 hier:\n") + latin1Text(publicPem);
    // Certificates: only RSA keys, and only the whole certificate.
    const QByteArray certificateDer = tool.bytes(QStringLiteral("x509-certificate.der"));
    QTest::newRow("certificate DER cut short") << latin1Text(certificateDer.left(certificateDer.size() - 1));
    QTest::newRow("certificate DER with a byte after it") << latin1Text(certificateDer + '\0');

    // DER damage.
    QTest::newRow("DER one byte short") << latin1Text(publicDer.left(publicDer.size() - 1));
    QTest::newRow("DER with a byte after it") << latin1Text(publicDer + '\0');
    QTest::newRow("DER with text after a line break") << latin1Text(publicDer + "\nRegards\n");
    QTest::newRow("DER of two keys") << latin1Text(publicDer + publicDer);
    // Found by fuzzing: RSAPublicKey with empty INTEGERs read as n = e = 0, and its
    // PEM did not read back.
    QTest::newRow("PKCS#1 public key with zero n and e") << latin1Text(QByteArray::fromHex("300402000200"));
    QTest::newRow("PKCS#1 public key with n = 0") << latin1Text(QByteArray::fromHex("30080201000203010001"));

    // OpenSSH line damage.
    QTest::newRow("type name alone") << QStringLiteral("ssh-rsa ");
    QTest::newRow("type name without a blank") << latin1Text("ssh-rsa" + line.mid(7).replace(' ', '\t'));
    QTest::newRow("blob cut short") << latin1Text(line.left(200));
    QTest::newRow("blob with a character outside Base64") << latin1Text(line).replace(100, 1, QLatin1Char('!'));
    QTest::newRow("comment with a character above U+00FF")
        << latin1Text(line) + QStringLiteral(" alice@example.org ") + QChar(0x20ac);
    QTest::newRow("blob with bytes after n") << sshLine(blob + QByteArray(4, '\0'));
    QTest::newRow("blob of another type under ssh-rsa")
        << sshLine(sshString("ssh-ed25519") + sshString(QByteArray(32, '\x11')));
    QTest::newRow("blob with a negative n")
        << sshLine(sshString("ssh-rsa") + sshString(QByteArray::fromHex("010001")) + sshString(n));
    QTest::newRow("blob with a zero e") << sshLine(
        sshString("ssh-rsa") + sshString(QByteArray()) + sshString('\0' + n));
    QTest::newRow("blob without n") << sshLine(sshString("ssh-rsa") + sshString(QByteArray::fromHex("010001")));
}

void TestKeyText::rejects()
{
    QFETCH(QString, text);
    // A stale error must not make the reader fail or leak into the next call.
    ERR_raise(ERR_LIB_USER, ERR_R_INTERNAL_ERROR);
    const Result<RsaKeyValue, KeyTextError> read = readKeyText(text);
    QVERIFY(!read.ok());
    QCOMPARE(ERR_peek_error(), 0UL);
}

void TestKeyText::refusesUnsafeKeys_data()
{
    QTest::addColumn<QByteArray>("text");
    for (auto key = m_unsafe.cbegin(); key != m_unsafe.cend(); ++key) {
        for (auto form = key->files.cbegin(); form != key->files.cend(); ++form) {
            QTest::newRow(qPrintable(key.key() + QLatin1Char(' ') + form.key())) << contentsOf(form.value());
        }
    }
}

void TestKeyText::refusesUnsafeKeys()
{
    QFETCH(QByteArray, text);
    QVERIFY(!text.isEmpty());
    const Result<RsaKeyValue, KeyTextError> read = readKeyText(latin1Text(text));
    QVERIFY(!read.ok());
    // Refused for the key itself, not for a form the fixture got wrong.
    QCOMPARE(read.error(), KeyTextError::UnsafeKey);
    QCOMPARE(ERR_peek_error(), 0UL);
}

void TestKeyText::skipsOneByteOrderMark_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("reads");

    const ToolKey& tool = m_keys[QStringLiteral("openssl-2048")];
    // Pasted, the mark is U+FEFF; a file read one character per byte gives its
    // three UTF-8 bytes.
    const QString pasted(QChar(0xFEFF));
    const QString fromFile = QStringLiteral("\u00EF\u00BB\u00BF");
    for (const QString& form : {QStringLiteral("pkcs1-private.pem"), QStringLiteral("pkcs8-private.pem"),
             QStringLiteral("spki-public.pem"), QStringLiteral("pkcs1-public.pem"), QStringLiteral("spki-public.der"),
             QStringLiteral("pkcs1-private.der"), QStringLiteral("openssh-comment-public.pub")}) {
        const QString text = latin1Text(tool.bytes(form));
        QTest::newRow(qPrintable(form + QStringLiteral(" pasted after a mark"))) << pasted + text << true;
        QTest::newRow(qPrintable(form + QStringLiteral(" from a file with a mark"))) << fromFile + text << true;
        QTest::newRow(qPrintable(form + QStringLiteral(" after two marks"))) << pasted + pasted + text << false;
        QTest::newRow(qPrintable(form + QStringLiteral(" after two marks from a file")))
            << fromFile + fromFile + text << false;
        QTest::newRow(qPrintable(form + QStringLiteral(" after both kinds of mark")))
            << pasted + fromFile + text << false;
        QTest::newRow(qPrintable(form + QStringLiteral(" after a blank and a mark")))
            << QLatin1Char(' ') + pasted + text << false;
    }
    QTest::newRow("the mark alone") << pasted << false;
    QTest::newRow("the mark's bytes alone") << fromFile << false;
    QTest::newRow("two of the mark's three bytes")
        << QStringLiteral("\u00EF\u00BB") + latin1Text(tool.bytes(QStringLiteral("spki-public.pem"))) << false;
}

void TestKeyText::skipsOneByteOrderMark()
{
    QFETCH(QString, text);
    QFETCH(bool, reads);
    const Result<RsaKeyValue, KeyTextError> read = readKeyText(text);
    QCOMPARE(read.ok(), reads);
    if (reads) {
        QCOMPARE(read.value().modulus(), m_keys[QStringLiteral("openssl-2048")].numbers.value(QStringLiteral("n")));
    }
}

void TestKeyText::readsKeysAmongOtherText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("keySet"); // whose key must be read
    QTest::addColumn<bool>("isPrivate");
    QTest::addColumn<bool>("fromCertificate");

    const QString a = QStringLiteral("openssl-1024");
    const QString b = QStringLiteral("openssl-2048");
    const ToolKey& keyA = m_keys[a];
    const ToolKey& keyB = m_keys[b];
    const QByteArray aPublic = keyA.publicPem;
    const QByteArray aCertificate = keyA.bytes(QStringLiteral("x509-certificate.pem"));
    const QByteArray bCertificate = keyB.bytes(QStringLiteral("x509-certificate.pem"));

    QTest::newRow("after blank lines and blanks") << latin1Text("\n\r\n \t" + aPublic) << a << false << false;
    QTest::newRow("with a reply's text after the end line")
        << latin1Text(aPublic + "Regards, Alice\n") << a << false << false;
    QTest::newRow("text right after the end line") << latin1Text(aPublic.trimmed() + "--\n") << a << false << false;
    QTest::newRow("two keys: the first") << latin1Text(aPublic + keyB.publicPem) << a << false << false;
    QTest::newRow("two keys the other way round") << latin1Text(keyB.publicPem + aPublic) << b << false << false;
    QTest::newRow("a block of another label first") << latin1Text(
        "-----BEGIN EC PARAMETERS-----\nBggqhkjOPQMBBw==\n-----END EC PARAMETERS-----\n" + keyA.privatePem)
                                                    << a << true << false;
    QTest::newRow("a begin line inside the text before it is no block")
        << latin1Text("see-----BEGIN PUBLIC KEY-----\n" + keyB.publicPem.mid(27) + aPublic) << a << false << false;
    QTest::newRow("a chain of certificates: the first")
        << latin1Text(aCertificate + bCertificate) << a << false << true;
    QTest::newRow("a certificate that another key signed: its subject's key")
        << latin1Text(m_issuedCertificate) << a << false << true;
    QTest::newRow("a private key and its certificate in one file")
        << latin1Text(keyA.privatePem + aCertificate) << a << true << false;
    QTest::newRow("a certificate and then a private key")
        << latin1Text(aCertificate + keyA.privatePem) << a << false << true;
    QTest::newRow("an OpenSSH private key after text")
        << latin1Text("My new key:\n" + keyA.bytes(QStringLiteral("openssh-private.key"))) << a << true << false;
}

void TestKeyText::readsKeysAmongOtherText()
{
    QFETCH(QString, text);
    QFETCH(QString, keySet);
    QFETCH(bool, isPrivate);
    QFETCH(bool, fromCertificate);
    const Result<RsaKeyValue, KeyTextError> read = readKeyText(text);
    QVERIFY(read.ok());
    compareNumbers(read.value(), m_keys[keySet].numbers, isPrivate);
    QCOMPARE(hasPrivatePart(read.value()), isPrivate);
    QCOMPARE(read.value().isCertificateKey(), fromCertificate);
    QCOMPARE(ERR_peek_error(), 0UL);
}

void TestKeyText::openSshPrivateKeyFiles_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<KeyTextError>("error");

    const ToolKey& a = m_keys[QStringLiteral("openssl-1024")];
    const ToolKey& b = m_keys[QStringLiteral("openssl-2048")];
    OpenSshKeyParts good;
    good.numbers = a.numbers;
    good.publicBlob = QByteArray::fromBase64(a.sshLine.mid(8));
    const auto changed = [&good](const std::function<void(OpenSshKeyParts&)>& change) {
        OpenSshKeyParts parts = good;
        change(parts);
        return parts.text();
    };
    // The file put together here reads, so each row below fails for its one change.
    QTest::newRow("as OpenSSH lays it out") << good.text() << true << KeyTextError {};
    QTest::newRow("check numbers that differ")
        << changed([](OpenSshKeyParts& p) { p.check2 ^= 1; }) << false << KeyTextError::BadOpenSsh;
    QTest::newRow("the public key of another key beside it")
        << changed([&b](OpenSshKeyParts& p) { p.publicBlob = QByteArray::fromBase64(b.sshLine.mid(8)); }) << false
        << KeyTextError::BadOpenSsh;
    QTest::newRow("padding out of order")
        << changed([](OpenSshKeyParts& p) { p.paddingOutOfOrder = true; }) << false << KeyTextError::BadOpenSsh;
    QTest::newRow("a whole block of padding more")
        << changed([](OpenSshKeyParts& p) { p.extraPadding = 8; }) << false << KeyTextError::BadOpenSsh;
    QTest::newRow("padding short of a whole block")
        << changed([](OpenSshKeyParts& p) { p.extraPadding = 3; }) << false << KeyTextError::BadOpenSsh;
    QTest::newRow("two keys announced") << changed([](OpenSshKeyParts& p) { p.keys = 2; }) << false
                                        << KeyTextError::BadOpenSsh;
    QTest::newRow("n that is not p times q")
        << changed([&b](OpenSshKeyParts& p) { p.numbers[QStringLiteral("q")] = b.numbers.value(QStringLiteral("q")); })
        << false << KeyTextError::BadOpenSsh;
    QTest::newRow("under a passphrase") << changed([](OpenSshKeyParts& p) {
        p.cipher = "aes256-ctr";
        p.kdf = "bcrypt";
    }) << false << KeyTextError::Encrypted;
    QTest::newRow("an Ed25519 key") << changed([](OpenSshKeyParts& p) {
        p.publicBlob = sshString("ssh-ed25519") + sshString(QByteArray(32, '\x11'));
    }) << false << KeyTextError::NotRsa;
    QTest::newRow("e = 1, checked as in every form") << changed([](OpenSshKeyParts& p) {
        p.numbers[QStringLiteral("e")] = QByteArray("\x01");
        const QByteArray n = p.numbers.value(QStringLiteral("n"));
        p.publicBlob = sshString("ssh-rsa") + sshMpint(QByteArray("\x01")) + sshMpint(n);
    }) << false << KeyTextError::UnsafeKey;
}

void TestKeyText::openSshPrivateKeyFiles()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, reads);
    QFETCH(KeyTextError, error);
    const Result<RsaKeyValue, KeyTextError> read = readKeyText(latin1Text(text));
    QCOMPARE(read.ok(), reads);
    if (reads) {
        compareNumbers(read.value(), m_keys[QStringLiteral("openssl-1024")].numbers, true);
    } else {
        QCOMPARE(read.error(), error);
    }
}

QTEST_GUILESS_MAIN(TestKeyText)
#include "tst_key_text.moc"
