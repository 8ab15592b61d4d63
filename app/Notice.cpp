#include "app/Notice.h"

#include <QMessageBox>

namespace {
notice::Handler& installedHandler()
{
    static notice::Handler handler;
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
    if (unhandledIsFatal()) {
        qFatal("A notice that nothing expected: \"%s\" / \"%s\"", qPrintable(title), qPrintable(text));
    }
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok);
    box.exec();
}
