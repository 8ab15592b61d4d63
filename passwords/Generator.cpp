/*
 * Builds random secrets: passphrases of words from the EFF large list, or strings from the
 * 64-character alphabet. Each generator checks the count, reserves the whole text once, then calls
 * draw, which asks uniformBelow for one index per item and stops with NoRandomness at the first
 * failed draw. Entropy is set only after every draw succeeds. GeneratedSecret wipes its text when
 * destroyed and before a move assignment replaces it.
 */
#include "passwords/Generator.h"

#include "passwords/WordList.h"

#include "base/SecureWipe.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Draws count items from a list of choices; append(i, index) adds the i-th draw.
template<typename Append>
std::optional<GenerateError> draw(int count, int choices, const RandomSource& random, Append append)
{
    for (int i = 0; i < count; ++i) {
        const std::optional<quint32> index = uniformBelow(static_cast<quint32>(choices), random);
        if (!index) {
            return GenerateError::NoRandomness;
        }
        append(i, static_cast<int>(*index));
    }
    return std::nullopt;
}

} // namespace

GeneratedSecret& GeneratedSecret::operator=(GeneratedSecret&& other) noexcept
{
    if (this != &other) {
        // The buffer held here would be released by the move below without being wiped.
        wipe(text);
        text = std::move(other.text);
        entropyBits = other.entropyBits;
    }
    return *this;
}

GeneratedSecret::~GeneratedSecret()
{
    wipe(text);
}

double drawEntropyBits(int count, int choices)
{
    // For example, 20 characters from 64 choices give 20 * log2(64) = 120 bits.
    return count * std::log2(static_cast<double>(choices));
}

const QString& characterAlphabet()
{
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
    return alphabet;
}

Result<GeneratedSecret, GenerateError> generatePassphrase(int words, const RandomSource& random)
{
    if (words < 1 || words > generator::kMaxCount) {
        return GenerateError::BadCount;
    }
    const QStringList& list = effLargeWordList();
    if (list.isEmpty()) {
        return GenerateError::NoWordList;
    }
    // Room for the longest words, reserved once: a text that grows leaves copies of itself behind.
    int longest = 0;
    for (const QString& word : list) {
        longest = std::max(longest, static_cast<int>(word.size()));
    }
    GeneratedSecret secret;
    // One space per word is counted, which covers the words - 1 separators. If the longest word
    // had 9 letters, 8 words would reserve 80 characters.
    secret.text.reserve(words * (longest + 1));
    const auto failure = draw(words, list.size(), random, [&](int i, int index) {
        if (i > 0) {
            secret.text += QLatin1Char(' ');
        }
        secret.text += list.at(index);
    });
    // The partly filled secret goes out of scope here, and its destructor wipes the text.
    if (failure) {
        return *failure;
    }
    secret.entropyBits = drawEntropyBits(words, list.size());
    return secret;
}

Result<GeneratedSecret, GenerateError> generateCharacters(int count, const RandomSource& random)
{
    if (count < 1 || count > generator::kMaxCount) {
        return GenerateError::BadCount;
    }
    const QString& alphabet = characterAlphabet();
    GeneratedSecret secret;
    secret.text.reserve(count);
    const auto failure
        = draw(count, alphabet.size(), random, [&](int, int index) { secret.text += alphabet.at(index); });
    if (failure) {
        return *failure;
    }
    secret.entropyBits = drawEntropyBits(count, alphabet.size());
    return secret;
}
