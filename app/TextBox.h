#pragma once

#include <QString>
#include <QTextEdit>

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

// The text boxes that receive envelopes, ciphers and keys. A QTextEdit in all
// but two things: a paste or a drop that would make its text longer than the
// box can lay out is refused with the notice above, and a pasted long run
// where no line can break is wrapped anywhere (as showInTextBox does); either
// would otherwise freeze the window. Both look at what is actually inserted:
// in a box that takes rich text, the HTML form of the data where there is one,
// however short its plain form. (No Q_OBJECT: it stays a QTextEdit to Qt's
// meta-object system.)
class GuardedTextEdit : public QTextEdit
{
public:
    using QTextEdit::QTextEdit;

protected:
    void insertFromMimeData(const QMimeData* source) override;
};
