#include "app/SecretFields.h"

#include "app/Clipboard.h"
#include "app/Notice.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextDocumentFragment>
#include <QTimer>

namespace {

// The text that a paste into the field would insert, as QLineEdit's paste()
// takes it.
QString clipboardText(QClipboard::Mode mode)
{
    return QGuiApplication::clipboard()->text(mode);
}

bool wouldOverflow(const QLineEdit* field, const QString& inserted, bool replacesSelection)
{
    const qsizetype kept = field->text().size() - (replacesSelection ? field->selectedText().size() : 0);
    return kept + inserted.size() > SecretLineEdit::kMaximumCharacters;
}

void tooLongNotice()
{
    popError(QStringLiteral("Error"),
        QStringLiteral("This text is too long for a password field, \n which takes up to 65,536 characters. \n "
                       "Nothing was added to the field."));
}

} // namespace

SecretLineEdit::SecretLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    // One more than the field takes itself: should anything put text into the
    // field by a way that is not checked here (an assistive tool's), a text
    // that Qt cuts is still over the password rule's limit, and so refused
    // when it would seal, never sealed cut.
    setMaxLength(kMaximumCharacters + 1);
}

QMenu* SecretLineEdit::createContextMenu(QLineEdit* field)
{
    QMenu* menu = field->createStandardContextMenu();
    // QLineEdit's Copy and Cut put the text on the clipboard as it is, and its
    // Paste would cut a long text at the field's length. They are found by the
    // slot they call: their texts are translated, and Qt gives them no object
    // names.
    for (QAction* action : menu->actions()) {
        if (QObject::disconnect(action, SIGNAL(triggered()), field, SLOT(copy()))) {
            QObject::connect(action, &QAction::triggered, field, [field] { copySelection(field, false); });
        } else if (QObject::disconnect(action, SIGNAL(triggered()), field, SLOT(cut()))) {
            QObject::connect(action, &QAction::triggered, field, [field] { copySelection(field, true); });
        } else if (QObject::disconnect(action, SIGNAL(triggered()), field, SLOT(paste()))) {
            QObject::connect(
                action, &QAction::triggered, field, [field] { pasteWhole(field, QClipboard::Clipboard, true); });
        }
    }
    return menu;
}

void SecretLineEdit::pasteWhole(QLineEdit* field, QClipboard::Mode mode, bool replacesSelection)
{
    // Read once, and inserted as read: the owner of a selection may give it
    // only once, or another text the next time.
    const QString text = clipboardText(mode);
    if (field->isReadOnly() || refusesInsertion(field, text, replacesSelection)) {
        return;
    }
    if (!replacesSelection) {
        field->deselect();
    }
    if (!text.isEmpty() || field->hasSelectedText()) {
        field->insert(text); // as QLineEdit's own paste does
    }
}

bool SecretLineEdit::refusesInsertion(const QLineEdit* field, const QString& inserted, bool replacesSelection)
{
    if (!wouldOverflow(field, inserted, replacesSelection)) {
        return false;
    }
    tooLongNotice();
    return true;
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
    if (event->matches(QKeySequence::Paste) && !isReadOnly()) {
        // Ctrl+Shift+Insert pastes the X11 selection where it is a paste key at all.
        const bool selection = event->key() == Qt::Key_Insert
            && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)
            && QGuiApplication::clipboard()->supportsSelection();
        pasteWhole(this, selection ? QClipboard::Selection : QClipboard::Clipboard, true);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void SecretLineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    // The middle button pastes the X11 selection where the cursor is, with
    // nothing selected any more.
    if (event->button() == Qt::MiddleButton && !isReadOnly() && QGuiApplication::clipboard()->supportsSelection()) {
        pasteWhole(this, QClipboard::Selection, false);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void SecretLineEdit::dropEvent(QDropEvent* event)
{
    // A drop goes in where it falls, with nothing selected any more.
    if (!isReadOnly() && wouldOverflow(this, event->mimeData()->text(), false)) {
        event->ignore();
        // Takes back the drop cursor that the drag showed.
        QDragLeaveEvent leave;
        QLineEdit::dragLeaveEvent(&leave);
        // The notice waits until the drop is over: a modal box in the middle
        // of it would hold the program that the text was dragged from.
        QTimer::singleShot(0, this, &tooLongNotice);
        return;
    }
    QLineEdit::dropEvent(event);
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
