// The passphrase help on the three password fields: the right-click menu's entries, Ctrl+G and
// the live strength in the tooltip and accessible description; and that nothing else changes.

#include "crypto/Envelope.h"
#include "passwords/WordList.h"
#include "support/NoticeRecorder.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTextEdit>
#include <QtTest>

namespace {

// Menu entries are found by exact text, so this must match the entry's label as the field shows
// it; every lookup of the entry depends on it.
const QString kGenerate = QStringLiteral("Generate Passphrase");

// The menu a right click on the field pops up, or nothing.
QMenu* rightClick(QLineEdit* field)
{
    // The click lands in the field's centre, given in the field's own coordinates, with the global
    // position derived from the same point because QContextMenuEvent carries both.
    const QPoint inside(field->width() / 2, field->height() / 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, inside, field->mapToGlobal(inside));
    // sendEvent delivers the event at once, so a menu shown in response is already visible on
    // return. Only menus parented to the field are searched and the first visible one wins, which
    // is why each test closes a menu before the next right click.
    QApplication::sendEvent(field, &event);
    for (QMenu* menu : field->findChildren<QMenu*>()) {
        if (menu->isVisible()) {
            return menu;
        }
    }
    return nullptr;
}

// Returns the first action whose text equals the given one exactly, disabled entries included, or
// null.
QAction* actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

void checkEightListWords(const QString& text)
{
    // Splitting on single spaces turns a leading, trailing or doubled blank into an empty word,
    // which fails the list check. QCOMPARE and QVERIFY here return only from this helper, so the
    // caller keeps running after a failure, with the test already marked failed.
    const QStringList words = text.split(QLatin1Char(' '));
    QCOMPARE(words.size(), 8);
    for (const QString& word : words) {
        QVERIFY2(effLargeWordList().contains(word), qPrintable(QStringLiteral("not a list word: '%1'").arg(word)));
    }
}

// The word that rates the strength in a tooltip, or an empty string when none or several appear.
QString ratingIn(const QString& text)
{
    // Matching is by substring and all three levels are looked for, so a text naming two of them,
    // say "fair" and "strong", yields an empty string and matches neither.
    QStringList found;
    for (const char* word : {"weak", "fair", "strong"}) {
        if (text.contains(QLatin1String(word))) {
            found << QLatin1String(word);
        }
    }
    return found.size() == 1 ? found.first() : QString();
}

// Everything a user sees or a screen reader reads in the window, except the assisted fields'
// contents, tooltips and descriptions (which change by design).
QStringList visibleState(const Window& window, const QList<QLineEdit*>& assisted)
{
    // Title and tab index come first; then each widget adds entries prefixed with its object name,
    // so a mismatch shows which widget changed. findChildren keeps one order for an unchanged
    // tree, so the before and after lists line up index by index.
    QStringList state;
    state << window.windowTitle() << QString::number(window.tabWidget->currentIndex());
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        const QString name = widget->objectName() + QStringLiteral(": ");
        auto* field = qobject_cast<QLineEdit*>(widget);
        // qobject_cast gives null for widgets that are not line edits, and the list holds no null,
        // so tooltip and description are recorded for every widget but the three assisted fields.
        if (!assisted.contains(field)) {
            state << name + widget->toolTip() << name + widget->accessibleDescription();
            if (field) {
                state << name + field->text();
            }
        }
        // Recorded for the assisted fields too: the assist must not change a field's accessible
        // name, what's-this text or context-menu policy.
        state << name + widget->accessibleName() << name + widget->whatsThis()
              << name + QString::number(widget->contextMenuPolicy());
        if (field) {
            // Echo mode is recorded for the assisted fields as well, so generating must leave a
            // hidden field hidden.
            state << name + field->placeholderText() << name + QString::number(field->echoMode());
        } else if (auto* box = qobject_cast<QTextEdit*>(widget)) {
            state << name + box->toHtml();
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            state << name + label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            state << name + button->text();
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            state << name + combo->currentText();
        }
    }
    return state;
}

} // namespace

// init gives each test a fresh window and cleanup destroys it, so nothing typed or generated in
// one test reaches the next; cleanup also fails the test if any notice was recorded.
class TestPassphraseAssist : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_window = makeWindow();
        m_window->show();
    }
    void cleanup()
    {
        m_window.reset();
        QApplication::closeAllWindows();
        // take() returns the recorded notices and empties the recorder, so a notice counts only
        // against the test during which it appeared.
        const bool allChecked = m_notices.take().isEmpty();
        QVERIFY2(allChecked, "a notice was shown");
    }

    // Each row names a field and its tab; fieldUnderTest switches to that tab before the lookup,
    // so the field is shown when keys reach it.
    void fields_data()
    {
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<int>("tab");

        QTest::newRow("Messages password") << QStringLiteral("lineEdit_2") << 3;
        QTest::newRow("Encrypted Notes password") << QStringLiteral("lineEdit") << 4;
        QTest::newRow("Password Exchange passphrase") << QStringLiteral("lineEdit_3") << 2;
    }

    void menuGeneratesAndRates_data() { fields_data(); }
    void menuGeneratesAndRates()
    {
        QLineEdit* field = fieldUnderTest();
        // keyClicks types character by character, so the rating comes from real key input rather
        // than a set text.
        QTest::keyClicks(field, QStringLiteral("Summer2024!"));

        QMenu* menu = rightClick(field);
        QVERIFY(menu);
        // The field's own entries stay (undo, cut, copy, paste, select all, ...), ours below them.
        QVERIFY(actionNamed(menu, QStringLiteral("Select All")) || menu->actions().size() > 6);
        QAction* generate = actionNamed(menu, kGenerate);
        QVERIFY(generate);
        QVERIFY(generate->isEnabled());
        QCOMPARE(generate->shortcut(), QKeySequence(QStringLiteral("Ctrl+G")));
        // The rating is read from the menu's last entry, which must be disabled so it only
        // informs, and which must not echo any of the typed text.
        QAction* strengthLine = menu->actions().last();
        QVERIFY(!strengthLine->isEnabled());
        QCOMPARE(ratingIn(strengthLine->text()), QStringLiteral("weak"));
        QVERIFY(!strengthLine->text().contains(QStringLiteral("Summer")));

        // trigger runs the handler synchronously but leaves the menu open, so the test closes it
        // before the next right click.
        generate->trigger();
        menu->close();
        const QString passphrase = field->text();
        checkEightListWords(passphrase);
        QCOMPARE(field->echoMode(), QLineEdit::Password); // the eye button shows it, as before
        QCOMPARE(ratingIn(field->toolTip()), QStringLiteral("strong"));
        // The exact entropy of the draw, not zxcvbn's guess.
        QVERIFY2(field->toolTip().contains(QStringLiteral("103.4 bits")), qPrintable(field->toolTip()));

        // The second menu must rate the generated text, not the typed text it replaced.
        QMenu* again = rightClick(field);
        QVERIFY(again);
        QCOMPARE(ratingIn(again->actions().last()->text()), QStringLiteral("strong"));
        again->close();
    }

    void ctrlGGenerates_data() { fields_data(); }
    void ctrlGGenerates()
    {
        QLineEdit* field = fieldUnderTest();
        QTest::keyClicks(field, QStringLiteral("abc"));
        // Each press replaces the whole text instead of appending, which is why each result is
        // exactly eight list words.
        QTest::keyClick(field, Qt::Key_G, Qt::ControlModifier);
        const QString first = field->text();
        checkEightListWords(first);
        QTest::keyClick(field, Qt::Key_G, Qt::ControlModifier);
        const QString second = field->text();
        checkEightListWords(second);
        // A second press must draw new words rather than reuse the first ones.
        QVERIFY(second != first);
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        // 117 is also the longest text the cipher tests encrypt with a 1024-bit key.
        QVERIFY(second.size() <= 117);

        // G alone still types.
        field->clear();
        // Without Control, g and G type letters; only Ctrl+G generates.
        QTest::keyClicks(field, QStringLiteral("gG"));
        QCOMPARE(field->text(), QStringLiteral("gG"));

        // Revealed (Qt's undo only clears a hidden field), undo takes back the generation alone.
        field->setEchoMode(QLineEdit::Normal);
        QTest::keyClick(field, Qt::Key_G, Qt::ControlModifier);
        checkEightListWords(field->text());
        // One undo restores "gG", so the generation is a single undo step replacing the whole
        // text, and the rating follows the restored text back to weak.
        field->undo();
        QCOMPARE(field->text(), QStringLiteral("gG"));
        QCOMPARE(ratingIn(field->toolTip()), QStringLiteral("weak"));
    }

    // These rows need two columns fields_data lacks, so they are built here: the three fields with
    // four texts each, twelve rows.
    void tooltipFollowsTyping_data()
    {
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("rating");

        const struct
        {
            const char* row;
            const char* name;
            int tab;
        } fields[] = {{"Messages", "lineEdit_2", 3}, {"Notes", "lineEdit", 4}, {"Exchange", "lineEdit_3", 2}};
        for (const auto& field : fields) {
            // Prefixing the field's label keeps the four texts' row names distinct across the
            // three fields.
            const auto row = [&](const char* what) { return QByteArray(field.row) + ": " + what; };
            QTest::newRow(row("Summer2024!")) << QString::fromLatin1(field.name) << field.tab
                                              << QStringLiteral("Summer2024!") << QStringLiteral("weak");
            QTest::newRow(row("keyboard walk")) << QString::fromLatin1(field.name) << field.tab
                                                << QStringLiteral("1qaz2wsx3edc") << QStringLiteral("weak");
            QTest::newRow(row("four common words"))
                << QString::fromLatin1(field.name) << field.tab << QStringLiteral("correct horse battery staple")
                << QStringLiteral("fair");
            QTest::newRow(row("random")) << QString::fromLatin1(field.name) << field.tab
                                         << QStringLiteral("k8#Vq2!pZr@4mW9xTf6&") << QStringLiteral("strong");
        }
    }
    void tooltipFollowsTyping()
    {
        QFETCH(QString, typed);
        QFETCH(QString, rating);
        QLineEdit* field = fieldUnderTest();

        QCOMPARE(ratingIn(field->toolTip()), QString()); // empty: a hint, no rating
        QTest::keyClicks(field, typed);
        QCOMPARE(ratingIn(field->toolTip()), rating);
        QCOMPARE(ratingIn(field->accessibleDescription()), rating);
        // Neither text may contain what was typed or its first five characters; for "Summer2024!"
        // that is "Summe".
        for (const QString& told : {field->toolTip(), field->accessibleDescription()}) {
            QVERIFY2(!told.contains(typed), qPrintable(told));
            QVERIFY2(!told.contains(typed.left(5)), qPrintable(told));
        }

        // Each key counts: taking all but the first character away is rated again.
        for (int i = 1; i < typed.size(); ++i) {
            QTest::keyClick(field, Qt::Key_Backspace);
        }
        // One character is left, "S" for "Summer2024!", and in every row that single character
        // rates weak.
        QCOMPARE(ratingIn(field->toolTip()), QStringLiteral("weak"));
        QTest::keyClick(field, Qt::Key_Backspace);
        // The last backspace empties the field, and an empty field shows the hint with no rating.
        QCOMPARE(ratingIn(field->toolTip()), QString());
    }

    // Typing over a generated passphrase gives up its exact figure for an estimate.
    void editingAGeneratedPassphraseEstimatesAgain_data() { fields_data(); }
    void editingAGeneratedPassphraseEstimatesAgain()
    {
        QLineEdit* field = fieldUnderTest();
        QTest::keyClick(field, Qt::Key_G, Qt::ControlModifier);
        QVERIFY(field->toolTip().contains(QStringLiteral("103.4 bits")));
        // setText, not typing: the rating follows any change of the text, and the exact figure
        // goes once the text is no longer the generated one.
        field->setText(QStringLiteral("password"));
        QCOMPARE(ratingIn(field->toolTip()), QStringLiteral("weak"));
        QVERIFY(!field->toolTip().contains(QStringLiteral("103.4 bits")));
    }

    void nothingElseChanges()
    {
        // The three fields carrying the assist; their text, tooltip and description are left out
        // of the comparison because they change.
        const QList<QLineEdit*> assisted {m_window->lineEdit_2, m_window->lineEdit, m_window->lineEdit_3};
        const QStringList before = visibleState(*m_window, assisted);
        for (QLineEdit* field : assisted) {
            QTest::keyClicks(field, QStringLiteral("Summer2024!"));
            QTest::keyClick(field, Qt::Key_G, Qt::ControlModifier);
            QMenu* menu = rightClick(field);
            QVERIFY(menu);
            actionNamed(menu, kGenerate)->trigger();
            menu->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the closed menus
        const QStringList after = visibleState(*m_window, assisted);
        // Entries are compared one by one so a failure names the first entry that differs; the
        // sizes are compared afterwards so an added or removed widget still fails.
        for (int i = 0; i < std::min(before.size(), after.size()); ++i) {
            QCOMPARE(after.at(i), before.at(i));
        }
        QCOMPARE(after.size(), before.size());
        QVERIFY(m_notices.notices().isEmpty());
    }

    // Only the three password fields: the decrypted passphrase and the key folder fields keep the
    // plain menu and ignore Ctrl+G.
    void otherFieldsUntouched_data()
    {
        QTest::addColumn<QString>("fieldName");
        // Data functions run before init, so a window of its own lists the fields here and is
        // destroyed when the function returns.
        const auto window = makeWindow();
        for (QLineEdit* field : window->findChildren<QLineEdit*>()) {
            const QString name = field->objectName();
            // Unnamed line edits and the editors inside combo boxes are skipped, as are the three
            // assisted fields.
            if (!name.isEmpty() && name != QStringLiteral("lineEdit_2") && name != QStringLiteral("lineEdit")
                && name != QStringLiteral("lineEdit_3") && !qobject_cast<QComboBox*>(field->parentWidget())) {
                QTest::newRow(qPrintable(name)) << name;
            }
        }
    }
    void otherFieldsUntouched()
    {
        QFETCH(QString, fieldName);
        auto* field = m_window->findChild<QLineEdit*>(fieldName);
        QVERIFY(field);
        const QString text = field->text();
        const QString tip = field->toolTip();
        // Ctrl+G must leave both the text and the tooltip of these fields as they were.
        QTest::keyClick(field, Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(field->text(), text);
        QCOMPARE(field->toolTip(), tip);
        // A field may show no menu at all; only when one appears is the generate entry checked to
        // be absent.
        if (QMenu* menu = rightClick(field)) {
            QVERIFY(!actionNamed(menu, kGenerate));
            menu->close();
        }
    }

    // Generate, reveal with the eye, seal: what a new user does first.
    void generateRevealAndSeal()
    {
        m_window->tabWidget->setCurrentWidget(m_window->tab_2);
        QLineEdit* field = m_window->lineEdit_2;
        QMenu* menu = rightClick(field);
        QVERIFY(menu);
        actionNamed(menu, kGenerate)->trigger();
        menu->close();
        // Read before the eye is pressed, so the comparison below shows the reveal shows exactly
        // the generated text.
        const QString passphrase = field->text();

        m_window->pushButton_12->click(); // the eye
        QCOMPARE(field->echoMode(), QLineEdit::Normal);
        QCOMPARE(field->displayText(), passphrase);

        m_window->textEdit_7->setPlainText(QStringLiteral("Meet at noon."));
        m_window->pushButton_8->click();
        const QString envelope = m_window->textEdit_7->toPlainText();
        // Opening the sealed envelope with the generated passphrase yields the message, so the
        // seal used the passphrase that stood in the field.
        QCOMPARE(openEnvelope(passphrase, envelope).value(), QStringLiteral("Meet at noon."));
        QVERIFY(m_notices.notices().isEmpty());
    }

private:
    // Fetches fieldName and tab from the current data row, so only tests whose data has both
    // columns may call it.
    QLineEdit* fieldUnderTest()
    {
        QFETCH(QString, fieldName);
        QFETCH(int, tab);
        m_window->tabWidget->setCurrentIndex(tab);
        auto* field = m_window->findChild<QLineEdit*>(fieldName);
        // QVERIFY returns from its enclosing function, which must then return void, so it runs
        // inside a lambda; on failure the test is marked failed and the lookup's result is still
        // returned.
        [&] { QVERIFY(field); }();
        return field;
    }

    // Emptied and checked in cleanup; some tests also check it directly before that.
    NoticeRecorder m_notices;
    std::unique_ptr<Window> m_window;
};

QTEST_MAIN(TestPassphraseAssist)
#include "tst_passphrase_assist.moc"
