/*
 * Sends each notice and yes/no question to the handler a test installed, else ends the run when
 * failWhenUnhandled is on, else opens a parentless modal QMessageBox. Handlers and switch live in
 * function-local statics, read afresh at each call.
 */
#include "app/Notice.h"

#include <QMessageBox>

namespace {
// Built empty on first use, so popError falls through to the real box until setHandler fills it.
notice::Handler& installedHandler()
{
    static notice::Handler handler;
    return handler;
}

notice::QuestionHandler& installedQuestionHandler()
{
    static notice::QuestionHandler handler;
    return handler;
}

bool& unhandledIsFatal()
{
    static bool fatal = false;
    return fatal;
}
} // namespace

void notice::setHandler(Handler handler)
{
    installedHandler() = std::move(handler);
}

void notice::setQuestionHandler(QuestionHandler handler)
{
    installedQuestionHandler() = std::move(handler);
}

void notice::failWhenUnhandled(bool on)
{
    unhandledIsFatal() = on;
}

void popError(const QString& title, const QString& text, int style)
{
    Q_UNUSED(style); // only the OK-only style exists
    if (installedHandler()) {
        installedHandler()(title, text);
        return;
    }
    // qFatal does not return, so no box opens once this switch is on.
    if (unhandledIsFatal()) {
        qFatal("A notice that nothing expected: \"%s\" / \"%s\"", qPrintable(title), qPrintable(text));
    }
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok);
    box.exec();
}

bool askYesNo(const QString& title, const QString& text)
{
    if (installedQuestionHandler()) {
        return installedQuestionHandler()(title, text);
    }
    if (unhandledIsFatal()) {
        qFatal("A question that nothing expected: \"%s\" / \"%s\"", qPrintable(title), qPrintable(text));
    }
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No);
    // Return and Escape both answer No, so only an explicit Yes returns true.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
