// Strict UTF-8 encoding: every text with a UTF-8 form encodes exactly as Qt's
// own encoder does and decodes back; a text with an unpaired surrogate, which
// Qt would write as "?", has none.

#include "crypto/Utf8.h"

#include <QtTest>

#include <vector>

class TestUtf8 : public QObject
{
    Q_OBJECT

private slots:
    void encodesTextsWithUtf8Form_data();
    void encodesTextsWithUtf8Form();
    void refusesUnpairedSurrogates_data();
    void refusesUnpairedSurrogates();
};

void TestUtf8::encodesTextsWithUtf8Form_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("utf8");

    // The boundaries of each sequence length, RFC 3629 section 4.
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("ASCII with NUL") << QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b")
                                    << QByteArray("a\0b", 3);
    QTest::newRow("U+007F U+0080") << QString::fromUcs4(U"\u007F\u0080") << QByteArray("\x7f\xc2\x80");
    QTest::newRow("U+07FF U+0800") << QString::fromUcs4(U"\u07FF\u0800") << QByteArray("\xdf\xbf\xe0\xa0\x80");
    QTest::newRow("U+D7FF U+E000") << QString::fromUcs4(U"\uD7FF\uE000") << QByteArray("\xed\x9f\xbf\xee\x80\x80");
    QTest::newRow("U+FEFF kept") << QChar(0xFEFF) + QStringLiteral("hi") << QByteArray("\xef\xbb\xbfhi");
    QTest::newRow("U+FFFF U+10000") << QString::fromUcs4(U"\uFFFF\U00010000")
                                    << QByteArray("\xef\xbf\xbf\xf0\x90\x80\x80");
    QTest::newRow("U+10FFFF") << QString::fromUcs4(U"\U0010FFFF") << QByteArray("\xf4\x8f\xbf\xbf");
    QTest::newRow("mixed") << QStringLiteral("Gr\u00fc\u00dfe \U0001F642!")
                           << QByteArray("Gr\xc3\xbc\xc3\x9f"
                                         "e \xf0\x9f\x99\x82!");
}

void TestUtf8::encodesTextsWithUtf8Form()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, utf8);

    QVERIFY(!hasUnpairedSurrogate(text));
    QCOMPARE(text.toUtf8(), utf8); // Qt's encoder agrees on texts that have a UTF-8 form
    // Exactly the bytes, and nothing written past them.
    std::vector<unsigned char> out(static_cast<size_t>(maximumUtf8Size(text)) + 8, 0xAA);
    const qsizetype written = encodeUtf8Strictly(text, out.data());
    QCOMPARE(written, utf8.size());
    QVERIFY(written <= maximumUtf8Size(text));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<int>(written)), utf8);
    for (size_t i = static_cast<size_t>(written); i < out.size(); ++i) {
        QCOMPARE(out[i], static_cast<unsigned char>(0xAA));
    }
    const std::optional<QString> back
        = decodeUtf8Strictly(reinterpret_cast<const unsigned char*>(utf8.constData()), utf8.size());
    QVERIFY(back);
    QCOMPARE(*back, text);
}

void TestUtf8::refusesUnpairedSurrogates_data()
{
    QTest::addColumn<QString>("text");
    const QChar high(0xD83D);
    const QChar low(0xDE42);
    QTest::newRow("high surrogate at the end") << QStringLiteral("pass") + high;
    QTest::newRow("high surrogate before a letter") << QStringLiteral("a") + high + QStringLiteral("b");
    QTest::newRow("low surrogate alone") << QString(low) + QStringLiteral("abc");
    QTest::newRow("pair in the wrong order") << QString(low) + high;
    QTest::newRow("two high surrogates before a low one") << QString(high) + high + low;
    QTest::newRow("a pair, then a low one") << QString(high) + low + low;
}

void TestUtf8::refusesUnpairedSurrogates()
{
    QFETCH(QString, text);
    QVERIFY(hasUnpairedSurrogate(text));
    std::vector<unsigned char> out(static_cast<size_t>(maximumUtf8Size(text)));
    QCOMPARE(encodeUtf8Strictly(text, out.data()), qsizetype(-1));
    // What Qt would have sealed instead: the surrogate replaced.
    QVERIFY(QString::fromUtf8(text.toUtf8()) != text);
}

QTEST_GUILESS_MAIN(TestUtf8)
#include "tst_utf8.moc"
