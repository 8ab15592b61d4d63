#include "app/ScreenMetrics.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {
std::optional<QSize>& screenOverride()
{
    static std::optional<QSize> size;
    return size;
}
} // namespace

void enableHighDpiScaling()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::RoundPreferFloor);
}

void overridePrimaryScreenSize(std::optional<QSize> size)
{
    screenOverride() = size;
}

QSize primaryScreenSize()
{
    if (screenOverride()) {
        return *screenOverride();
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize(0, 0);
}

QRect availableScreenArea(const QWidget& window)
{
    if (screenOverride()) {
        return QRect(QPoint(0, 0), *screenOverride());
    }
    const QWidget* parent = window.parentWidget();
    const QScreen* screen = (parent ? parent->window() : &window)->screen();
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen ? screen->availableGeometry() : QRect();
}

bool isNarrowScreen(const QSize& size)
{
    if (size.height() <= 0) {
        return false;
    }
    return static_cast<double>(size.width()) / static_cast<double>(size.height()) < 1.7;
}
