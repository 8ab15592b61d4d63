#include "passwords/Strength.h"

#include "base/SecureWipe.h"

#include "passwords/StrengthReadings.h"

#include <zxcvbn.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

// Words that are weak here whatever zxcvbn's dictionaries say.
const char* const kOwnWords[] = {"sealwise", "tarnwick", nullptr};

// zxcvbn-c's reading, and the parts of the text it rated other than as random characters.
double zxcvbnBits(const QByteArray& bytes, std::vector<strength::RatedSpan>* rated = nullptr)
{
    ZxcMatch_t* parts = nullptr;
    const double bits = ZxcvbnMatch(bytes.constData(), const_cast<const char**>(kOwnWords), rated ? &parts : nullptr);
    for (const ZxcMatch_t* part = parts; part != nullptr; part = part->Next) {
        if (part->Type != BRUTE_MATCH && part->Type != NON_MATCH) {
            rated->push_back({part->Begin, part->Length, part->Entrpy});
        }
    }
    ZxcvbnFreeInfo(parts);
    return bits;
}

// The bits zxcvbn-c gives each character it cannot explain: the size of the character classes
// the text uses (small letters, capitals, digits, the other 33 printable characters).
double bitsPerRandomCharacter(const QByteArray& ascii)
{
    bool lower = false, upper = false, digit = false, other = false;
    for (const char c : ascii) {
        lower = lower || (c >= 'a' && c <= 'z');
        upper = upper || (c >= 'A' && c <= 'Z');
        digit = digit || (c >= '0' && c <= '9');
        other = other || !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    }
    const int size = (lower ? 26 : 0) + (upper ? 26 : 0) + (digit ? 10 : 0) + (other ? 33 : 0);
    return size > 0 ? std::log2(static_cast<double>(size)) : 0;
}

char asciiSymbol(char32_t codePoint)
{
    static const char symbols[] = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
    return symbols[codePoint % (sizeof symbols - 1)];
}

// The password as the readings see it: its code points, decomposed and without accents, and
// beside them an ASCII stand-in with one character for each, of the same kind. zxcvbn-c works on
// ASCII bytes: in the stand-in it counts a letter of any script as one letter, sees repeats and
// runs of consecutive letters (the mapping keeps code points that follow each other next to each
// other), and finds accented words in its dictionaries. Both are sized once and wiped when this
// goes. Qt's normalization works on copies of its own that nothing here can reach; the decomposed
// text it hands back is wiped, unless it is the password's own buffer (a text already in that form
// comes back shared with it).
struct ReadableText
{
    explicit ReadableText(const QString& password)
    {
        QString decomposed = password.normalized(QString::NormalizationForm_KD);
        // A code point takes one UTF-16 unit or two, and one place in each.
        codePoints.reserve(static_cast<size_t>(decomposed.size()));
        standIn.reserve(decomposed.size());
        for (int i = 0; i < decomposed.size(); ++i) {
            uint codePoint = decomposed.at(i).unicode();
            if (QChar::isHighSurrogate(codePoint) && i + 1 < decomposed.size()
                && decomposed.at(i + 1).isLowSurrogate()) {
                codePoint = QChar::surrogateToUcs4(decomposed.at(i), decomposed.at(i + 1));
                ++i;
            }
            const QChar::Category category = QChar::category(codePoint);
            if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
                || category == QChar::Mark_Enclosing) {
                continue; // the accent of a decomposed letter
            }
            codePoints.push_back(codePoint);
            standIn += standInFor(codePoint);
        }
        if (decomposed.constData() != password.constData()) {
            wipe(decomposed);
        }
    }
    ~ReadableText()
    {
        wipe(codePoints);
        wipe(standIn);
    }
    ReadableText(const ReadableText&) = delete;
    ReadableText& operator=(const ReadableText&) = delete;

    static char standInFor(uint codePoint)
    {
        if (codePoint >= 0x20 && codePoint < 0x7f) {
            return static_cast<char>(codePoint);
        }
        if (QChar::isLetter(codePoint)) {
            const char letter = static_cast<char>('a' + QChar::toLower(codePoint) % 26);
            return QChar::isUpper(codePoint) ? static_cast<char>(letter - 'a' + 'A') : letter;
        }
        if (QChar::digitValue(codePoint) >= 0) {
            return static_cast<char>('0' + QChar::digitValue(codePoint));
        }
        if (QChar::isSpace(codePoint)) {
            return ' ';
        }
        return asciiSymbol(codePoint); // control characters (NUL too), symbols, emoji
    }

    // The lowest of the readings of a piece of the text: zxcvbn-c's, the patterns', the word
    // list's. The unit of a repeat is a piece too. The patterns and the list read the first
    // kReadAtMost code points of a longer piece: the guesses for its beginning are fewer than for
    // the whole, and the search for repeats takes time in the square of the length (a field holds
    // up to 32767 characters, estimated again on each keystroke). zxcvbn-c reads the whole piece.
    double lowestBits(std::u32string_view piece) const
    {
        constexpr size_t kReadAtMost = 1024;
        const std::u32string_view beginning = piece.substr(0, kReadAtMost);
        const auto offset = static_cast<int>(piece.data() - codePoints.data());
        // A copy of the stand-in's piece for zxcvbn-c, which reads a C string; the stand-in has no NUL.
        QByteArray ascii(standIn.constData() + offset, static_cast<int>(piece.size()));
        std::vector<strength::RatedSpan> rated;
        double bits = zxcvbnBits(ascii, &rated);
        const double perCharacter = bitsPerRandomCharacter(ascii);
        wipe(ascii);
        bits = std::min(bits, strength::patternBits(beginning, rated, perCharacter, [this](std::u32string_view unit) {
            return lowestBits(unit);
        }));
        if (const std::optional<double> listBits = strength::wordListBits(beginning)) {
            bits = std::min(bits, *listBits);
        }
        return bits;
    }

    std::u32string codePoints;
    QByteArray standIn;
};

const double kSecondsPerYear = 86400 * 365.25;
// About 13.8 billion years.
const double kAgeOfTheUniverse = 4.35e17;

// "about 19 bits", or "103.4 bits, drawn at random".
QString bitsText(const StrengthEstimate& estimate)
{
    return estimate.exact ? QStringLiteral("%1 bits, drawn at random").arg(estimate.bits, 0, 'f', 1)
                          : QStringLiteral("about %1 bits").arg(std::floor(estimate.bits), 0, 'f', 0);
}

QString guessingTimeSentence(const StrengthEstimate& estimate)
{
    return QStringLiteral("At ten billion guesses a second, guessing it takes %1.")
        .arg(timeToGuessText(estimate.secondsToGuess));
}

} // namespace

StrengthEstimate strengthFromEntropy(double bits)
{
    StrengthEstimate estimate;
    estimate.bits = std::max(0.0, bits);
    estimate.secondsToGuess = std::exp2(estimate.bits) / strength::kGuessesPerSecond;
    estimate.rating = estimate.bits >= strength::kStrongBits ? StrengthRating::Strong
        : estimate.bits >= strength::kFairBits               ? StrengthRating::Fair
                                                             : StrengthRating::Weak;
    estimate.exact = true;
    return estimate;
}

StrengthEstimate estimateStrength(const QString& password)
{
    // Each copy made here is wiped. Whatever zxcvbn copies while it reads (on its stack, in its
    // match lists) it does not wipe, and nothing here can reach.
    double bits = 0;
    {
        const ReadableText text(password);
        bits = text.lowestBits(text.codePoints);
        QByteArray utf8 = password.toUtf8();
        // zxcvbn reads a C string, which a NUL would end early; the stand-in has none.
        if (text.standIn != utf8 && !utf8.contains('\0')) {
            bits = std::min(bits, zxcvbnBits(utf8));
        }
        wipe(utf8);
    }
    StrengthEstimate estimate = strengthFromEntropy(bits);
    estimate.exact = false;
    return estimate;
}

QString ratingWord(StrengthRating rating)
{
    switch (rating) {
    case StrengthRating::Weak:
        return QStringLiteral("weak");
    case StrengthRating::Fair:
        return QStringLiteral("fair");
    case StrengthRating::Strong:
        break;
    }
    return QStringLiteral("strong");
}

QString timeToGuessText(double seconds)
{
    struct Unit
    {
        double seconds;
        const char* one;
        const char* many;
    };
    static const Unit units[] = {
        {1, "second", "seconds"},
        {60, "minute", "minutes"},
        {3600, "hour", "hours"},
        {86400, "day", "days"},
        {86400 * 30.44, "month", "months"},
        {kSecondsPerYear, "year", "years"},
    };
    if (!(seconds >= 1)) {
        return QStringLiteral("less than a second");
    }
    if (seconds >= kAgeOfTheUniverse) {
        return QStringLiteral("longer than the age of the universe");
    }
    if (seconds >= 1e9 * kSecondsPerYear) {
        return QStringLiteral("billions of years");
    }
    if (seconds >= 1e6 * kSecondsPerYear) {
        return QStringLiteral("millions of years");
    }
    if (seconds >= 1e3 * kSecondsPerYear) {
        return QStringLiteral("thousands of years");
    }
    if (seconds >= 100 * kSecondsPerYear) {
        return QStringLiteral("centuries");
    }
    // The largest unit of which there is at least one whole.
    const Unit* unit = &units[0];
    for (const Unit& candidate : units) {
        if (seconds >= candidate.seconds) {
            unit = &candidate;
        }
    }
    const long long count = std::llround(seconds / unit->seconds);
    return QStringLiteral("about %1 %2").arg(count).arg(QLatin1String(count == 1 ? unit->one : unit->many));
}

QString strengthSummary(const StrengthEstimate& estimate)
{
    return QStringLiteral("Strength: %1 (%2). %3")
        .arg(ratingWord(estimate.rating), bitsText(estimate), guessingTimeSentence(estimate));
}

QString strengthDetails(const StrengthEstimate& estimate)
{
    QString bits = bitsText(estimate);
    bits[0] = bits.at(0).toUpper();
    return bits + QStringLiteral(". ") + guessingTimeSentence(estimate);
}
