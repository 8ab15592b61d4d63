#pragma once

#include "base/Result.h"
#include "passwords/RandomSource.h"

#include <QString>

// A secret made by drawing uniformly at random, with its exact entropy: count * log2(choices).
// The text is wiped when the secret goes (base/SecureWipe.h): whoever keeps it longer takes
// its own copy of the characters, as a line edit's insert() does. Moved, never copied, so that
// one owner wipes it.
struct GeneratedSecret
{
    GeneratedSecret() = default;
    GeneratedSecret(GeneratedSecret&& other) noexcept = default;
    GeneratedSecret& operator=(GeneratedSecret&& other) noexcept;
    GeneratedSecret(const GeneratedSecret&) = delete;
    GeneratedSecret& operator=(const GeneratedSecret&) = delete;
    ~GeneratedSecret();

    QString text;
    double entropyBits = 0;
};

enum class GenerateError
{
    BadCount, // fewer than one, or more than the limit below
    NoRandomness, // the random source failed; nothing weaker is ever used instead
    NoWordList, // the compiled-in word list did not read
};

namespace generator {
constexpr int kDefaultWords = 8; // about 103 bits
constexpr int kMaxCount = 1024;
} // namespace generator

// Words of the EFF large list, separated by single spaces.
Result<GeneratedSecret, GenerateError> generatePassphrase(
    int words = generator::kDefaultWords, const RandomSource& random = systemRandomSource());

// Characters of characterAlphabet(), 6 bits each, for secrets that nobody types.
Result<GeneratedSecret, GenerateError> generateCharacters(int count, const RandomSource& random = systemRandomSource());

// The 64 characters: A-Z, a-z, 0-9, '-' and '_' (those of URL-safe Base64, so the result needs no
// quoting in a shell or a file name).
const QString& characterAlphabet();

// Entropy in bits of a draw of count items, each one of choices.
double drawEntropyBits(int count, int choices);
