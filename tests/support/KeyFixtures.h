#pragma once

// Key files made at test time by the openssl and ssh-keygen command-line tools,
// and what those tools say the key's numbers are.

#include "support/FileChecks.h"
#include "support/Tools.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The RSA numbers in the output of "openssl pkey -text" (n, e, d, p, q as
// big-endian bytes without leading zeros).
inline QMap<QString, QByteArray> parseOpenSslKeyText(const QByteArray& text)
{
    static const QMap<QString, QString> names {{QStringLiteral("modulus"), QStringLiteral("n")},
        {QStringLiteral("publicexponent"), QStringLiteral("e")}, {QStringLiteral("exponent"), QStringLiteral("e")},
        {QStringLiteral("privateexponent"), QStringLiteral("d")}, {QStringLiteral("prime1"), QStringLiteral("p")},
        {QStringLiteral("prime2"), QStringLiteral("q")}};
    QMap<QString, QByteArray> numbers;
    QString current;
    const QRegularExpression decimal(QStringLiteral("^(\\d+) "));
    for (const QString& line : QString::fromLatin1(text).split(QLatin1Char('\n'))) {
        if (!line.isEmpty() && !line.at(0).isSpace()) {
            current.clear();
            const int colon = line.indexOf(QLatin1Char(':'));
            if (colon < 0) {
                continue;
            }
            const QString name = names.value(line.left(colon).toLower());
            const QString rest = line.mid(colon + 1).trimmed();
            if (name.isEmpty()) {
                continue;
            }
            const QRegularExpressionMatch match = decimal.match(rest + QLatin1Char(' '));
            if (rest.isEmpty()) {
                current = name;
                numbers[name].clear();
            } else if (match.hasMatch()) {
                quint64 value = match.captured(1).toULongLong();
                QByteArray bytes;
                for (; value; value >>= 8) {
                    bytes.prepend(static_cast<char>(value & 0xff));
                }
                numbers[name] = bytes;
            }
        } else if (!current.isEmpty()) {
            numbers[current] += QByteArray::fromHex(line.trimmed().remove(QLatin1Char(':')).toLatin1());
        }
    }
    for (QByteArray& number : numbers) {
        while (number.startsWith('\0')) {
            number.remove(0, 1);
        }
    }
    return numbers;
}

// One RSA key in every form the tools write, with its numbers as openssl reads
// them and the canonical texts that our exports must equal.
struct ToolKey
{
    int bits = 0;
    QString directory;
    QMap<QString, QString> files; // form name -> path
    QMap<QString, QByteArray> numbers;
    QByteArray privatePem; // "openssl rsa -traditional": PKCS#1 private key
    QByteArray publicPem; // "openssl pkey -pubout": SubjectPublicKeyInfo
    QByteArray sshLine; // "ssh-keygen -i -m PKCS8", without its line break

    QString path(const QString& form) const { return files.value(form); }
    QByteArray bytes(const QString& form) const { return contentsOf(files.value(form)); }
    static bool formIsPrivate(const QString& form) { return form.contains(QLatin1String("private")); }
};

// The key as people bring it from elsewhere, made by the tools: a self-signed
// X.509 certificate (PEM, DER, and "openssl x509 -text" with the certificate's
// text before its PEM), a public key PEM pasted after blank lines and indented
// by a mail client, with a reply's text around it, and the private key in the
// OpenSSH format that ssh-keygen writes by default. `file` names each one.
template<typename NameFile>
void addKeysPeopleHave(ToolRunner& tools, const QString& pkcs1Private, const QString& spki, NameFile file)
{
    const QString certificate = file(QStringLiteral("x509-certificate.pem"));
    tools.openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-new"), QStringLiteral("-key"),
        pkcs1Private, QStringLiteral("-subj"), QStringLiteral("/CN=Alice Example"), QStringLiteral("-days"),
        QStringLiteral("30"), QStringLiteral("-out"), certificate});
    tools.openssl({QStringLiteral("x509"), QStringLiteral("-in"), certificate, QStringLiteral("-outform"),
        QStringLiteral("DER"), QStringLiteral("-out"), file(QStringLiteral("x509-certificate.der"))});
    tools.openssl({QStringLiteral("x509"), QStringLiteral("-in"), certificate, QStringLiteral("-text"),
        QStringLiteral("-out"), file(QStringLiteral("x509-text-certificate.pem"))});
    QByteArray indented = "\n\n";
    for (const QByteArray& line : contentsOf(spki).split('\n')) {
        indented += line.isEmpty() ? QByteArray() : "    " + line + '\n';
    }
    writeFileBytes(file(QStringLiteral("indented-spki-public.pem")), indented);
    writeFileBytes(file(QStringLiteral("quoted-in-mail-spki-public.pem")),
        "Hi Bob,\n\nhere is my key: -----BEGIN nothing\n\n" + contentsOf(spki) + "\n-- \nAlice\n");
    // ssh-keygen -p rewrites a key file in its own format.
    const QString openSsh = file(QStringLiteral("openssh-private.key"));
    writeFileBytes(openSsh, contentsOf(pkcs1Private));
    QFile::setPermissions(openSsh, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    tools.sshKeygen({QStringLiteral("-q"), QStringLiteral("-p"), QStringLiteral("-N"), QString(), QStringLiteral("-P"),
        QString(), QStringLiteral("-f"), openSsh});
    if (!contentsOf(openSsh).startsWith("-----BEGIN OPENSSH PRIVATE KEY-----\n")) {
        tools.failures << QStringLiteral("ssh-keygen -p did not write its own format: ") + openSsh;
    }
}

// Writes the tools' forms of the private key in `privateKeyFile` into `directory`.
// ssh-keygen -y refuses keys that are not sound RSA keys; for those, leave out
// the OpenSSH line made from the private key.
inline ToolKey describeToolKey(
    ToolRunner& tools, const QString& directory, const QString& privateKeyFile, bool sshReadsPrivateKey = true)
{
    ToolKey key;
    key.directory = directory;
    QDir().mkpath(directory);
    auto file = [&](const QString& name) {
        const QString path = directory + QLatin1Char('/') + name;
        key.files.insert(name, path);
        return path;
    };
    const QString in = privateKeyFile;
    const QString pkcs1Private = file(QStringLiteral("pkcs1-private.pem"));
    tools.openssl({QStringLiteral("rsa"), QStringLiteral("-in"), in, QStringLiteral("-traditional"),
        QStringLiteral("-out"), pkcs1Private});
    QFile::setPermissions(pkcs1Private, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    tools.openssl({QStringLiteral("pkey"), QStringLiteral("-in"), in, QStringLiteral("-out"),
        file(QStringLiteral("pkcs8-private.pem"))});
    tools.openssl(
        {QStringLiteral("rsa"), QStringLiteral("-in"), in, QStringLiteral("-traditional"), QStringLiteral("-outform"),
            QStringLiteral("DER"), QStringLiteral("-out"), file(QStringLiteral("pkcs1-private.der"))});
    // ("openssl pkey -outform DER" would write the PKCS#1 structure of an RSA key.)
    tools.openssl({QStringLiteral("pkcs8"), QStringLiteral("-topk8"), QStringLiteral("-nocrypt"), QStringLiteral("-in"),
        in, QStringLiteral("-outform"), QStringLiteral("DER"), QStringLiteral("-out"),
        file(QStringLiteral("pkcs8-private.der"))});
    // Only a PrivateKeyInfo passes "openssl pkcs8 -nocrypt".
    tools.openssl({QStringLiteral("pkcs8"), QStringLiteral("-nocrypt"), QStringLiteral("-inform"),
        QStringLiteral("DER"), QStringLiteral("-in"), key.files.value(QStringLiteral("pkcs8-private.der"))});
    tools.openssl({QStringLiteral("rsa"), QStringLiteral("-in"), in, QStringLiteral("-RSAPublicKey_out"),
        QStringLiteral("-out"), file(QStringLiteral("pkcs1-public.pem"))});
    tools.openssl({QStringLiteral("rsa"), QStringLiteral("-in"), in, QStringLiteral("-RSAPublicKey_out"),
        QStringLiteral("-outform"), QStringLiteral("DER"), QStringLiteral("-out"),
        file(QStringLiteral("pkcs1-public.der"))});
    const QString spki = file(QStringLiteral("spki-public.pem"));
    tools.openssl(
        {QStringLiteral("pkey"), QStringLiteral("-in"), in, QStringLiteral("-pubout"), QStringLiteral("-out"), spki});
    tools.openssl(
        {QStringLiteral("pkey"), QStringLiteral("-in"), in, QStringLiteral("-pubout"), QStringLiteral("-outform"),
            QStringLiteral("DER"), QStringLiteral("-out"), file(QStringLiteral("spki-public.der"))});

    // The OpenSSH line as ssh-keygen writes it from the public key (no
    // comment) and from the private key, to which we add a comment.
    const QByteArray line = tools.sshKeygen(
        {QStringLiteral("-i"), QStringLiteral("-m"), QStringLiteral("PKCS8"), QStringLiteral("-f"), spki});
    writeFileBytes(file(QStringLiteral("openssh-public.pub")), line);
    if (sshReadsPrivateKey) {
        const QByteArray fromPrivate = tools.sshKeygen({QStringLiteral("-y"), QStringLiteral("-f"), pkcs1Private});
        writeFileBytes(
            file(QStringLiteral("openssh-comment-public.pub")), fromPrivate.trimmed() + " alice@example.org\n");
        addKeysPeopleHave(tools, pkcs1Private, spki, file);
    }

    key.numbers = parseOpenSslKeyText(tools.openssl(
        {QStringLiteral("pkey"), QStringLiteral("-in"), in, QStringLiteral("-noout"), QStringLiteral("-text")}));
    key.bits = key.numbers.value(QStringLiteral("n")).size() * 8;
    key.privatePem = contentsOf(pkcs1Private);
    key.publicPem = contentsOf(spki);
    key.sshLine = line.trimmed();
    return key;
}

// A fresh RSA key of the given size made by "openssl genpkey", in every form.
inline ToolKey makeOpenSslKey(ToolRunner& tools, const QString& directory, int bits)
{
    QDir().mkpath(directory);
    const QString generated = directory + QStringLiteral("/genpkey.pem");
    tools.openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
        QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:%1").arg(bits), QStringLiteral("-out"), generated});
    return describeToolKey(tools, directory, generated);
}

// An RSAPrivateKey built by "openssl asn1parse -genconf" from the numbers of the
// key in `basePrivateKeyFile`, with some of them replaced (by element name: n, e,
// d, p, q, dp, dq, qinv; values as genconf writes them, "INTEGER:3"), in every
// form. The other numbers are left as they were, so the key need not be
// consistent: OpenSSL decodes it all the same, as it would a key someone made.
inline ToolKey makeCraftedKey(ToolRunner& tools, const QString& directory, const QString& basePrivateKeyFile,
    const QMap<QString, QString>& replaced)
{
    QDir().mkpath(directory);
    const QString baseDer = directory + QStringLiteral("/base.der");
    tools.openssl({QStringLiteral("rsa"), QStringLiteral("-in"), basePrivateKeyFile, QStringLiteral("-traditional"),
        QStringLiteral("-outform"), QStringLiteral("DER"), QStringLiteral("-out"), baseDer});
    const QByteArray outline = tools.openssl({QStringLiteral("asn1parse"), QStringLiteral("-inform"),
        QStringLiteral("DER"), QStringLiteral("-in"), baseDer});
    const QStringList names {QStringLiteral("version"), QStringLiteral("n"), QStringLiteral("e"), QStringLiteral("d"),
        QStringLiteral("p"), QStringLiteral("q"), QStringLiteral("dp"), QStringLiteral("dq"), QStringLiteral("qinv")};
    QByteArray config = "asn1=SEQUENCE:key\n[key]\n";
    int element = 0;
    for (const QByteArray& line : outline.split('\n')) {
        if (!line.contains("INTEGER") || element >= names.size()) {
            continue;
        }
        const QString name = names.at(element++);
        const QByteArray value = line.mid(line.lastIndexOf(':') + 1).trimmed();
        config += name.toLatin1() + '='
            + (replaced.contains(name) ? replaced.value(name).toLatin1() : "INTEGER:0x" + value) + '\n';
    }
    if (element != names.size()) {
        tools.failures << QStringLiteral("not a two-prime RSAPrivateKey: ") + basePrivateKeyFile;
    }
    const QString configFile = directory + QStringLiteral("/key.cnf");
    writeFileBytes(configFile, config);
    const QString crafted = directory + QStringLiteral("/crafted.der");
    tools.openssl({QStringLiteral("asn1parse"), QStringLiteral("-genconf"), configFile, QStringLiteral("-noout"),
        QStringLiteral("-out"), crafted});
    return describeToolKey(tools, directory + QStringLiteral("/forms"), crafted, false);
}

// What "ssh-keygen -l" says of one RSA key file: "2048 SHA256:... comment (RSA)".
struct ToolFingerprint
{
    int bits = 0;
    QString fingerprint; // empty when ssh-keygen did not fingerprint an RSA key
};

inline ToolFingerprint sshKeygenFingerprint(ToolRunner& tools, const QString& keyFile)
{
    const QString said = QString::fromLatin1(tools.sshKeygen(
        {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"), QStringLiteral("-f"), keyFile}));
    const QStringList words = said.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ToolFingerprint result;
    if (words.size() >= 2 && words.last().trimmed() == QLatin1String("(RSA)")) {
        result.bits = words.at(0).toInt();
        result.fingerprint = words.at(1);
    } else {
        tools.failures << keyFile + QStringLiteral(": unexpected ssh-keygen -l output: ") + said;
    }
    return result;
}
