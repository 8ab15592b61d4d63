// Wiping secrets: the bytes are overwritten where they lie, shared or not, and
// memory that Qt does not own is never written.

#include "base/SecretBytes.h"
#include "base/SecureWipe.h"

#include <QtTest>

#include <algorithm>

namespace {

bool allZero(const char* data, int size)
{
    return std::all_of(data, data + size, [](char c) { return c == '\0'; });
}

bool allZero(const QChar* data, int size)
{
    return std::all_of(data, data + size, [](QChar c) { return c.unicode() == 0; });
}

} // namespace

class TestSecureWipe : public QObject
{
    Q_OBJECT

private slots:
    void wipesBytesEveryCopyShares();
    void wipesTextEveryCopyShares();
    void wipesTheSpareRoomOfAShrunkenBuffer();
    void wipesCodePoints_data();
    void wipesCodePoints();
    void leavesMemoryQtDoesNotOwn();
    void secretBytesWipeTheirBufferAndOnlyTheirs();
};

void TestSecureWipe::wipesBytesEveryCopyShares()
{
    QByteArray secret = QByteArray("correct horse battery staple").append(" and more");
    const QByteArray copy = secret; // shares the buffer, as Qt's copies do
    const char* const where = copy.constData();
    wipe(secret);
    QVERIFY(secret.isEmpty());
    // The copy still names the same buffer, which no longer holds the secret.
    QCOMPARE(copy.constData(), where);
    QCOMPARE(copy.size(), 37);
    QVERIFY(allZero(copy.constData(), copy.size()));
}

void TestSecureWipe::wipesTextEveryCopyShares()
{
    QString secret = QStringLiteral("pass w\u00f6rd \U0001F511").append(QStringLiteral(" tail"));
    const QString copy = secret;
    wipe(secret);
    QVERIFY(secret.isEmpty());
    QCOMPARE(copy.size(), 17);
    QVERIFY(allZero(copy.constData(), copy.size()));
}

void TestSecureWipe::wipesTheSpareRoomOfAShrunkenBuffer()
{
    QByteArray bytes("public part|secret part");
    bytes.truncate(11); // the secret part stays behind in the buffer
    QVERIFY(bytes.capacity() >= 23);
    const QByteArray observer = bytes;
    wipe(bytes);
    QVERIFY(allZero(observer.constData(), observer.capacity()));

    QString text = QStringLiteral("public part|secret part");
    text.detach();
    text.truncate(11);
    QVERIFY(text.capacity() >= 23);
    const QString textObserver = text;
    wipe(text);
    QVERIFY(allZero(textObserver.constData(), textObserver.capacity()));
}

// The strength estimate reads a password as code points: short ones lie inside the string itself,
// longer ones in a buffer that keeps its old tail when the text shrinks. clear() keeps the buffer,
// so what the wipe left there can be read.
void TestSecureWipe::wipesCodePoints_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("keep");
    QTest::newRow("inside the string") << 3 << 3;
    QTest::newRow("a buffer, shrunk") << 200 << 10;
}

void TestSecureWipe::wipesCodePoints()
{
    QFETCH(int, length);
    QFETCH(int, keep);
    std::u32string text(static_cast<size_t>(length), U'\u043f');
    text.resize(static_cast<size_t>(keep));
    wipe(text);
    QVERIFY(text.empty());
    const char32_t* buffer = text.data();
    QVERIFY(std::all_of(buffer, buffer + text.capacity() + 1, [](char32_t c) { return c == 0; }));
    QVERIFY(text.capacity() >= static_cast<size_t>(length)); // the whole old text was looked at
}

void TestSecureWipe::leavesMemoryQtDoesNotOwn()
{
    // A literal lies in read-only memory: writing it would crash.
    QByteArray literalBytes = QByteArrayLiteral("a literal");
    wipe(literalBytes);
    QVERIFY(literalBytes.isEmpty());
    QCOMPARE(QByteArrayLiteral("a literal"), QByteArray("a literal"));
    QString literalText = QStringLiteral("a literal");
    wipe(literalText);
    QVERIFY(literalText.isEmpty());
    QCOMPARE(QStringLiteral("a literal"), QString::fromLatin1("a literal"));

    // Raw data belongs to whoever lent it.
    char lent[] = "lent bytes";
    QByteArray raw = QByteArray::fromRawData(lent, 10);
    wipe(raw);
    QVERIFY(raw.isEmpty());
    QCOMPARE(QByteArray(lent), QByteArray("lent bytes"));
    const QChar lentText[] = {u'l', u'e', u'n', u't'};
    QString rawText = QString::fromRawData(lentText, 4);
    wipe(rawText);
    QCOMPARE(QString(lentText, 4), QStringLiteral("lent"));

    QByteArray empty;
    wipe(empty);
    QString null;
    wipe(null);
    QVERIFY(empty.isEmpty() && null.isEmpty());
}

void TestSecureWipe::secretBytesWipeTheirBufferAndOnlyTheirs()
{
    // A copy taken of the bytes goes with them, by wipe() and when they go.
    QByteArray copy;
    {
        SecretBytes secret(QByteArray("session key bytes"));
        copy = secret.bytes();
        secret.wipe();
        QVERIFY(secret.bytes().isEmpty());
        QCOMPARE(copy.size(), 17);
        QVERIFY(allZero(copy.constData(), copy.size()));
    }
    {
        SecretBytes secret(QByteArray("private exponent"));
        copy = secret.bytes();
    }
    QVERIFY(allZero(copy.constData(), copy.size()));

    // The bytes a secret is made from stay the caller's: it wipes its own copy.
    const QByteArray callers("the caller's bytes");
    {
        SecretBytes secret(callers);
        QVERIFY(secret.bytes().constData() != callers.constData());
        QCOMPARE(secret.bytes(), callers);
    }
    QCOMPARE(callers, QByteArray("the caller's bytes"));

    // Moving hands the buffer on without a copy left behind.
    SecretBytes from(QByteArray("moved secret"));
    const char* const where = from.bytes().constData();
    SecretBytes to(std::move(from));
    QCOMPARE(to.bytes().constData(), where);
    QVERIFY(from.bytes().isEmpty());
}

QTEST_GUILESS_MAIN(TestSecureWipe)
#include "tst_secure_wipe.moc"
