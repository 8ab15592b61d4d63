// Strict UTF-8 encoding: every text with a UTF-8 form encodes exactly as Qt's
// own encoder does and decodes back; a text with an unpaired surrogate, which
// Qt would write as "?", has none.

#include "crypto/Utf8.h"
#include "crypto/Utf8Stream.h"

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
    void decodesInPieces_data();
    void decodesInPieces();
};

// Each row pairs a text with the exact bytes its UTF-8 form has.
void TestUtf8::encodesTextsWithUtf8Form_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("utf8");

    // The boundaries of each sequence length, RFC 3629 section 4.
    QTest::newRow("empty") << QString() << QByteArray();
    // The explicit size keeps the NUL and the 'b' after it.
    QTest::newRow("ASCII with NUL") << QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b")
                                    << QByteArray("a\0b", 3);
    // U+007F is the last one-byte character and U+0080 the first two-byte one.
    QTest::newRow("U+007F U+0080") << QString::fromUcs4(U"\u007F\u0080") << QByteArray("\x7f\xc2\x80");
    QTest::newRow("U+07FF U+0800") << QString::fromUcs4(U"\u07FF\u0800") << QByteArray("\xdf\xbf\xe0\xa0\x80");
    // The code points on either side of the surrogates, three bytes each.
    QTest::newRow("U+D7FF U+E000") << QString::fromUcs4(U"\uD7FF\uE000") << QByteArray("\xed\x9f\xbf\xee\x80\x80");
    // U+FEFF at the start is encoded like any other character, not dropped.
    QTest::newRow("U+FEFF kept") << QChar(0xFEFF) + QStringLiteral("hi") << QByteArray("\xef\xbb\xbfhi");
    // U+10000 is the first four-byte character and a surrogate pair in the QString.
    QTest::newRow("U+FFFF U+10000") << QString::fromUcs4(U"\uFFFF\U00010000")
                                    << QByteArray("\xef\xbf\xbf\xf0\x90\x80\x80");
    QTest::newRow("U+10FFFF") << QString::fromUcs4(U"\U0010FFFF") << QByteArray("\xf4\x8f\xbf\xbf");
    QTest::newRow("mixed") << QStringLiteral("Gr\u00fc\u00dfe \U0001F642!")
                           << QByteArray("Gr\xc3\xbc\xc3\x9f"
                                         "e \xf0\x9f\x99\x82!");
    // ASCII is taken four units at a time: wide characters at every place in
    // and around such a group, and a pair straddling one.
    for (int at = 0; at < 5; ++at) {
        QTest::addRow("ASCII run, U+00E9 at %d", at) << QString(at, QLatin1Char('a')) + QChar(0xE9)
                + QStringLiteral("bcdefghij") << QByteArray(at, 'a') + "\xc3\xa9" + "bcdefghij";
        // At 3 the pair takes units 3 and 4, across the boundary of the first group of four.
        QTest::addRow("ASCII run, U+1F642 at %d", at) << QString(at, QLatin1Char('a')) + QStringLiteral("\U0001F642")
                + QStringLiteral("bcdefghij") << QByteArray(at, 'a') + "\xf0\x9f\x99\x82" + "bcdefghij";
    }
}

void TestUtf8::encodesTextsWithUtf8Form()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, utf8);

    // A text that has a UTF-8 form has no unpaired surrogate.
    QVERIFY(!hasUnpairedSurrogate(text));
    // utf8Size counts the bytes without writing them, and must match the row's bytes.
    QCOMPARE(utf8Size(text), utf8.size());
    QCOMPARE(text.toUtf8(), utf8); // Qt's encoder agrees on texts that have a UTF-8 form
    // Exactly the bytes, and nothing written past them.
    std::vector<unsigned char> out(static_cast<size_t>(maximumUtf8Size(text)) + 8, 0xAA);
    // Returns the number of bytes written into a buffer of maximumUtf8Size bytes.
    const qsizetype written = encodeUtf8Strictly(text, out.data());
    QCOMPARE(written, utf8.size());
    QVERIFY(written <= maximumUtf8Size(text));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<int>(written)), utf8);
    // The 0xAA fill past the written bytes must be untouched.
    for (size_t i = static_cast<size_t>(written); i < out.size(); ++i) {
        QCOMPARE(out[i], static_cast<unsigned char>(0xAA));
    }
    // Decoding the bytes must give the text back.
    const std::optional<QString> back
        = decodeUtf8Strictly(reinterpret_cast<const unsigned char*>(utf8.constData()), utf8.size());
    QVERIFY(back);
    QCOMPARE(*back, text);
}

void TestUtf8::refusesUnpairedSurrogates_data()
{
    QTest::addColumn<QString>("text");
    // In this order, the two units pair into U+1F642; each row breaks that pairing.
    const QChar high(0xD83D);
    const QChar low(0xDE42);
    QTest::newRow("high surrogate at the end") << QStringLiteral("pass") + high;
    QTest::newRow("high surrogate before a letter") << QStringLiteral("a") + high + QStringLiteral("b");
    QTest::newRow("low surrogate alone") << QString(low) + QStringLiteral("abc");
    QTest::newRow("pair in the wrong order") << QString(low) + high;
    // The first high surrogate is followed by another high one, so it stays unpaired.
    QTest::newRow("two high surrogates before a low one") << QString(high) + high + low;
    // The pair is whole; the second low surrogate has nothing to pair with.
    QTest::newRow("a pair, then a low one") << QString(high) + low + low;
}

void TestUtf8::refusesUnpairedSurrogates()
{
    QFETCH(QString, text);
    QVERIFY(hasUnpairedSurrogate(text));
    // -1 is the answer for a text with no UTF-8 form.
    QCOMPARE(utf8Size(text), qsizetype(-1));
    // A leading ASCII run must not hide the surrogate after it.
    QCOMPARE(utf8Size(QStringLiteral("ascii before it") + text), qsizetype(-1));
    // A buffer of exactly the maximum size; nothing may be reported as written into it.
    std::vector<unsigned char> out(static_cast<size_t>(maximumUtf8Size(text)));
    QCOMPARE(encodeUtf8Strictly(text, out.data()), qsizetype(-1));
    // What Qt would have sealed instead: the surrogate replaced.
    QVERIFY(QString::fromUtf8(text.toUtf8()) != text);
}

void TestUtf8::decodesInPieces_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("ASCII longer than a word") << QByteArray("seventeen letters");
    // Characters of one, two, three and four bytes, then the same again.
    QTest::newRow("every length, twice") << QByteArray(
        "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82z\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82");
    QTest::newRow("U+10FFFF and U+0800 after ASCII") << QByteArray("abcdefgh\xf4\x8f\xbf\xbf\xe0\xa0\x80");
    // C0 AF would carry '/' in two bytes.
    QTest::newRow("overlong C0 AF") << QByteArray("abcdefgh\xc0\xaf");
    QTest::newRow("overlong E0 80 80") << QByteArray("ab\xe0\x80\x80");
    QTest::newRow("encoded surrogate") << QByteArray("ab\xed\xa0\x80"
                                                     "cd");
    // F4 90 80 80 would be U+110000, one past the last code point.
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80");
    QTest::newRow("continuation alone") << QByteArray("abc\x80");
    QTest::newRow("ASCII where a continuation is due") << QByteArray("\xe2\x82x");
    QTest::newRow("cut at the end") << QByteArray("abcdefghijk\xf0\x9f\x99");
    // FF never appears in UTF-8.
    QTest::newRow("byte FF") << QByteArray("abcdefghijkl\xff");
}

void TestUtf8::decodesInPieces()
{
    QFETCH(QByteArray, bytes);

    // The whole-text decoder is the reference for every way of cutting the bytes.
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const std::optional<QString> whole = decodeUtf8Strictly(data, bytes.size());
    // Size 1 cuts at every byte, and 1000 gives each row in one piece.
    for (int piece : {1, 2, 3, 5, 8, 9, 1000}) {
        Utf8ToUtf16Decoder decoder;
        // The '#' fill lets the check read only what the decoder wrote.
        std::vector<char16_t> out(static_cast<size_t>(bytes.size()) + 8, u'#');
        qint64 written = 0;
        bool failed = false;
        // After the first failure no further piece is fed.
        for (int at = 0; at < bytes.size() && !failed; at += piece) {
            const int size = std::min(piece, bytes.size() - at);
            // Returns the UTF-16 units written, or a negative number when the bytes are refused.
            const qint64 units = decoder.decode(data + at, size, out.data() + written);
            // maxOutput bounds the units a piece of that size can give, which is how large the
            // output must be.
            QVERIFY(units <= Utf8ToUtf16Decoder::maxOutput(size));
            failed = units < 0;
            written += failed ? 0 : units;
        }
        // finish must succeed too: a sequence cut at the end can only be seen there, as a later
        // piece could still complete it.
        const bool ok = !failed && decoder.finish();
        QCOMPARE(ok, whole.has_value());
        QVERIFY(written <= bytes.size()); // never more units than bytes
        if (ok) {
            // Cut in any way, the pieces give exactly the whole-text result.
            QCOMPARE(QString::fromUtf16(out.data(), static_cast<int>(written)), *whole);
        }
    }
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestUtf8)
#include "tst_utf8.moc"
