/*
 * Gives each password field a generator and a live strength readout by filtering the field's own
 * events rather than adding widgets. install makes one assist per field, parented to the field so
 * the field deletes it. The constructor hooks textChanged and computes the first estimate.
 * generate raises m_generating around its own insert so the textChanged handler keeps the exact
 * entropy it just stored. updateStrength then rates by that entropy, or by the text once the user
 * edits it. Both the context menu entry and Ctrl+G lead to generate.
 */
#include "screens/PassphraseAssist.h"

#include "app/SecretFields.h"
#include "passwords/Generator.h"
#include "passwords/Strength.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>

namespace {

const QKeySequence kGenerateKeys(Qt::CTRL | Qt::Key_G);

bool isGenerateKey(const QKeyEvent* event)
{
    // Modifiers and key form one sequence, so only Ctrl with G matches; Ctrl+Shift+G is a
    // different sequence and passes through.
    return QKeySequence(static_cast<int>(event->modifiers()) | event->key()) == kGenerateKeys;
}

} // namespace

void PassphraseAssist::install(std::initializer_list<QLineEdit*> fields)
{
    for (QLineEdit* field : fields) {
        // Nothing keeps the pointer: the QObject parent is the field, which owns and deletes the
        // assist.
        new PassphraseAssist(field);
    }
}

PassphraseAssist::PassphraseAssist(QLineEdit* field)
    : QObject(field)
    , m_field(field)
    , m_baseDescription(field->accessibleDescription())
{
    setObjectName(field->objectName() + QStringLiteral("_passphraseAssist"));
    field->installEventFilter(this);
    connect(field, &QLineEdit::textChanged, this, [this] {
        // generate's own insert reaches here with m_generating set, so the exact entropy survives;
        // any other change is an edit by the user.
        if (!m_generating) {
            m_generatedBits = -1; // typed over: estimate again
        }
        updateStrength();
    });
    updateStrength();
}

void PassphraseAssist::generate()
{
    const auto secret = generatePassphrase();
    // A failed random source returns before any state or text changes.
    if (!secret.ok()) {
        return;
    }
    m_generating = true;
    m_generatedBits = secret.value().entropyBits;
    // Moving the cursor closes the field's current undo step, so the replacement is a step of its own.
    m_field->home(false);
    m_field->end(false);
    m_field->selectAll();
    m_field->insert(secret.value().text);
    m_generating = false;
    updateStrength();
}

QMenu* PassphraseAssist::createContextMenu()
{
    QMenu* menu = SecretLineEdit::createContextMenu(m_field);
    menu->addSeparator();
    QAction* generateAction = menu->addAction(generateText(), this, &PassphraseAssist::generate);
    generateAction->setObjectName(QStringLiteral("generatePassphraseAction"));
    generateAction->setShortcut(kGenerateKeys); // shown in the menu; the key itself is handled below
    generateAction->setShortcutContext(Qt::WidgetShortcut);
    generateAction->setEnabled(!m_field->isReadOnly());

    QString strengthLine = QStringLiteral("Strength: no password yet");
    if (m_estimate) {
        strengthLine = QStringLiteral("Strength: %1, guessing takes %2")
                           .arg(ratingWord(m_estimate->rating), timeToGuessText(m_estimate->secondsToGuess));
    }
    QAction* strengthAction = menu->addAction(strengthLine);
    strengthAction->setObjectName(QStringLiteral("passwordStrengthAction"));
    strengthAction->setEnabled(false);
    return menu;
}

bool PassphraseAssist::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_field) {
        return false;
    }
    switch (event->type()) {
    case QEvent::ContextMenu: {
        // As QLineEdit shows its own menu: a popup that deletes itself when closed.
        QMenu* menu = createContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    case QEvent::ShortcutOverride:
        // Ctrl+G is ours while the field has the focus, whatever the window may bind it to.
        if (isGenerateKey(static_cast<QKeyEvent*>(event)) && !m_field->isReadOnly()) {
            event->accept();
            return true;
        }
        return false;
    case QEvent::KeyPress:
        if (isGenerateKey(static_cast<QKeyEvent*>(event)) && !m_field->isReadOnly()) {
            generate();
            return true;
        }
        return false;
    default:
        return false;
    }
}

void PassphraseAssist::updateStrength()
{
    QString summary;
    if (m_field->text().isEmpty()) {
        m_estimate.reset();
        summary = QStringLiteral("No password yet. Ctrl+G, or the right-click menu, fills in a random passphrase.");
    } else {
        // The test is >= 0, so a generated value of zero bits still counts as exact; only the -1
        // set by an edit falls back to guessing from the text.
        m_estimate = m_generatedBits >= 0 ? strengthFromEntropy(m_generatedBits) : estimateStrength(m_field->text());
        summary = strengthSummary(*m_estimate);
    }
    m_field->setToolTip(summary);
    // The summary follows the field's own description, separated by a space, so that description
    // is kept rather than replaced.
    m_field->setAccessibleDescription(
        m_baseDescription.isEmpty() ? summary : m_baseDescription + QStringLiteral(" ") + summary);
}
