#include "app/TextBox.h"

#include "app/Notice.h"

#include <QApplication>
#include <QMimeData>
#include <QScrollBar>
#include <QTextEdit>

namespace {
// Longer texts need the vertical scroll bar in any box of the program, even
// in a maximised window on a large screen.
constexpr int kScrollingText = 64 * 1024;
} // namespace

QString tooLargeForBoxNotice()
{
    return QStringLiteral(
        "This text is too large for this window. \n Use the command-line program sealwise-cli for texts over 6 MB.");
}

void showInTextBox(QTextEdit* box, const QString& text)
{
    Q_ASSERT(fitsInTextBox(text));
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

void GuardedTextEdit::insertFromMimeData(const QMimeData* source)
{
    // What stays of the box's text plus what comes in; the selection that the
    // paste replaces is not subtracted, so this errs on the side of refusing.
    const qint64 incoming = source->hasText() ? source->text().size() : source->html().size();
    if (document()->characterCount() + incoming > kLargestBoxText) {
        popError(QStringLiteral("Error"), tooLargeForBoxNotice());
        return;
    }
    BusyCursor busy;
    QTextEdit::insertFromMimeData(source);
}

BusyCursor::BusyCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor()
{
    QApplication::restoreOverrideCursor();
}
