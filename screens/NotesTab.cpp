#include "app/BoxMemory.h"
#include "app/FileDialogs.h"
#include "app/Notice.h"
#include "app/TextBox.h"
#include "app/Window.h"
#include "base/SecureWipe.h"
#include "crypto/Envelope.h"
#include "screens/BoxEnvelope.h"
#include "screens/EchoToggle.h"
#include "storage/AtomicFileWriter.h"
#include "storage/TextFileReader.h"

#include <QTextCodec>

// The Encrypted Notes tab: a note is sealed before it goes to a file, so the
// disk only ever sees its envelope; a loaded file is shown as text and judged
// only by Decrypt.

namespace {

// Replaces the file at path with the envelope's bytes, all or nothing, so a
// failed save never leaves a half-written or emptied file where a good note
// was. Returns the failure's notice text, or nothing on success.
std::optional<QString> writeNoteFile(const QString& path, const QString& envelope)
{
    // Base64 only: plain ASCII. An envelope holds no secret, so the note gets
    // the permissions of any new file, or keeps those of the file it replaces.
    const WriteResult written = writeFileAtomically(path, envelope.toLatin1(), FilePermissions::usual());
    if (written) {
        return std::nullopt;
    }
    return QStringLiteral("Cannot save the note to %1: %2. \n Nothing was saved.")
        .arg(path, written.error().description);
}

} // namespace

void Window::encryptAndSave()
{
    const QString password = lineEdit->text();
    if (password.isEmpty()) {
        popError(QStringLiteral("Error"), QStringLiteral("Password field cannot be blank"));
        return;
    }
    std::optional<QString> sealed;
    tellingAllocationFailure([&]() {
        QString note = textEdit_9->toPlainText();
        if (note.isEmpty()) {
            popError(QStringLiteral("Error"), QStringLiteral("Note appears to be blank"));
            return;
        }
        sealed = sealForBox(password, note, QStringLiteral("Note"));
        wipe(note);
        if (sealed) {
            // From here on the box holds the envelope, whatever happens to the file.
            showInTextBox(textEdit_9, *sealed);
        }
    });
    if (!sealed) {
        return; // nothing saved, the box keeps the note
    }
    const QString envelope = *sealed;

    const QString path = FileDialogs::getSaveFileName(this, QStringLiteral("Save File"), QString());
    if (path.isEmpty()) {
        popError(QStringLiteral("Error"), QStringLiteral("No file name was chosen. \n Nothing was saved."));
        return;
    }
    if (const std::optional<QString> failure = writeNoteFile(path, envelope)) {
        popError(QStringLiteral("Error"), *failure);
        return;
    }
    popError(QStringLiteral("Success"), QStringLiteral("Successfully saved encrypted file"));
}

void Window::loadEncryptedFile()
{
    const QString path = FileDialogs::getOpenFileName(this, QStringLiteral("Open File"), QString());
    if (path.isEmpty()) {
        return;
    }
    loadNoteFile(path);
}

void Window::loadNoteFile(const FilePath& file)
{
    // A file that gives no text is told, never passed over in silence: the box
    // would keep what it held (often another note), and Decrypt then opens
    // that one or blames the password.
    tellingAllocationFailure([&]() {
        // Text in the locale's encoding (or UTF-16 with its byte-order mark, as
        // editors save it), with LF line ends; no more than the box takes, and
        // refused from its size, unread, where it cannot be less.
        Result<QString, TextFileError> text = readTextFile(file, kLargestBoxText, QTextCodec::codecForLocale());
        if (!text) {
            const TextFileError& error = text.error();
            if (error.kind == TextFileError::Kind::TooLarge) {
                popError(QStringLiteral("Error"), tooLargeForBoxNotice());
                return;
            }
            const QString why = error.kind == TextFileError::Kind::Unreadable
                ? error.file.description
                : QStringLiteral("it is not text in %1, nor in UTF-16 with a byte-order mark")
                      .arg(QString::fromLatin1(QTextCodec::codecForLocale()->name()));
            popError(QStringLiteral("Error"),
                QStringLiteral("Cannot load the note from %1: %2. \n Nothing was loaded.").arg(file.display(), why));
            return;
        }
        if (!boxHasMemoryFor(text.value().size())) {
            popError(QStringLiteral("Error"), notEnoughMemoryNotice());
            return;
        }
        showInTextBox(textEdit_9, text.value());
    });
}

void Window::setupNoteFileDrops()
{
    // A note file dropped on the note box is loaded as Load Encrypted File
    // loads the chosen one.
    setFileDropAction(textEdit_9, [this](const FilePath& file) { loadNoteFile(file); });
}

void Window::notesDecrypt()
{
    const QString password = lineEdit->text();
    if (password.isEmpty()) {
        popError(QStringLiteral("Error"), QStringLiteral("Password cannot be blank"));
        return;
    }
    tellingAllocationFailure([&]() {
        std::optional<QString> note = openForBox(
            password, textEdit_9->toPlainText(), QStringLiteral("Unable to decrypt note with given password"));
        if (note) {
            showInTextBox(textEdit_9, *note);
            wipe(*note);
        }
    });
}

void Window::revealNotesPW()
{
    toggleEcho(lineEdit);
}
