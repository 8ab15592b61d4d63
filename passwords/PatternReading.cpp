#include "passwords/StrengthReadings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <utility>

// Repeats, sequences and keyboard walks, rated as Dropbox's zxcvbn 4.4 rates them, and the search
// for the cheapest way to cut a text into such parts. zxcvbn-c, the library the estimate calls
// first, has no matcher for a repeated unit longer than a word and reads some sequences and walks
// as random characters; this reading puts the reference's matchers beside it.

namespace strength {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A cut into more parts than this costs 10000^(parts - 1) > 2^500 guesses at least: a text that
// needs that many is strong many times over, whichever cut the search leaves out. The bound keeps
// the search's table small.
constexpr int kMostParts = 40;

// A sum of powers of two, kept as its log2 so that no term overflows.
class Log2Sum
{
public:
    void add(double log2Term)
    {
        if (log2Term == -kInfinity) {
            return;
        }
        if (m_total == -kInfinity) {
            m_total = log2Term;
            return;
        }
        const double high = std::max(m_total, log2Term);
        const double low = std::min(m_total, log2Term);
        m_total = high + std::log1p(std::exp2(low - high)) / std::log(2.0);
    }
    double value() const { return m_total; }

private:
    double m_total = -kInfinity;
};

struct Part
{
    int begin = 0;
    int end = 0;
    double bits = 0;
};

// --- a unit repeated ---

// z[k] = the length of the longest common prefix of text and text[k...], for k >= 1.
void prefixLengths(std::u32string_view text, std::vector<int>& z)
{
    const int n = static_cast<int>(text.size());
    z.assign(static_cast<size_t>(n), 0);
    if (n > 0) {
        z[0] = n;
    }
    for (int k = 1, left = 0, right = 0; k < n; ++k) {
        int length = k < right ? std::min(right - k, z[static_cast<size_t>(k - left)]) : 0;
        while (k + length < n && text[static_cast<size_t>(length)] == text[static_cast<size_t>(k + length)]) {
            ++length;
        }
        z[static_cast<size_t>(k)] = length;
        if (k + length > right) {
            left = k;
            right = k + length;
        }
    }
}

// Found as the reference finds them, with /(.+)\1+/ and /(.+?)\1+/ from the left: at the first
// place where some unit follows itself, the longer of the run of the longest such unit and the run
// of the shortest, read as its shortest unit; then on after the run.
void addRepeats(std::u32string_view text, const PieceReader& readPiece, std::vector<Part>& parts)
{
    const int n = static_cast<int>(text.size());
    std::vector<int> z;
    int start = 0;
    while (start + 1 < n) {
        const std::u32string_view rest = text.substr(static_cast<size_t>(start));
        prefixLengths(rest, z);
        const int restLength = static_cast<int>(rest.size());
        int shortest = 0;
        int longest = 0;
        for (int unit = 1; 2 * unit <= restLength; ++unit) {
            if (z[static_cast<size_t>(unit)] >= unit) {
                shortest = shortest > 0 ? shortest : unit;
                longest = unit;
            }
        }
        if (shortest == 0) {
            ++start;
            continue;
        }
        const auto runOf = [&](int unit) { return unit * (1 + z[static_cast<size_t>(unit)] / unit); };
        int length = runOf(shortest);
        int unit = shortest;
        if (runOf(longest) > length) {
            length = runOf(longest);
            unit = 1;
            while (length % unit != 0 || z[static_cast<size_t>(unit)] < length - unit) {
                ++unit; // ends at longest at the latest
            }
        }
        const double unitBits = readPiece(rest.substr(0, static_cast<size_t>(unit)));
        parts.push_back({start, start + length, unitBits + std::log2(static_cast<double>(length / unit))});
        start += length;
    }
}

// --- sequences ---

// Runs of code points with one constant step of 1 to 5 either way; a run of two only with a step of
// one. Guessed as the reference does: a few likely first characters, the length, the direction.
void addSequences(std::u32string_view text, std::vector<Part>& parts)
{
    const int n = static_cast<int>(text.size());
    if (n < 2) {
        return;
    }
    const auto add = [&](int first, int last, long long step) {
        const long long size = std::llabs(step);
        if ((last - first > 1 || size == 1) && size >= 1 && size <= 5) {
            const char32_t c = text[static_cast<size_t>(first)];
            double guesses = 26;
            if (c == U'a' || c == U'A' || c == U'z' || c == U'Z' || c == U'0' || c == U'1' || c == U'9') {
                guesses = 4;
            } else if (c >= U'0' && c <= U'9') {
                guesses = 10;
            }
            if (step < 0) {
                guesses *= 2;
            }
            parts.push_back({first, last + 1, std::log2(guesses * (last - first + 1))});
        }
    };
    const auto stepAt = [&](int k) {
        return static_cast<long long>(text[static_cast<size_t>(k)])
            - static_cast<long long>(text[static_cast<size_t>(k - 1)]);
    };
    int first = 0;
    long long step = stepAt(1);
    for (int k = 2; k < n; ++k) {
        if (stepAt(k) != step) {
            add(first, k - 1, step);
            first = k - 1;
            step = stepAt(k);
        }
    }
    add(first, n - 1, step);
}

// --- keyboard walks ---

struct KeyboardGraph
{
    // Whether it is a typewriter keyboard (whose keys are shifted) rather than a keypad.
    bool typewriter = false;
    // For each ASCII character on it: the keys around it, in a fixed order of directions, each as
    // its characters with the unshifted one first ("2@"), or empty where there is no key.
    std::array<std::vector<std::string>, 128> neighbours;
    std::array<bool, 128> shifted {}; // the second character of a key
    int keys = 0;
    double averageDegree = 0;
};

// A layout drawn as text, a key (one character, or two: unshifted and shifted) with a blank after
// it. On a typewriter keyboard each row is set off by one more column than the one above, the way
// the rows are staggered, and a key touches six others; on a keypad the rows are aligned, and a
// key touches up to eight.
KeyboardGraph buildGraph(const char* layout, bool typewriter)
{
    KeyboardGraph graph;
    graph.typewriter = typewriter;
    std::map<std::pair<int, int>, std::string> keyAt;
    int y = 0;
    int column = 0;
    for (const char* c = layout; *c != '\0';) {
        if (*c == '\n') {
            ++y;
            column = 0;
            ++c;
        } else if (*c == ' ') {
            ++column;
            ++c;
        } else {
            std::string key;
            const int keyColumn = column;
            while (*c != '\0' && *c != ' ' && *c != '\n') {
                key += *c++;
                ++column;
            }
            const int stagger = typewriter ? y - 1 : 0;
            const int width = static_cast<int>(key.size()) + 1;
            keyAt[{(keyColumn - stagger) / width, y}] = key;
            if (key.size() == 2) {
                graph.shifted[static_cast<unsigned char>(key[1])] = true;
            }
        }
    }
    static const std::vector<std::pair<int, int>> staggered {{-1, 0}, {0, -1}, {1, -1}, {1, 0}, {0, 1}, {-1, 1}};
    static const std::vector<std::pair<int, int>> aligned {
        {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};
    int degrees = 0;
    for (const auto& [position, key] : keyAt) {
        for (const char character : key) {
            std::vector<std::string>& around = graph.neighbours[static_cast<unsigned char>(character)];
            for (const auto& [dx, dy] : typewriter ? staggered : aligned) {
                const auto neighbour = keyAt.find({position.first + dx, position.second + dy});
                around.push_back(neighbour == keyAt.end() ? std::string() : neighbour->second);
                degrees += neighbour == keyAt.end() ? 0 : 1;
            }
            ++graph.keys;
        }
    }
    graph.averageDegree = static_cast<double>(degrees) / graph.keys;
    return graph;
}

struct Keyboards
{
    KeyboardGraph qwerty = buildGraph("\n"
                                      "`~ 1! 2@ 3# 4$ 5% 6^ 7& 8* 9( 0) -_ =+\n"
                                      "    qQ wW eE rR tT yY uU iI oO pP [{ ]} \\|\n"
                                      "     aA sS dD fF gG hH jJ kK lL ;: '\"\n"
                                      "      zZ xX cC vV bB nN mM ,< .> /?\n",
        true);
    KeyboardGraph dvorak = buildGraph("\n"
                                      "`~ 1! 2@ 3# 4$ 5% 6^ 7& 8* 9( 0) [{ ]}\n"
                                      "    '\" ,< .> pP yY fF gG cC rR lL /? =+ \\|\n"
                                      "     aA oO eE uU iI dD hH tT nN sS -_\n"
                                      "      ;: qQ jJ kK xX bB mM wW vV zZ\n",
        true);
    KeyboardGraph keypad = buildGraph("\n"
                                      "  / * -\n"
                                      "7 8 9 +\n"
                                      "4 5 6\n"
                                      "1 2 3\n"
                                      "  0 .\n",
        false);
    KeyboardGraph macKeypad = buildGraph("\n"
                                         "  = / *\n"
                                         "7 8 9 -\n"
                                         "4 5 6 +\n"
                                         "1 2 3\n"
                                         "  0 .\n",
        false);
};

const Keyboards& keyboards()
{
    static const Keyboards boards;
    return boards;
}

// The reference counts a walk's first key as shifted by QWERTY's keys on either keyboard.
bool isShiftedKey(char32_t c)
{
    return c < 128 && keyboards().qwerty.shifted[c];
}

// The reference's count: every walk of this length with up to this many turns, from any key, and
// which of its keys were shifted. Both typewriter keyboards are counted as QWERTY, both keypads as
// the plain one.
double walkBits(int length, int turns, int shifted, bool typewriter)
{
    const KeyboardGraph& shape = typewriter ? keyboards().qwerty : keyboards().keypad;
    const double start = std::log2(static_cast<double>(shape.keys));
    const double degree = std::log2(shape.averageDegree);
    Log2Sum sum;
    for (int i = 2; i <= length; ++i) {
        double choices = 0; // log2 C(i - 1, j - 1)
        for (int j = 1; j <= std::min(turns, i - 1); ++j) {
            sum.add(choices + start + j * degree);
            choices += std::log2(static_cast<double>(i - j) / j);
        }
    }
    double bits = sum.value();
    if (shifted > 0) {
        const int unshifted = length - shifted;
        bits += unshifted == 0 ? 1 : log2CombinationsUpTo(length, std::min(shifted, unshifted));
    }
    return bits;
}

// Walks of three keys or more, each key next to the one before, found from the left as the
// reference finds them.
void addWalks(std::u32string_view text, const KeyboardGraph& graph, std::vector<Part>& parts)
{
    const int n = static_cast<int>(text.size());
    const auto at = [&](int i) { return text[static_cast<size_t>(i)]; };
    int i = 0;
    while (i < n - 1) {
        int j = i + 1;
        int lastDirection = -1;
        int turns = 0;
        int shifted = graph.typewriter && isShiftedKey(at(i)) ? 1 : 0;
        for (;;) {
            bool found = false;
            if (j < n && at(j - 1) < 128 && at(j) < 128) {
                const std::vector<std::string>& around = graph.neighbours[at(j - 1)];
                const char next = static_cast<char>(at(j));
                for (int direction = 0; direction < static_cast<int>(around.size()); ++direction) {
                    const size_t index = around[static_cast<size_t>(direction)].find(next);
                    if (index == std::string::npos) {
                        continue;
                    }
                    found = true;
                    shifted += index == 1 ? 1 : 0;
                    if (direction != lastDirection) {
                        ++turns;
                        lastDirection = direction;
                    }
                    break;
                }
            }
            if (found) {
                ++j;
                continue;
            }
            if (j - i > 2) {
                parts.push_back({i, j, walkBits(j - i, turns, shifted, graph.typewriter)});
            }
            i = j;
            break;
        }
    }
}

} // namespace

double log2CombinationsUpTo(int n, int k)
{
    Log2Sum sum;
    double choices = 0; // log2 C(n, i - 1)
    for (int i = 1; i <= std::min(n, k); ++i) {
        choices += std::log2(static_cast<double>(n - i + 1) / i);
        sum.add(choices);
    }
    return std::max(0.0, sum.value());
}

double patternBits(std::u32string_view text, const std::vector<RatedSpan>& rated, double bitsPerCharacter,
    const PieceReader& readPiece)
{
    const int n = static_cast<int>(text.size());
    if (n == 0) {
        return 0;
    }
    std::vector<Part> parts;
    addRepeats(text, readPiece, parts);
    addSequences(text, parts);
    const Keyboards& boards = keyboards();
    for (const KeyboardGraph* graph : {&boards.qwerty, &boards.dvorak, &boards.keypad, &boards.macKeypad}) {
        addWalks(text, *graph, parts);
    }
    for (const RatedSpan& span : rated) {
        if (span.begin >= 0 && span.length > 0 && span.begin + span.length <= n) {
            parts.push_back({span.begin, span.begin + span.length, span.bits});
        }
    }
    std::vector<std::vector<Part>> startingAt(static_cast<size_t>(n));
    for (Part part : parts) {
        // A part shorter than the whole takes at least 10 guesses, 50 if it has several characters.
        const int length = part.end - part.begin;
        if (length < n) {
            part.bits = std::max(part.bits, std::log2(length == 1 ? 10.0 : 50.0));
        }
        startingAt[static_cast<size_t>(part.begin)].push_back(part);
    }

    // fewest[position][parts][in a run]: log2 of the fewest guesses, multiplied over the parts, that
    // cover the text up to position; "in a run" when the last part is a run of other characters,
    // which the next such character lengthens instead of starting a part of its own.
    const int mostParts = std::min(n, kMostParts);
    std::vector<double> fewest(static_cast<size_t>((n + 1) * (mostParts + 1) * 2), kInfinity);
    const auto cell = [&](int position, int count, int inRun) -> double& {
        return fewest[static_cast<size_t>((position * (mostParts + 1) + count) * 2 + inRun)];
    };
    const auto lower = [](double& best, double bits) { best = std::min(best, bits); };
    cell(0, 0, 0) = 0;
    for (int position = 0; position < n; ++position) {
        for (int count = 0; count <= mostParts; ++count) {
            for (int inRun = 0; inRun < 2; ++inRun) {
                const double bits = cell(position, count, inRun);
                if (bits == kInfinity) {
                    continue;
                }
                const int runCount = inRun ? count : count + 1;
                if (runCount <= mostParts) {
                    lower(cell(position + 1, runCount, 1), bits + bitsPerCharacter);
                }
                if (count < mostParts) {
                    for (const Part& part : startingAt[static_cast<size_t>(position)]) {
                        lower(cell(part.end, count + 1, 0), bits + part.bits);
                    }
                }
            }
        }
    }
    double best = kInfinity;
    for (int count = 1; count <= mostParts; ++count) {
        const double product = std::min(cell(n, count, 0), cell(n, count, 1));
        if (product == kInfinity) {
            continue;
        }
        Log2Sum guesses;
        guesses.add(std::lgamma(count + 1.0) / std::log(2.0) + product); // count! orders of the parts
        guesses.add((count - 1) * std::log2(10000.0));
        best = std::min(best, guesses.value());
    }
    return best;
}

} // namespace strength
