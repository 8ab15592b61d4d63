#include "app/FileDialogs.h"

#include <QFileDialog>
#include <QQueue>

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
    return QFileDialog::getOpenFileName(parent, caption, directory);
}

QString FileDialogs::getSaveFileName(QWidget* parent, const QString& caption, const QString& directory)
{
    if (auto answer = presetAnswer(Kind::SaveFile, caption, directory)) {
        return *answer;
    }
    return QFileDialog::getSaveFileName(parent, caption, directory);
}

QString FileDialogs::getExistingDirectory(QWidget* parent, const QString& caption, const QString& directory)
{
    if (auto answer = presetAnswer(Kind::Directory, caption, directory)) {
        return *answer;
    }
    return QFileDialog::getExistingDirectory(parent, caption, directory);
}
