/*
 * Names the program after its desktop entry and builds its icon from bundled images, then applies
 * both to the running application.
 */
#include "app/DesktopIdentity.h"

#include "app/Resources.h"

#include <QGuiApplication>

QString desktopEntryName()
{
    return QStringLiteral(SEALWISE_APP_ID);
}

QIcon programIcon()
{
    registerResources();
    QIcon icon;
    // One resource image per installed size, for example ":/icons/128.png" for 128×128.
    for (int size : {48, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

void applyDesktopIdentity()
{
    QGuiApplication::setDesktopFileName(desktopEntryName());
    QGuiApplication::setWindowIcon(programIcon());
}
