#include "app/ScreenMetrics.h"
#include "screens/GenKeys.h"
#include "support/TestSupport.h"
#include "support/TextFit.h"

#include <QScreen>
#include <QtTest>

// The program's own start-up scaling, on whatever screen the test is given:
// an X server of 192 dots per inch must show the design at twice its size, one
// of 96, 120 or 144 as it is, with texts at 96 dpi and whole (CTest runs each
// where xvfb-run is found, and the offscreen platform at 1x).
// SEALWISE_EXPECTED_SCALE says which factor the screen has.
class HighDpiTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        m_window.reset();
        QApplication::closeAllWindows();
    }

    void windowsScaleWithTheScreen()
    {
        const double expected = qEnvironmentVariableIsSet("SEALWISE_EXPECTED_SCALE")
            ? qEnvironmentVariable("SEALWISE_EXPECTED_SCALE").toDouble()
            : 1.0;
        const QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        QCOMPARE(screen->devicePixelRatio(), expected);

        // The real screen, not a pretended one: the design fits its logical size.
        overridePrimaryScreenSize(std::nullopt);
        FileDialogs::enablePresets(true);
        notice::failWhenUnhandled(true);
        applyDarkTheme(*qApp);
        m_window = std::make_unique<Window>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QCOMPARE(m_window->devicePixelRatioF(), expected);
        QCOMPARE(m_window->logicalDpiY(), 96);
        if (!qEnvironmentVariableIsSet("SEALWISE_EXPECTED_SCALE")) {
            QSKIP("The offscreen screen is 800 by 600 at 1x, where the window is fitted (see tst_screen_fit); "
                  "the sizes are checked on the X servers of tst_high_dpi_x11_*");
        }
        // 1920 by 1080 or more in scaled pixels at every factor: the design opens as it is.
        const QSize design(853, 844);
        QCOMPARE(m_window->size(), design);
        QCOMPARE(m_window->windowHandle()->size() * m_window->windowHandle()->devicePixelRatio(), design * expected);
        // Wide at every factor, so the large font set; and every text whole.
        QCOMPARE(m_window->toggleDPI, isNarrowScreen(screen->size()) ? 1 : 0);
        QStringList clipped = textfit::clippedTexts(*m_window);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));

        m_window->generateKeyPair();
        genKeys* keyWindow = m_window->dialog.data();
        QVERIFY(keyWindow);
        QVERIFY(QTest::qWaitForWindowExposed(keyWindow));
        QCOMPARE(keyWindow->size(), QSize(440, 409));
        QCOMPARE(keyWindow->devicePixelRatioF(), expected);
        clipped = textfit::clippedTexts(*keyWindow);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
    }

private:
    std::unique_ptr<Window> m_window;
};

int main(int argc, char* argv[])
{
    enableHighDpiScaling();
    QApplication app(argc, argv);
    HighDpiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_high_dpi.moc"
