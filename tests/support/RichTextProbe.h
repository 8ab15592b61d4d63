#pragma once

// Reads rich text the way the widgets do, through QTextDocument, so that tests
// check what is displayed (sizes, weights, structure) rather than the markup.

#include <QColor>
#include <QFont>
#include <QSet>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>
#include <QVector>

#include <algorithm>

namespace inspect {

struct Run
{
    QString text;
    double pointSize = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor colour;
    QString family;
    bool anchor = false;
};

// Text that shows no characters: blanks and line separators only (an empty line).
inline bool isBlankText(const QString& text)
{
    QString rest = text;
    rest.remove(QChar::LineSeparator);
    return rest.trimmed().isEmpty();
}

struct Block
{
    QString text;
    bool listItem = false;
    int indent = 0;
    double topMargin = 0;
    QVector<Run> runs;

    bool isBlank() const { return isBlankText(text); }
};

inline QVector<Block> blocksOf(const QTextDocument& document)
{
    QVector<Block> blocks;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        Block b;
        b.text = block.text();
        b.listItem = block.textList() != nullptr;
        b.indent = block.blockFormat().indent();
        b.topMargin = block.blockFormat().topMargin();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            Run run;
            run.text = fragment.text();
            run.pointSize = format.fontPointSize();
            run.bold = format.fontWeight() > QFont::Normal;
            run.italic = format.fontItalic();
            run.underline = format.fontUnderline();
            run.colour = format.foreground().color();
            run.family = format.fontFamily();
            run.anchor = format.isAnchor();
            b.runs.append(run);
        }
        blocks.append(b);
    }
    return blocks;
}

inline QVector<Block> blocksOf(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    return blocksOf(document);
}

// Runs that show characters: line separators and blanks alone are left out.
inline QVector<Run> visibleRuns(const Block& block)
{
    QVector<Run> runs;
    for (const Run& run : block.runs) {
        if (!isBlankText(run.text)) {
            runs.append(run);
        }
    }
    return runs;
}

inline QVector<Run> visibleRuns(const QVector<Block>& blocks)
{
    QVector<Run> runs;
    for (const Block& block : blocks) {
        runs += visibleRuns(block);
    }
    return runs;
}

// The distinct point sizes of every visible character, smallest first.
inline QVector<double> sizesOf(const QVector<Block>& blocks)
{
    QVector<double> sizes;
    for (const Run& run : visibleRuns(blocks)) {
        if (!sizes.contains(run.pointSize)) {
            sizes.append(run.pointSize);
        }
    }
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

inline QString plainText(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

} // namespace inspect
