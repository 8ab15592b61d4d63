/*
 * Exercises the password side of the program through QtTest: the rejection sampler uniformBelow,
 * the compiled word list and its parser, the passphrase and character generators, and the strength
 * estimate with its ratings and time-to-guess wording. ScriptedRandom replaces the system random
 * source, handing out exact bytes so a test can predict each draw, count the bytes every draw
 * asked for and make the source run dry at a chosen point. Data-driven tests pair each slot with a
 * _data slot whose rows QTest feeds through QFETCH. Generators and estimates are checked only by
 * their visible results: text, entropy bits, error codes, ratings and wording.
 */
#include "passwords/Generator.h"
#include "passwords/RandomSource.h"
#include "passwords/Strength.h"
#include "passwords/StrengthReadings.h"
#include "passwords/WordList.h"

#include <QtTest>

#include <QSet>
#include <QVector>

#include <cmath>
#include <deque>

namespace {

// A random source that hands out chosen bytes and records how many each draw asked for; it fails
// once its bytes run out.
class ScriptedRandom
{
public:
    // The given bytes are queued as they stand, so a test can script raw bytes directly instead of
    // whole draws.
    explicit ScriptedRandom(QVector<quint8> bytes = {})
        : m_bytes(bytes.cbegin(), bytes.cend())
    { }
    // Queues value as a draw of width bytes, big-endian.
    void queue(quint32 value, int width)
    {
        // Highest byte first: queue(7776, 2) pushes 0x1e then 0x60, which a two-byte draw reads
        // back as 0x1e60 = 7776.
        for (int i = width - 1; i >= 0; --i) {
            m_bytes.push_back(static_cast<quint8>(value >> (8 * i)));
        }
    }
    RandomSource source()
    {
        // The lambda captures this, so the ScriptedRandom must outlive every RandomSource taken
        // from it; all such sources share one byte queue and one request log.
        return [this](unsigned char* buffer, std::size_t size) {
            // Logged before the check, so a failed draw still shows up in requests().
            m_requests.append(static_cast<int>(size));
            // A short queue fails the whole draw and keeps its bytes; nothing partial is written
            // into buffer.
            if (m_bytes.size() < size) {
                return false;
            }
            for (std::size_t i = 0; i < size; ++i) {
                buffer[i] = m_bytes.front();
                m_bytes.pop_front();
            }
            return true;
        };
    }
    // One entry per draw, holding the byte count it asked for, in call order.
    const QVector<int>& requests() const { return m_requests; }
    std::size_t left() const { return m_bytes.size(); }

private:
    std::deque<quint8> m_bytes;
    QVector<int> m_requests;
};

const double kBitsPerWord = std::log2(7776.0);

} // namespace

// Each private slot is a test case; a slot named X_data supplies the rows that X reads with
// QFETCH.
class TestPasswords : public QObject
{
    Q_OBJECT

private slots:
    // --- the sampler ---

    void uniformBelowRejectsAtTheBoundary_data()
    {
        // The exclusive upper limit passed to uniformBelow.
        QTest::addColumn<quint32>("bound");
        QTest::addColumn<int>("width"); // bytes per draw
        QTest::addColumn<QVector<quint32>>("draws"); // values handed out, in order
        QTest::addColumn<quint32>("expected");
        // How many draws the sampler must make, each asking for width bytes.
        QTest::addColumn<int>("drawsUsed");

        // 7,775 needs 13 bits: two bytes masked with 0x1fff; 7,776 .. 8,191 are drawn again.
        QTest::newRow("words: largest value kept") << 7776u << 2 << QVector<quint32> {7775} << 7775u << 1;
        // 7,776 masks to itself and is rejected, so the sampler draws again and keeps 42.
        QTest::newRow("words: bound itself rejected") << 7776u << 2 << QVector<quint32> {7776, 42} << 42u << 2;
        // 0x1fff is 8,191 and rejected; 0xffff masks to 0x1fff and is rejected again; 0 is kept on
        // the third draw.
        QTest::newRow("words: largest masked value rejected")
            << 7776u << 2 << QVector<quint32> {0x1fff, 0xffff, 0} << 0u << 3;
        // 0xe000 | 1234 masked with 0x1fff leaves 1,234, accepted on the first draw.
        QTest::newRow("words: high bits masked off") << 7776u << 2 << QVector<quint32> {0xe000 | 1234} << 1234u << 1;
        // 64 needs six bits: 0xff masks to 0x3f = 63, and every masked byte is below 64, so
        // nothing is ever redrawn.
        QTest::newRow("alphabet: every byte accepted") << 64u << 1 << QVector<quint32> {0xff} << 63u << 1;
        QTest::newRow("256: one whole byte") << 256u << 1 << QVector<quint32> {0xff} << 255u << 1;
        // 257 needs nine bits, mask 0x1ff: 0x0101 is 257 and rejected, 0x0100 is 256 and kept.
        QTest::newRow("257: two bytes, 9 bits") << 257u << 2 << QVector<quint32> {0x0101, 0x0100} << 256u << 2;
        // Bound 3 uses mask 0x3: 3 is rejected, 0xff masks to 3 and is rejected, 0xfe masks to 2
        // and is kept.
        QTest::newRow("3: two bits, 3 rejected") << 3u << 1 << QVector<quint32> {3, 0xff, 0xfe} << 2u << 3;
        // A bound above 2^31 needs all 32 bits, so the mask keeps every bit and draws from
        // 0x80000001 up, about half of them, are redrawn.
        QTest::newRow("32-bit bound: no mask")
            << 0x80000001u << 4 << QVector<quint32> {0xffffffff, 0x80000001, 0x80000000} << 0x80000000u << 3;
        // With the largest bound only 0xffffffff itself is rejected.
        QTest::newRow("largest bound") << 0xffffffffu << 4 << QVector<quint32> {0xffffffff, 0xfffffffe} << 0xfffffffeu
                                       << 2;
    }
    void uniformBelowRejectsAtTheBoundary()
    {
        QFETCH(quint32, bound);
        QFETCH(int, width);
        QFETCH(QVector<quint32>, draws);
        QFETCH(quint32, expected);
        QFETCH(int, drawsUsed);

        // Each scripted draw is split into width bytes, so the sampler must ask for exactly width
        // bytes per draw to read them back whole.
        ScriptedRandom random;
        for (const quint32 draw : draws) {
            random.queue(draw, width);
        }
        const std::optional<quint32> value = uniformBelow(bound, random.source());
        QVERIFY(value.has_value());
        QCOMPARE(*value, expected);
        // drawsUsed entries, each equal to width: every draw asked for the same byte count.
        QCOMPARE(random.requests(), QVector<int>(drawsUsed, width));
        // No bytes left means the sampler stopped at the expected draw and did not read ahead.
        QCOMPARE(random.left(), std::size_t(0));
    }

    // Fed every possible draw once, each result must come out equally often: the mapping has no
    // modulo bias. (Taking a 16-bit draw modulo 7,776 would give 0..3,311 nine times and the rest
    // eight times.)
    void uniformBelowIsExactlyUniform_data()
    {
        QTest::addColumn<quint32>("bound");
        QTest::addColumn<int>("width");

        // Bits per row: 3 needs 2 of one byte, 64 needs 6, 100 needs 7, 200 needs 8, 1000 needs 10
        // of two bytes, 7,776 needs 13 of two bytes.
        QTest::newRow("3") << 3u << 1;
        QTest::newRow("64 (the alphabet)") << 64u << 1;
        QTest::newRow("100") << 100u << 1;
        QTest::newRow("200") << 200u << 1;
        QTest::newRow("1000") << 1000u << 2;
        QTest::newRow("7776 (the word list)") << 7776u << 2;
    }
    void uniformBelowIsExactlyUniform()
    {
        QFETCH(quint32, bound);
        QFETCH(int, width);

        // Every value of width bytes: 256 for one byte, 65,536 for two.
        const quint32 draws = 1u << (8 * width);
        ScriptedRandom random;
        for (quint32 draw = 0; draw < draws; ++draw) {
            random.queue(draw, width);
        }
        QVector<int> counts(static_cast<int>(bound), 0);
        // One source for the whole loop, so successive calls keep consuming the same queue.
        const RandomSource source = random.source();
        // The last draws are rejected ones: the call that takes them runs dry and fails.
        while (const std::optional<quint32> value = uniformBelow(bound, source)) {
            QVERIFY(*value < bound);
            // A value at or above bound would have failed the check before, so the index stays in
            // range.
            ++counts[static_cast<int>(*value)];
        }
        QCOMPARE(random.left(), std::size_t(0));
        // Bits the sampler masks to, for example ceil(log2(7776)) = 13.
        const int bits = static_cast<int>(std::ceil(std::log2(static_cast<double>(bound))));
        // Each masked value occurs draws >> bits times among all draws; for 7,776 that is 65,536
        // >> 13 = 8, so every result from 0 to 7,775 must be counted exactly 8 times.
        const int each = static_cast<int>(draws >> bits);
        QCOMPARE(counts, QVector<int>(static_cast<int>(bound), each));
    }

    void uniformBelowFails_data()
    {
        QTest::addColumn<quint32>("bound");
        QTest::addColumn<QVector<quint8>>("bytes");

        // No bytes at all: the very first draw fails.
        QTest::newRow("source fails at once") << 7776u << QVector<quint8> {};
        // 0x1fff is rejected, then the source has nothing left for the redraw.
        QTest::newRow("source fails after a rejection") << 7776u << QVector<quint8> {0x1f, 0xff};
        // No value lies below 0, so even with bytes available no result can be returned.
        QTest::newRow("bound 0") << 0u << QVector<quint8> {1, 2, 3, 4};
    }
    void uniformBelowFails()
    {
        QFETCH(quint32, bound);
        QFETCH(QVector<quint8>, bytes);
        ScriptedRandom random(bytes);
        QVERIFY(!uniformBelow(bound, random.source()).has_value());
    }

    void uniformBelowGivesUpOnAStuckSource()
    {
        // A broken source that only ever yields rejected values must not hang the program.
        int calls = 0;
        // Every draw is all 0xff bytes, which masks to 8,191 for bound 7,776 and so is rejected
        // each time.
        const RandomSource stuck = [&calls](unsigned char* buffer, std::size_t size) {
            ++calls;
            std::fill(buffer, buffer + size, 0xff);
            return true;
        };
        QVERIFY(!uniformBelow(7776, stuck).has_value());
        // More than one call shows the sampler did retry before giving up.
        QVERIFY(calls > 1);
    }

    void oneChoiceNeedsNoRandomness()
    {
        ScriptedRandom random;
        // With bound 1 the only result is 0, returned without asking the source for any bytes.
        QCOMPARE(uniformBelow(1, random.source()), std::optional<quint32>(0));
        QVERIFY(random.requests().isEmpty());
    }

    // --- the word list ---

    void effListLoads()
    {
        const QStringList& words = effLargeWordList();
        QCOMPARE(words.size(), 7776);
        // Building a set drops duplicates, so an unchanged size means all 7,776 words are
        // distinct.
        QCOMPARE(QSet<QString>(words.cbegin(), words.cend()).size(), 7776);
        QCOMPARE(words.first(), QStringLiteral("abacus"));
        QCOMPARE(words.at(1), QStringLiteral("abdomen"));
        QCOMPARE(words.last(), QStringLiteral("zoom"));
        QVERIFY(words.contains(QStringLiteral("t-shirt")));
        int longest = 0;
        for (const QString& word : words) {
            longest = std::max(longest, static_cast<int>(word.size()));
        }
        // Eight of the longest words with their seven blanks stay far below the 117 characters
        // that the Password Exchange tab carries.
        QCOMPARE(longest, 9);
        // With nine letters at most: 8 × 9 + 7 = 79.
        QVERIFY(8 * longest + 7 <= 117);
    }

    // The table the build compiles in is the published list, word for word, in its order (which
    // the bisection of the strength reading needs): every word is found, and no near miss is.
    void compiledListIsThePublishedOne()
    {
        // SEALWISE_SOURCE_DIR is a compile-time string literal that the path is concatenated onto.
        QFile published(QStringLiteral(SEALWISE_SOURCE_DIR "/passwords/wordlists/eff_large_wordlist.txt"));
        QVERIFY(published.open(QIODevice::ReadOnly));
        const QStringList words = parseDicewareList(published.readAll());
        // The compiled count is checked before the whole-list compare, so a size mismatch is
        // reported on its own.
        QCOMPARE(words.size(), effLargeWordCount());
        QCOMPARE(effLargeWordList(), words);
        const double bitsPerWord = std::log2(7776.0);
        for (int i = 0; i < effLargeWordCount(); ++i) {
            // Words from the compiled table come as byte views, compared after Latin-1 conversion.
            const std::string_view word = effLargeWord(i);
            QCOMPARE(QString::fromLatin1(word.data(), static_cast<int>(word.size())), words.at(i));
            const std::u32string text = words.at(i).toStdU32String();
            // Each exact list word is worth log2(7776) bits, compared for equality through the
            // optional.
            QVERIFY2(strength::wordListBits(text) == bitsPerWord, word.data());
            // One letter more, one less, or the last changed: not a list word (where it is not one).
            for (const QString& near : {words.at(i) + QLatin1Char('q'), words.at(i).chopped(1),
                     words.at(i).chopped(1) + QLatin1Char(words.at(i).back() == QLatin1Char('z') ? 'a' : 'z')}) {
                // Found exactly when the variant is itself a list word, since dropping or changing
                // a letter can land on another entry; replacing a final 'z' with 'a' keeps that
                // variant from equalling the word itself.
                QCOMPARE(strength::wordListBits(near.toStdU32String()).has_value(), words.contains(near));
            }
        }
    }

    // The build makes the table with a program that refuses any list but a whole one in order by
    // bytes, so a damaged or reordered list can never be searched wrongly.
    void wordTableMakerRefusesBadLists_data()
    {
        // Index into the file's lines, counted from 0.
        QTest::addColumn<int>("swapLine"); // two neighbouring words swapped there, or -1
        QTest::addColumn<int>("dropLine"); // a line left out, or -1
        QTest::addColumn<bool>("made");
        QTest::newRow("the published list") << -1 << -1 << true;
        QTest::newRow("two words swapped") << 4000 << -1 << false;
        // Counted from 0, 7,774 and 7,775 are the last two word lines.
        QTest::newRow("the last two swapped") << 7774 << -1 << false;
        QTest::newRow("a line missing") << -1 << 17 << false;
    }
    void wordTableMakerRefusesBadLists()
    {
        QFETCH(int, swapLine);
        QFETCH(int, dropLine);
        QFETCH(bool, made);
        QFile published(QStringLiteral(SEALWISE_SOURCE_DIR "/passwords/wordlists/eff_large_wordlist.txt"));
        QVERIFY(published.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = published.readAll().split('\n');
        if (swapLine >= 0) {
            // The words trade places; the dice numbers stay in order.
            const QByteArray first = lines.at(swapLine).mid(6);
            lines[swapLine] = lines.at(swapLine).left(6) + lines.at(swapLine + 1).mid(6);
            lines[swapLine + 1] = lines.at(swapLine + 1).left(6) + first;
        }
        if (dropLine >= 0) {
            lines.removeAt(dropLine);
        }
        // The altered list and any table the maker writes live in a temporary directory removed
        // afterwards.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile list(dir.filePath(QStringLiteral("list.txt")));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(lines.join('\n'));
        list.close();
        QProcess maker;
        // SEALWISE_WORDLIST_TABLE is the maker program's path; it takes the list file and the
        // output header path as its two arguments.
        maker.start(
            QStringLiteral(SEALWISE_WORDLIST_TABLE), {list.fileName(), dir.filePath(QStringLiteral("table.h"))});
        // Up to a minute for the maker to finish; a hang fails the test instead of blocking it.
        QVERIFY(maker.waitForFinished(60000));
        // A zero exit code goes with acceptance: the published list exits 0, each altered list
        // exits non-zero.
        QCOMPARE(maker.exitCode() == 0, made);
        // A refused list must leave no table file behind.
        QCOMPARE(QFile::exists(dir.filePath(QStringLiteral("table.h"))), made);
    }

    void dicewareListsAreCheckedWhole_data()
    {
        QTest::addColumn<QByteArray>("text");
        // An empty list means refused, so no accepted list may parse to nothing.
        QTest::addColumn<QStringList>("expected"); // empty: refused

        const QStringList six {"ant", "bee", "cat", "dog", "eel", "fox"};
        // A one-die list numbered 1 to 6 is accepted whole, giving the six words in file order.
        QTest::newRow("one die") << QByteArray("1\tant\n2\tbee\n3\tcat\n4\tdog\n5\teel\n6\tfox\n") << six;
        // The last line needs no trailing line break.
        QTest::newRow("no final line break") << QByteArray("1\tant\n2\tbee\n3\tcat\n4\tdog\n5\teel\n6\tfox") << six;
        // Carriage returns before the line breaks are accepted and not kept in the words.
        QTest::newRow("CR LF") << QByteArray("1\tant\r\n2\tbee\r\n3\tcat\r\n4\tdog\r\n5\teel\r\n6\tfox\r\n") << six;
        QTest::newRow("a word missing") << QByteArray("1\tant\n2\tbee\n3\tcat\n4\tdog\n5\teel\n") << QStringList();
        QTest::newRow("numbers out of order")
            << QByteArray("1\tant\n3\tbee\n2\tcat\n4\tdog\n5\teel\n6\tfox\n") << QStringList();
        QTest::newRow("a word twice") << QByteArray("1\tant\n2\tbee\n3\tcat\n4\tdog\n5\teel\n6\tant\n")
                                      << QStringList();
        QTest::newRow("capital letter") << QByteArray("1\tant\n2\tBee\n3\tcat\n4\tdog\n5\teel\n6\tfox\n")
                                        << QStringList();
        QTest::newRow("empty word") << QByteArray("1\tant\n2\t\n3\tcat\n4\tdog\n5\teel\n6\tfox\n") << QStringList();
        QTest::newRow("blank in a word") << QByteArray("1\tant\n2\tbe e\n3\tcat\n4\tdog\n5\teel\n6\tfox\n")
                                         << QStringList();
        QTest::newRow("no tab") << QByteArray("1 ant\n2 bee\n3 cat\n4 dog\n5 eel\n6 fox\n") << QStringList();
        // Empty input parses to the empty list, which is also how refusal looks.
        QTest::newRow("empty") << QByteArray() << QStringList();
    }
    void dicewareListsAreCheckedWhole()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, expected);
        QCOMPARE(parseDicewareList(text), expected);
    }

    // --- the generators ---

    void passphraseFromChosenDraws()
    {
        ScriptedRandom random;
        // Index 0, the list's first word.
        random.queue(0, 2);
        random.queue(7776, 2); // rejected
        // Index 7,775, the last word, kept after the rejected 7,776.
        random.queue(7775, 2);
        // Index 1, the second word; the three kept indices give the text in draw order, joined
        // with single blanks.
        random.queue(1, 2);
        const auto secret = generatePassphrase(3, random.source());
        QVERIFY(secret.ok());
        QCOMPARE(secret.value().text, QStringLiteral("abacus zoom abdomen"));
        // Only kept draws count: three words give 3 × 12.925 ≈ 38.8 bits, and the rejected draw
        // adds nothing.
        QCOMPARE(secret.value().entropyBits, 3 * kBitsPerWord);
    }

    void defaultPassphrase()
    {
        // Without arguments the generator makes eight words from the real random source.
        const auto secret = generatePassphrase();
        QVERIFY(secret.ok());
        const QString& text = secret.value().text;
        const QStringList words = text.split(QLatin1Char(' '));
        QCOMPARE(words.size(), 8);
        for (const QString& word : words) {
            QVERIFY2(effLargeWordList().contains(word), qPrintable(word)); // also: no double blanks
        }
        QVERIFY(text.size() <= 117);
        // 8 × 12.925 = 103.4 bits, to within rounding.
        QVERIFY(std::abs(secret.value().entropyBits - 103.4) < 0.05);

        // 103 bits: two draws that agree would mean the source is not random at all.
        const auto another = generatePassphrase();
        QVERIFY(another.ok());
        QVERIFY(another.value().text != text);
    }

    void charactersFromChosenDraws()
    {
        const QString& alphabet = characterAlphabet();
        // 64 distinct characters give exactly 6 bits each.
        QCOMPARE(alphabet.size(), 64);
        QCOMPARE(QSet<QChar>(alphabet.cbegin(), alphabet.cend()).size(), 64);
        for (const QChar c : alphabet) {
            QVERIFY(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'));
        }

        // Each byte masked to six bits picks a character: 0, 25, 26, 51, 52, 61, 62 and 63 show
        // the runs A–Z, a–z, 0–9, then '-' and '_'; 0xc0 | 7 masks to 7, picking 'H'.
        ScriptedRandom random(QVector<quint8> {0, 25, 26, 51, 52, 61, 62, 63, 0xc0 | 7});
        const auto secret = generateCharacters(9, random.source());
        QVERIFY(secret.ok());
        QCOMPARE(secret.value().text, QStringLiteral("AZaz09-_H"));
        // Nine characters at 6 bits each: 54 bits.
        QCOMPARE(secret.value().entropyBits, 54.0);

        // With the real source only the length and the alphabet can be checked.
        const auto real = generateCharacters(32);
        QVERIFY(real.ok());
        QCOMPARE(real.value().text.size(), 32);
        for (const QChar c : real.value().text) {
            QVERIFY(alphabet.contains(c));
        }
    }

    void generatorsRefuse_data()
    {
        QTest::addColumn<bool>("words");
        QTest::addColumn<int>("count");
        // How many bytes the scripted source holds before it fails.
        QTest::addColumn<int>("randomBytes");
        QTest::addColumn<int>("error");

        const int badCount = static_cast<int>(GenerateError::BadCount);
        const int noRandomness = static_cast<int>(GenerateError::NoRandomness);
        // Counts outside 1 to generator::kMaxCount give BadCount, for words and characters alike.
        QTest::newRow("no words") << true << 0 << 100 << badCount;
        QTest::newRow("negative words") << true << -1 << 100 << badCount;
        QTest::newRow("too many words") << true << generator::kMaxCount + 1 << 100 << badCount;
        QTest::newRow("no characters") << false << 0 << 100 << badCount;
        QTest::newRow("too many characters") << false << generator::kMaxCount + 1 << 100 << badCount;
        // Zero bytes: the first word's draw fails.
        QTest::newRow("words: source fails") << true << 8 << 0 << noRandomness;
        // Each word draw takes two bytes, so seven bytes give three words and the fourth draw
        // finds one byte left and fails.
        QTest::newRow("words: source fails midway") << true << 8 << 7 << noRandomness;
        // One byte per character: the sixth draw finds the source empty.
        QTest::newRow("characters: source fails midway") << false << 8 << 5 << noRandomness;
    }
    void generatorsRefuse()
    {
        QFETCH(bool, words);
        QFETCH(int, count);
        QFETCH(int, randomBytes);
        QFETCH(int, error);

        // Zero bytes are draws of 0, which every bound accepts, so failure can come only from the
        // count or the source running dry.
        ScriptedRandom random(QVector<quint8>(randomBytes, 0));
        const auto secret
            = words ? generatePassphrase(count, random.source()) : generateCharacters(count, random.source());
        QVERIFY(!secret.ok());
        QCOMPARE(static_cast<int>(secret.error()), error);
    }

    // --- the strength estimate ---

    void knownPasswords_data()
    {
        QTest::addColumn<QString>("password");
        // Names from ratingWord; the rating must lie between lowest and highest in weak, fair,
        // strong order.
        QTest::addColumn<QString>("lowest"); // rating range expected
        QTest::addColumn<QString>("highest");

        const QString weak = QStringLiteral("weak");
        const QString fair = QStringLiteral("fair");
        const QString strong = QStringLiteral("strong");
        // Common passwords and keyboard walks.
        QTest::newRow("password") << QStringLiteral("password") << weak << weak;
        QTest::newRow("123456") << QStringLiteral("123456") << weak << weak;
        QTest::newRow("iloveyou") << QStringLiteral("iloveyou") << weak << weak;
        QTest::newRow("qwertyuiop") << QStringLiteral("qwertyuiop") << weak << weak;
        QTest::newRow("1qaz2wsx3edc") << QStringLiteral("1qaz2wsx3edc") << weak << weak;
        QTest::newRow("zxcvbnm,./") << QStringLiteral("zxcvbnm,./") << weak << weak;
        QTest::newRow("the program's name") << QStringLiteral("Sealwise2024") << weak << weak;
        // What length-and-classes meters call strong.
        QTest::newRow("Password1!") << QStringLiteral("Password1!") << weak << fair;
        QTest::newRow("Summer2024!") << QStringLiteral("Summer2024!") << weak << fair;
        QTest::newRow("Tr0ub4dor&3") << QStringLiteral("Tr0ub4dor&3") << weak << fair;
        QTest::newRow("four common words") << QStringLiteral("correct horse battery staple") << weak << fair;
        // Long random text is strong.
        QTest::newRow("random 20 characters") << QStringLiteral("k8#Vq2!pZr@4mW9xTf6&") << strong << strong;
        QTest::newRow("eight list words")
            << QStringLiteral("unfold cattle gauze mocker sulfur unshaven clapped grimace") << strong << strong;
        // zxcvbn alone reads other scripts as random bytes: "парольпароль" (Russian "password",
        // twice) would be strong, the alphabet run "абвгдежз" 106 bits.
        QTest::newRow("Russian 'password'") << QStringLiteral("пароль") << weak << weak;
        QTest::newRow("Russian 'password' twice") << QStringLiteral("парольпароль") << weak << weak;
        QTest::newRow("Cyrillic alphabet run") << QStringLiteral("абвгдежз") << weak << weak;
        QTest::newRow("Greek alphabet run") << QStringLiteral("αβγδεζηθ") << weak << weak;
        QTest::newRow("Chinese 'password' four times") << QStringLiteral("密码密码密码密码") << weak << weak;
        QTest::newRow("accented 'password'") << QStringLiteral("pässwörd") << weak << weak;
        QTest::newRow("decomposed accents") << QStringLiteral("pa\u0308sswo\u0308rd") << weak << weak;
        QTest::newRow("umlauts repeated") << QStringLiteral("ÄÖÜäöüßÄÖÜäöüß") << weak << weak;
        QTest::newRow("one emoji six times") << QStringLiteral("🔒🔒🔒🔒🔒🔒") << weak << weak;
        QTest::newRow("full-width 'password'") << QStringLiteral("ｐａｓｓｗｏｒｄ") << weak << weak;
        QTest::newRow("Arabic-Indic digits 123456") << QStringLiteral("١٢٣٤٥٦") << weak << weak;
        QTest::newRow("German sentence") << QStringLiteral("Grüße aus München 2024") << weak << fair;
        QTest::newRow("NUL inside") << QStringLiteral("password\u0000password") << weak << weak;
        // zxcvbn reads C strings: its reading of the UTF-8 must not stop at the NUL.
        QTest::newRow("NUL before random text") << QStringLiteral("\u0000k8#Vq2!pZr@4mW9xTf6&") << strong << strong;
        QTest::newRow("empty") << QString() << weak << weak;
    }
    void knownPasswords()
    {
        QFETCH(QString, password);
        QFETCH(QString, lowest);
        QFETCH(QString, highest);

        // Ratings ordered weak, fair, strong, so the range check compares list positions.
        const QStringList order {QStringLiteral("weak"), QStringLiteral("fair"), QStringLiteral("strong")};
        const StrengthEstimate estimate = estimateStrength(password);
        const QString rating = ratingWord(estimate.rating);
        QVERIFY2(order.indexOf(rating) >= order.indexOf(lowest) && order.indexOf(rating) <= order.indexOf(highest),
            qPrintable(QStringLiteral("%1 at %2 bits").arg(rating).arg(estimate.bits)));
        // Estimates of typed text are never marked exact, unlike those from strengthFromEntropy.
        QVERIFY(!estimate.exact);
        QVERIFY(estimate.bits >= 0);
    }

    // The estimate wipes its own copies, never the caller's text, even where
    // Qt hands back the caller's buffer (a text already in decomposed form).
    void estimateLeavesThePasswordAsItWas_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("ASCII") << QStringLiteral("correct horse");
        QTest::newRow("decomposed already") << QStringLiteral("pa\u0308sswo\u0308rd");
        QTest::newRow("composed") << QStringLiteral("pässwörd");
    }
    void estimateLeavesThePasswordAsItWas()
    {
        QFETCH(QString, password);
        // Built from the raw characters, so the copy owns its own buffer instead of sharing the
        // password's; a wipe of the shared buffer would change the copy too and the compare could
        // not see it.
        const QString copy(password.constData(), password.size()); // a buffer of its own
        estimateStrength(password);
        QCOMPARE(password, copy);
    }

    // zxcvbn counts each UTF-8 byte of other scripts as a random character (13 bits and more for
    // one Cyrillic letter). No character, of any script, may count for more than a random printable
    // ASCII character would.
    void nonAsciiCountsPerCharacter_data()
    {
        QTest::addColumn<QString>("text");

        QTest::newRow("Cyrillic jumble") << QStringLiteral("жщфыэюъйцк");
        QTest::newRow("Greek capitals") << QStringLiteral("ΚΛΕΙΔΙΣΩΨΞ");
        QTest::newRow("Chinese") << QStringLiteral("钥匙锁门窗户桌椅");
        QTest::newRow("Devanagari with vowel signs") << QStringLiteral("पासवर्ड कुंजी");
        QTest::newRow("emoji, some beyond the BMP") << QStringLiteral("🔒🗝️🐉☂♞🎲");
        QTest::newRow("mixed with ASCII") << QStringLiteral("Пароль2024!Ключ");
        QTest::newRow("combining marks only") << QStringLiteral("\u0301\u0302\u0303\u0304\u0305\u0306");
    }
    void nonAsciiCountsPerCharacter()
    {
        QFETCH(QString, text);
        const double bits = estimateStrength(text).bits;
        // Code points, not UTF-16 units, so a character beyond the BMP counts once; each may be
        // worth at most log2(95) ≈ 6.57 bits, so ten Cyrillic letters are capped at about 65.7
        // bits.
        const double limit = text.toUcs4().size() * std::log2(95.0);
        QVERIFY2(bits <= limit, qPrintable(QStringLiteral("%1 bits, limit %2").arg(bits).arg(limit)));
    }

    void ratingThresholds_data()
    {
        QTest::addColumn<double>("bits");
        QTest::addColumn<QString>("rating");
        QTest::addColumn<QString>("time");

        // The rows fit 2^bits divided by ten billion guesses a second: 33 bits give about 0.86 s,
        // 34 bits about 1.7 s, 40.7 bits about 178 s.
        QTest::newRow("0 bits") << 0.0 << QStringLiteral("weak") << QStringLiteral("less than a second");
        QTest::newRow("33 bits") << 33.0 << QStringLiteral("weak") << QStringLiteral("less than a second");
        QTest::newRow("34 bits: 1.7 s") << 34.0 << QStringLiteral("weak") << QStringLiteral("about 2 seconds");
        QTest::newRow("40.7 bits: about 3 minutes")
            << 40.7 << QStringLiteral("weak") << QStringLiteral("about 3 minutes");
        QTest::newRow("50 bits") << 50.0 << QStringLiteral("weak") << QStringLiteral("about 1 day");
        QTest::newRow("just under fair") << 59.99 << QStringLiteral("weak") << QStringLiteral("about 4 years");
        // The rating turns fair at 60 bits and strong at 80, each threshold itself included.
        QTest::newRow("60 bits") << 60.0 << QStringLiteral("fair") << QStringLiteral("about 4 years");
        QTest::newRow("70 bits") << 70.0 << QStringLiteral("fair") << QStringLiteral("thousands of years");
        QTest::newRow("just under strong") << 79.99 << QStringLiteral("fair") << QStringLiteral("millions of years");
        QTest::newRow("80 bits") << 80.0 << QStringLiteral("strong") << QStringLiteral("millions of years");
        QTest::newRow("8 list words") << 8 * kBitsPerWord << QStringLiteral("strong")
                                      << QStringLiteral("longer than the age of the universe");
        // Six words, 6 × 12.925 ≈ 77.5 bits, stay under 80 and rate fair; seven, about 90.5 bits,
        // rate strong.
        QTest::newRow("6 list words (77.5 bits)")
            << 6 * kBitsPerWord << QStringLiteral("fair") << QStringLiteral("thousands of years");
        QTest::newRow("7 list words (90.5 bits)")
            << 7 * kBitsPerWord << QStringLiteral("strong") << QStringLiteral("billions of years");
        QTest::newRow("5000 bits") << 5000.0 << QStringLiteral("strong")
                                   << QStringLiteral("longer than the age of the universe");
    }
    void ratingThresholds()
    {
        QFETCH(double, bits);
        QFETCH(QString, rating);
        QFETCH(QString, time);

        const StrengthEstimate estimate = strengthFromEntropy(bits);
        QCOMPARE(ratingWord(estimate.rating), rating);
        QCOMPARE(timeToGuessText(estimate.secondsToGuess), time);
        // Ratings computed from an entropy figure are marked exact.
        QVERIFY(estimate.exact);
    }

    void timeInWords_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");

        const double day = 86400;
        // Years of 365.25 days.
        const double year = 365.25 * day;
        QTest::newRow("zero") << 0.0 << QStringLiteral("less than a second");
        QTest::newRow("half a second") << 0.5 << QStringLiteral("less than a second");
        QTest::newRow("one second") << 1.0 << QStringLiteral("about 1 second");
        QTest::newRow("45 seconds") << 45.0 << QStringLiteral("about 45 seconds");
        QTest::newRow("3 minutes") << 180.0 << QStringLiteral("about 3 minutes");
        // 84 seconds is 1.4 minutes, given as a whole count with the singular unit.
        QTest::newRow("1.4 minutes") << 84.0 << QStringLiteral("about 1 minute");
        QTest::newRow("5 hours") << 5 * 3600.0 << QStringLiteral("about 5 hours");
        QTest::newRow("2 days") << 2 * day << QStringLiteral("about 2 days");
        QTest::newRow("2 months") << 61 * day << QStringLiteral("about 2 months");
        QTest::newRow("3 years") << 3 * year << QStringLiteral("about 3 years");
        QTest::newRow("99 years") << 99 * year << QStringLiteral("about 99 years");
        // From 100 years on no count is given, only a range word.
        QTest::newRow("100 years") << 100 * year << QStringLiteral("centuries");
        QTest::newRow("999 years") << 999 * year << QStringLiteral("centuries");
        QTest::newRow("1000 years") << 1000 * year << QStringLiteral("thousands of years");
        QTest::newRow("a million years") << 1e6 * year << QStringLiteral("millions of years");
        QTest::newRow("a billion years") << 1e9 * year << QStringLiteral("billions of years");
        // The switch to the longest wording lies between 4.34e17 and 4.35e17 seconds.
        QTest::newRow("just under the age of the universe") << 4.34e17 << QStringLiteral("billions of years");
        QTest::newRow("the age of the universe") << 4.35e17 << QStringLiteral("longer than the age of the universe");
        QTest::newRow("infinite") << qInf() << QStringLiteral("longer than the age of the universe");
        // NaN falls to the shortest wording, not the longest.
        QTest::newRow("not a number") << qQNaN() << QStringLiteral("less than a second");
    }
    void timeInWords()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(timeToGuessText(seconds), text);
    }

    void summaryNamesRatingAndTime()
    {
        // Summer2024! rates weak, so the summary names the rating, a time phrase and the guessing
        // speed, but never the password itself.
        const QString typed = strengthSummary(estimateStrength(QStringLiteral("Summer2024!")));
        QVERIFY2(typed.contains(QStringLiteral("weak")), qPrintable(typed));
        QVERIFY(typed.contains(QStringLiteral("about ")));
        QVERIFY(typed.contains(QStringLiteral("ten billion guesses a second")));
        QVERIFY(!typed.contains(QStringLiteral("Summer")));

        const QString generated = strengthSummary(strengthFromEntropy(8 * kBitsPerWord));
        // Exact estimates show their bit count right after the rating, to one decimal.
        QVERIFY2(generated.contains(QStringLiteral("strong (103.4 bits")), qPrintable(generated));
        QVERIFY(generated.contains(QStringLiteral("guessing it takes longer than the age of the universe.")));

        // Without the rating, for a reader that shows it apart.
        const QString details = strengthDetails(estimateStrength(QStringLiteral("Summer2024!")));
        // Without the rating, the text opens with the capitalised time phrase.
        QVERIFY2(details.startsWith(QStringLiteral("About ")), qPrintable(details));
        QVERIFY(details.contains(QStringLiteral("ten billion guesses a second")));
        for (const char* word : {"weak", "fair", "strong"}) {
            QVERIFY2(!details.contains(QLatin1String(word)), qPrintable(details));
        }
        QVERIFY(!details.contains(QStringLiteral("Summer")));
        // For an exact estimate the details are the bit figure, the note that it was drawn at
        // random, and the time sentence.
        QCOMPARE(strengthDetails(strengthFromEntropy(8 * kBitsPerWord)),
            QStringLiteral("103.4 bits, drawn at random. At ten billion guesses a second, guessing it takes longer "
                           "than the age of the universe."));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestPasswords)
#include "tst_passwords.moc"
