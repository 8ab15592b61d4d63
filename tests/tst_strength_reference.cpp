// The strength estimate against the estimator it follows, and the readings it adds to zxcvbn-c:
// repeats of any unit, sequences, keyboard walks, and phrases of the generator's list words.

#include "passwords/Generator.h"
#include "passwords/Strength.h"
#include "passwords/StrengthReadings.h"
#include "passwords/WordList.h"

#include <QtTest>

#include <cmath>

namespace {

const double kBitsPerListWord = std::log2(7776.0);

// How the reference reads a row, which says what ours must do with it.
enum class Read
{
    // Only repeats, sequences and keyboard walks (in a repeat's unit too): ours counts these as the
    // reference does, so it must not read more guesses than the reference.
    Patterns,
    // With its dictionaries or its dates, which differ from zxcvbn-c's: the same rating.
    Dictionary,
    // Some characters one by one, at 10 guesses each, far fewer than a random printable character
    // takes (ours counts a character by the classes the text uses, as zxcvbn-c does): never more
    // than the reference's guesses with each of those characters counted as one of 95 printable
    // characters, and never a lower rating, so a random password the reference calls strong stays
    // strong.
    CharacterByCharacter,
    // A phrase of the generator's list words: rated by the list, at most 12.9 bits a word.
    ListWords,
};

// More guesses than the reference's by this little are rounding: its figures keep three decimals
// of log10.
constexpr double kToleranceBits = 0.5;

int rank(StrengthRating rating)
{
    return static_cast<int>(rating);
}

} // namespace

Q_DECLARE_METATYPE(Read)

class TestStrengthReference : public QObject
{
    Q_OBJECT

private slots:
    void referenceRows_data();
    void referenceRows();
    void repeatCountsTheUnitOnce_data();
    void repeatCountsTheUnitOnce();
    void listWordsCountAsDrawn_data();
    void listWordsCountAsDrawn();
    void generatedPhrasesReadAsDrawn();
};

// Each row's guesses_log10 is that of Dropbox's zxcvbn 4.4.2 (npm package "zxcvbn"), computed in
// 2026: its dates count years back from then. The phrases came from "sealwise-cli genpass", the
// random rows from a secure generator. How it read each row (its match sequence, a repeat's unit
// included) gives the row's kind and the count of characters it read one by one.
void TestStrengthReference::referenceRows_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<double>("referenceLog10");
    QTest::addColumn<Read>("read");
    QTest::addColumn<int>("oneByOne"); // characters the reference reads one by one

    const auto addRow = [](const char* group, const QString& password, double referenceLog10, Read read, int oneByOne) {
        const QByteArray tag = QByteArray(group) + ": " + password.toUtf8();
        QTest::newRow(tag.constData()) << password << referenceLog10 << read << oneByOne;
    };
    addRow("repeat", QStringLiteral("abcabcabc"), 1.602, Read::Patterns, 0);
    addRow("repeat", QStringLiteral("Tr0ub4dour&3Tr0ub4dour&3Tr0ub4dour&3"), 7.757, Read::CharacterByCharacter, 2);
    addRow("repeat", QStringLiteral("Summer2024!Summer2024!Summer2024!"), 7.918, Read::CharacterByCharacter, 5);
    addRow("repeat", QStringLiteral("aaaaaaaaaaaa"), 2.161, Read::CharacterByCharacter, 1);
    addRow("repeat", QStringLiteral("qwerqwerqwer"), 3.590, Read::Patterns, 0);
    addRow("repeat", QStringLiteral("iloveyouiloveyou"), 1.987, Read::Dictionary, 0);
    addRow("repeat", QStringLiteral("password123password123"), 3.077, Read::Dictionary, 0);
    addRow("repeat", QStringLiteral("hellohello"), 2.228, Read::Dictionary, 0);
    addRow("repeat", QStringLiteral("123123123123"), 1.724, Read::Patterns, 0);
    addRow("repeat", QStringLiteral("!@#!@#!@#"), 3.478, Read::CharacterByCharacter, 3);
    addRow("repeat", QStringLiteral("Monkey1Monkey1"), 3.536, Read::Dictionary, 0);
    addRow("repeat", QStringLiteral("zaq1zaq1zaq1"), 3.590, Read::Patterns, 0);
    addRow("repeat", QStringLiteral("abababababab"), 1.740, Read::Patterns, 0);
    addRow("repeat", QStringLiteral("dragondragondragondragon"), 1.653, Read::Dictionary, 0);
    addRow("repeat", QStringLiteral("P@ssw0rdP@ssw0rd"), 1.544, Read::Dictionary, 0);
    addRow("repeat", QStringLiteral("Summer2024!Summer2024!"), 7.742, Read::CharacterByCharacter, 5);
    addRow("repeat", QStringLiteral("xx11xx11xx11xx11"), 4.602, Read::CharacterByCharacter, 4);
    addRow("repeat", QStringLiteral("correcthorsecorrecthorse"), 6.507, Read::Dictionary, 0);
    addRow("sequence", QStringLiteral("abcdef"), 1.398, Read::Patterns, 0);
    addRow("sequence", QStringLiteral("13579"), 1.322, Read::Patterns, 0);
    addRow("sequence", QStringLiteral("zyxw"), 1.519, Read::Patterns, 0);
    addRow("sequence", QStringLiteral("abcdefghijklmnop"), 1.813, Read::Patterns, 0);
    addRow("sequence", QStringLiteral("ZYXWVUTS"), 1.813, Read::Patterns, 0);
    addRow("sequence", QStringLiteral("acegikmoq"), 1.568, Read::Patterns, 0);
    addRow("sequence", QStringLiteral("9876543210"), 1.908, Read::Patterns, 0);
    addRow("sequence", QStringLiteral("0123456789"), 1.613, Read::Patterns, 0);
    addRow("sequence", QStringLiteral("mnopqrst"), 2.320, Read::Patterns, 0);
    addRow("sequence", QStringLiteral("qrstuvwxyz"), 2.417, Read::Patterns, 0);
    addRow("sequence", QStringLiteral("ABCDEFGHIJ"), 1.613, Read::Patterns, 0);
    addRow("sequence", QStringLiteral("abcdef123456"), 4.176, Read::Dictionary, 0);
    addRow("sequence", QStringLiteral("fedcba"), 2.496, Read::Patterns, 0);
    addRow("sequence", QStringLiteral("pqrstu"), 2.196, Read::Patterns, 0);
    addRow("sequence", QStringLiteral("86420"), 2.004, Read::Patterns, 0);
    addRow("sequence", QStringLiteral("lmnopqrstuvw"), 2.496, Read::Patterns, 0);
    addRow("walk", QStringLiteral("qwertyuiop"), 1.362, Read::Dictionary, 0);
    addRow("walk", QStringLiteral("1qaz2wsx3edc"), 3.000, Read::Dictionary, 0);
    addRow("walk", QStringLiteral("zxcvbnm,./"), 3.590, Read::Patterns, 0);
    addRow("walk", QStringLiteral("poiuytrewq"), 1.653, Read::Dictionary, 0);
    addRow("walk", QStringLiteral("qazwsxedc"), 2.378, Read::Dictionary, 0);
    addRow("walk", QStringLiteral("!QAZ@WSX#EDC"), 11.019, Read::Patterns, 0);
    addRow("walk", QStringLiteral("asdfghjkl;'"), 3.636, Read::Patterns, 0);
    addRow("walk", QStringLiteral("7410852963"), 7.517, Read::Dictionary, 0);
    addRow("walk", QStringLiteral("147258369"), 2.630, Read::Dictionary, 0);
    addRow("walk", QStringLiteral("qwertyuiopasdfghjkl"), 4.521, Read::Dictionary, 0);
    addRow("walk", QStringLiteral("zaq12wsxcde3"), 6.983, Read::CharacterByCharacter, 4);
    addRow("walk", QStringLiteral("mnbvcxz"), 1.898, Read::Dictionary, 0);
    addRow("walk", QStringLiteral("1q2w3e4r5t"), 2.464, Read::Dictionary, 0);
    addRow("walk", QStringLiteral("QWERTYuiop"), 3.928, Read::Dictionary, 0);
    addRow("walk", QStringLiteral("aoeuidhtns"), 3.590, Read::Patterns, 0);
    addRow("walk", QStringLiteral("pl,okmijn"), 7.151, Read::Dictionary, 0);
    addRow("walk", QStringLiteral("3edc4rfv"), 3.865, Read::Dictionary, 0);
    addRow("walk", QStringLiteral("0plm9okn"), 8.000, Read::CharacterByCharacter, 8);
    addRow("walk", QStringLiteral("xsw2zaq1"), 1.756, Read::Dictionary, 0);
    addRow("walk", QStringLiteral("963.-+"), 4.745, Read::CharacterByCharacter, 2);
    addRow("walk", QStringLiteral("ytrewq"), 0.954, Read::Dictionary, 0);
    addRow("walk", QStringLiteral("hjkl;'"), 3.335, Read::Patterns, 0);
    addRow("walk", QStringLiteral("qwerfdsazxcv"), 8.244, Read::Patterns, 0);
    addRow("l33t", QStringLiteral("p@ssw0rd"), 0.954, Read::Dictionary, 0);
    addRow("l33t", QStringLiteral("P@55w0rd!"), 4.045, Read::CharacterByCharacter, 1);
    addRow("l33t", QStringLiteral("Tr0ub4dour&3"), 7.280, Read::CharacterByCharacter, 2);
    addRow("l33t", QStringLiteral("l3tm31n"), 1.813, Read::Dictionary, 0);
    addRow("l33t", QStringLiteral("$h4d0w"), 2.137, Read::Dictionary, 0);
    addRow("l33t", QStringLiteral("m0nk3y123"), 4.204, Read::Dictionary, 0);
    addRow("l33t", QStringLiteral("5upp0rt"), 3.019, Read::Dictionary, 0);
    addRow("l33t", QStringLiteral("Tr0ub4dor&3"), 11.000, Read::CharacterByCharacter, 11);
    addRow("l33t", QStringLiteral("ph03n1x"), 2.899, Read::Dictionary, 0);
    addRow("date", QStringLiteral("12/25/1990"), 4.721, Read::Dictionary, 0);
    addRow("date", QStringLiteral("1990-12-25"), 4.721, Read::Dictionary, 0);
    addRow("date", QStringLiteral("25.12.1990"), 4.721, Read::Dictionary, 0);
    addRow("date", QStringLiteral("19901225"), 4.119, Read::Dictionary, 0);
    addRow("date", QStringLiteral("071185"), 4.175, Read::Dictionary, 0);
    addRow("date", QStringLiteral("1/1/2000"), 4.480, Read::CharacterByCharacter, 2);
    addRow("date", QStringLiteral("March1988"), 4.582, Read::Dictionary, 0);
    addRow("date", QStringLiteral("Summer2024!"), 7.441, Read::CharacterByCharacter, 5);
    addRow("date", QStringLiteral("Password1!"), 4.263, Read::CharacterByCharacter, 1);
    addRow("date", QStringLiteral("iloveyou1991"), 4.176, Read::Dictionary, 0);
    addRow("nonascii", QStringLiteral("парольпароль"), 6.301, Read::CharacterByCharacter, 6);
    addRow("nonascii", QStringLiteral("абвгдежз"), 2.320, Read::Patterns, 0);
    addRow("nonascii", QStringLiteral("αβγδεζηθ"), 2.320, Read::Patterns, 0);
    addRow("nonascii", QStringLiteral("密码密码密码密码"), 2.607, Read::CharacterByCharacter, 2);
    addRow("nonascii", QStringLiteral("🔒🔒🔒🔒🔒🔒"), 2.783, Read::CharacterByCharacter, 1);
    addRow("nonascii", QStringLiteral("ÄÖÜäöüßÄÖÜäöüß"), 7.301, Read::CharacterByCharacter, 7);
    addRow("nonascii", QStringLiteral("пароль"), 6.000, Read::CharacterByCharacter, 6);
    addRow("nonascii", QStringLiteral("жщфыэюъйцк"), 10.000, Read::CharacterByCharacter, 10);
    addRow("nonascii", QStringLiteral("Grüße aus München 2024"), 20.879, Read::CharacterByCharacter, 15);
    addRow("nonascii", QStringLiteral("ΚΛΕΙΔΙΣΩΨΞ"), 10.000, Read::CharacterByCharacter, 10);
    addRow("nonascii", QStringLiteral("эюяэюяэюя"), 2.377, Read::Patterns, 0);
    addRow("nonascii", QStringLiteral("Пароль2024!Ключ"), 14.477, Read::CharacterByCharacter, 12);
    addRow("phrase", QStringLiteral("ethanol frigidly sycamore"), 17.355, Read::ListWords, 0);
    addRow("phrase", QStringLiteral("carport dehydrate avenge"), 20.369, Read::ListWords, 0);
    addRow("phrase", QStringLiteral("stoke vaporizer thicken imbecile"), 24.851, Read::ListWords, 0);
    addRow("phrase", QStringLiteral("scorpion shivering ribbon cod"), 19.007, Read::ListWords, 0);
    addRow("phrase", QStringLiteral("striking stopped frolic anvil curve"), 26.697, Read::ListWords, 0);
    addRow("phrase", QStringLiteral("manager tipper favorably absolute strife"), 27.670, Read::ListWords, 0);
    addRow("phrase", QStringLiteral("imbecile scariness ecologist energy overall frayed"), 37.575, Read::ListWords, 0);
    addRow("phrase", QStringLiteral("muscular likely brought savior divorcee husband"), 33.336, Read::ListWords, 0);
    addRow("phrase", QStringLiteral("occupant undercook immature energy liquid padding herbicide"), 44.194,
        Read::ListWords, 0);
    addRow("phrase", QStringLiteral("surfacing ongoing awhile backpedal tractor snub glazing"), 42.615, Read::ListWords,
        0);
    addRow("phrase", QStringLiteral("marbled skinhead vintage alongside reorder game cavity obscure"), 48.619,
        Read::ListWords, 0);
    addRow("phrase", QStringLiteral("tray giggly device unmasking fructose banter habitant fade"), 51.457,
        Read::ListWords, 0);
    addRow("random", QStringLiteral("9{0_!jjaMXpI"), 12.000, Read::CharacterByCharacter, 12);
    addRow("random", QStringLiteral("BisBqaE\\(4bKzu)l"), 16.000, Read::CharacterByCharacter, 16);
    addRow("random", QStringLiteral("l/]d|6eIvK2za/K7)2{v"), 20.000, Read::CharacterByCharacter, 20);
    addRow("random", QStringLiteral("AS;/-XhxvFi6`v)@op-Q+8vk"), 24.000, Read::CharacterByCharacter, 24);
    addRow("random", QStringLiteral("QaOzn'n1k#IfmW_R5spfzW:kDAJ%}vfn"), 32.000, Read::CharacterByCharacter, 32);
    addRow("random", QStringLiteral("d3ns3jSzvWPSP9XI"), 15.193, Read::CharacterByCharacter, 11);
    addRow("random", QStringLiteral("eNoAjRAC_8IWbt370G-6kT"), 21.511, Read::CharacterByCharacter, 19);
    addRow("random", QStringLiteral("0ZwfAbbgUOxqIEKJ3dMTC-Cs0lKd3vYu"), 32.000, Read::CharacterByCharacter, 32);
}

void TestStrengthReference::referenceRows()
{
    QFETCH(QString, password);
    QFETCH(double, referenceLog10);
    QFETCH(Read, read);
    QFETCH(int, oneByOne);

    const StrengthEstimate ours = estimateStrength(password);
    const double referenceBits = referenceLog10 * std::log2(10.0);
    const StrengthRating referenceRating = strengthFromEntropy(referenceBits).rating;
    const QByteArray figures = QStringLiteral("ours %1 bits (%2), the reference's %3 (%4)")
                                   .arg(ours.bits, 0, 'f', 2)
                                   .arg(ratingWord(ours.rating))
                                   .arg(referenceBits, 0, 'f', 2)
                                   .arg(ratingWord(referenceRating))
                                   .toUtf8();
    switch (read) {
    case Read::Patterns:
        QVERIFY2(ours.bits <= referenceBits + kToleranceBits, figures.constData());
        QVERIFY2(ours.rating == referenceRating, figures.constData());
        break;
    case Read::Dictionary:
        QVERIFY2(ours.rating == referenceRating, figures.constData());
        break;
    case Read::CharacterByCharacter:
        QVERIFY2(ours.bits <= referenceBits + oneByOne * std::log2(95.0 / 10) + kToleranceBits, figures.constData());
        QVERIFY2(rank(ours.rating) >= rank(referenceRating), figures.constData());
        break;
    case Read::ListWords: {
        const double drawn = password.split(QLatin1Char(' ')).size() * kBitsPerListWord;
        QVERIFY2(ours.bits <= drawn + 1e-9, figures.constData());
        QVERIFY2(ours.rating == strengthFromEntropy(drawn).rating, figures.constData());
        break;
    }
    }
}

// A unit typed over and over is guessed as the unit, times the number of times: whatever the unit
// is, the repeat adds no more than log2 of the count.
void TestStrengthReference::repeatCountsTheUnitOnce_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("count");

    const QStringList units {QStringLiteral("Tr0ub4dour&3"), QStringLiteral("Summer2024!"),
        QStringLiteral("k8#Vq2!pZr@4"), QStringLiteral("unfold cattle gauze mocker "), QStringLiteral("пароль"),
        QStringLiteral("🔒"), QStringLiteral("ab"), QStringLiteral("x")};
    for (const QString& unit : units) {
        for (const int count : {2, 3, 7}) {
            QTest::addRow("%s x %d", unit.toUtf8().constData(), count) << unit << count;
        }
    }
}

void TestStrengthReference::repeatCountsTheUnitOnce()
{
    QFETCH(QString, unit);
    QFETCH(int, count);

    const double unitBits = estimateStrength(unit).bits;
    const double repeatedBits = estimateStrength(unit.repeated(count)).bits;
    // The reference adds 1 guess for a password of one part.
    QVERIFY2(repeatedBits <= std::log2(std::exp2(unitBits) * count + 1) + 1e-9,
        qPrintable(QStringLiteral("%1 bits, the unit %2").arg(repeatedBits).arg(unitBits)));
}

// A text made only of list words is guessed as a draw from the list: 12.9 bits a word, a bit more
// for capitals and for separators other than one blank. With any word off the list, or words run
// together, the list does not read it.
void TestStrengthReference::listWordsCountAsDrawn_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("listBits"); // 0: the list must not read it

    const double three = 3 * kBitsPerListWord;
    QTest::newRow("one word") << QStringLiteral("unfold") << kBitsPerListWord;
    QTest::newRow("three words") << QStringLiteral("unfold cattle gauze") << three;
    QTest::newRow("eight words") << QStringLiteral("unfold cattle gauze mocker sulfur unshaven clapped grimace")
                                 << 8 * kBitsPerListWord;
    QTest::newRow("hyphenated list words")
        << QStringLiteral("drop-down t-shirt yo-yo felt-tip") << 4 * kBitsPerListWord;
    QTest::newRow("first letters capital") << QStringLiteral("Unfold Cattle Gauze") << three + 3;
    QTest::newRow("all capitals") << QStringLiteral("UNFOLD CATTLE GAUZE") << three + 3;
    // 1 or 2 capitals among 6 letters: 6 + 15 ways.
    QTest::newRow("capitals inside a word") << QStringLiteral("unFOld cattle gauze") << three + std::log2(21.0);
    QTest::newRow("tabs throughout") << QStringLiteral("unfold\tcattle\tgauze") << three + 3;
    QTest::newRow("line breaks throughout") << QStringLiteral("unfold\ncattle\ngauze") << three + 3;
    QTest::newRow("separators that change") << QStringLiteral("unfold  cattle gauze") << three + 6;
    QTest::newRow("blanks before and after") << QStringLiteral(" unfold cattle gauze ") << three + 6;
    QTest::newRow("line separators") << QStringLiteral("unfold\u2028cattle\u2028gauze") << three + 3;
    QTest::newRow("a word off the list") << QStringLiteral("unfold cattle gauzes") << 0.0;
    QTest::newRow("words run together") << QStringLiteral("unfoldcattlegauze") << 0.0;
    QTest::newRow("a digit after") << QStringLiteral("unfold cattle gauze 7") << 0.0;
}

void TestStrengthReference::listWordsCountAsDrawn()
{
    QFETCH(QString, text);
    QFETCH(double, listBits);

    const std::optional<double> read = strength::wordListBits(text.toStdU32String());
    if (listBits == 0) {
        QVERIFY2(!read, qPrintable(QStringLiteral("%1 bits").arg(*read)));
        return;
    }
    QVERIFY(read);
    QVERIFY2(std::abs(*read - listBits) < 1e-9, qPrintable(QStringLiteral("%1 bits").arg(*read)));
    // The lowest reading wins.
    QVERIFY(estimateStrength(text).bits <= listBits + 1e-9);
}

// A phrase from the generator, typed back, is never rated above what its draw is worth: four
// words are weak (51.7 bits), whatever the words.
void TestStrengthReference::generatedPhrasesReadAsDrawn()
{
    for (int words = 1; words <= 10; ++words) {
        for (int i = 0; i < 20; ++i) {
            const auto secret = generatePassphrase(words);
            QVERIFY(secret.ok());
            const StrengthEstimate typed = estimateStrength(secret.value().text);
            QVERIFY2(typed.bits <= secret.value().entropyBits + 1e-9,
                qPrintable(QStringLiteral("%1 words: %2 bits").arg(words).arg(typed.bits)));
        }
    }
}

QTEST_GUILESS_MAIN(TestStrengthReference)
#include "tst_strength_reference.moc"
