#pragma once

#include "app/FileDialogs.h"
#include "app/Notice.h"
#include "app/ScreenMetrics.h"
#include "app/Theme.h"
#include "app/Window.h"

#include <QApplication>
#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <memory>

// A main window built as the program builds it, on a pretended screen.
// File dialogs answer from the queue only, and a notice that no recorder
// takes ends the run at once (a real box would wait for the time-out).
inline std::unique_ptr<Window> makeWindow(QSize screen = QSize(1920, 1080))
{
    overridePrimaryScreenSize(screen);
    FileDialogs::enablePresets(true);
    notice::failWhenUnhandled(true);
    applyDarkTheme(*qApp);
    return std::make_unique<Window>();
}

struct ToolResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a command-line tool (openssl, ssh-keygen) with the given input.
inline ToolResult runTool(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    ToolResult result;
    if (!process.waitForStarted(10000)) {
        return result;
    }
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}
