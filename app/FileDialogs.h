#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

class QWidget;

// The one way the program asks the user for a file or a folder. The real
// program shows Qt's dialogs; tests queue the answers instead, and can read
// back which dialogs were asked for.
class FileDialogs
{
public:
    enum class Kind
    {
        OpenFile,
        SaveFile,
        Directory,
    };
    struct Request
    {
        Kind kind;
        QString caption;
        QString startDirectory;
    };

    // An empty string answers "cancelled". Returns empty when cancelled.
    static QString getOpenFileName(QWidget* parent, const QString& caption, const QString& directory);
    static QString getSaveFileName(QWidget* parent, const QString& caption, const QString& directory);
    static QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& directory);

    // Test seam: while presets are enabled, each dialog takes the next queued
    // answer (std::nullopt or an empty string means "cancelled") instead of
    // showing anything; a dialog with nothing queued aborts the test run.
    static void enablePresets(bool enabled);
    static void queueAnswer(std::optional<QString> answer);
    static QVector<Request> takeRequests();
};
