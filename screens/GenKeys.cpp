#include "screens/GenKeys.h"

#include "app/Accessibility.h"
#include "app/BusyCursor.h"
#include "app/FileDialogs.h"
#include "app/Keyboard.h"
#include "app/Notice.h"
#include "app/ProportionalScaling.h"
#include "app/WindowFit.h"
#include "base/SecureWipe.h"
#include "keyfiles/KeyFiles.h"

#include <QCloseEvent>
#include <QDir>
#include <QResizeEvent>

namespace {

// The size that the form gives the window; resizing scales against it.
constexpr int designWidth = 440;
constexpr int designHeight = 409;

genKeys::KeyPairSource& keyPairSource()
{
    static genKeys::KeyPairSource source;
    return source;
}

std::optional<RsaKeyValue> makeKeyPair()
{
    const genKeys::KeyPairSource& source = keyPairSource();
    return source ? source() : newRsaKeyPair(2048);
}

} // namespace

genKeys::genKeys(QWidget* parent)
    : QMainWindow(parent)
    , parenty(parent)
{
    // A window that has closed is done with; a new one is made each time.
    setAttribute(Qt::WA_DeleteOnClose);
    setupUi(this);
    connect(pushButtonBrowse, &QAbstractButton::clicked, this, &genKeys::browseFiles);
    connect(pushButtonGenerate, &QAbstractButton::clicked, this, &genKeys::generateKeys);
    connect(checkBox, &QAbstractButton::clicked, this, &genKeys::enableGenBrowseFiles);

    lineEditFileLocation->setText(defaultFolderText());
    save_folder = pathFromFolderText(lineEditFileLocation->text());
    save_folder_not_set = true;

    setupSize();
    applyAccessibility(*this);
    enableKeyboardUse(*this);
    closeWithEscape(*this);
    // The window opens on its first choice, as the page reads; not on
    // Generate, where a Space or Return meant for a field would make keys.
    checkBox->setFocus(Qt::OtherFocusReason);
    fitToScreen(*this, QSize(designWidth, designHeight));
    fitTextsToWidgets(*this, widgetDict, QSize(designWidth, designHeight));
}

genKeys::~genKeys() = default;

QString genKeys::pathFromFolderText(const QString& text)
{
    if (text.isEmpty()) {
        return QDir::currentPath();
    }
    QString path = text;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

QString genKeys::defaultFolderText()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\Temp");
#else
    return QDir::toNativeSeparators(QDir::homePath());
#endif
}

void genKeys::setKeyPairSource(KeyPairSource source)
{
    keyPairSource() = std::move(source);
}

void genKeys::setupSize()
{
    widgetDict = placedWidgets;
}

void genKeys::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    rescaleWidgets(widgetDict, size(), QSize(designWidth, designHeight));
}

void genKeys::closeEvent(QCloseEvent* event)
{
    emit closed();
    QMainWindow::closeEvent(event);
}

void genKeys::enableGenBrowseFiles()
{
    const bool saving = checkBox->isChecked();
    for (QWidget* widget : std::initializer_list<QWidget*> {
             pushButtonBrowse, label, lineEditFileLocation, label_5, filenamePrefix, checkBox_4, label_7}) {
        widget->setEnabled(saving);
    }
}

void genKeys::browseFiles()
{
    const QString chosen = FileDialogs::getExistingDirectory(this, QString(), QString());
    if (!chosen.isEmpty()) {
        lineEditFileLocation->setText(chosen);
    }
    if (lineEditFileLocation->text().isEmpty()) {
        return;
    }
    // Accepted or cancelled, the folder is now fixed at what the field shows.
    save_folder = QDir::cleanPath(pathFromFolderText(lineEditFileLocation->text()));
    lineEditFileLocation->setText(QDir::toNativeSeparators(save_folder));
    save_folder_not_set = false;
}

void genKeys::generateKeys()
{
    const bool saveFiles = checkBox->isChecked();
    const bool loadPrivate = checkBox_2->isChecked();
    const bool loadPublic = checkBox_3->isChecked();
    const bool saveSshCopy = checkBox_4->isChecked();

    if (save_folder_not_set) {
        save_folder = pathFromFolderText(lineEditFileLocation->text());
    }
    std::vector<KeyFile> set;
    if (saveFiles) {
        set = keyFileSet(FilePath(save_folder), QFile::encodeName(filenamePrefix->text()), saveSshCopy);
        // Asked before anything is made: on No the window stays as it is, to
        // save under another name or folder.
        if (!mayReplaceFilesOf(set)) {
            return;
        }
    }

    popError(
        QStringLiteral("Warning"), QStringLiteral("This will cause the program to freeze \n for a couple of minutes"));

    // Runs on this thread: both windows stay frozen until the pair is made,
    // as the warning above told the user.
    const std::optional<RsaKeyValue> pair = [] {
        const BusyCursor busy;
        return makeKeyPair();
    }();
    if (!pair) {
        popError(QStringLiteral("Error"),
            QStringLiteral("The key pair could not be generated. \n No files were written and no keys were loaded."));
    } else {
        const KeyFileTexts texts(*pair);
        if (saveFiles && saveKeyFiles(set, texts)) {
            popError(QStringLiteral("Files Created"), QStringLiteral("Successfully wrote files"));
        }
        std::optional<QString> privateText;
        if (loadPrivate) {
            privateText = QString::fromLatin1(texts.privatePem.bytes());
        }
        emit keysReady(
            privateText, loadPublic ? std::optional<QString>(QString::fromLatin1(texts.publicPem)) : std::nullopt);
        if (privateText) {
            wipe(*privateText);
        }
    }

    close();
}

bool genKeys::mayReplaceFilesOf(std::vector<KeyFile>& set)
{
    QStringList taken;
    for (KeyFile& file : set) {
        switch (whatIsAtKeyFileName(file.path)) {
        case KeyFileName::Free:
            break; // created, and never over a file that appears meanwhile
        case KeyFileName::File:
            taken << QDir::toNativeSeparators(file.path.display());
            file.existing = WriteOptions::Existing::Replace;
            break;
        case KeyFileName::Other:
            // Never replaced: the write refuses it with its reason.
            file.existing = WriteOptions::Existing::Replace;
            break;
        }
    }
    return taken.isEmpty()
        || askYesNo(QStringLiteral("Replace Key Files?"),
            QStringLiteral("These files exist already: \n\n %1 \n\n Replace them with the new key pair? \n A private "
                           "key that is replaced is lost, unless you have a copy of it.")
                .arg(taken.join(QStringLiteral(" \n "))));
}

bool genKeys::saveKeyFiles(const std::vector<KeyFile>& set, const KeyFileTexts& texts)
{
    const auto written = ::writeKeyFiles(set, texts);
    if (!written) {
        const KeyFileSetError& failure = written.error();
        QString text
            = QStringLiteral("Could not write the key file %1:\n%2")
                  .arg(QDir::toNativeSeparators(set[failure.failed].path.display()), failure.error.description);
        if (failure.keptAside.empty()) {
            text += QStringLiteral(" \n No key file was written or replaced.");
        }
        // (Where the system refused even to put an old file back, it is whole
        // under another name: the user is told where.)
        for (const FilePath& kept : failure.keptAside) {
            text += QStringLiteral(" \n An old key file could not be put back at its name; it is kept as %1")
                        .arg(QDir::toNativeSeparators(kept.display()));
        }
        popError(QStringLiteral("Error"), text);
        return false;
    }
    return true;
}
