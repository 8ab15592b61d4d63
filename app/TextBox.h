#pragma once

#include "storage/FilePath.h"

#include <QString>
#include <QTextEdit>

#include <functional>

class QMimeData;

// The longest text, in UTF-16 units, that a handler puts into a text box.
//
// Qt's document layout keeps positions in 26.6 fixed point and treats
// INT_MAX / 256 units (8,388,607 pixels) as "no page end". Once a single
// paragraph is laid out taller than that, its line-placing loop makes no more
// progress and setPlainText never returns: an envelope is one paragraph, and
// at the message box's design width it is about 0.42 pixel tall per character,
// so an envelope of some 20 million characters (a 15 MB message) froze the
// window. 8 Mi characters, the envelope of a 6 MB message, stays below 3.6
// million pixels at design width, so the box can be narrowed to under half its
// width before the same text would reach the limit.
constexpr int kLargestBoxText = 8 * 1024 * 1024;

// What a tab says when a result is too long for its box.
QString tooLargeForBoxNotice();

// Whether a handler may put the text into a box.
inline bool fitsInTextBox(const QString& text)
{
    return text.size() <= kLargestBoxText;
}

// Replaces the box's content with the text as plain text, as setPlainText
// does (the undo history is cleared), under a busy cursor when the text is
// long. A text with a long run where no line can break (a hex string) is
// wrapped anywhere, which places such a run just as word wrapping does but in
// linear time; other texts are word-wrapped. The text must fit (fitsInTextBox).
void showInTextBox(QTextEdit* box, const QString& text);

// Readies the box for a text about to be inserted at its cursor (a paste):
// a long run where no line can break is wrapped anywhere, as showInTextBox
// wraps it.
void prepareForInsertedText(QTextEdit* box, const QString& text);

// The text boxes that receive envelopes, ciphers, keys, messages and notes. A
// QTextEdit but for what enters it (app/TextBoxInput.cpp):
// - A paste or a drop of text inserts plain text: the data's text form, or,
//   in a box that takes rich text, the text of its HTML where it has no text
//   form. Formatting, images and structure are never inserted, so nothing
//   pasted is laid out as a document or loads a resource.
// - What would make the box's text longer than it can lay out is refused with
//   the notice above, and so is what the process has no memory left for; a
//   pasted long run where no line can break is wrapped anywhere.
// - A local file dropped on the box is handed to its file drop action (the
//   key and note boxes load it as their buttons do); without one, a text
//   file's text is inserted at the drop as a paste of it would be. More than
//   one file, a folder or a web address is refused with a notice. A copied
//   file is not pasted as its name.
// (No Q_OBJECT: it stays a QTextEdit to Qt's meta-object system.)
class GuardedTextEdit : public QTextEdit
{
public:
    using QTextEdit::QTextEdit;

    using FileDropAction = std::function<void(const FilePath& file)>;
    void setFileDropAction(FileDropAction action) { m_fileDropAction = std::move(action); }

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Inserts the text at the cursor as a paste, with the guards above.
    void pasteText(const QString& text);
    void dropFiles(const QList<QUrl>& urls, int position);
    void insertTextFile(const FilePath& file, int position);

    FileDropAction m_fileDropAction;
};

// Gives a box that the form made as a GuardedTextEdit (they are all QTextEdit
// to the window) the action for a local file dropped on it.
void setFileDropAction(QTextEdit* box, GuardedTextEdit::FileDropAction action);
