#include "app/ProportionalScaling.h"
#include "app/TextBox.h"
#include "app/WindowFit.h"
#include "screens/GenKeys.h"
#include "support/BigTexts.h"
#include "support/TestSupport.h"
#include "support/TextFit.h"
#include "support/Watchdog.h"

#include <QAbstractTextDocumentLayout>
#include <QScreen>
#include <QTabBar>
#include <QTextBlock>
#include <QToolButton>
#include <QtTest>
#include <qpa/qwindowsysteminterface.h>

Q_DECLARE_METATYPE(QMargins)

namespace {

const QSize mainDesign(853, 844);
const QSize keyWindowDesign(440, 409);

// The window and its frame lie within the free area; the side that bounds it
// is filled to the pixel; the other side is the design's proportion rounded down.
void verifyFitted(const QSize& size, const QSize& design, const QMargins& frame, const QSize& available)
{
    const int outerWidth = size.width() + frame.left() + frame.right();
    const int outerHeight = size.height() + frame.top() + frame.bottom();
    QVERIFY2(outerWidth <= available.width(), qPrintable(QStringLiteral("width %1").arg(outerWidth)));
    QVERIFY2(outerHeight <= available.height(), qPrintable(QStringLiteral("height %1").arg(outerHeight)));
    QVERIFY(outerWidth == available.width() || outerHeight == available.height());
    // width / height against design width / design height, within one pixel of rounding.
    const qint64 skew = qint64(size.width()) * design.height() - qint64(size.height()) * design.width();
    QVERIFY2(qAbs(skew) < qMax(design.width(), design.height()), qPrintable(QStringLiteral("skew %1").arg(skew)));
}

// Has the screen tell the resolution of its texts, as an X server's Xft.dpi
// or a compositor's logical resolution does: 120 on a 1.25x screen, 144 on a
// 1.5x one, whose layout stays at 1x.
void pretendTextResolution(qreal dpi)
{
    QWindowSystemInterface::handleScreenLogicalDotsPerInchChange(QGuiApplication::primaryScreen(), dpi, dpi);
    QWindowSystemInterface::flushWindowSystemEvents();
}

void verifyTextsWhole(const QWidget& window, const QString& when)
{
    const QStringList clipped = textfit::clippedTexts(window);
    QVERIFY2(clipped.isEmpty(), qPrintable(when + QStringLiteral(": ") + clipped.join(QStringLiteral("; "))));
}

} // namespace

// A window whose design size does not fit the screen it opens on opens at the
// largest size of the same proportions that does, frame included.
class ScreenFitTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        m_window.reset();
        QApplication::closeAllWindows();
        overridePrimaryScreenSize(std::nullopt);
        pretendTextResolution(96);
    }

    void fittedSize_data()
    {
        QTest::addColumn<QSize>("design");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("expected");
        const QMargins frame(8, 32, 8, 8);
        QTest::newRow("roomy screen") << mainDesign << frame << QSize(1920, 1040) << mainDesign;
        QTest::newRow("fits to the pixel") << mainDesign << frame << QSize(869, 884) << mainDesign;
        // One pixel short in height: the height is filled, the width follows the proportion.
        QTest::newRow("one pixel short") << mainDesign << frame << QSize(869, 883) << QSize(851, 843);
        // 1366 by 768 less a 27-pixel panel: 701 free in height.
        QTest::newRow("laptop with panel") << mainDesign << frame << QSize(1366, 741) << QSize(708, 701);
        QTest::newRow("no frame known") << mainDesign << QMargins() << QSize(1366, 768) << QSize(776, 768);
        // Tall and narrow (a portrait screen): the width bounds.
        QTest::newRow("portrait") << mainDesign << frame << QSize(600, 1024) << QSize(584, 577);
        QTest::newRow("key window on a small screen") << keyWindowDesign << frame << QSize(800, 400) << QSize(387, 360);
        QTest::newRow("unmeasured screen") << mainDesign << frame << QSize(0, 0) << mainDesign;
        QTest::newRow("frame larger than screen") << mainDesign << frame << QSize(10, 30) << QSize(1, 1);
    }
    void fittedSize()
    {
        QFETCH(QSize, design);
        QFETCH(QMargins, frame);
        QFETCH(QSize, available);
        QFETCH(QSize, expected);
        const QSize size = fittedWindowSize(design, frame, available);
        QCOMPARE(size, expected);
        if (size != design && available.width() > 100) {
            verifyFitted(size, design, frame, available);
        }
    }

    void windowsOnPretendedScreens_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<bool>("mainAtDesign");
        QTest::addColumn<bool>("keyWindowAtDesign");
        QTest::newRow("1920x1080") << QSize(1920, 1080) << true << true;
        QTest::newRow("1280x1024") << QSize(1280, 1024) << true << true;
        QTest::newRow("1366x768") << QSize(1366, 768) << false << true;
        QTest::newRow("1024x600") << QSize(1024, 600) << false << true;
        QTest::newRow("800x400") << QSize(800, 400) << false << false;
    }
    // Both windows through the screen seam: the design size where it fits, else a
    // fitted size whose widgets the proportional layout scales on showing.
    void windowsOnPretendedScreens()
    {
        QFETCH(QSize, screen);
        QFETCH(bool, mainAtDesign);
        QFETCH(bool, keyWindowAtDesign);
        const QMargins frame = assumedWindowFrame();

        m_window = makeWindow(screen);
        QCOMPARE(m_window->originalWindowWidth, mainDesign.width());
        QCOMPARE(m_window->originalWindowHeight, mainDesign.height());
        if (mainAtDesign) {
            QCOMPARE(m_window->size(), mainDesign);
        } else {
            verifyFitted(m_window->size(), mainDesign, frame, screen);
        }
        const QSize mainSize = m_window->size();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QCOMPARE(m_window->size(), mainSize);
        const double widthRatio = static_cast<double>(mainSize.width()) / mainDesign.width();
        const double heightRatio = static_cast<double>(mainSize.height()) / mainDesign.height();
        for (const auto& [widget, design] : m_window->widgetDict) {
            QCOMPARE(widget->geometry(), scaledRect(design, widthRatio, heightRatio));
        }

        m_window->generateKeyPair();
        genKeys* keyWindow = m_window->dialog.data();
        QVERIFY(keyWindow);
        if (keyWindowAtDesign) {
            QCOMPARE(keyWindow->size(), keyWindowDesign);
        } else {
            verifyFitted(keyWindow->size(), keyWindowDesign, frame, screen);
        }
        QVERIFY(QTest::qWaitForWindowExposed(keyWindow));
        const double keyWidthRatio = static_cast<double>(keyWindow->width()) / keyWindowDesign.width();
        const double keyHeightRatio = static_cast<double>(keyWindow->height()) / keyWindowDesign.height();
        for (const auto& [widget, design] : keyWindow->widgetDict) {
            QCOMPARE(widget->geometry(), scaledRect(design, keyWidthRatio, keyHeightRatio));
        }
    }

    void fontSizeSetStillFollowsTheScreen_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<int>("toggleAfter");
        // At the design size the set comes from the screen's shape.
        QTest::newRow("wide 1600x900, large set") << QSize(1600, 900) << 0;
        // Where the window opens smaller than its design, the small set, whatever the shape.
        QTest::newRow("wide 1366x768, fitted, small set") << QSize(1366, 768) << 1;
        QTest::newRow("narrow 1024x768, small set") << QSize(1024, 768) << 1;
        QTest::newRow("narrow 1280x1024, small set") << QSize(1280, 1024) << 1;
        QTest::newRow("wide 1920x1080, large set") << QSize(1920, 1080) << 0;
    }
    void fontSizeSetStillFollowsTheScreen()
    {
        QFETCH(QSize, screen);
        QFETCH(int, toggleAfter);
        m_window = makeWindow(screen);
        QCOMPARE(m_window->toggleDPI, toggleAfter);
        const QString largeCaption = m_window->labels.setLabel23(9);
        QCOMPARE(m_window->label_23->text() == largeCaption, toggleAfter == 0);
    }

    // Where the main window opens smaller than its design it opens with the
    // small font set, the one "Change Resolution" gives, on any screen shape; and
    // there every caption, heading and button text of both windows is whole,
    // as it is at the design size.
    void textsWholeInFittedWindows_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<bool>("shrunk");
        QTest::addColumn<int>("toggleAfter");
        QTest::newRow("1366x768 less a 30-pixel panel") << QSize(1366, 738) << true << 1;
        QTest::newRow("1366x768") << QSize(1366, 768) << true << 1;
        QTest::newRow("1920x1080, design size") << QSize(1920, 1080) << false << 0;
        QTest::newRow("1280x1024, design size") << QSize(1280, 1024) << false << 1;
    }
    void textsWholeInFittedWindows()
    {
        QFETCH(QSize, screen);
        QFETCH(bool, shrunk);
        QFETCH(int, toggleAfter);
        m_window = makeWindow(screen);
        QCOMPARE(m_window->size() != mainDesign, shrunk);
        QCOMPARE(m_window->toggleDPI, toggleAfter);
        QCOMPARE(m_window->howToSize, toggleAfter ? 7 : 9);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QStringList clipped = textfit::clippedTexts(*m_window);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));

        m_window->generateKeyPair();
        genKeys* keyWindow = m_window->dialog.data();
        QVERIFY(keyWindow);
        QVERIFY(QTest::qWaitForWindowExposed(keyWindow));
        clipped = textfit::clippedTexts(*keyWindow);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));

        // The toggle still switches sets, and the fitted window keeps its size.
        const QSize opened = m_window->size();
        m_window->pushButton_16->click();
        QCOMPARE(m_window->toggleDPI, 1 - toggleAfter);
        m_window->pushButton_16->click();
        QCOMPARE(m_window->toggleDPI, toggleAfter);
        QCOMPARE(m_window->size(), opened);
    }

    void textsWholeOnEveryScreen_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<int>("dpi");
        // A 1.25x and a 1.5x laptop: the layout at 1x, the texts told at 120 or 144 dpi.
        QTest::newRow("2400x1500 at 1.25x") << QSize(2400, 1500) << 120;
        QTest::newRow("2880x1800 at 1.5x") << QSize(2880, 1800) << 144;
        QTest::newRow("1920x1080 at 1.5x") << QSize(1920, 1080) << 144;
        QTest::newRow("1366x768 at 1.25x, fitted") << QSize(1366, 768) << 120;
        // The smallest screens: the main window opens at 565 by 560.
        QTest::newRow("800x600") << QSize(800, 600) << 96;
        QTest::newRow("800x600 at 1.5x") << QSize(800, 600) << 144;
        QTest::newRow("1024x600") << QSize(1024, 600) << 96;
    }
    // Every label, button and tab of both windows shows its text whole, on
    // fractional screens as on the smallest ones, in either font-size set:
    // "Change Resolution" never cuts a text. All six tabs show without the
    // tab bar's scroll arrows.
    void textsWholeOnEveryScreen()
    {
        QFETCH(QSize, screen);
        QFETCH(int, dpi);
        pretendTextResolution(dpi);
        m_window = makeWindow(screen);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        const QSize opened = m_window->size();
        verifyTextsWhole(*m_window, QStringLiteral("as opened"));
        const QTabBar* tabs = m_window->tabWidget->tabBar();
        for (int i = 0; i < tabs->count(); ++i) {
            QVERIFY2(tabs->rect().contains(tabs->tabRect(i)), qPrintable(tabs->tabText(i)));
        }
        for (const QToolButton* arrow : tabs->findChildren<QToolButton*>()) {
            QVERIFY2(!arrow->isVisible(), qPrintable(arrow->objectName()));
        }
        m_window->pushButton_16->click();
        verifyTextsWhole(*m_window, QStringLiteral("after Change Resolution"));
        m_window->pushButton_16->click();
        verifyTextsWhole(*m_window, QStringLiteral("after Change Resolution twice"));
        QCOMPARE(m_window->size(), opened);

        m_window->generateKeyPair();
        genKeys* keyWindow = m_window->dialog.data();
        QVERIFY(keyWindow);
        QVERIFY(QTest::qWaitForWindowExposed(keyWindow));
        verifyTextsWhole(*keyWindow, QStringLiteral("key window"));
        keyWindow->checkBox->click(); // the save options enabled, as they are read then
        verifyTextsWhole(*keyWindow, QStringLiteral("key window, saving"));
    }

    // The tab bar's scroll arrows, shown only where the tabs overflow, are for
    // the mouse: Tab never stops on them, and Ctrl+Tab changes tabs.
    void tabBarArrowsTakeNoFocus()
    {
        m_window = makeWindow(QSize(800, 600));
        const QList<QToolButton*> arrows = m_window->tabWidget->tabBar()->findChildren<QToolButton*>();
        QCOMPARE(arrows.size(), 2);
        for (const QToolButton* arrow : arrows) {
            QCOMPARE(arrow->focusPolicy(), Qt::NoFocus);
        }
    }

    // Narrowed as far as it goes with the longest text a box takes in its
    // narrowest box, the main window stops at half its design size, where that
    // text is still laid out, instead of freezing (it did at 120 pixels). The
    // key generation window stops at half its own.
    void narrowedWindowsStopAtTheirSmallestSize()
    {
        const Watchdog watchdog(300); // a freeze ends the test instead of hanging it
        const QSize smallest(426, 422);
        QCOMPARE(smallestWindowSize(mainDesign), smallest);
        m_window = makeWindow();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QCOMPARE(m_window->minimumSize(), smallest);

        QTextEdit* const box = m_window->textEdit; // the narrowest box that takes any text
        m_window->tabWidget->setCurrentWidget(box->parentWidget());
        showInTextBox(box, unbrokenHex(kLargestBoxText));
        m_window->resize(120, 120);
        QCoreApplication::processEvents();
        QCOMPARE(m_window->size(), smallest);
        QCOMPARE(box->geometry(), scaledRect(QRect(30, 150, 471, 141), 426.0 / 853, 422.0 / 844));
        // Laid out whole at the box's new width, within the height Qt places.
        const QTextDocument* document = box->document();
        QCOMPARE(document->textWidth(), qreal(box->viewport()->width()));
        const QRectF text = document->documentLayout()->blockBoundingRect(document->lastBlock());
        QVERIFY2(text.bottom() < 8388607, qPrintable(QString::number(text.bottom())));
        QVERIFY(box->toPlainText().size() == kLargestBoxText);

        // Still free to grow, and to shrink down to that size and no further.
        m_window->resize(600, 500);
        QCOMPARE(m_window->size(), QSize(600, 500));
        box->clear();

        m_window->generateKeyPair();
        genKeys* keyWindow = m_window->dialog.data();
        QVERIFY(keyWindow);
        QVERIFY(QTest::qWaitForWindowExposed(keyWindow));
        QCOMPARE(keyWindow->minimumSize(), QSize(220, 204));
        keyWindow->resize(100, 100);
        QCoreApplication::processEvents();
        QCOMPARE(keyWindow->size(), QSize(220, 204));
    }

    // On a screen too small for that size the window still opens fitted, and
    // can be made no smaller than it opened.
    void smallestSizeNeverExceedsTheFittedSize()
    {
        m_window = makeWindow(QSize(400, 400));
        const QSize fitted = m_window->size();
        QVERIFY(fitted.width() < 426 && fitted.height() < 422);
        QCOMPARE(m_window->minimumSize(), fitted);
    }

private:
    std::unique_ptr<Window> m_window;
};

// The program's own start-up scaling, as on a user's screen.
int main(int argc, char* argv[])
{
    enableHighDpiScaling();
    QApplication app(argc, argv);
    ScreenFitTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_screen_fit.moc"
