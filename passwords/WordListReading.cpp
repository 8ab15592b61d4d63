#include "passwords/StrengthReadings.h"

#include "passwords/WordList.h"

#include <QChar>

#include <algorithm>
#include <cmath>

namespace strength {
namespace {

// What a separator other than the generator's single blank adds: one of a few choices an attacker
// tries first (two blanks, a tab, a line break, a blank before or after the phrase...), 8 of them.
constexpr double kSeparatorBits = 3;

// Compares a list word (small letters and hyphens) with a typed token, its capitals read as small
// letters, without making a copy of the token.
int compareFolded(std::string_view word, std::u32string_view token)
{
    const size_t common = std::min(word.size(), token.size());
    for (size_t i = 0; i < common; ++i) {
        const auto listed = static_cast<char32_t>(static_cast<unsigned char>(word[i]));
        char32_t typed = token[i];
        if (typed >= U'A' && typed <= U'Z') {
            typed += U'a' - U'A';
        }
        if (listed != typed) {
            return listed < typed ? -1 : 1;
        }
    }
    if (word.size() == token.size()) {
        return 0;
    }
    return word.size() < token.size() ? -1 : 1;
}

// By bisection over the compiled list, which is in order by bytes (WordList.h).
bool isListWord(std::u32string_view token)
{
    int low = 0;
    int count = effLargeWordCount();
    while (count > 0) {
        const int half = count / 2;
        if (compareFolded(effLargeWord(low + half), token) < 0) {
            low += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return low < effLargeWordCount() && compareFolded(effLargeWord(low), token) == 0;
}

// As the reference counts capitals in a dictionary word: none is free; only the first, only the
// last or all of them is one bit; any other choice is one of the ways to pick that many letters.
double capitalBits(std::u32string_view word)
{
    int upper = 0;
    int lowerCase = 0;
    for (const char32_t c : word) {
        upper += c >= U'A' && c <= U'Z' ? 1 : 0;
        lowerCase += c >= U'a' && c <= U'z' ? 1 : 0;
    }
    if (upper == 0) {
        return 0;
    }
    const bool first = word.front() >= U'A' && word.front() <= U'Z';
    const bool last = word.back() >= U'A' && word.back() <= U'Z';
    if (lowerCase == 0 || (upper == 1 && (first || last))) {
        return 1;
    }
    return log2CombinationsUpTo(upper + lowerCase, std::min(upper, lowerCase));
}

} // namespace

std::optional<double> wordListBits(std::u32string_view text)
{
    const double bitsPerWord = std::log2(static_cast<double>(effLargeWordCount()));
    const auto blank = [](char32_t c) { return QChar::isSpace(c); };
    double bits = 0;
    int wordCount = 0;
    std::vector<std::u32string_view> separators; // between two words
    size_t i = 0;
    while (i < text.size()) {
        const bool isBlank = blank(text[i]);
        size_t end = i;
        while (end < text.size() && blank(text[end]) == isBlank) {
            ++end;
        }
        const std::u32string_view run = text.substr(i, end - i);
        if (!isBlank) {
            if (!isListWord(run)) {
                return std::nullopt;
            }
            bits += bitsPerWord + capitalBits(run);
            ++wordCount;
        } else if (i == 0 || end == text.size()) {
            bits += kSeparatorBits; // blanks before or after the words
        } else {
            separators.push_back(run);
        }
        i = end;
    }
    if (wordCount == 0) {
        return std::nullopt;
    }
    // One separator throughout is guessed once; separators that change are guessed one by one.
    if (std::all_of(separators.begin(), separators.end(),
            [&](std::u32string_view separator) { return separator == separators.front(); })) {
        bits += separators.empty() || separators.front() == U" " ? 0 : kSeparatorBits;
    } else {
        bits += kSeparatorBits * static_cast<double>(separators.size());
    }
    return bits;
}

} // namespace strength
