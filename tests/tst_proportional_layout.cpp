#include "support/TestSupport.h"

#include <QtTest>

// The main window re-places every widget of its form in proportion to its
// design size of 853 by 844: ratio first, then product, truncated toward zero.
class ProportionalLayoutTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_window = makeWindow();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup()
    {
        m_window.reset();
        QApplication::closeAllWindows();
    }

    void tableHoldsEveryPlacedWidgetInFormOrder()
    {
        QStringList names;
        for (const auto& entry : m_window->widgetDict) {
            names << entry.first->objectName();
        }
        const QStringList expected = {"label", "label_2", "tabWidget", "comboBox", "comboBox_2", "textEdit_6",
            "textEdit", "label_15", "label_17", "textEdit_3", "label_18", "pushButton", "pushButton_3", "pushButton_4",
            "label_21", "label_22", "label_28", "pushButton_11", "label_3", "label_10", "pushButton_2", "label_20",
            "lineEdit_3", "textEdit_2", "line", "label_11", "textEdit_4", "pushButton_6", "lineEdit_5", "pushButton_5",
            "pushButton_7", "label_19", "textEdit_7", "pushButton_8", "pushButton_9", "label_23", "lineEdit_2",
            "pushButton_12", "label_33", "textEdit_9", "label_34", "lineEdit", "pushButton_10", "pushButton_13",
            "pushButton_14", "pushButton_15", "textEdit_8", "label_4", "textBrowser_3", "pushButton_16", "textEdit_5",
            "label_12", "menubar"};
        QCOMPARE(names, expected);
        QCOMPARE(m_window->originalWindowWidth, 853);
        QCOMPARE(m_window->originalWindowHeight, 844);
    }

    void showingAtDesignSizeKeepsDesignRectangles()
    {
        for (const auto& [widget, design] : m_window->widgetDict) {
            QCOMPARE(widget->geometry(), design);
        }
    }

    void scalesWithTheWindow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("1000x900 tabs") << QSize(1000, 900) << "tabWidget" << QRect(35, 138, 927, 704);
        QTest::newRow("1000x900 title") << QSize(1000, 900) << "label" << QRect(128, 21, 212, 33);
        QTest::newRow("1000x900 menu bar") << QSize(1000, 900) << "menubar" << QRect(0, 0, 1000, 22);
        // 853 * (900 / 853) is just below 900 in double precision.
        QTest::newRow("900 wide menu bar") << QSize(900, 844) << "menubar" << QRect(0, 0, 899, 21);
        QTest::newRow("600x500 tabs") << QSize(600, 500) << "tabWidget" << QRect(21, 77, 556, 391);
        QTest::newRow("600x500 menu bar") << QSize(600, 500) << "menubar" << QRect(0, 0, 600, 12);
        QTest::newRow("twice menu bar") << QSize(1706, 1688) << "menubar" << QRect(0, 0, 1706, 42);
        QTest::newRow("twice page widget") << QSize(1706, 1688) << "textEdit_7" << QRect(160, 280, 1282, 842);
        QTest::newRow("twice nested combo") << QSize(1706, 1688) << "comboBox" << QRect(160, 40, 1222, 62);
    }
    void scalesWithTheWindow()
    {
        QFETCH(QSize, size);
        QFETCH(QString, name);
        QFETCH(QRect, expected);
        m_window->resize(size);
        QTRY_COMPARE(m_window->size(), size);
        auto* widget = m_window->findChild<QWidget*>(name);
        QVERIFY2(widget, qPrintable(name));
        QCOMPARE(widget->geometry(), expected);
    }

    void backToDesignSizeRestoresEveryRectangle()
    {
        m_window->resize(1234, 567);
        QTRY_COMPARE(m_window->size(), QSize(1234, 567));
        m_window->resize(853, 844);
        QTRY_COMPARE(m_window->size(), QSize(853, 844));
        for (const auto& [widget, design] : m_window->widgetDict) {
            QCOMPARE(widget->geometry(), design);
        }
    }

    void textsKeepTheirPointSizes()
    {
        QHash<QWidget*, qreal> before;
        const QString faqHtml = m_window->textEdit_8->toHtml();
        for (const auto& entry : m_window->widgetDict) {
            before.insert(entry.first, entry.first->font().pointSizeF());
        }
        m_window->resize(1706, 1688);
        QTRY_COMPARE(m_window->size(), QSize(1706, 1688));
        for (const auto& entry : m_window->widgetDict) {
            QCOMPARE(entry.first->font().pointSizeF(), before.value(entry.first));
        }
        QCOMPARE(m_window->textEdit_8->toHtml(), faqHtml);
    }

private:
    std::unique_ptr<Window> m_window;
};

QTEST_MAIN(ProportionalLayoutTest)
#include "tst_proportional_layout.moc"
