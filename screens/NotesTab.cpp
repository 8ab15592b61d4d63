#include "app/FileDialogs.h"
#include "app/Notice.h"
#include "app/TextBox.h"
#include "app/Window.h"
#include "base/SecureWipe.h"
#include "crypto/Envelope.h"
#include "screens/BoxEnvelope.h"
#include "screens/EchoToggle.h"
#include "storage/AtomicFileWriter.h"
#include "storage/FileReader.h"

#include <QTextCodec>

// The Encrypted Notes tab: a note is sealed before it goes to a file, so the
// disk only ever sees its envelope; a loaded file is shown as text and judged
// only by Decrypt.

namespace {

constexpr qint64 maximumNoteFileSize = 256 * 1024 * 1024;

// Reads a note file as text in the locale's encoding, with CR LF and lone CR
// line ends turned into LF. Empty when the file cannot be read or decoded.
std::optional<QString> readTextFile(const QString& path)
{
    // The cap is far above any note (its envelope is a third longer than the
    // note's UTF-8), and below what Qt can hold whole.
    ReadResult file = readRegularFile(path, maximumNoteFileSize);
    if (!file) {
        return std::nullopt;
    }
    const QByteArray& bytes = file.value();
    QTextCodec::ConverterState state;
    QString text = QTextCodec::codecForLocale()->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0) {
        return std::nullopt;
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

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
    QString note = textEdit_9->toPlainText();
    if (note.isEmpty()) {
        popError(QStringLiteral("Error"), QStringLiteral("Note appears to be blank"));
        return;
    }
    const std::optional<QString> sealed = sealForBox(password, note, QStringLiteral("Note"));
    wipe(note);
    if (!sealed) {
        return; // nothing saved, the box keeps the note
    }
    // From here on the box holds the envelope, whatever happens to the file.
    const QString envelope = *sealed;
    showInTextBox(textEdit_9, envelope);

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
    if (const std::optional<QString> text = readTextFile(path)) {
        if (!fitsInTextBox(*text)) {
            popError(QStringLiteral("Error"), tooLargeForBoxNotice());
            return;
        }
        showInTextBox(textEdit_9, *text);
    }
}

void Window::notesDecrypt()
{
    const QString password = lineEdit->text();
    if (password.isEmpty()) {
        popError(QStringLiteral("Error"), QStringLiteral("Password cannot be blank"));
        return;
    }
    std::optional<QString> note
        = openForBox(password, textEdit_9->toPlainText(), QStringLiteral("Unable to decrypt note with given password"));
    if (note) {
        showInTextBox(textEdit_9, *note);
        wipe(*note);
    }
}

void Window::revealNotesPW()
{
    toggleEcho(lineEdit);
}
