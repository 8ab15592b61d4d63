#include "app/FileDialogs.h"
#include "app/Notice.h"
#include "app/TextBox.h"
#include "app/Window.h"
#include "base/SecureWipe.h"
#include "crypto/KeyExport.h"
#include "crypto/KeyText.h"
#include "keyfiles/KeyFiles.h"

#include <QDir>

#include <algorithm>
#include <cerrno>

namespace {

QString keyFileStartDirectory()
{
#ifdef Q_OS_WIN
    return QStringLiteral("c:\\");
#else
    return QDir::homePath();
#endif
}

// The key of a file chosen with Select File or dropped on the box, written
// back as PEM into the box. The session keys do not change; only LOAD KEYS loads.
void readKeyFileInto(QTextEdit* box, const FilePath& file)
{
    // A DER key file is binary, PEM and OpenSSH files are ASCII: all are
    // read. A folder, a device or a FIFO is refused like any file that cannot
    // be read; a file too large for a key is no key file.
    const Result<RsaKeyValue, KeyFileError> key = readKeyFile(file);
    if (!key) {
        const KeyFileError& error = key.error();
        if (error.kind == KeyFileError::Kind::Unreadable && error.file.code == ENOENT) {
            popError(QStringLiteral("Error"), QStringLiteral("No file selected"));
        } else if (error.kind == KeyFileError::Kind::Unreadable && error.file.kind != FileError::Kind::TooLarge) {
            popError(
                QStringLiteral("Error"), QStringLiteral("The file could not be read: \n ") + error.file.description);
        } else {
            popError(QStringLiteral("Error"), QStringLiteral("This is not a valid KEY file"));
        }
        return;
    }
    QByteArray pem = toPemText(key.value());
    box->setPlainText(QString::fromUtf8(pem));
    wipe(pem);
}

void selectKeyFile(Window* window, const QString& caption, QTextEdit* box)
{
    const QString path = FileDialogs::getOpenFileName(window, caption, keyFileStartDirectory());
    if (path.isEmpty()) {
        popError(QStringLiteral("Error"), QStringLiteral("No file selected"));
        return;
    }
    readKeyFileInto(box, path);
}

} // namespace

void Window::loadKeys()
{
    // Public key first, then the private key; an empty box keeps what an
    // earlier press loaded, a box that does not read unloads its key.
    const QString publicText = textEdit_3->toPlainText();
    if (publicText.isEmpty()) {
        popError(QStringLiteral("Warning"), QStringLiteral("Warning: No Public Key Selected"));
    } else if (Result<RsaKeyValue, KeyTextError> key = readKeyText(publicText)) {
        public_key = key.value();
        public_key_loaded = true;
        rememberLoadedKeyText(textEdit_3, publicText);
    } else {
        public_key_loaded = false;
        public_key.reset();
        popError(QStringLiteral("Error"),
            QStringLiteral("The public key you entered \n is not the correct format. \n No public key loaded"));
    }

    QString privateText = textEdit->toPlainText();
    if (privateText.isEmpty()) {
        popError(QStringLiteral("Warning"), QStringLiteral("Warning: No Private Key Selected"));
    } else if (Result<RsaKeyValue, KeyTextError> key = readKeyText(privateText)) {
        private_key = key.value();
        private_key_loaded = true;
        rememberLoadedKeyText(textEdit, privateText);
    } else {
        private_key_loaded = false;
        private_key.reset();
        popError(QStringLiteral("Error"),
            QStringLiteral("The private key you entered \n is not the correct format. \n No private key loaded"));
    }
    wipe(privateText);

    showLoadedKeys();

    // The state after this press, which may include a key loaded earlier.
    if (public_key_loaded) {
        popError(QStringLiteral("Public Key Loaded"), QStringLiteral("Public Key loaded successfully"));
    }
    if (private_key_loaded) {
        popError(QStringLiteral("Private Key Loaded"), QStringLiteral("Private Key loaded successfully"));
    }
}

void Window::selectPrivateKey()
{
    selectKeyFile(this, QStringLiteral("Select Private Key"), textEdit);
}

void Window::selectPublicKey()
{
    selectKeyFile(this, QStringLiteral("Select Public Key"), textEdit_3);
}

void Window::setupKeyFileDrops()
{
    // A key file dropped on a key box goes where Select File puts it.
    for (QTextEdit* box : {textEdit, textEdit_3}) {
        setFileDropAction(box, [box](const FilePath& file) { readKeyFileInto(box, file); });
    }
}
