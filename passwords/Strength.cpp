#include "passwords/Strength.h"

#include "base/SecureWipe.h"

#include <zxcvbn.h>

#include <algorithm>
#include <cmath>

namespace {

// Words that are weak here whatever zxcvbn's dictionaries say.
const char* const kOwnWords[] = {"sealwise", "tarnwick", nullptr};

double zxcvbnBits(const QByteArray& bytes)
{
    return ZxcvbnMatch(bytes.constData(), const_cast<const char**>(kOwnWords), nullptr);
}

char asciiSymbol(char32_t codePoint)
{
    static const char symbols[] = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
    return symbols[codePoint % (sizeof symbols - 1)];
}

// One ASCII character for each code point, of the same kind: zxcvbn then counts a letter of any
// script as one letter, sees repeats and runs of consecutive letters (the mapping keeps code
// points that follow each other next to each other), and finds accented words in its dictionaries.
// Sized once and wiped by the caller. Qt's normalization works on copies of its own that nothing
// here can reach; the decomposed text it hands back is wiped, unless it is the password's own
// buffer (a text already in that form comes back shared with it).
QByteArray asciiStandIn(const QString& password)
{
    QString decomposed = password.normalized(QString::NormalizationForm_KD);
    QByteArray ascii;
    ascii.reserve(decomposed.size()); // a code point takes one UTF-16 unit or two, and one byte here
    for (int i = 0; i < decomposed.size(); ++i) {
        uint codePoint = decomposed.at(i).unicode();
        if (QChar::isHighSurrogate(codePoint) && i + 1 < decomposed.size() && decomposed.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(decomposed.at(i), decomposed.at(i + 1));
            ++i;
        }
        const QChar::Category category = QChar::category(codePoint);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
            || category == QChar::Mark_Enclosing) {
            continue; // the accent of a decomposed letter
        }
        if (codePoint >= 0x20 && codePoint < 0x7f) {
            ascii += static_cast<char>(codePoint);
        } else if (QChar::isLetter(codePoint)) {
            const char letter = static_cast<char>('a' + QChar::toLower(codePoint) % 26);
            ascii += QChar::isUpper(codePoint) ? static_cast<char>(letter - 'a' + 'A') : letter;
        } else if (QChar::digitValue(codePoint) >= 0) {
            ascii += static_cast<char>('0' + QChar::digitValue(codePoint));
        } else if (QChar::isSpace(codePoint)) {
            ascii += ' ';
        } else {
            ascii += asciiSymbol(codePoint); // control characters (NUL too), symbols, emoji
        }
    }
    if (decomposed.constData() != password.constData()) {
        wipe(decomposed);
    }
    return ascii;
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
    // Each copy made here is wiped below. Whatever zxcvbn copies while it reads (on its stack, in
    // its match lists) it does not wipe, and nothing here can reach.
    QByteArray utf8 = password.toUtf8();
    QByteArray ascii = asciiStandIn(password);
    double bits = zxcvbnBits(ascii);
    // zxcvbn reads a C string, which a NUL would end early; the stand-in has none.
    if (ascii != utf8 && !utf8.contains('\0')) {
        bits = std::min(bits, zxcvbnBits(utf8));
    }
    wipe(utf8);
    wipe(ascii);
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
        {86400 * 365.25, "year", "years"},
    };
    static const Unit& year = units[5];
    if (!(seconds >= 1)) {
        return QStringLiteral("less than a second");
    }
    if (seconds >= 100 * year.seconds) {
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
    const QString bits = estimate.exact ? QStringLiteral("%1 bits, drawn at random").arg(estimate.bits, 0, 'f', 1)
                                        : QStringLiteral("about %1 bits").arg(std::floor(estimate.bits), 0, 'f', 0);
    return QStringLiteral("Strength: %1 (%2). At ten billion guesses a second it could be guessed in %3.")
        .arg(ratingWord(estimate.rating), bits, timeToGuessText(estimate.secondsToGuess));
}
