/*
 * Drives the how-to tab of the main window and checks what the user sees: which guide the
 * read-only text box holds, at which size, and the state of the role chooser. Each test gets a
 * fresh window from makeWindow, sized 1920×1080 unless a test builds its own, and a NoticeRecorder
 * that must hold no notices at cleanup. Tests act only through the widgets: comboBox picks a
 * guide, comboBox_2 picks a role for the exchange guide, and pushButton_16 switches the size. The
 * box is then compared with howToGuide output that documentFor renders independently.
 */
#include "support/NoticeRecorder.h"
#include "support/RichTextProbe.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QTextEdit>
#include <QtTest>

namespace {

// Button colour the role chooser must have in every palette group while it is idle.
const QColor kNeutral(53, 53, 53);
// Button colour the chooser must have while it waits for a role or holds one.
const QColor kAttention(112, 54, 79);
// The chooser's items in order: index 0 is the prompt, trailing blank included, and 1 and 2 pick
// the sender and receiver guides.
const QStringList kRoles {QStringLiteral("** Choose your role "), QStringLiteral("When You Are the Sender"),
    QStringLiteral("When You Are the Receiver")};

// What the guide box is expected to show; Empty means no text at all.
enum class Shown
{
    Empty,
    SendMessage,
    Sender,
    Receiver,
    GenKeyPair,
    EncryptedNotes,
};

// Renders the expected document with its own howToGuide; Empty, and any value not listed, gives an
// empty string.
QString documentFor(Shown shown, int size)
{
    const howToGuide guides;
    switch (shown) {
    case Shown::SendMessage:
        return guides.sendMessage(size);
    case Shown::Sender:
        return guides.exchangePasswordSender(size);
    case Shown::Receiver:
        return guides.exchangePasswordReceiver(size);
    case Shown::GenKeyPair:
        return guides.genKeyPair(size);
    case Shown::EncryptedNotes:
        return guides.encryptedNotes(size);
    case Shown::Empty:
        break;
    }
    return QString();
}

} // namespace

// Registers Shown as a meta type so it can be a QTest data column.
Q_DECLARE_METATYPE(Shown)

class HowToTabTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void atConstruction_data();
    void atConstruction();
    void guideSelection_data();
    void guideSelection();
    void rolesReplaceEachOther();
    void exchangeGuideNeverOpensOnADocument();
    void pickingTheSameGuideChangesNothing();
    void fontSizeChangeWithExchangeGuide();
    void fontSizeChangeWithOtherGuides_data();
    void fontSizeChangeWithOtherGuides();

private:
    // What the guide box shows, as the user sees it: its text and its title's size.
    void verifyShown(Shown shown, int size);
    // The chooser has no items, is disabled, and has the neutral Button colour in the Active,
    // Inactive and Disabled groups.
    void verifyChooserIdle();
    void verifyChooserWaiting(int current);

    // Made in init before the window, then reset after it in cleanup, so the recorder exists for
    // the window's whole lifetime.
    std::unique_ptr<NoticeRecorder> m_notices;
    std::unique_ptr<Window> m_window;
};

void HowToTabTest::init()
{
    m_notices = std::make_unique<NoticeRecorder>();
    m_window = makeWindow(QSize(1920, 1080));
}

void HowToTabTest::cleanup()
{
    // Any notice recorded during the test fails it.
    QVERIFY(m_notices->notices().isEmpty());
    m_window.reset();
    m_notices.reset();
}

void HowToTabTest::verifyShown(Shown shown, int size)
{
    QTextEdit* box = m_window->textEdit_6;
    QVERIFY(box->isReadOnly());
    if (shown == Shown::Empty) {
        QVERIFY2(box->toPlainText().isEmpty(), qPrintable(box->toPlainText().left(80)));
        return;
    }
    // The text must match the expected document exactly, while its formatting is checked only
    // through the title's first run, which must be bold and at the given size.
    QCOMPARE(box->toPlainText(), inspect::plainText(documentFor(shown, size)));
    const QVector<inspect::Block> blocks = inspect::blocksOf(*box->document());
    QCOMPARE(blocks.first().runs.first().pointSize, double(size));
    QVERIFY(blocks.first().runs.first().bold);
}

void HowToTabTest::verifyChooserIdle()
{
    QComboBox* chooser = m_window->comboBox_2;
    QCOMPARE(chooser->count(), 0);
    QVERIFY(!chooser->isEnabled());
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        QCOMPARE(chooser->palette().color(group, QPalette::Button), kNeutral);
    }
}

void HowToTabTest::verifyChooserWaiting(int current)
{
    QComboBox* chooser = m_window->comboBox_2;
    QStringList items;
    for (int i = 0; i < chooser->count(); ++i) {
        items << chooser->itemText(i);
    }
    QCOMPARE(items, kRoles);
    QCOMPARE(chooser->currentIndex(), current);
    QVERIFY(chooser->isEnabled());
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        QCOMPARE(chooser->palette().color(group, QPalette::Button), kAttention);
    }
    // Only the Button role is the chooser's own; the rest follows the dark theme.
    QCOMPARE(chooser->palette().color(QPalette::Base), qApp->palette().color(QPalette::Base));
}

void HowToTabTest::atConstruction_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("size");
    QTest::newRow("wide screen, large set") << QSize(1920, 1080) << 9;
    QTest::newRow("narrow screen, small set") << QSize(1280, 1024) << 7;
}

void HowToTabTest::atConstruction()
{
    QFETCH(QSize, screen);
    QFETCH(int, size);
    m_window = makeWindow(screen);

    QCOMPARE(m_window->tabWidget->tabText(0), QStringLiteral("How To Guide"));
    // Four guides, with the first shown at start.
    QCOMPARE(m_window->comboBox->count(), 4);
    QCOMPARE(m_window->comboBox->currentIndex(), 0);
    verifyShown(Shown::SendMessage, size);
    verifyChooserIdle();
}

void HowToTabTest::guideSelection_data()
{
    QTest::addColumn<int>("guide");
    QTest::addColumn<Shown>("shown");
    // Index 1, the exchange guide, is left out because it opens on an empty box and a waiting
    // chooser.
    QTest::newRow("0 send messages") << 0 << Shown::SendMessage;
    QTest::newRow("2 generate a key pair") << 2 << Shown::GenKeyPair;
    QTest::newRow("3 encrypted notes") << 3 << Shown::EncryptedNotes;
}

// Leaving the exchange guide (with a role chosen) for another guide idles the chooser.
void HowToTabTest::guideSelection()
{
    QFETCH(int, guide);
    QFETCH(Shown, shown);

    // Select the exchange guide and the Receiver role first, so each row starts from a guide with
    // a role chosen.
    m_window->comboBox->setCurrentIndex(1);
    m_window->comboBox_2->setCurrentIndex(2);
    verifyShown(Shown::Receiver, 9);

    m_window->comboBox->setCurrentIndex(guide);
    verifyShown(shown, 9);
    verifyChooserIdle();
}

void HowToTabTest::rolesReplaceEachOther()
{
    m_window->comboBox->setCurrentIndex(1);
    // The exchange guide shows nothing until a role is picked, and the chooser sits at its prompt.
    verifyShown(Shown::Empty, 9);
    verifyChooserWaiting(0);

    m_window->comboBox_2->setCurrentIndex(1);
    verifyShown(Shown::Sender, 9);
    verifyChooserWaiting(1);

    m_window->comboBox_2->setCurrentIndex(2);
    verifyShown(Shown::Receiver, 9);
    verifyChooserWaiting(2);

    m_window->comboBox_2->setCurrentIndex(1);
    verifyShown(Shown::Sender, 9);

    // Returning to the prompt empties the box again.
    m_window->comboBox_2->setCurrentIndex(0);
    verifyShown(Shown::Empty, 9);
    verifyChooserWaiting(0);
}

void HowToTabTest::exchangeGuideNeverOpensOnADocument()
{
    // Whichever role was chosen before, coming back to the exchange guide resets the chooser to
    // its prompt and empties the box.
    for (int role : {1, 2}) {
        m_window->comboBox->setCurrentIndex(1);
        m_window->comboBox_2->setCurrentIndex(role);
        verifyShown(role == 1 ? Shown::Sender : Shown::Receiver, 9);
        m_window->comboBox->setCurrentIndex(3);
        verifyShown(Shown::EncryptedNotes, 9);
        m_window->comboBox->setCurrentIndex(1);
        verifyShown(Shown::Empty, 9);
        verifyChooserWaiting(0);
    }
}

void HowToTabTest::pickingTheSameGuideChangesNothing()
{
    m_window->comboBox->setCurrentIndex(1);
    m_window->comboBox_2->setCurrentIndex(1);
    // Re-selecting the guide already shown keeps both the Sender document and the chosen role.
    m_window->comboBox->setCurrentIndex(1);
    verifyShown(Shown::Sender, 9);
    verifyChooserWaiting(1);
}

// A new font size drops the chosen role: the chooser waits again at its prompt.
void HowToTabTest::fontSizeChangeWithExchangeGuide()
{
    m_window->comboBox->setCurrentIndex(1);
    m_window->comboBox_2->setCurrentIndex(1);
    verifyShown(Shown::Sender, 9);

    // The first click switches from 9 to 7, and the second click below switches back to 9.
    m_window->pushButton_16->click();
    verifyShown(Shown::Empty, 7);
    verifyChooserWaiting(0);

    // A role picked after the change is shown at the new size.
    m_window->comboBox_2->setCurrentIndex(2);
    verifyShown(Shown::Receiver, 7);

    m_window->pushButton_16->click();
    verifyShown(Shown::Empty, 9);
    verifyChooserWaiting(0);
}

void HowToTabTest::fontSizeChangeWithOtherGuides_data()
{
    guideSelection_data();
}

void HowToTabTest::fontSizeChangeWithOtherGuides()
{
    QFETCH(int, guide);
    QFETCH(Shown, shown);

    // The guide stays selected and is shown again at each new size, and the chooser stays idle
    // throughout.
    m_window->comboBox->setCurrentIndex(guide);
    verifyShown(shown, 9);
    m_window->pushButton_16->click();
    verifyShown(shown, 7);
    verifyChooserIdle();
    QCOMPARE(m_window->comboBox->currentIndex(), guide);
    m_window->pushButton_16->click();
    verifyShown(shown, 9);
    verifyChooserIdle();
}

QTEST_MAIN(HowToTabTest)
#include "tst_how_to_tab.moc"
