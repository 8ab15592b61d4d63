// Run by the build: reads the EFF large word list as published and writes the table that the
// passwords library compiles in (WordList.h). The list is read by the same rules as any Diceware
// list (WordListFormat.h) and must be in order by bytes, so that the program can search it by
// bisection; a list that breaks a rule stops the build.
// Usage: sealwise_wordlist_table LIST.txt TABLE.h

#include "passwords/WordListFormat.h"

#include <QFile>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LIST.txt TABLE.h\n", argv[0]);
        return 2;
    }
    QFile list(QString::fromLocal8Bit(argv[1]));
    if (!list.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    const QStringList words = parseDicewareList(list.readAll());
    if (words.size() != 7776) {
        std::fprintf(stderr, "%s: %s is not a Diceware list of five dice (7776 numbered words)\n", argv[0], argv[1]);
        return 1;
    }
    for (int i = 1; i < words.size(); ++i) {
        if (!(words.at(i - 1).toLatin1() < words.at(i).toLatin1())) {
            std::fprintf(stderr, "%s: %s is not in order by bytes at line %d\n", argv[0], argv[1], i + 1);
            return 1;
        }
    }

    QByteArray table
        = "// Made by the build from passwords/wordlists/eff_large_wordlist.txt (WordListTableMaker.cpp).\n"
          "#pragma once\n\nnamespace eff_large_list {\n\n";
    table += "constexpr int kWordCount = " + QByteArray::number(words.size()) + ";\n\n";
    table += "// The words in dice order, which is their order by bytes, each ended by a NUL.\n"
             "constexpr char kWords[] =";
    QByteArray starts = "// Where each word begins in kWords, and where the next would.\n"
                        "constexpr unsigned int kStarts[kWordCount + 1] = {";
    int at = 0;
    for (int i = 0; i < words.size(); ++i) {
        table += (i % 8 == 0 ? "\n    \"" : "\"") + words.at(i).toLatin1() + "\\0\"";
        starts += (i % 12 == 0 ? "\n    " : " ") + QByteArray::number(at) + ",";
        at += static_cast<int>(words.at(i).size()) + 1;
    }
    starts += "\n    " + QByteArray::number(at) + "};\n";
    table += ";\n\n" + starts + "\n} // namespace eff_large_list\n";

    QSaveFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly) || out.write(table) != table.size() || !out.commit()) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
