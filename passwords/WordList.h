#pragma once

#include "passwords/WordListFormat.h"

#include <QStringList>

#include <string_view>

// The EFF's large word list for passphrases (7,776 words, five dice each), compiled into the
// program as a table that the build makes from passwords/wordlists/eff_large_wordlist.txt, the
// list as the EFF publishes it. The words are in dice order (abacus, abdomen, ..., zoom), which is
// also their order by bytes: the build checks both, so the table can be searched by bisection.

// 7776.
int effLargeWordCount();

// The word at a dice-order index, 0 to effLargeWordCount() - 1.
std::string_view effLargeWord(int index);

// The list as Qt strings, made from the table at the first call.
const QStringList& effLargeWordList();
