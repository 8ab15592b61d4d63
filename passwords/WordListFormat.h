#pragma once

#include <QByteArray>
#include <QStringList>

// Reads a Diceware list as the EFF publishes one: one line per word, the dice digits, a tab, the
// word. Every line must carry the next dice number in order (11111, 11112, ..., 66666 for five
// dice) and a word of lowercase letters or hyphens, each word once; anything else gives an empty
// list, so that a damaged list can never shrink the choice unnoticed. The build reads the EFF list
// with it to make the table that the program holds (WordList.h); nothing reads a list at run time.
QStringList parseDicewareList(const QByteArray& text);
