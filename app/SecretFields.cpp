#include "app/SecretFields.h"

#include "app/Clipboard.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextDocumentFragment>

QMenu* SecretLineEdit::createContextMenu(QLineEdit* field)
{
    QMenu* menu = field->createStandardContextMenu();
    // QLineEdit's Copy and Cut put the text on the clipboard as it is. They are
    // found by the slot they call: their texts are translated, and Qt gives
    // them no object names.
    for (QAction* action : menu->actions()) {
        if (QObject::disconnect(action, SIGNAL(triggered()), field, SLOT(copy()))) {
            QObject::connect(action, &QAction::triggered, field, [field] { copySelection(field, false); });
        } else if (QObject::disconnect(action, SIGNAL(triggered()), field, SLOT(cut()))) {
            QObject::connect(action, &QAction::triggered, field, [field] { copySelection(field, true); });
        }
    }
    return menu;
}

void SecretLineEdit::copySelection(QLineEdit* field, bool cut)
{
    if (field->echoMode() != QLineEdit::Normal || !field->hasSelectedText() || (cut && field->isReadOnly())) {
        return;
    }
    Clipboard::copySecret(field->selectedText());
    if (cut) {
        field->del(); // removes the selection as one undoable step
    }
}

bool SecretLineEdit::event(QEvent* event)
{
    const bool handled = QLineEdit::event(event);
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::FocusOut:
    case QEvent::InputMethod:
        keepSelectionSecret();
        break;
    default:
        break;
    }
    return handled;
}

void SecretLineEdit::keyPressEvent(QKeyEvent* event)
{
    const bool copy = event->matches(QKeySequence::Copy);
    const bool cut = event->matches(QKeySequence::Cut);
    // A hidden field keeps QLineEdit's own handling, which copies nothing.
    if ((copy || cut) && echoMode() == QLineEdit::Normal) {
        copySelection(this, cut);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void SecretLineEdit::contextMenuEvent(QContextMenuEvent* event)
{
    // As QLineEdit shows its own menu: a popup that deletes itself when closed.
    QMenu* menu = createContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void SecretLineEdit::keepSelectionSecret()
{
    // On X11, QLineEdit puts a revealed field's selected text into the
    // selection after each key or click that selects, as it is. That copy is
    // made a secret one straight away, in the same event: other programs can
    // only read the selection once this program answers them again.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection() || echoMode() != QLineEdit::Normal || !hasSelectedText()) {
        return;
    }
    // Ownership first: reading another program's selection would wait for it.
    if (!clipboard->ownsSelection()) {
        return;
    }
    const QMimeData* selection = clipboard->mimeData(QClipboard::Selection);
    if (!selection || Clipboard::isSecret(selection)) {
        return;
    }
    const QString selected = selectedText();
    if (selection->text() == selected) {
        Clipboard::copySecret(selected, QClipboard::Selection);
    }
}

QMimeData* SecretTextEdit::createMimeDataFromSelection() const
{
    // Plain text alone, as the key box holds no formatting. (QTextEdit's own
    // data lists only the types it makes, so a mark added to it would not be
    // offered to other programs.)
    auto* copy = new QMimeData;
    copy->setText(textCursor().selection().toPlainText());
    Clipboard::markSecret(copy);
    return copy;
}
