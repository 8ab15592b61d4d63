#pragma once

#include "app/TextBox.h"

#include <QLineEdit>

class QMenu;
class QMimeData;

// The widgets that hold secrets, and whose copies therefore go out as secret
// copies (app/Clipboard.h): marked for clipboard managers, and cleared again.
// Neither has Q_OBJECT: to Qt's meta-object system, its styles and its
// accessibility they stay a QLineEdit and a QTextEdit.

// A password field. While it hides its text it copies nothing, as any
// QLineEdit. Revealed by its eye button, its text leaves it only as a secret
// copy: Copy and Cut by key (Ctrl+C, Ctrl+X, Ctrl+Insert, Shift+Delete) or by
// its context menu, and the X11 selection that selecting text makes. (Nothing
// is dragged out of it: a QLineEdit drags only once told to, and none is.)
class SecretLineEdit : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

    // The field's standard context menu, with its Copy and Cut making secret
    // copies. The caller owns it. For any password field, including those that
    // add entries of their own to the menu.
    static QMenu* createContextMenu(QLineEdit* field);

    // Copies the field's selected text as a secret, and removes it for a cut.
    // Like QLineEdit, does nothing while the field hides its text, and cuts
    // nothing from a read-only field.
    static void copySelection(QLineEdit* field, bool cut);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void keepSelectionSecret();
};

// The private key box. Every way text leaves a QTextEdit (copy, cut, drag and
// the X11 selection) takes its data from createMimeDataFromSelection, so that
// is where it is made a secret copy.
class SecretTextEdit : public GuardedTextEdit
{
public:
    using GuardedTextEdit::GuardedTextEdit;

protected:
    QMimeData* createMimeDataFromSelection() const override;
};
