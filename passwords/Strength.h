#pragma once

#include <QString>

enum class StrengthRating
{
    Weak,
    Fair,
    Strong,
};

namespace strength {
// A sealed text lets anyone who holds it try passwords at graphics-card speed: the key is one
// SHA-256 of the password, with no salt and no slow derivation.
constexpr double kGuessesPerSecond = 1e10;
constexpr double kFairBits = 60; // below: guessed within about 3.7 years at that speed
constexpr double kStrongBits = 80; // about 3.8 million years
} // namespace strength

struct StrengthEstimate
{
    double bits = 0; // log2 of the guesses needed
    double secondsToGuess = 0; // at kGuessesPerSecond; may be infinite
    StrengthRating rating = StrengthRating::Weak;
    bool exact = false; // true for a secret we drew ourselves, whose entropy is known
};

// zxcvbn's estimate of a typed password. zxcvbn works on ASCII bytes: text in other scripts is
// first brought to ASCII character by character (accents dropped, other letters, digits, spaces
// and symbols each stand in for one ASCII character of their kind), so that a Cyrillic or Chinese
// word counts like a word and not as two or three random bytes per letter. The smaller of that
// and zxcvbn's own reading of the UTF-8 bytes is kept: the estimate is never raised by the mapping.
StrengthEstimate estimateStrength(const QString& password);

// The estimate for a secret of known entropy, such as a passphrase the generator just made.
StrengthEstimate strengthFromEntropy(double bits);

// "weak", "fair" or "strong".
QString ratingWord(StrengthRating rating);

// The time to guess in words a person reads: "less than a second", "about 3 minutes", "about
// 1 year", "centuries".
QString timeToGuessText(double seconds);

// One sentence with the rating, the bits and the time to guess; never the password itself.
QString strengthSummary(const StrengthEstimate& estimate);
