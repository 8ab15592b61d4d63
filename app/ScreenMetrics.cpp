#include "app/ScreenMetrics.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <qpa/qwindowsysteminterface.h>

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
    // Where the factor is rounded (2.25x shown at 2x), Qt would otherwise set
    // texts at the rest of it (108 dpi in the scaled pixels): keep 96.
    qputenv("QT_DPI_ADJUSTMENT_POLICY", "DontAdjustDpi");
}

namespace {

constexpr qreal kDesignDpi = 96;

// A screen that Qt shows at 1x keeps the resolution its platform tells for
// texts (Xft.dpi under X11, the compositor's under Wayland): 120 on a 1.25x
// screen, 144 on a 1.5x one. Told 96 instead, it sets texts at the sizes the
// layout was made for. At 2x and above Qt already tells 96 (see above).
void tellDesignDpi(QScreen* screen)
{
    const bool wholeFactorOne = qFuzzyCompare(screen->devicePixelRatio(), 1.0);
    const bool atDesign = qFuzzyCompare(screen->logicalDotsPerInchX(), kDesignDpi)
        && qFuzzyCompare(screen->logicalDotsPerInchY(), kDesignDpi);
    if (wholeFactorOne && !atDesign) {
        QWindowSystemInterface::handleScreenLogicalDotsPerInchChange(screen, kDesignDpi, kDesignDpi);
    }
}

void watchScreen(QScreen* screen)
{
    tellDesignDpi(screen);
    // The platform tells a new resolution when the user changes the scale;
    // ours follows it on the next pass of the event loop.
    QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, screen, [screen]() { tellDesignDpi(screen); });
}

} // namespace

void setTextsAtDesignDpi()
{
    static bool watching = false;
    if (watching || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return;
    }
    watching = true;
    for (QScreen* screen : QGuiApplication::screens()) {
        watchScreen(screen);
    }
    QObject::connect(qApp, &QGuiApplication::screenAdded, qApp, &watchScreen);
    // Before any widget measures a text.
    QWindowSystemInterface::flushWindowSystemEvents(QEventLoop::ExcludeUserInputEvents);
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
