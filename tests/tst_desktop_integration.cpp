#include "app/DesktopIdentity.h"
#include "screens/GenKeys.h"
#include "support/NoticeRecorder.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QSettings>
#include <QtTest>

namespace {

// The cursor shape the program shows over its windows just now; -1 for the usual one.
int overrideShape()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? static_cast<int>(cursor->shape()) : -1;
}

const QString packagingDir = QStringLiteral(SEALWISE_SOURCE_DIR "/packaging");

} // namespace

class DesktopIntegrationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_pair = newRsaKeyPair(2048);
        QVERIFY(m_pair);
    }
    void cleanup()
    {
        m_window.reset();
        QApplication::closeAllWindows();
        genKeys::setKeyPairSource({});
    }

    // The running program names the desktop entry that is installed, whose icon
    // is the one the windows show.
    void desktopEntryIsTheInstalledOne()
    {
        applyDesktopIdentity();
        const QString name = QGuiApplication::desktopFileName();
        QCOMPARE(name, desktopEntryName());
        QVERIFY(!name.endsWith(QLatin1String(".desktop")));
        const QString entryPath = packagingDir + QLatin1Char('/') + name + QStringLiteral(".desktop");
        QVERIFY2(QFile::exists(entryPath), qPrintable(entryPath));
        QSettings entry(entryPath, QSettings::IniFormat);
        QCOMPARE(entry.value(QStringLiteral("Desktop Entry/Icon")).toString(), name);
        QCOMPARE(entry.value(QStringLiteral("Desktop Entry/Exec")).toString(), QStringLiteral("sealwise"));
        // On X11 the window's class is the program's file name, which docks match against this key.
        QCOMPARE(entry.value(QStringLiteral("Desktop Entry/StartupWMClass")).toString(), QStringLiteral("sealwise"));
    }

    void windowsShowTheProgramIcon_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("48") << 48;
        QTest::newRow("128") << 128;
        QTest::newRow("256") << 256;
    }
    void windowsShowTheProgramIcon()
    {
        QFETCH(int, size);
        applyDesktopIdentity();
        m_window = makeWindow();
        m_window->generateKeyPair();
        QVERIFY(m_window->dialog);
        const QImage installed = QImage(packagingDir + QStringLiteral("/icons/%1.png").arg(size))
                                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QVERIFY(!installed.isNull());
        for (QWidget* window : {static_cast<QWidget*>(m_window.get()), static_cast<QWidget*>(m_window->dialog)}) {
            const QIcon icon = window->windowIcon();
            QVERIFY2(icon.availableSizes().contains(QSize(size, size)), qPrintable(window->objectName()));
            const QImage shown
                = icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QCOMPARE(shown.size(), installed.size());
            // The same picture, within the rounding of 16-bit channels to 8.
            int worst = 0;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    const QRgb a = shown.pixel(x, y), b = installed.pixel(x, y);
                    worst = qMax(worst,
                        qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b))
                            + qAbs(qAlpha(a) - qAlpha(b)));
                }
            }
            QVERIFY2(worst <= 4, qPrintable(QString::number(worst)));
        }
    }

    void busyWhileKeysAreMade_data()
    {
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("pair made") << true;
        QTest::newRow("generation failed") << false;
    }
    // The busy cursor shows while the pair is made, and not over any notice box,
    // and is gone afterwards whatever the outcome.
    void busyWhileKeysAreMade()
    {
        QFETCH(bool, succeeds);
        NoticeRecorder notices;
        QVector<int> shapesAtNotices;
        notices.onNotice([&](const QString&, const QString&) { shapesAtNotices << overrideShape(); });
        int shapeAtGeneration = -2;
        genKeys::setKeyPairSource([&]() {
            shapeAtGeneration = overrideShape();
            return succeeds ? m_pair : std::optional<RsaKeyValue>();
        });
        m_window = makeWindow();
        m_window->generateKeyPair();
        QVERIFY(m_window->dialog);
        m_window->dialog->checkBox_2->click(); // load the private key into the session
        m_window->dialog->pushButtonGenerate->click();
        QCOMPARE(shapeAtGeneration, static_cast<int>(Qt::WaitCursor));
        QVERIFY(!shapesAtNotices.isEmpty()); // the warning before, at least
        QCOMPARE(shapesAtNotices, QVector<int>(shapesAtNotices.size(), -1));
        QCOMPARE(overrideShape(), -1);
        QCOMPARE(m_window->private_key_loaded, succeeds);
    }

private:
    std::unique_ptr<Window> m_window;
    std::optional<RsaKeyValue> m_pair;
};

QTEST_MAIN(DesktopIntegrationTest)
#include "tst_desktop_integration.moc"
