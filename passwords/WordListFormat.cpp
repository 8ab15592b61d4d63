/*
 * Checks a Diceware text line by line and turns it into its words. The tab in the first line fixes
 * the number of dice, and that fixes the number of lines at 6 to that power. Each line must then
 * carry the dice number that diceNumber makes for its index, and a word that isListWord accepts
 * and that has not been seen before.
 */
#include "passwords/WordListFormat.h"

#include <QSet>

namespace {

// The dice number of the line at index: its base-6 digits, each plus one.
QByteArray diceNumber(int index, int dice)
{
    // For index 7 with five dice: 7 is 11 in base 6, so the digits 00011 become 11122.
    QByteArray number(dice, '1');
    for (int position = dice - 1; position >= 0; --position) {
        number[position] = static_cast<char>('1' + index % 6);
        index /= 6;
    }
    return number;
}

bool isListWord(const QByteArray& word)
{
    // A hyphen may join the parts of a word but never begin or end it.
    if (word.isEmpty() || word.front() == '-' || word.back() == '-') {
        return false;
    }
    for (const char c : word) {
        if (!((c >= 'a' && c <= 'z') || c == '-')) {
            return false;
        }
    }
    return true;
}

} // namespace

QStringList parseDicewareList(const QByteArray& text)
{
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) {
        lines.removeLast(); // the final line break
    }
    if (lines.isEmpty()) {
        return {};
    }
    // A tab at byte 5 means five dice and 7776 lines; the cap of 8 dice keeps 6^8 within an int.
    const int dice = static_cast<int>(lines.front().indexOf('\t'));
    if (dice < 1 || dice > 8) {
        return {};
    }
    int expected = 1;
    for (int i = 0; i < dice; ++i) {
        expected *= 6;
    }
    if (lines.size() != expected) {
        return {};
    }

    QStringList words;
    words.reserve(expected);
    QSet<QByteArray> seen;
    for (int index = 0; index < lines.size(); ++index) {
        QByteArray line = lines.at(index);
        // A line ended by a carriage return and a line feed is read like one ended by a line feed
        // alone.
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        const QByteArray word = line.mid(dice + 1);
        if (line.size() <= dice || line.at(dice) != '\t' || line.left(dice) != diceNumber(index, dice)
            || !isListWord(word) || seen.contains(word)) {
            return {};
        }
        seen.insert(word);
        words.append(QString::fromLatin1(word));
    }
    return words;
}
