#include "app/FileDialogs.h"

#include <QFileDialog>
#include <QQueue>
#include <QSettings>

namespace {
struct PresetState
{
    bool enabled = false;
    QQueue<std::optional<QString>> answers;
    QVector<FileDialogs::Request> requests;
};

PresetState& presets()
{
    static PresetState state;
    return state;
}

std::optional<QString> presetAnswer(FileDialogs::Kind kind, const QString& caption, const QString& directory)
{
    PresetState& state = presets();
    if (!state.enabled) {
        return std::nullopt;
    }
    state.requests.append({kind, caption, directory});
    if (state.answers.isEmpty()) {
        qFatal("A file dialog was opened with no answer queued: \"%s\"", qPrintable(caption));
    }
    return state.answers.dequeue().value_or(QString());
}
// The program remembers nothing between runs, and the folders a user visits
// tell where notes and keys are kept. Qt's own dialog saves its history, last
// folder and sidebar in QSettings(UserScope, "QtProject") when it is
// destroyed, and the desktop's native dialogs keep recent-file lists of their
// own. So the dialogs are always Qt's own, and user-scope settings point into
// a folder that can never exist (nothing can be made inside a device file):
// every write fails silently, and no other program's dialog history is read.
// The program itself keeps no settings, so nothing else is affected.
void keepDialogsOffTheDisk()
{
    static const bool done = [] {
        const QString nowhere = QStringLiteral("/dev/null/sealwise-keeps-no-settings");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
        return true;
    }();
    Q_UNUSED(done)
}

constexpr QFileDialog::Options dialogOptions = QFileDialog::DontUseNativeDialog;

} // namespace

void FileDialogs::enablePresets(bool enabled)
{
    presets() = PresetState();
    presets().enabled = enabled;
}

void FileDialogs::queueAnswer(std::optional<QString> answer)
{
    presets().answers.enqueue(std::move(answer));
}

QVector<FileDialogs::Request> FileDialogs::takeRequests()
{
    QVector<Request> requests;
    requests.swap(presets().requests);
    return requests;
}

QString FileDialogs::getOpenFileName(QWidget* parent, const QString& caption, const QString& directory)
{
    if (auto answer = presetAnswer(Kind::OpenFile, caption, directory)) {
        return *answer;
    }
    keepDialogsOffTheDisk();
    return QFileDialog::getOpenFileName(parent, caption, directory, QString(), nullptr, dialogOptions);
}

QString FileDialogs::getSaveFileName(QWidget* parent, const QString& caption, const QString& directory)
{
    if (auto answer = presetAnswer(Kind::SaveFile, caption, directory)) {
        return *answer;
    }
    keepDialogsOffTheDisk();
    return QFileDialog::getSaveFileName(parent, caption, directory, QString(), nullptr, dialogOptions);
}

QString FileDialogs::getExistingDirectory(QWidget* parent, const QString& caption, const QString& directory)
{
    if (auto answer = presetAnswer(Kind::Directory, caption, directory)) {
        return *answer;
    }
    keepDialogsOffTheDisk();
    return QFileDialog::getExistingDirectory(parent, caption, directory, QFileDialog::ShowDirsOnly | dialogOptions);
}
