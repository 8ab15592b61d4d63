#include "passwords/WordList.h"

#include "passwords/EffLargeWordList.h"

// The table is made by the build from the published list (WordListTableMaker.cpp), which checks
// every line and the order; here it is only read.
static_assert(eff_large_list::kWordCount == 7776, "the EFF large list has 6^5 words");

int effLargeWordCount()
{
    return eff_large_list::kWordCount;
}

std::string_view effLargeWord(int index)
{
    const auto at = static_cast<size_t>(index);
    return std::string_view(eff_large_list::kWords + eff_large_list::kStarts[at],
        eff_large_list::kStarts[at + 1] - eff_large_list::kStarts[at] - 1);
}

const QStringList& effLargeWordList()
{
    static const QStringList words = [] {
        QStringList list;
        list.reserve(eff_large_list::kWordCount);
        for (int index = 0; index < eff_large_list::kWordCount; ++index) {
            const std::string_view word = effLargeWord(index);
            list.append(QString::fromLatin1(word.data(), static_cast<int>(word.size())));
        }
        return list;
    }();
    return words;
}
