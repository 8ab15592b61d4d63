#pragma once

#include "app/TextBox.h"

#include <QClipboard>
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
//
// It holds up to kMaximumCharacters characters, and never cuts what is put
// into it: a paste (by key, by its context menu or by the middle button) or a
// drop that would make its text longer is refused whole with a notice, and
// the field keeps what it held.
class SecretLineEdit : public QLineEdit
{
public:
    // Every password that may seal fits (passwords/PasswordRule.h: at most
    // 64 KiB of UTF-8, so as many characters at most), and so does every text
    // that a field held before it took more than Qt's 32,767, so that what
    // was sealed then still opens.
    static constexpr int kMaximumCharacters = 64 * 1024;

    explicit SecretLineEdit(QWidget* parent = nullptr);

    // The field's standard context menu, with its Copy and Cut making secret
    // copies. The caller owns it. For any password field, including those that
    // add entries of their own to the menu.
    static QMenu* createContextMenu(QLineEdit* field);

    // Copies the field's selected text as a secret, and removes it for a cut.
    // Like QLineEdit, does nothing while the field hides its text, and cuts
    // nothing from a read-only field.
    static void copySelection(QLineEdit* field, bool cut);

    // True, after one notice, when putting `inserted` into the field (in
    // place of its selection, if `replacesSelection`) would make its text
    // longer than kMaximumCharacters.
    static bool refusesInsertion(const QLineEdit* field, const QString& inserted, bool replacesSelection);
    // Pastes the clipboard's text (or the X11 selection's) into the field
    // whole, in place of its selection or, if not `replacesSelection`, at the
    // cursor; or refuses it with the notice of refusesInsertion.
    static void pasteWhole(QLineEdit* field, QClipboard::Mode mode, bool replacesSelection);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;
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
