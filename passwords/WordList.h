#pragma once

#include <QByteArray>
#include <QStringList>

// The EFF's large word list for passphrases (7,776 words, five dice each), compiled into the
// library as the EFF publishes it: one line per word, the five dice digits, a tab, the word.
// Empty only if the resource were damaged.
const QStringList& effLargeWordList();

// Reads a list in that form. Every line must carry the next dice number in order (11111, 11112,
// ..., 66666 for five dice) and a word of lowercase letters or hyphens, each word once; anything
// else gives an empty list, so that a damaged list can never shrink the choice unnoticed.
QStringList parseDicewareList(const QByteArray& text);
