/*
 * A Qt Test suite that checks the main window built by makeWindow: its start size and page, tab
 * order, header geometry and stacking, the application palette and style, per-button colours,
 * compiled-in images, the narrow-screen rule, and how notices are routed. init and cleanup give
 * each test function, and each data row, a fresh window, and close anything left open. Two tests
 * start processes: one runs the real program on the offscreen platform and reads its standard
 * output. The other runs this test binary again so that a process-ending stop can be observed from
 * outside.
 */
#include "screens/GenKeys.h"
#include "support/NoticeRecorder.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QTabBar>
#include <QTimer>
#include <QtTest>

namespace {
// Builds an opaque colour (alpha 255) so the palette rows stay short.
QColor rgb(int r, int g, int b)
{
    return QColor(r, g, b);
}
} // namespace

class WindowFrameTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every data row as well as every function, so no row sees changes made by
    // another.
    void init() { m_window = makeWindow(); }
    void cleanup()
    {
        // The window is destroyed first. closeAllWindows then closes anything still open, such as
        // the key window opened by the close test, so it cannot carry over into the next test.
        m_window.reset();
        QApplication::closeAllWindows();
    }

    void opensAtDesignSizeOnPasswordExchange()
    {
        QCOMPARE(m_window->objectName(), QStringLiteral("MainWindow"));
        QCOMPARE(m_window->windowTitle(), QStringLiteral("MainWindow"));
        QCOMPARE(m_window->size(), QSize(853, 844));
        // Index 2 is the Password Exchange page, whose object name is "tab", as tabsInOrder's rows
        // state.
        QCOMPARE(m_window->tabWidget->currentIndex(), 2);
        QCOMPARE(m_window->tabWidget->currentWidget()->objectName(), QStringLiteral("tab"));
    }

    // Object names do not follow the tab order: for example, index 0 holds "tab_5" and index 4
    // holds "tab_8".
    void tabsInOrder_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("text");
        QTest::newRow("guide") << 0 << "tab_5"
                               << "How To Guide";
        QTest::newRow("keys") << 1 << "tab_3"
                              << "Load Key Pairs";
        QTest::newRow("exchange") << 2 << "tab"
                                  << "Password Exchange";
        QTest::newRow("messages") << 3 << "tab_2"
                                  << "Messages";
        QTest::newRow("notes") << 4 << "tab_8"
                               << "Encrypted Notes";
        QTest::newRow("faq") << 5 << "tab_4"
                             << "FAQ";
    }
    void tabsInOrder()
    {
        QFETCH(int, index);
        QFETCH(QString, page);
        QFETCH(QString, text);
        // The count is checked first because widget(index) returns null for an index out of range,
        // and objectName() on that null would crash.
        QCOMPARE(m_window->tabWidget->count(), 6);
        QCOMPARE(m_window->tabWidget->widget(index)->objectName(), page);
        QCOMPARE(m_window->tabWidget->tabText(index), text);
    }

    // Rectangles are in centralwidget coordinates. The white box at 20,10 with size 81x61 spans x
    // 20 to 101 and y 10 to 71, so it encloses the logo, which spans x 30 to 91 and y 20 to 61.
    void headerWidgets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("rect");
        QTest::newRow("title") << "label" << QRect(110, 20, 181, 31);
        QTest::newRow("version") << "label_2" << QRect(110, 50, 151, 16);
        QTest::newRow("tabs") << "tabWidget" << QRect(30, 130, 791, 661);
        QTest::newRow("logo") << "label_4" << QRect(30, 20, 61, 41);
        QTest::newRow("white box") << "textBrowser_3" << QRect(20, 10, 81, 61);
        QTest::newRow("toggle") << "pushButton_16" << QRect(700, 50, 101, 71);
        QTest::newRow("support panel") << "textEdit_5" << QRect(330, 10, 321, 111);
        QTest::newRow("caption") << "label_12" << QRect(680, 20, 151, 21);
    }
    void headerWidgets()
    {
        QFETCH(QString, name);
        QFETCH(QRect, rect);
        // Only direct children are searched, so a widget with the same name inside a tab page
        // cannot satisfy the row.
        auto* widget = m_window->centralwidget->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
        QVERIFY2(widget, qPrintable(name));
        QCOMPARE(widget->geometry(), rect);
    }

    void headerTexts()
    {
        // The label holds rich text, so a fragment of its styled span is matched rather than the
        // whole document. The 8pt checked next is the widget's own font, not the 18pt set in the
        // markup.
        QVERIFY(m_window->label->text().contains(QStringLiteral("font-size:18pt; font-weight:600;\">Sealwise<")));
        QCOMPARE(m_window->label->font().family(), QStringLiteral("MS PGothic"));
        QCOMPARE(m_window->label->font().pointSize(), 8);
        QVERIFY(m_window->label_2->text().contains(QStringLiteral("Version 2.0.2_ld")));
        QCOMPARE(m_window->pushButton_16->text(), QStringLiteral("Change \n Resolution"));
        QCOMPARE(m_window->label_12->text(), QStringLiteral("Font size too big or too small?"));
        QVERIFY(m_window->textEdit_5->isReadOnly());
        QVERIFY(!m_window->label_4->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(m_window->label_4->hasScaledContents());
        QCOMPARE(m_window->textBrowser_3->styleSheet(), QStringLiteral("background-color: rgb(255, 255, 255);"));
        QVERIFY(m_window->menubar->actions().isEmpty());
        QVERIFY(m_window->statusBar()->currentMessage().isEmpty());
    }

    // The white box must lie beneath the logo, and the version line above the title.
    void headerStackingOrder()
    {
        QStringList order;
        // children() lists siblings from bottom to top of the stacking order. Non-widget children
        // are skipped, so that white box before logo and title before version prove the comment
        // above.
        for (QObject* child : m_window->centralwidget->children()) {
            if (child->isWidgetType()) {
                order << child->objectName();
            }
        }
        QCOMPARE(order,
            QStringList({"textBrowser_3", "label", "label_2", "tabWidget", "label_4", "pushButton_16", "textEdit_5",
                "label_12"}));
    }

    void darkPaletteIsApplied_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("role");
        QTest::addColumn<QColor>("colour");
        // Groups and roles travel as int because the data columns hold plain ints. The test casts
        // them back to the enums.
        const int active = QPalette::Active, inactive = QPalette::Inactive, disabled = QPalette::Disabled;
        QTest::newRow("window") << active << int(QPalette::Window) << rgb(53, 53, 53);
        QTest::newRow("window text") << inactive << int(QPalette::WindowText) << rgb(255, 255, 255);
        QTest::newRow("disabled window text") << disabled << int(QPalette::WindowText) << rgb(128, 128, 128);
        QTest::newRow("base") << disabled << int(QPalette::Base) << rgb(35, 35, 35);
        QTest::newRow("alternate base") << active << int(QPalette::AlternateBase) << rgb(53, 53, 53);
        QTest::newRow("tooltip base") << active << int(QPalette::ToolTipBase) << rgb(25, 25, 25);
        QTest::newRow("tooltip text") << active << int(QPalette::ToolTipText) << rgb(255, 255, 255);
        QTest::newRow("disabled text") << disabled << int(QPalette::Text) << rgb(128, 128, 128);
        QTest::newRow("button") << disabled << int(QPalette::Button) << rgb(80, 80, 80);
        QTest::newRow("button text") << active << int(QPalette::ButtonText) << rgb(255, 255, 255);
        QTest::newRow("disabled button text") << disabled << int(QPalette::ButtonText) << rgb(128, 128, 128);
        QTest::newRow("bright text") << active << int(QPalette::BrightText) << rgb(255, 0, 0);
        QTest::newRow("link") << active << int(QPalette::Link) << rgb(42, 130, 218);
        QTest::newRow("highlight") << inactive << int(QPalette::Highlight) << rgb(42, 130, 218);
        QTest::newRow("highlighted text") << active << int(QPalette::HighlightedText) << rgb(35, 35, 35);
        QTest::newRow("disabled light") << disabled << int(QPalette::Light) << rgb(53, 53, 53);
    }
    void darkPaletteIsApplied()
    {
        QFETCH(int, group);
        QFETCH(int, role);
        QFETCH(QColor, colour);
        const QPalette palette = QApplication::palette();
        QCOMPARE(palette.color(QPalette::ColorGroup(group), QPalette::ColorRole(role)), colour);
        // The style check is repeated on every row, so it is verified even when only one row is
        // run.
        QCOMPARE(QApplication::style()->objectName().toLower(), QStringLiteral("fusion"));
    }

    void buttonPaletteGoesToThirteenWidgets()
    {
        // These thirteen widgets must have the Button colour 112,102,68 in all three groups. The
        // default findChild is recursive, so buttons inside tab pages are found.
        const QStringList brass = {"comboBox", "pushButton", "pushButton_3", "pushButton_4", "pushButton_11",
            "pushButton_16", "pushButton_2", "pushButton_6", "pushButton_8", "pushButton_9", "pushButton_10",
            "pushButton_13", "pushButton_14"};
        for (const QString& name : brass) {
            auto* widget = m_window->findChild<QWidget*>(name);
            QVERIFY2(widget, qPrintable(name));
            for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                QCOMPARE(widget->palette().color(group, QPalette::Button), rgb(112, 102, 68));
            }
            // Only the Button role is changed; the rest still comes from the dark palette.
            QCOMPARE(widget->palette().color(QPalette::Window), rgb(53, 53, 53));
            QCOMPARE(widget->palette().color(QPalette::Disabled, QPalette::ButtonText), rgb(128, 128, 128));
        }
        // These four buttons show only an icon and keep the dark palette's Button colour of
        // 80,80,80.
        for (const char* name : {"pushButton_5", "pushButton_7", "pushButton_12", "pushButton_15"}) {
            auto* widget = m_window->findChild<QPushButton*>(QString::fromLatin1(name));
            QVERIFY2(widget, name);
            QCOMPARE(widget->palette().color(QPalette::Button), rgb(80, 80, 80));
            QVERIFY(!widget->icon().isNull());
            QVERIFY(widget->text().isEmpty());
        }
    }

    // A ":" path reads from the Qt resource system, so a null image means the file is missing from
    // the resources or cannot be decoded.
    void imagesAreCompiledIn_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("help") << ":/images/help.png";
        QTest::newRow("eye") << ":/images/eye.png";
        QTest::newRow("logo") << ":/images/tarnwick.png";
    }
    void imagesAreCompiledIn()
    {
        QFETCH(QString, path);
        QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
    }

    // The rows place the boundary at a width-to-height ratio of 1.7. 1280/1024 = 1.25 and 1440/900
    // = 1.6 are narrow. 1700/1000 = 1.7 and 1920/1080 ≈ 1.78 are not. A zero height also gives
    // false.
    void screenShape_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<bool>("narrow");
        QTest::newRow("1920x1080") << QSize(1920, 1080) << false;
        QTest::newRow("1280x1024") << QSize(1280, 1024) << true;
        QTest::newRow("exactly 1.7") << QSize(1700, 1000) << false;
        QTest::newRow("1440x900") << QSize(1440, 900) << true;
        QTest::newRow("1920x1200") << QSize(1920, 1200) << true;
        QTest::newRow("height unreadable") << QSize(1920, 0) << false;
        QTest::newRow("nothing readable") << QSize(0, 0) << false;
    }
    void screenShape()
    {
        QFETCH(QSize, screen);
        QFETCH(bool, narrow);
        QCOMPARE(isNarrowScreen(screen), narrow);
    }

    void windowBuildsOnUnmeasurableScreen()
    {
        // A 0x0 screen size still yields the design size rather than failing or shrinking the
        // window.
        auto window = makeWindow(QSize(0, 0));
        QCOMPARE(window->size(), QSize(853, 844));
    }

    // The program prints the narrow-screen line (the offscreen screen is 800 by 600)
    // and then the console notice, in that order, and nothing else.
    void startupLinesOnStandardOutput()
    {
        // The program is expected one directory above the test binary.
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../sealwise");
        QVERIFY2(QFileInfo::exists(program), qPrintable(program));
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform needs no display. Its 800 by 600 screen (ratio 1.33) is narrow,
        // which is why the first expected line is the narrow-screen one.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start(program, QStringList());
        QVERIFY(process.waitForStarted());
        QByteArray output;
        QElapsedTimer timer;
        timer.start();
        // Reading stops at two newlines or after 30 s. The 500 ms wait bounds each pass, so the
        // timer keeps being checked.
        while (output.count('\n') < 2 && timer.elapsed() < 30000) {
            process.waitForReadyRead(500);
            output += process.readAllStandardOutput();
        }
        // A short extra wait and read catch any output after the two expected lines, so the line
        // count below can rule it out.
        QTest::qWait(300);
        output += process.readAllStandardOutput();
        QCOMPARE(process.state(), QProcess::Running); // the event loop keeps the window up
        process.kill();
        process.waitForFinished();
        const QList<QByteArray> lines = output.split('\n');
        // Two newline-terminated lines split into three parts, the last of them empty.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QByteArray("this is a funky screen size. changing UI to fit"));
        QVERIFY(lines.at(1).contains("console window belongs to Sealwise"));
        QVERIFY(lines.at(1).contains("close Sealwise"));
        QVERIFY(lines.at(2).isEmpty());
    }

    // A key generation window belongs to the main window: closing the main
    // window while it is open still ends the event loop, and so the program.
    void closingTheMainWindowEndsTheProgramWithAKeyWindowOpen()
    {
        m_window->show();
        bool keyWindowWasOpen = false;
        // The timers fire only once exec starts the loop: the key window opens at 100 ms, and it
        // is checked and the main window closed at 300 ms.
        QTimer::singleShot(100, m_window.get(), [this] { m_window->generateKeyPair(); });
        QTimer::singleShot(300, m_window.get(), [this, &keyWindowWasOpen] {
            keyWindowWasOpen = m_window->dialog && m_window->dialog->isVisible();
            m_window->close();
        });
        // If the loop never ends, it exits with 99 after 10 s, so the comparison with 0 fails
        // instead of hanging.
        QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(99); }); // the loop would hang otherwise
        // exec returns 0 only when the loop ends on its own after the last window closes.
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(keyWindowWasOpen);
    }

    void noticesGoThroughTheSeam()
    {
        // While the recorder exists, popError's title and text are recorded as a pair instead of
        // being shown.
        NoticeRecorder recorder;
        popError(QStringLiteral("Error"), QStringLiteral("Password cannot be blank"));
        QCOMPARE(recorder.notices().size(), 1);
        QCOMPARE(
            recorder.notices().at(0), qMakePair(QStringLiteral("Error"), QStringLiteral("Password cannot be blank")));
    }

    // A window made for a test stops the run at the first notice that no
    // recorder takes, naming it, instead of opening a box that nobody will
    // dismiss. Run in a child: the stop ends the process.
    void unexpectedNoticeEndsTheRunAtOnce()
    {
        // Only the child started below has this variable set. It opens the Messages page and
        // clicks with an empty password. QFAIL is reached only if that notice did not stop the
        // process.
        if (qEnvironmentVariableIsSet("SEALWISE_UNEXPECTED_NOTICE_CHILD")) {
            m_window->tabWidget->setCurrentWidget(m_window->tab_2);
            m_window->pushButton_8->click(); // empty password: a notice
            QFAIL("the run went on past an unexpected notice");
        }
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SEALWISE_UNEXPECTED_NOTICE_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        // The test function's name as an argument makes the child run just this one test.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("unexpectedNoticeEndsTheRunAtOnce")});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
        // Either a crash or a nonzero exit code counts as the stop. The combined output is shown
        // on failure.
        QVERIFY2(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0, output.constData());
        QVERIFY2(output.contains("A notice that nothing expected"), output.constData());
        QVERIFY2(output.contains("Password cannot be blank"), output.constData());
        // The QFAIL text must be absent, proving the child never got past the click.
        QVERIFY2(!output.contains("the run went on"), output.constData());
    }

private:
    // Owned here and replaced by init before each test run.
    std::unique_ptr<Window> m_window;
};

// QTEST_MAIN creates a QApplication, which the widget tests and exec need.
QTEST_MAIN(WindowFrameTest)
#include "tst_window_frame.moc"
