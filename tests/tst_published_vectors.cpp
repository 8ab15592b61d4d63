#include "crypto/Envelope.h"
#include "crypto/EnvelopeInternal.h"
#include "crypto/EnvelopeStream.h"
#include "crypto/KeyExport.h"
#include "crypto/KeyFingerprint.h"
#include "crypto/KeyText.h"
#include "crypto/PassphraseCipher.h"
#include "crypto/ProtectedKeyText.h"
#include "crypto/RsaKeyValue.h"
#include "crypto/SimdLevel.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTextCodec>
#include <QtTest>

#include <vector>

// Runs every published vector of tests/vectors/ against our code. Each file is
// one case: "name: value" header lines, a blank line, then the input bytes up
// to the end of the file (tests/vectors/README.md). A file whose format, header
// or failure kind this test does not know fails, so that a vector can never
// pass by being skipped. SEALWISE_VECTORS names another folder to run.

namespace {

QString vectorsDir()
{
    const QByteArray other = qgetenv("SEALWISE_VECTORS");
    return other.isEmpty() ? QStringLiteral(SEALWISE_SOURCE_DIR "/tests/vectors") : QString::fromLocal8Bit(other);
}

// The files that are not vectors: the folder's description and its generator.
bool isVectorFile(const QFileInfo& file)
{
    return file.isFile() && file.fileName() != QLatin1String("README.md")
        && file.fileName() != QLatin1String("generate.py");
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Vector
{
    QMap<QString, QString> headers;
    QByteArray body;
    QString error; // why the file is not a well-formed vector
};

Vector parse(const QByteArray& data)
{
    Vector vector;
    const int blank = data.indexOf("\n\n");
    if (blank < 0) {
        vector.error = QStringLiteral("no blank line after the header");
        return vector;
    }
    vector.body = data.mid(blank + 2);
    for (const QByteArray& line : data.left(blank).split('\n')) {
        const int colon = line.indexOf(':');
        if (colon <= 0) {
            vector.error = QStringLiteral("a header line without a name: ") + QString::fromUtf8(line);
            return vector;
        }
        const QString name = QString::fromUtf8(line.left(colon));
        QString value = QString::fromUtf8(line.mid(colon + 1));
        if (value.startsWith(QLatin1Char(' '))) {
            value.remove(0, 1);
        }
        if (vector.headers.contains(name)) {
            vector.error = QStringLiteral("header given twice: ") + name;
            return vector;
        }
        vector.headers.insert(name, value);
    }
    return vector;
}

// The headers each format takes besides format, expect, failure and comment.
const QMap<QString, QStringList>& formatHeaders()
{
    static const QMap<QString, QStringList> headers {
        {QStringLiteral("envelope"),
            {QStringLiteral("password"), QStringLiteral("password-hex"), QStringLiteral("plaintext"),
                QStringLiteral("plaintext-hex"), QStringLiteral("sealed-with-iv")}},
        {QStringLiteral("note-file"),
            {QStringLiteral("password"), QStringLiteral("password-hex"), QStringLiteral("plaintext"),
                QStringLiteral("plaintext-hex"), QStringLiteral("sealed-with-iv")}},
        {QStringLiteral("passphrase-cipher"),
            {QStringLiteral("key"), QStringLiteral("passphrase"), QStringLiteral("passphrase-hex")}},
        {QStringLiteral("passphrase-encryption"), {QStringLiteral("key")}},
        {QStringLiteral("key-file"), {QStringLiteral("private"), QStringLiteral("bits"), QStringLiteral("writes")}},
        {QStringLiteral("key-text"), {QStringLiteral("private"), QStringLiteral("bits"), QStringLiteral("writes")}},
        {QStringLiteral("protected-key-file"),
            {QStringLiteral("passphrase"), QStringLiteral("protection"), QStringLiteral("bits"),
                QStringLiteral("writes")}},
        {QStringLiteral("fingerprint"), {QStringLiteral("bits"), QStringLiteral("fingerprint")}},
        {QStringLiteral("key-export"), {QStringLiteral("key"), QStringLiteral("writes")}},
    };
    return headers;
}

// The failure kinds of each format, as our error values.
const QMap<QString, EnvelopeError>& envelopeFailures()
{
    static const QMap<QString, EnvelopeError> kinds {
        {QStringLiteral("character-above-latin1"), EnvelopeError::CharacterAboveLatin1},
        {QStringLiteral("incomplete-base64"), EnvelopeError::IncompleteBase64},
        {QStringLiteral("too-short"), EnvelopeError::TooShort},
        {QStringLiteral("bad-ciphertext-length"), EnvelopeError::BadCiphertextLength},
        {QStringLiteral("bad-padding"), EnvelopeError::BadPadding},
        {QStringLiteral("invalid-utf8"), EnvelopeError::InvalidUtf8},
    };
    return kinds;
}

const QMap<QString, EnvelopeError>& noteFileFailures()
{
    static const QMap<QString, EnvelopeError> kinds = [] {
        QMap<QString, EnvelopeError> all = envelopeFailures();
        // The note-file reader reports bytes that are not UTF-8 text as it
        // reports a character above U+00FF: neither can be an envelope's.
        all.insert(QStringLiteral("not-utf8"), EnvelopeError::CharacterAboveLatin1);
        return all;
    }();
    return kinds;
}

const QMap<QString, PassphraseCipherFailure>& cipherFailures()
{
    static const QMap<QString, PassphraseCipherFailure> kinds {
        {QStringLiteral("not-hex"), PassphraseCipherFailure::NotHex},
        {QStringLiteral("exceeds-maximum-length"), PassphraseCipherFailure::ExceedsMaximumLength},
        {QStringLiteral("not-valid-cipher"), PassphraseCipherFailure::NotValidCipher},
        {QStringLiteral("wrong-private-key"), PassphraseCipherFailure::WrongPrivateKey},
        {QStringLiteral("plaintext-too-long"), PassphraseCipherFailure::PlaintextTooLong},
        {QStringLiteral("key-too-large"), PassphraseCipherFailure::KeyTooLarge},
    };
    return kinds;
}

const QMap<QString, KeyTextError>& keyFailures()
{
    static const QMap<QString, KeyTextError> kinds {
        {QStringLiteral("not-latin1"), KeyTextError::NotLatin1},
        {QStringLiteral("unknown-form"), KeyTextError::UnknownForm},
        {QStringLiteral("bad-pem"), KeyTextError::BadPem},
        {QStringLiteral("bad-openssh"), KeyTextError::BadOpenSsh},
        {QStringLiteral("bad-der"), KeyTextError::BadDer},
        {QStringLiteral("not-rsa"), KeyTextError::NotRsa},
        {QStringLiteral("encrypted"), KeyTextError::Encrypted},
        {QStringLiteral("unsafe-key"), KeyTextError::UnsafeKey},
    };
    return kinds;
}

const QMap<QString, ProtectedKeyError>& protectedKeyFailures()
{
    static const QMap<QString, ProtectedKeyError> kinds {
        {QStringLiteral("not-protected"), ProtectedKeyError::NotProtected},
        {QStringLiteral("wrong-passphrase"), ProtectedKeyError::WrongPassphrase},
        {QStringLiteral("unsupported-protection"), ProtectedKeyError::UnsupportedProtection},
        {QStringLiteral("not-a-key"), ProtectedKeyError::NotAKey},
    };
    return kinds;
}

const QMap<QString, KeyProtection>& protections()
{
    static const QMap<QString, KeyProtection> kinds {
        {QStringLiteral("encrypted-pkcs8"), KeyProtection::EncryptedPkcs8},
        {QStringLiteral("legacy-pem"), KeyProtection::LegacyPem},
        {QStringLiteral("openssh"), KeyProtection::OpenSsh},
    };
    return kinds;
}

// A text header, or its "-hex" form for values that hold line breaks or
// blanks at their ends.
QByteArray textOrHex(const QMap<QString, QString>& headers, const QString& name)
{
    const QString hexName = name + QStringLiteral("-hex");
    if (headers.contains(hexName)) {
        return QByteArray::fromHex(headers.value(hexName).toLatin1());
    }
    return headers.value(name).toUtf8();
}

// The characters of a UTF-8 body, exactly: QString::fromUtf8 would drop a
// leading byte-order mark (which some vectors are about) and stop at a NUL.
// Null when the bytes are not UTF-8.
QString utf8Text(const QByteArray& bytes)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0) {
        return QString();
    }
    return text.isNull() ? QStringLiteral("") : text;
}

// What a result holds, for a failure message (error() on a success would throw).
template<typename T, typename E> QByteArray outcome(const Result<T, E>& result)
{
    return result.ok() ? QByteArrayLiteral("success") : "failure " + QByteArray::number(int(result.error()));
}

// Opens a note file as sealwise-cli reads one: its bytes as UTF-8 text. Fed
// whole and a byte at a time, which must agree.
Result<QByteArray, EnvelopeError> openNoteFile(const QByteArray& password, const QByteArray& file, qint64 piece)
{
    EnvelopeOpener opener(password, EnvelopeOpener::TextEncoding::Utf8);
    QByteArray plain;
    std::vector<char> out(static_cast<size_t>(
        std::max<qint64>(EnvelopeOpener::maxUpdateOutput(piece), EnvelopeOpener::kMaxFinishOutput)));
    for (qint64 at = 0; at < file.size(); at += piece) {
        const qint64 size = std::min<qint64>(piece, file.size() - at);
        const Result<qint64, EnvelopeError> got = opener.update(file.constData() + at, size, out.data());
        if (!got) {
            return got.error();
        }
        plain.append(out.data(), static_cast<int>(got.value()));
    }
    const Result<qint64, EnvelopeError> got = opener.finish(out.data());
    if (!got) {
        return got.error();
    }
    plain.append(out.data(), static_cast<int>(got.value()));
    return plain;
}

} // namespace

class TestPublishedVectors : public QObject
{
    Q_OBJECT

    // The key files that vectors name (keys/...), read once.
    QMap<QString, RsaKeyValue> m_keys;

    const RsaKeyValue* key(const QString& name)
    {
        if (!m_keys.contains(name)) {
            const QByteArray bytes = readFile(vectorsDir() + QLatin1Char('/') + name);
            const Result<RsaKeyValue, KeyTextError> read = readKeyText(QString::fromLatin1(bytes));
            if (!read) {
                return nullptr;
            }
            m_keys.insert(name, read.value());
        }
        return &m_keys.find(name).value();
    }

    void runEnvelope(const Vector& vector, bool noteFile);
    void runCipher(const Vector& vector);
    void runEncryption(const Vector& vector);
    void runKeyText(const Vector& vector, bool file);
    void runProtectedKey(const Vector& vector);
    void runFingerprint(const Vector& vector);
    void runExport(const Vector& vector);

private slots:
    void folderHoldsVectors();
    void vectors_data();
    void vectors();
};

void TestPublishedVectors::folderHoldsVectors()
{
    const QFileInfoList files = QDir(vectorsDir()).entryInfoList(QDir::Files);
    QVERIFY2(std::any_of(files.begin(), files.end(), isVectorFile), qPrintable(vectorsDir()));
}

void TestPublishedVectors::vectors_data()
{
    QTest::addColumn<QString>("path");
    for (const QFileInfo& file : QDir(vectorsDir()).entryInfoList(QDir::Files, QDir::Name)) {
        if (isVectorFile(file)) {
            QTest::newRow(qPrintable(file.fileName())) << file.filePath();
        }
    }
}

void TestPublishedVectors::vectors()
{
    QFETCH(QString, path);
    const Vector vector = parse(readFile(path));
    QVERIFY2(vector.error.isEmpty(), qPrintable(vector.error));

    const QString format = vector.headers.value(QStringLiteral("format"));
    QVERIFY2(formatHeaders().contains(format), qPrintable(QStringLiteral("unknown format: ") + format));
    const QString expect = vector.headers.value(QStringLiteral("expect"));
    QVERIFY2(expect == QLatin1String("success") || expect == QLatin1String("failure"),
        qPrintable(QStringLiteral("expect must be success or failure, not: ") + expect));
    QVERIFY2(!vector.headers.value(QStringLiteral("comment")).isEmpty(), "every vector says what it is");
    QCOMPARE(vector.headers.contains(QStringLiteral("failure")), expect == QLatin1String("failure"));
    for (auto it = vector.headers.cbegin(); it != vector.headers.cend(); ++it) {
        const bool common = it.key() == QLatin1String("format") || it.key() == QLatin1String("expect")
            || it.key() == QLatin1String("failure") || it.key() == QLatin1String("comment");
        QVERIFY2(common || formatHeaders().value(format).contains(it.key()),
            qPrintable(QStringLiteral("unknown header for ") + format + QStringLiteral(": ") + it.key()));
    }

    if (format == QLatin1String("envelope") || format == QLatin1String("note-file")) {
        // At every vector level of this processor: the scalar loops and the vector ones read alike.
        const envelope_internal::SimdLevel supported = envelope_internal::supportedSimdLevel();
        for (const envelope_internal::SimdLevel level : {envelope_internal::SimdLevel::Scalar,
                 envelope_internal::SimdLevel::Ssse3, envelope_internal::SimdLevel::Avx2}) {
            if (static_cast<int>(level) > static_cast<int>(supported)) {
                break;
            }
            envelope_internal::useSimdLevel(level);
            runEnvelope(vector, format == QLatin1String("note-file"));
            envelope_internal::useSimdLevel(supported);
            if (QTest::currentTestFailed()) {
                qWarning("at the %s level", envelope_internal::simdLevelName(level));
                return;
            }
        }
    } else if (format == QLatin1String("passphrase-cipher")) {
        runCipher(vector);
    } else if (format == QLatin1String("passphrase-encryption")) {
        runEncryption(vector);
    } else if (format == QLatin1String("key-file") || format == QLatin1String("key-text")) {
        runKeyText(vector, format == QLatin1String("key-file"));
    } else if (format == QLatin1String("protected-key-file")) {
        runProtectedKey(vector);
    } else if (format == QLatin1String("fingerprint")) {
        runFingerprint(vector);
    } else {
        runExport(vector);
    }
}

void TestPublishedVectors::runEnvelope(const Vector& vector, bool noteFile)
{
    const QMap<QString, QString>& headers = vector.headers;
    const QByteArray password = textOrHex(headers, QStringLiteral("password"));
    const bool success = headers.value(QStringLiteral("expect")) == QLatin1String("success");
    const QByteArray plaintext = textOrHex(headers, QStringLiteral("plaintext"));
    std::optional<EnvelopeError> failure;
    if (!success) {
        const auto& kinds = noteFile ? noteFileFailures() : envelopeFailures();
        const QString kind = headers.value(QStringLiteral("failure"));
        QVERIFY2(kinds.contains(kind), qPrintable(QStringLiteral("unknown failure kind: ") + kind));
        failure = kinds.value(kind);
    } else {
        QVERIFY(headers.contains(QStringLiteral("plaintext")) || headers.contains(QStringLiteral("plaintext-hex")));
    }

    if (noteFile) {
        for (const qint64 piece : {qMax<qint64>(vector.body.size(), 1), qint64(1)}) {
            const Result<QByteArray, EnvelopeError> opened = openNoteFile(password, vector.body, piece);
            if (success) {
                QVERIFY2(opened.ok(), outcome(opened).constData());
                QCOMPARE(opened.value(), plaintext);
            } else {
                QVERIFY(!opened.ok());
                QCOMPARE(int(opened.error()), int(*failure));
            }
        }
    } else {
        const QString text = utf8Text(vector.body);
        QVERIFY2(!text.isNull(), "the body of an envelope vector is UTF-8 text");
        const Result<QString, EnvelopeError> opened = openEnvelope(utf8Text(password), text);
        if (success) {
            QVERIFY2(opened.ok(), outcome(opened).constData());
            QCOMPARE(opened.value().toUtf8(), plaintext);
        } else {
            QVERIFY(!opened.ok());
            QCOMPARE(int(opened.error()), int(*failure));
        }
    }

    // A body as Sealwise writes it: sealing the plaintext with the vector's IV
    // gives exactly those bytes.
    if (headers.contains(QStringLiteral("sealed-with-iv"))) {
        QVERIFY(success);
        const QByteArray iv = QByteArray::fromHex(headers.value(QStringLiteral("sealed-with-iv")).toLatin1());
        const Result<QString, EnvelopeError> sealed
            = envelope_internal::sealEnvelopeWithIv(utf8Text(password), utf8Text(plaintext), iv);
        QVERIFY(sealed.ok());
        QCOMPARE(sealed.value().toLatin1(), vector.body);
    }
}

void TestPublishedVectors::runCipher(const Vector& vector)
{
    const QMap<QString, QString>& headers = vector.headers;
    const RsaKeyValue* privateKey = key(headers.value(QStringLiteral("key")));
    QVERIFY2(privateKey, qPrintable(QStringLiteral("key file unreadable: ") + headers.value(QStringLiteral("key"))));
    const QString text = utf8Text(vector.body);
    QVERIFY2(!text.isNull(), "the body of a cipher vector is UTF-8 text");
    const Result<QString, PassphraseCipherFailure> decrypted = decryptPassphrase(*privateKey, text);
    if (headers.value(QStringLiteral("expect")) == QLatin1String("success")) {
        QVERIFY(headers.contains(QStringLiteral("passphrase")) || headers.contains(QStringLiteral("passphrase-hex")));
        QVERIFY2(decrypted.ok(), outcome(decrypted).constData());
        QCOMPARE(decrypted.value().toUtf8(), textOrHex(headers, QStringLiteral("passphrase")));
    } else {
        const QString kind = headers.value(QStringLiteral("failure"));
        QVERIFY2(cipherFailures().contains(kind), qPrintable(QStringLiteral("unknown failure kind: ") + kind));
        QVERIFY(!decrypted.ok());
        QCOMPARE(int(decrypted.error()), int(cipherFailures().value(kind)));
    }
}

void TestPublishedVectors::runEncryption(const Vector& vector)
{
    const QMap<QString, QString>& headers = vector.headers;
    const RsaKeyValue* publicKey = key(headers.value(QStringLiteral("key")));
    QVERIFY2(publicKey, qPrintable(QStringLiteral("key file unreadable: ") + headers.value(QStringLiteral("key"))));
    const QString passphrase = utf8Text(vector.body);
    QVERIFY2(!passphrase.isNull(), "the body of an encryption vector is UTF-8 text");
    const Result<QString, PassphraseCipherFailure> encrypted = encryptPassphrase(*publicKey, passphrase);
    if (headers.value(QStringLiteral("expect")) == QLatin1String("success")) {
        QVERIFY2(encrypted.ok(), outcome(encrypted).constData());
        // Random padding: the cipher cannot be fixed, only its form and that it decrypts.
        QCOMPARE(encrypted.value().size(), 2 * publicKey->sizeInBytes());
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]*$")).match(encrypted.value()).hasMatch());
        if (hasPrivatePart(*publicKey)) {
            const Result<QString, PassphraseCipherFailure> decrypted = decryptPassphrase(*publicKey, encrypted.value());
            QVERIFY(decrypted.ok());
            QCOMPARE(decrypted.value(), passphrase);
        }
    } else {
        const QString kind = headers.value(QStringLiteral("failure"));
        QVERIFY2(cipherFailures().contains(kind), qPrintable(QStringLiteral("unknown failure kind: ") + kind));
        QVERIFY(!encrypted.ok());
        QCOMPARE(int(encrypted.error()), int(cipherFailures().value(kind)));
    }
}

void TestPublishedVectors::runKeyText(const Vector& vector, bool file)
{
    const QMap<QString, QString>& headers = vector.headers;
    // A key file is read one character per byte (so DER arrives whole); a
    // pasted key text is UTF-8.
    const QString text
        = file ? QString::fromLatin1(vector.body.constData(), vector.body.size()) : utf8Text(vector.body);
    QVERIFY2(!text.isNull(), "the body of a key-text vector is UTF-8 text");
    const Result<RsaKeyValue, KeyTextError> read = readKeyText(text);
    if (headers.value(QStringLiteral("expect")) == QLatin1String("success")) {
        QVERIFY2(read.ok(), outcome(read).constData());
        const QString isPrivate = headers.value(QStringLiteral("private"));
        QVERIFY(isPrivate == QLatin1String("yes") || isPrivate == QLatin1String("no"));
        QCOMPARE(hasPrivatePart(read.value()), isPrivate == QLatin1String("yes"));
        QCOMPARE(QString::number(read.value().bits()), headers.value(QStringLiteral("bits")));
        const QByteArray written = readFile(vectorsDir() + QLatin1Char('/') + headers.value(QStringLiteral("writes")));
        QVERIFY2(!written.isEmpty(), qPrintable(headers.value(QStringLiteral("writes"))));
        QCOMPARE(toPemText(read.value()), written);
    } else {
        const QString kind = headers.value(QStringLiteral("failure"));
        QVERIFY2(keyFailures().contains(kind), qPrintable(QStringLiteral("unknown failure kind: ") + kind));
        QVERIFY(!read.ok());
        QCOMPARE(int(read.error()), int(keyFailures().value(kind)));
    }
}

void TestPublishedVectors::runProtectedKey(const Vector& vector)
{
    const QMap<QString, QString>& headers = vector.headers;
    const QString text = QString::fromLatin1(vector.body.constData(), vector.body.size());
    const SecretBytes passphrase(textOrHex(headers, QStringLiteral("passphrase")));
    const Result<ProtectedKey, ProtectedKeyError> read = readProtectedKeyText(text, passphrase);
    if (headers.value(QStringLiteral("expect")) == QLatin1String("success")) {
        QVERIFY(read.ok());
        // Read by the command line only: the window's reader refuses it.
        QVERIFY(!readKeyText(text).ok());
        const QString protection = headers.value(QStringLiteral("protection"));
        QVERIFY2(protections().contains(protection), qPrintable(QStringLiteral("unknown protection: ") + protection));
        QCOMPARE(int(read.value().protection), int(protections().value(protection)));
        QCOMPARE(QString::number(read.value().key.bits()), headers.value(QStringLiteral("bits")));
        const QByteArray written = readFile(vectorsDir() + QLatin1Char('/') + headers.value(QStringLiteral("writes")));
        QVERIFY2(!written.isEmpty(), qPrintable(headers.value(QStringLiteral("writes"))));
        QCOMPARE(toPemText(read.value().key), written);
    } else {
        const QString kind = headers.value(QStringLiteral("failure"));
        QVERIFY2(protectedKeyFailures().contains(kind), qPrintable(QStringLiteral("unknown failure kind: ") + kind));
        QVERIFY(!read.ok());
        QCOMPARE(int(read.error()), int(protectedKeyFailures().value(kind)));
    }
}

void TestPublishedVectors::runFingerprint(const Vector& vector)
{
    QCOMPARE(vector.headers.value(QStringLiteral("expect")), QStringLiteral("success"));
    const Result<RsaKeyValue, KeyTextError> read
        = readKeyText(QString::fromLatin1(vector.body.constData(), vector.body.size()));
    QVERIFY2(read.ok(), outcome(read).constData());
    QCOMPARE(QString::number(read.value().bits()), vector.headers.value(QStringLiteral("bits")));
    QCOMPARE(keyFingerprint(read.value()), vector.headers.value(QStringLiteral("fingerprint")));
}

void TestPublishedVectors::runExport(const Vector& vector)
{
    QCOMPARE(vector.headers.value(QStringLiteral("expect")), QStringLiteral("success"));
    const RsaKeyValue* source = key(vector.headers.value(QStringLiteral("key")));
    QVERIFY2(source, qPrintable(vector.headers.value(QStringLiteral("key"))));
    const QString writes = vector.headers.value(QStringLiteral("writes"));
    if (writes == QLatin1String("private-pem")) {
        QVERIFY(hasPrivatePart(*source));
        QCOMPARE(toPemText(*source), vector.body);
    } else if (writes == QLatin1String("public-pem")) {
        QCOMPARE(toPemText(publicPart(*source)), vector.body);
    } else if (writes == QLatin1String("openssh-line")) {
        QCOMPARE(toOpenSshLine(*source), vector.body);
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown output: ") + writes));
    }
}

QTEST_GUILESS_MAIN(TestPublishedVectors)
#include "tst_published_vectors.moc"
