#include "app/FileDialogs.h"
#include "app/Notice.h"
#include "app/Window.h"
#include "crypto/Envelope.h"
#include "crypto/SecureWipe.h"
#include "screens/BoxEnvelope.h"
#include "screens/EchoToggle.h"
#include "screens/TextBox.h"

#include <QFile>
#include <QSaveFile>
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
    QFile file(path);
    // Far above any note (its envelope is a third longer than the note's UTF-8),
    // and below what Qt can read whole: it hands back nothing at all for a file
    // of 2 GiB or more, which would empty the box.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumNoteFileSize) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.size() != file.size()) {
        return std::nullopt;
    }
    QTextCodec::ConverterState state;
    QString text = QTextCodec::codecForLocale()->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0) {
        return std::nullopt;
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Replaces the file at path with the envelope's bytes: written to a temporary
// file beside it and renamed into place, so a failed save never leaves a
// half-written or emptied file where a good note was. Returns the failure's
// description, or nothing on success.
std::optional<QString> writeNoteFile(const QString& path, const QString& envelope)
{
    const QByteArray bytes = envelope.toLatin1(); // Base64 only: plain ASCII
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    // A short write reports no error by itself; writing on makes the device
    // say why it stopped. Flushing before commit keeps that reason readable.
    for (qint64 done = 0; ok && done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        ok = written > 0;
        done += written;
    }
    if (ok && file.flush() && file.commit()) {
        return std::nullopt;
    }
    const QString reason = file.errorString();
    file.cancelWriting(); // the temporary file goes, the old note stays
    return QStringLiteral("Cannot save the note to %1: %2. \n Nothing was saved.").arg(path, reason);
}

} // namespace

void Window::encryptAndSave()
{
    QString password = lineEdit->text();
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
    wipe(password);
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
    QString password = lineEdit->text();
    if (password.isEmpty()) {
        popError(QStringLiteral("Error"), QStringLiteral("Password cannot be blank"));
        return;
    }
    std::optional<QString> note
        = openForBox(password, textEdit_9->toPlainText(), QStringLiteral("Unable to decrypt note with given password"));
    wipe(password);
    if (note) {
        showInTextBox(textEdit_9, *note);
        wipe(*note);
    }
}

void Window::revealNotesPW()
{
    toggleEcho(lineEdit);
}
