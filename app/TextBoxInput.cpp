// What enters a text box: pastes and drops of text, and files dropped on it.

#include "app/BoxMemory.h"
#include "app/BusyCursor.h"
#include "app/HtmlText.h"
#include "app/Notice.h"
#include "app/TextBox.h"
#include "base/SecureWipe.h"
#include "storage/TextFileReader.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTextCodec>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <sys/stat.h>

namespace {

const QString kPlainText = QStringLiteral("text/plain");
const QString kPlainUtf8Text = QStringLiteral("text/plain;charset=utf-8");
const QString kHtml = QStringLiteral("text/html");
const QString kQtRichText = QStringLiteral("application/x-qrichtext");
constexpr int kUtf8 = 106; // QTextCodec's number for it

// A text form of its own. (QMimeData::hasText() also counts file addresses,
// which QMimeData::text() then gives as text: "file:///home/...".)
bool hasOwnText(const QMimeData* source)
{
    return source->hasFormat(kPlainText) || source->hasFormat(kPlainUtf8Text);
}

bool hasHtml(const QMimeData* source)
{
    return source->hasFormat(kHtml) || source->hasFormat(kQtRichText);
}

// A file's address on this computer ("file:///..." or "file://localhost/...").
bool isLocalFile(const QUrl& url)
{
    return url.isLocalFile() && (url.host().isEmpty() || url.host() == QLatin1String("localhost"));
}

bool carriesLocalFiles(const QMimeData* source)
{
    const QList<QUrl> urls = source->urls();
    return std::any_of(urls.cbegin(), urls.cend(), isLocalFile);
}

// The name as the system has it: the address's bytes, which need not be UTF-8.
FilePath localFilePath(const QUrl& url)
{
    return FilePath::fromNative(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

struct Offered
{
    std::optional<QString> text; // none: nothing to insert
    bool tooLong = false;
};

// The text that pasted or dropped data offers: its text form; in a box that
// takes rich text and where there is none, the text of its HTML (Qt's own rich
// text is HTML too), which is longer than `room` only when tooLong says so.
Offered offeredText(const QMimeData* source, const QTextEdit* box, int room)
{
    if (hasOwnText(source)) {
        return {source->text(), false};
    }
    if (!box->acceptRichText() || !hasHtml(source)) {
        return {};
    }
    // Qt's own rich text is always UTF-8; other HTML may be UTF-16 (as some
    // browsers copy it), which QMimeData::html() reads.
    const QString html = source->hasFormat(kHtml) ? source->html() : QString::fromUtf8(source->data(kQtRichText));
    std::optional<QString> text = textOfHtml(html, std::max(room, 0));
    if (!text) {
        return {QString(), true};
    }
    return {std::move(text), false};
}

void refuseDrop(const QString& text)
{
    popError(QStringLiteral("Error"), text);
}

} // namespace

bool GuardedTextEdit::canInsertFromMimeData(const QMimeData* source) const
{
    // Files too: a paste of them is answered with a notice, not ignored.
    return source->hasUrls() || (hasOwnText(source) && !source->text().isEmpty())
        || (acceptRichText() && hasHtml(source));
}

void GuardedTextEdit::insertFromMimeData(const QMimeData* source)
{
    if (!source || !(textInteractionFlags() & Qt::TextEditable)) {
        return;
    }
    // Files are dropped, not pasted: a copied file's data holds its name as
    // text, which in a key or a note is damage. (A copied web address is text.)
    if (carriesLocalFiles(source)) {
        popError(QStringLiteral("Error"),
            QStringLiteral("A copied file is not pasted as text. \n Drop the file on the box to open it."));
        return;
    }
    bool tooLong = false;
    tellingAllocationFailure([&]() {
        // What stays of the box's text plus what comes in; the selection that
        // the paste replaces is not subtracted, so this errs on the side of refusing.
        const int room = kLargestBoxText - document()->characterCount();
        std::optional<BusyCursor> busy(std::in_place);
        Offered offered = offeredText(source, this, room);
        busy.reset();
        if (offered.tooLong || (offered.text && offered.text->size() > room)) {
            tooLong = true;
        } else if (offered.text) {
            pasteText(*offered.text);
        }
    });
    if (tooLong) {
        popError(QStringLiteral("Error"), tooLargeForBoxNotice());
    }
}

void GuardedTextEdit::pasteText(const QString& text)
{
    if (document()->characterCount() + qint64(text.size()) > kLargestBoxText) {
        popError(QStringLiteral("Error"), tooLargeForBoxNotice());
        return;
    }
    if (!boxHasMemoryFor(document()->characterCount() + qint64(text.size()))) {
        popError(QStringLiteral("Error"), notEnoughMemoryNotice());
        return;
    }
    BusyCursor busy;
    prepareForInsertedText(this, text);
    // One step for undo, as any paste; in the format at the cursor, as typing.
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

void GuardedTextEdit::dragEnterEvent(QDragEnterEvent* event)
{
    if (!event->mimeData()->hasUrls()) {
        QTextEdit::dragEnterEvent(event);
        return;
    }
    // Taken, so that the drop can say what becomes of it; always as a copy, so
    // that the program it comes from never removes a file moved onto a box.
    if (textInteractionFlags() & Qt::TextEditable) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void GuardedTextEdit::dragMoveEvent(QDragMoveEvent* event)
{
    if (!event->mimeData()->hasUrls()) {
        QTextEdit::dragMoveEvent(event);
        return;
    }
    if (textInteractionFlags() & Qt::TextEditable) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void GuardedTextEdit::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasUrls()) {
        QTextEdit::dropEvent(event);
        return;
    }
    if (!(textInteractionFlags() & Qt::TextEditable)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The drop is finished first, so that the program it came from is not held
    // up by a notice or a long load.
    const QList<QUrl> urls = event->mimeData()->urls();
    const int position = cursorForPosition(event->pos()).position();
    QTimer::singleShot(0, this, [this, urls, position]() { dropFiles(urls, position); });
}

void GuardedTextEdit::dropFiles(const QList<QUrl>& urls, int position)
{
    if (urls.size() != 1) {
        refuseDrop(QStringLiteral("Only one file can be dropped here at a time."));
        return;
    }
    if (!isLocalFile(urls.first())) {
        refuseDrop(QStringLiteral("Only a file on this computer can be dropped here."));
        return;
    }
    const FilePath file = localFilePath(urls.first());
    struct stat info
    {
    };
    if (::stat(file.native().constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
        refuseDrop(QStringLiteral("A folder cannot be dropped here. \n Drop a single file."));
        return;
    }
    if (m_fileDropAction) {
        m_fileDropAction(file);
        return;
    }
    insertTextFile(file, position);
}

void GuardedTextEdit::insertTextFile(const FilePath& file, int position)
{
    tellingAllocationFailure([&]() {
        const int room = kLargestBoxText - document()->characterCount();
        std::optional<BusyCursor> busy(std::in_place);
        Result<QString, TextFileError> text
            = readTextFile(file, std::max(room, 0), QTextCodec::codecForMib(kUtf8), false);
        busy.reset();
        if (!text) {
            const TextFileError& error = text.error();
            switch (error.kind) {
            case TextFileError::Kind::TooLarge:
                popError(QStringLiteral("Error"), tooLargeForBoxNotice());
                break;
            case TextFileError::Kind::Unreadable:
                popError(QStringLiteral("Error"),
                    QStringLiteral("The file %1 could not be read: \n %2").arg(file.display(), error.file.description));
                break;
            case TextFileError::Kind::NotText:
                popError(QStringLiteral("Error"),
                    QStringLiteral("The file %1 is not a text file. \n Only text in UTF-8 (or in UTF-16 with a "
                                   "byte-order mark) can be dropped here.")
                        .arg(file.display()));
                break;
            }
            return;
        }
        // At the drop, as a drop of the same text would go.
        QTextCursor cursor(document());
        cursor.setPosition(std::min(position, document()->characterCount() - 1));
        setTextCursor(cursor);
        pasteText(text.value());
        wipe(text.value());
    });
}

void setFileDropAction(QTextEdit* box, GuardedTextEdit::FileDropAction action)
{
    auto* guarded = dynamic_cast<GuardedTextEdit*>(box);
    Q_ASSERT(guarded);
    if (guarded) {
        guarded->setFileDropAction(std::move(action));
    }
}
