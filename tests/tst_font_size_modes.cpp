#include "support/NoticeRecorder.h"
#include "support/RichTextProbe.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

namespace {

enum class FontSet
{
    Small,
    Large,
};

// The twelve widgets that a font-size set fills, and the guide box.
const QStringList kSetWidgets {QStringLiteral("label_15"), QStringLiteral("textEdit_8"), QStringLiteral("textEdit_5"),
    QStringLiteral("label_17"), QStringLiteral("label_18"), QStringLiteral("label_3"), QStringLiteral("label_10"),
    QStringLiteral("label_11"), QStringLiteral("label_19"), QStringLiteral("label_23"), QStringLiteral("label_33"),
    QStringLiteral("label_34"), QStringLiteral("textEdit_6")};

// The point sizes that each of those widgets shows under each set.
QVector<double> expectedSizes(const QString& widget, FontSet set)
{
    const bool small = set == FontSet::Small;
    if (widget == QLatin1String("label_15")) {
        return {small ? 8.0 : 10.0};
    }
    if (widget == QLatin1String("textEdit_8")) {
        return small ? QVector<double> {6, 8} : QVector<double> {8, 10};
    }
    if (widget == QLatin1String("textEdit_5")) {
        return {small ? 7.25 : 8.25};
    }
    if (widget == QLatin1String("label_19")) {
        return small ? QVector<double> {7, 10} : QVector<double> {9, 12};
    }
    if (widget == QLatin1String("textEdit_6")) {
        return small ? QVector<double> {6, 7} : QVector<double> {8, 9};
    }
    return {small ? 7.0 : 9.0};
}

QVector<inspect::Block> shownBlocks(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return inspect::blocksOf(label->text());
    }
    return inspect::blocksOf(*qobject_cast<QTextEdit*>(widget)->document());
}

// Everything a font-size change could touch, per widget: its font and its texts.
QMap<QString, QString> textSnapshot(Window& window)
{
    QMap<QString, QString> snapshot;
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    widgets.prepend(&window);
    int anonymous = 0;
    for (QWidget* widget : widgets) {
        QStringList state {widget->font().toString(), widget->toolTip(), widget->windowTitle()};
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            state << label->text();
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            state << button->text();
        }
        if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            state << line->text() << line->placeholderText() << QString::number(line->echoMode());
        }
        if (auto* edit = qobject_cast<QTextEdit*>(widget)) {
            state << edit->toHtml() << edit->placeholderText();
        }
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            for (int i = 0; i < combo->count(); ++i) {
                state << combo->itemText(i);
            }
            state << QString::number(combo->currentIndex());
        }
        if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                state << tabs->tabText(i);
            }
        }
        const QString key = widget->objectName().isEmpty()
            ? QStringLiteral("%1#%2").arg(QLatin1String(widget->metaObject()->className())).arg(anonymous++)
            : widget->objectName();
        snapshot.insert(key, state.join(QChar(0x1f)));
    }
    return snapshot;
}

QMap<QWidget*, QRect> geometrySnapshot(Window& window)
{
    QMap<QWidget*, QRect> snapshot;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        // The form's own widgets; Qt's internal children (scroll bars, viewports) may follow their content.
        if (widget->objectName().isEmpty() || widget->objectName().startsWith(QLatin1String("qt_"))) {
            continue;
        }
        snapshot.insert(widget, widget->geometry());
    }
    snapshot.insert(&window, window.geometry());
    return snapshot;
}

} // namespace

Q_DECLARE_METATYPE(FontSet)

class FontSizeModesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void choiceAtStart_data();
    void choiceAtStart();
    void pressesAlternate();
    void stepsRunInOrder();
    void onlyTheSetWidgetsChange();
    void geometryAndCurrentTabStay();

private:
    void verifySetShown(FontSet set);

    std::unique_ptr<NoticeRecorder> m_notices;
    std::unique_ptr<Window> m_window;
};

void FontSizeModesTest::init()
{
    m_notices = std::make_unique<NoticeRecorder>();
}

void FontSizeModesTest::cleanup()
{
    QVERIFY(m_notices->notices().isEmpty());
    m_window.reset();
    m_notices.reset();
}

void FontSizeModesTest::verifySetShown(FontSet set)
{
    const bool small = set == FontSet::Small;
    QCOMPARE(m_window->toggleDPI, small ? 1 : 0);
    QCOMPARE(m_window->howToSize, small ? 7 : 9);
    for (const QString& name : kSetWidgets) {
        QWidget* widget = m_window->findChild<QWidget*>(name);
        QVERIFY2(widget, qPrintable(name));
        QCOMPARE(inspect::sizesOf(shownBlocks(widget)), expectedSizes(name, set));
    }

    // Each widget holds the text of its own operation.
    const Labels& labels = m_window->labels;
    const double caption = small ? 7 : 9;
    QCOMPARE(m_window->label_15->text(), labels.loadKeyPairMain(small ? 8 : 10, small ? 8 : 10));
    QCOMPARE(m_window->label_17->text(), labels.setLabel17(caption));
    QCOMPARE(m_window->label_18->text(), labels.setLabel18(caption));
    QCOMPARE(m_window->label_3->text(), labels.setLabel3(caption));
    QCOMPARE(m_window->label_10->text(), labels.setLabel10(caption));
    QCOMPARE(m_window->label_11->text(), labels.setLabel11(caption));
    QCOMPARE(m_window->label_19->text(), labels.setLabel19(small ? 10 : 12, small ? 7 : 9));
    QCOMPARE(m_window->label_23->text(), labels.setLabel23(caption));
    QCOMPARE(m_window->label_33->text(), labels.setLabel33(caption));
    QCOMPARE(m_window->label_34->text(), labels.setLabel34(caption));
    // The two documents read the same at any size; their sizes were checked above.
    QCOMPARE(m_window->textEdit_8->toPlainText(), inspect::plainText(labels.setFaq(8, 8, 6)));
    QCOMPARE(m_window->textEdit_5->toPlainText(), inspect::plainText(labels.setBitcoin(8.25)));
    QVERIFY(m_window->textEdit_8->isReadOnly());
    QVERIFY(m_window->textEdit_5->isReadOnly());
}

void FontSizeModesTest::choiceAtStart_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<FontSet>("set");

    QTest::newRow("1920x1080 wide") << QSize(1920, 1080) << FontSet::Large;
    QTest::newRow("1280x1024 narrow") << QSize(1280, 1024) << FontSet::Small;
    QTest::newRow("1700x1000 exactly 1.7 counts as wide") << QSize(1700, 1000) << FontSet::Large;
    QTest::newRow("1440x900 narrow") << QSize(1440, 900) << FontSet::Small;
    QTest::newRow("1920x1200 narrow") << QSize(1920, 1200) << FontSet::Small;
    QTest::newRow("1699x1000 just below 1.7") << QSize(1699, 1000) << FontSet::Small;
}

void FontSizeModesTest::choiceAtStart()
{
    QFETCH(QSize, screen);
    QFETCH(FontSet, set);
    m_window = makeWindow(screen);
    verifySetShown(set);
    // The guide opens on its first entry at the set's base size.
    QCOMPARE(m_window->comboBox->currentIndex(), 0);
    QCOMPARE(
        m_window->textEdit_6->toPlainText(), inspect::plainText(m_window->howTos.sendMessage(m_window->howToSize)));
}

void FontSizeModesTest::pressesAlternate()
{
    for (const QSize& screen : {QSize(1920, 1080), QSize(1280, 1024)}) {
        m_window = makeWindow(screen);
        FontSet shown = screen.width() == 1920 ? FontSet::Large : FontSet::Small;
        verifySetShown(shown);
        for (int press = 0; press < 5; ++press) {
            m_window->pushButton_16->click();
            shown = shown == FontSet::Large ? FontSet::Small : FontSet::Large;
            verifySetShown(shown);
        }
        QCOMPARE(m_window->pushButton_16->text(), QStringLiteral("Change \n Resolution"));
    }
}

// The guide is rendered after the twelve texts and howToSize, and before toggleDPI flips.
void FontSizeModesTest::stepsRunInOrder()
{
    m_window = makeWindow(QSize(1920, 1080));
    const Labels& labels = m_window->labels;
    QStringList seen;
    connect(m_window->textEdit_8, &QTextEdit::textChanged, this, [&] {
        seen << QStringLiteral("faq label_15:%1 label_17:%2")
                    .arg(m_window->label_15->text() == labels.loadKeyPairMain(8, 8) ? "new" : "old",
                        m_window->label_17->text() == labels.setLabel17(7) ? "new" : "old");
    });
    connect(m_window->textEdit_5, &QTextEdit::textChanged, this, [&] {
        seen << QStringLiteral("panel faq:%1 label_17:%2")
                    .arg(m_window->textEdit_8->toPlainText().isEmpty() ? "empty" : "filled",
                        m_window->label_17->text() == labels.setLabel17(7) ? "new" : "old");
    });
    connect(m_window->textEdit_6, &QTextEdit::textChanged, this, [&] {
        if (m_window->textEdit_6->toPlainText().isEmpty()) {
            return;
        }
        seen << QStringLiteral("guide label_34:%1 howToSize:%2 toggleDPI:%3")
                    .arg(m_window->label_34->text() == labels.setLabel34(7) ? "new" : "old")
                    .arg(m_window->howToSize)
                    .arg(m_window->toggleDPI);
    });
    m_window->pushButton_16->click();
    seen.removeDuplicates();
    QCOMPARE(seen,
        (QStringList {QStringLiteral("faq label_15:new label_17:old"), QStringLiteral("panel faq:filled label_17:old"),
            QStringLiteral("guide label_34:new howToSize:7 toggleDPI:0")}));
    QCOMPARE(m_window->toggleDPI, 1);
}

void FontSizeModesTest::onlyTheSetWidgetsChange()
{
    m_window = makeWindow(QSize(1920, 1080));
    // The user's own texts must survive a change of font size.
    m_window->textEdit->setPlainText(QStringLiteral("-----BEGIN RSA PRIVATE KEY-----"));
    m_window->textEdit_3->setPlainText(QStringLiteral("ssh-rsa AAAA"));
    m_window->lineEdit_3->setText(QStringLiteral("a passphrase"));
    m_window->textEdit_2->setPlainText(QStringLiteral("00ff"));
    m_window->textEdit_7->setPlainText(QStringLiteral("my message"));
    m_window->lineEdit_2->setText(QStringLiteral("shared secret"));
    m_window->textEdit_9->setPlainText(QStringLiteral("a note"));
    m_window->lineEdit->setText(QStringLiteral("note password"));
    m_window->lineEdit->setEchoMode(QLineEdit::Normal);

    for (int press = 0; press < 2; ++press) {
        const QMap<QString, QString> before = textSnapshot(*m_window);
        m_window->pushButton_16->click();
        const QMap<QString, QString> after = textSnapshot(*m_window);
        QCOMPARE(after.keys(), before.keys());
        QStringList changed;
        for (const QString& key : before.keys()) {
            if (before.value(key) != after.value(key)) {
                changed << key;
            }
        }
        changed.sort();
        QStringList expected = kSetWidgets;
        expected.sort();
        QCOMPARE(changed, expected);
    }
    QCOMPARE(m_window->textEdit_7->toPlainText(), QStringLiteral("my message"));
    QCOMPARE(m_window->lineEdit_2->text(), QStringLiteral("shared secret"));
}

void FontSizeModesTest::geometryAndCurrentTabStay()
{
    m_window = makeWindow(QSize(1920, 1080));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->resize(1000, 900);
    QTest::qWait(0);
    for (int tab = 0; tab < m_window->tabWidget->count(); ++tab) {
        m_window->tabWidget->setCurrentIndex(tab);
        const QMap<QWidget*, QRect> before = geometrySnapshot(*m_window);
        m_window->pushButton_16->click();
        QCoreApplication::processEvents();
        QCOMPARE(m_window->tabWidget->currentIndex(), tab);
        QCOMPARE(m_window->size(), QSize(1000, 900));
        const QMap<QWidget*, QRect> after = geometrySnapshot(*m_window);
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()->objectName()));
        }
    }
}

QTEST_MAIN(FontSizeModesTest)
#include "tst_font_size_modes.moc"
