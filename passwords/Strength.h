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

// The estimate for a typed password: the lowest of several honest readings (StrengthReadings.h),
// so that no pattern one of them misses makes it look stronger than it is.
// - zxcvbn-c (dictionary words, l33t, dates, common keyboard walks). zxcvbn works on ASCII bytes:
//   text in other scripts is first brought to ASCII character by character (accents dropped, other
//   letters, digits, spaces and symbols each stand in for one ASCII character of their kind), so
//   that a Cyrillic or Chinese word counts like a word and not as two or three random bytes per
//   letter; its reading of the UTF-8 bytes counts too, so the mapping never raises the estimate.
// - The patterns of Dropbox's zxcvbn that zxcvbn-c misses or rates higher: a unit repeated,
//   sequences with a step of up to 5, walks on four keyboards, rated as the reference rates them.
// - For a text made only of words of the generator's list: the list's 12.9 bits a word.
StrengthEstimate estimateStrength(const QString& password);

// The estimate for a secret of known entropy, such as a passphrase the generator just made.
StrengthEstimate strengthFromEntropy(double bits);

// "weak", "fair" or "strong".
QString ratingWord(StrengthRating rating);

// The time to guess in words a person reads, after "takes": "less than a second", "about
// 3 minutes", "about 1 year", then "centuries", "thousands of years", "millions of years",
// "billions of years" and "longer than the age of the universe".
QString timeToGuessText(double seconds);

// The rating, the bits and the time to guess; never the password itself.
QString strengthSummary(const StrengthEstimate& estimate);

// The same without the rating, for a reader that shows the rating apart.
QString strengthDetails(const StrengthEstimate& estimate);
