#include "app/TextBox.h"

#include "app/BusyCursor.h"

#include <QApplication>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextEdit>

namespace {
// Longer texts need the vertical scroll bar in any box of the program, even
// in a maximised window on a large screen.
constexpr int kScrollingText = 64 * 1024;

// Qt's word wrapping looks for the end of the word at every line it places,
// so a run with no place to break (a long hex string, a Base64 text without
// "/") costs time that grows with the square of its length: a run of 100,000
// characters takes a second, one of 800,000 over a minute, one of 6 million
// hours. Runs up to this length are laid out quickly.
constexpr int kLongestWrappedRun = 16 * 1024;

// True when the text has a run longer than kLongestWrappedRun in which a
// line cannot break.
bool hasLongUnbreakableRun(const QString& text)
{
    if (text.size() <= kLongestWrappedRun) {
        return false;
    }
    // Blanks and line ends always allow a break: most texts are done here.
    int run = 0;
    bool longRun = false;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        run = (unit == u' ' || unit == u'\n' || unit == u'\t' || unit == u'\r') ? 0 : run + 1;
        if (run > kLongestWrappedRun) {
            longRun = true;
            break;
        }
    }
    if (!longRun) {
        return false;
    }
    // The places where Unicode's line breaking allows a break, as the layout sees them.
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    int last = 0;
    for (int next = breaks.toNextBoundary(); next != -1; next = breaks.toNextBoundary()) {
        if (next - last > kLongestWrappedRun) {
            return true;
        }
        last = next;
    }
    return false;
}

// Wraps a text with a long unbreakable run anywhere, in linear time. Such a
// run is broken anywhere under word wrapping too, since no word boundary
// fits, so it looks the same; other texts keep Qt's default word wrapping.
void wrapForText(QTextEdit* box, bool longUnbreakableRun)
{
    const QTextOption::WrapMode mode
        = longUnbreakableRun ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (box->wordWrapMode() != mode) {
        box->setWordWrapMode(mode);
    }
}
} // namespace

QString tooLargeForBoxNotice()
{
    return QStringLiteral(
        "This text is too large for this window. \n Use the command-line program sealwise-cli for texts over 6 MB.");
}

void showInTextBox(QTextEdit* box, const QString& text)
{
    Q_ASSERT(fitsInTextBox(text));
    // A change of how the box wraps lays out its present text again; a long
    // one is replaced anyway, so it goes first.
    if (box->document()->characterCount() > kLongestWrappedRun) {
        box->clear();
    }
    wrapForText(box, hasLongUnbreakableRun(text));
    if (text.size() < kScrollingText) {
        box->setPlainText(text);
        return;
    }
    BusyCursor busy;
    // Laid out with the scroll bar already in place: otherwise the paragraph is
    // laid out at the full width first, the scroll bar then appears, and the
    // whole text is laid out again at the narrower width (twice the time).
    const Qt::ScrollBarPolicy policy = box->verticalScrollBarPolicy();
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setPlainText(text);
    box->setVerticalScrollBarPolicy(policy);
}

void prepareForInsertedText(QTextEdit* box, const QString& text)
{
    if (hasLongUnbreakableRun(text)) {
        wrapForText(box, true);
    }
}
