#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

// The readings behind estimateStrength(). Each counts the guesses (as bits, log2 of the count)
// that one way of attacking a password needs; the estimate is the lowest of them, so that no
// reading can make a password look stronger than another one shows it to be. They read the
// password as code points, decomposed and without accents: the form that the ASCII stand-in for
// zxcvbn is made from, one character for each code point, so a position means the same in both.
namespace strength {

// A stretch of the text that another reader has rated: code points [begin, begin + length) and
// log2 of the guesses it needs.
struct RatedSpan
{
    int begin = 0;
    int length = 0;
    double bits = 0;
};

// Rates a piece of the text with every reading: how the unit of a repeat is rated.
using PieceReader = std::function<double(std::u32string_view)>;

// The reading of Dropbox's zxcvbn (the JavaScript original, 4.4): the text is cut into parts,
// each rated by the pattern it follows, and the cut that needs the fewest guesses wins, l parts
// costing l! times the product of their guesses, and never less than 10000^(l - 1). The patterns:
// - a unit repeated ("abcabcabc", a password typed twice): the unit's guesses times the count;
// - a sequence of characters with a constant step of 1 to 5 ("abcdef", "13579", "zyxw");
// - a walk on a QWERTY or Dvorak keyboard or a numeric keypad ("qwerty", "1qaz2wsx", "7410");
// - the spans that another reader rated (zxcvbn-c's dictionary words, dates and the like);
// - any other run of characters, bitsPerCharacter each.
double patternBits(std::u32string_view text, const std::vector<RatedSpan>& rated, double bitsPerCharacter,
    const PieceReader& readPiece);

// The reading of a text made only of words of the EFF large list: log2(7776) bits a word, as the
// generator draws them, plus what a capital letter in a word or a separator other than one blank
// adds; nothing when any part of the text is not a list word.
std::optional<double> wordListBits(std::u32string_view text);

// log2(C(n, 1) + ... + C(n, k)): how many ways there are to choose which of n characters are
// capitals (or shifted keys), k of them at most.
double log2CombinationsUpTo(int n, int k);

} // namespace strength
