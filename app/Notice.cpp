#include "app/Notice.h"

#include <QMessageBox>

namespace {
notice::Handler& installedHandler()
{
    static notice::Handler handler;
    return handler;
}
} // namespace

void notice::setHandler(Handler handler)
{
    installedHandler() = std::move(handler);
}

void popError(const QString& title, const QString& text, int style)
{
    Q_UNUSED(style); // only the OK-only style exists
    if (installedHandler()) {
        installedHandler()(title, text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok);
    box.exec();
}
