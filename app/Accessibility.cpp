#include "app/Accessibility.h"

#include "app/Keyboard.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QWidget>

#include <vector>

namespace {

enum Trait
{
    None = 0,
    // The name is the caption's first line; its further lines describe.
    NamedByCaption = 1,
    // The caption's text describes the widget.
    DescribedByCaption = 2,
    // The tooltip's text, without its markup, describes the widget.
    DescribedByToolTip = 4,
    // Tab moves the focus on instead of typing a tab: the box holds ciphers or keys.
    TabMovesFocus = 8,
    // Holds nothing to reach: leaves the focus chain.
    Unfocusable = 16,
    // A combo box without a caption. Qt names a combo box by its current item
    // on Linux and says what it chooses through the label whose buddy it is
    // (the "labelled by" relation a screen reader reads first): such a box
    // gets a label of its name that is never shown.
    LabelledByName = 32,
    // A help icon: Tab reaches it, and it shows its tooltip while focused.
    HelpByKeyboard = 64,
};

struct AccessibleWidget
{
    const char* form; // the window's object name
    const char* object;
    const char* name; // nullptr: the widget's own text, or its caption's
    const char* description; // nullptr: none set here
    const char* caption; // the label that captions the widget; nullptr: none
    int traits;
};

// Within each form the rows run in the order in which Tab reaches the widgets:
// the window as a person reads it, top to bottom (the main window's header, its
// tabs, then each page), row by row, an eye button right after its field.
// Help icons sit beside what they explain.
// The descriptions of the password fields and the key boxes come with their tooltips,
// set elsewhere, and are not given here.
const AccessibleWidget kWidgets[] = {
    // Header, above the tabs
    {"MainWindow", "textBrowser_3", nullptr, nullptr, nullptr, Unfocusable},
    {"MainWindow", "textEdit_5", "Support", nullptr, nullptr, None},
    {"MainWindow", "pushButton_16", "Change Resolution", nullptr, "label_12", DescribedByCaption},
    // The tabs themselves, then the page below them
    {"MainWindow", "qt_tabwidget_tabbar", nullptr, nullptr, nullptr, None},
    // The tab bar's scroll arrows, where its tabs overflow, are for the mouse:
    // the keyboard changes tabs with the arrow keys and Ctrl+Tab.
    {"MainWindow", "ScrollLeftButton", nullptr, nullptr, nullptr, Unfocusable},
    {"MainWindow", "ScrollRightButton", nullptr, nullptr, nullptr, Unfocusable},

    // How To Guide: the combo boxes, captionless, are named for what they choose
    // rather than read out by their current item.
    {"MainWindow", "comboBox", "Guide", "Chooses the guide shown below", nullptr, LabelledByName},
    {"MainWindow", "comboBox_2", "Your role", "Chooses the side of the exchange the guide describes", nullptr,
        LabelledByName},
    {"MainWindow", "textEdit_6", "Guide text", nullptr, nullptr, None},

    // Load Key Pairs
    {"MainWindow", "label_21", "Help", nullptr, nullptr, DescribedByToolTip | HelpByKeyboard},
    {"MainWindow", "pushButton_11", nullptr, nullptr, nullptr, None},
    // The two "Select File" buttons, told apart by the key they select; the
    // names start with the buttons' text, which voice control users say.
    {"MainWindow", "pushButton", "Select File: your private key", "Reads your private key from a file", nullptr, None},
    {"MainWindow", "label_22", "Help", nullptr, nullptr, DescribedByToolTip | HelpByKeyboard},
    {"MainWindow", "textEdit", "Your private key", nullptr, "label_17", TabMovesFocus},
    {"MainWindow", "pushButton_3", "Select File: your partner's public key",
        "Reads your partner's public key from a file", nullptr, None},
    {"MainWindow", "label_28", "Help", nullptr, nullptr, DescribedByToolTip | HelpByKeyboard},
    {"MainWindow", "textEdit_3", "Your partner's public key", nullptr, "label_18", TabMovesFocus},
    {"MainWindow", "pushButton_4", "Load keys", "Loads the two keys above into this session", nullptr, None},

    // Password Exchange
    {"MainWindow", "label_20", "Help", nullptr, nullptr, DescribedByToolTip | HelpByKeyboard},
    {"MainWindow", "lineEdit_3", "Password to share", nullptr, "label_10", None},
    {"MainWindow", "pushButton_5", nullptr, nullptr, nullptr, None}, // named by kEyeButtons
    {"MainWindow", "pushButton_2", nullptr, "Encrypts the password with your partner's public key", nullptr, None},
    {"MainWindow", "textEdit_2", "Encrypted password", "The encrypted password to send to your partner", nullptr,
        TabMovesFocus},
    {"MainWindow", "textEdit_4", "Sender's encrypted password", "Paste the encrypted password you were sent", nullptr,
        TabMovesFocus},
    {"MainWindow", "pushButton_6", nullptr, "Decrypts the password with your private key", nullptr, None},
    {"MainWindow", "lineEdit_5", "Decrypted password", nullptr, nullptr, None},
    {"MainWindow", "pushButton_7", nullptr, nullptr, nullptr, None},

    // Messages
    {"MainWindow", "lineEdit_2", "Password", nullptr, "label_23", None},
    {"MainWindow", "pushButton_12", nullptr, nullptr, nullptr, None},
    {"MainWindow", "textEdit_7", "Message", "The message, or the encrypted text of one", "label_19", None},
    {"MainWindow", "pushButton_8", nullptr, "Encrypts the message with the password", nullptr, None},
    {"MainWindow", "pushButton_9", nullptr, "Decrypts the message with the password", nullptr, None},

    // Encrypted Notes
    {"MainWindow", "lineEdit", "Password", nullptr, "label_34", None},
    {"MainWindow", "pushButton_15", nullptr, nullptr, nullptr, None},
    {"MainWindow", "pushButton_10", "Load Encrypted File", "Reads an encrypted note file", nullptr, None},
    {"MainWindow", "pushButton_13", nullptr, "Decrypts the loaded note with the password", nullptr, None},
    {"MainWindow", "pushButton_14", "Encrypt and Save", "Encrypts the note with the password and saves it to a file",
        nullptr, None},
    {"MainWindow", "textEdit_9", "Note", nullptr, "label_33", None},

    // FAQ
    {"MainWindow", "textEdit_8", "Frequently asked questions", nullptr, nullptr, None},

    // Key generation window
    {"GenKeysWindow", "checkBox", nullptr, nullptr, "label_2", NamedByCaption},
    {"GenKeysWindow", "lineEditFileLocation", "Folder for the key files", nullptr, "label", None},
    {"GenKeysWindow", "pushButtonBrowse", nullptr, "Chooses the folder for the key files", nullptr, None},
    {"GenKeysWindow", "filenamePrefix", "File name prefix", nullptr, "label_5", None},
    {"GenKeysWindow", "checkBox_4", nullptr, nullptr, "label_7", NamedByCaption},
    {"GenKeysWindow", "checkBox_2", nullptr, nullptr, "label_3", NamedByCaption},
    {"GenKeysWindow", "checkBox_3", nullptr, nullptr, "label_4", NamedByCaption},
    {"GenKeysWindow", "pushButtonGenerate", nullptr, "Makes a new RSA key pair", nullptr, None},
};

// The eye buttons, each with the field it shows or hides and what that field
// holds: the two of Password Exchange are told apart by it.
struct EyeButton
{
    const char* button;
    const char* field;
    const char* holds;
};
const EyeButton kEyeButtons[] = {
    {"pushButton_5", "lineEdit_3", "password to share"},
    {"pushButton_7", "lineEdit_5", "decrypted password"},
    {"pushButton_12", "lineEdit_2", "password"},
    {"pushButton_15", "lineEdit", "password"},
};

// An eye button is named for what a press does to its field now ("Show the
// password to share", then "Hide the password to share"): a screen reader
// hears the field's state in the name, and hears it change.
void nameEyeButton(QAbstractButton& button, const QLineEdit& field, const QString& holds)
{
    const bool hidden = field.echoMode() != QLineEdit::Normal;
    button.setAccessibleName((hidden ? QStringLiteral("Show the ") : QStringLiteral("Hide the ")) + holds);
}

void nameEyeButtons(QWidget& window)
{
    for (const EyeButton& eye : kEyeButtons) {
        auto* button = window.findChild<QAbstractButton*>(QString::fromLatin1(eye.button));
        auto* field = window.findChild<QLineEdit*>(QString::fromLatin1(eye.field));
        if (!button || !field) {
            continue;
        }
        const QString holds = QString::fromLatin1(eye.holds);
        nameEyeButton(*button, *field, holds);
        // After the press has switched the field (the window's handler was
        // connected first).
        QObject::connect(button, &QAbstractButton::clicked, button,
            [button, field, holds]() { nameEyeButton(*button, *field, holds); });
        button->setAccessibleDescription(QStringLiteral("Shows or hides the characters of the field before it"));
    }
}

// Rich text as a listener hears it: the words without the markup, one line a paragraph.
QStringList plainLines(const QString& text)
{
    QStringList lines;
    const QString plain = QTextDocumentFragment::fromHtml(text).toPlainText();
    for (const QString& line : plain.split(QLatin1Char('\n'))) {
        QString words = line.simplified();
        // Marks such as "**" before a remark are for the eye.
        while (words.startsWith(QLatin1Char('*'))) {
            words = words.mid(1).trimmed();
        }
        if (!words.isEmpty()) {
            lines << words;
        }
    }
    return lines;
}

void describe(QWidget& window, const AccessibleWidget& row, QWidget& widget)
{
    auto* caption = row.caption ? window.findChild<QLabel*>(QString::fromLatin1(row.caption)) : nullptr;
    const QStringList captionLines = caption ? plainLines(caption->text()) : QStringList();

    if (row.name) {
        widget.setAccessibleName(QString::fromLatin1(row.name));
    } else if ((row.traits & NamedByCaption) && !captionLines.isEmpty()) {
        widget.setAccessibleName(captionLines.first());
    }

    QString description;
    if (row.description) {
        description = QString::fromLatin1(row.description);
    } else if (row.traits & NamedByCaption) {
        description = captionLines.mid(1).join(QLatin1Char(' '));
    } else if (row.traits & DescribedByCaption) {
        description = captionLines.join(QLatin1Char(' '));
    } else if (row.traits & DescribedByToolTip) {
        description = plainLines(widget.toolTip()).join(QLatin1Char('\n'));
    }
    if (!description.isEmpty()) {
        widget.setAccessibleDescription(description);
    }

    // A buddy label turns an '&' in its text into a hidden shortcut (and drops the
    // character from the label): such a caption stays without a buddy.
    if (caption && !caption->text().contains(QLatin1Char('&'))) {
        caption->setBuddy(&widget);
    }
    if (row.traits & TabMovesFocus) {
        if (auto* box = qobject_cast<QTextEdit*>(&widget)) {
            box->setTabChangesFocus(true);
        }
    }
    if (row.traits & Unfocusable) {
        widget.setFocusPolicy(Qt::NoFocus);
    }
    if (row.traits & HelpByKeyboard) {
        showToolTipOnFocus(widget);
    }
    if ((row.traits & LabelledByName) && row.name && widget.parentWidget()) {
        auto* label = new QLabel(QString::fromLatin1(row.name), widget.parentWidget());
        label->setObjectName(widget.objectName() + QStringLiteral("_label"));
        label->setTextFormat(Qt::PlainText);
        label->hide();
        label->setBuddy(&widget);
    }
}

// The handler that was installed before ours, if any (a test's recorder).
QAccessible::UpdateHandler nextUpdateHandler = nullptr;

void maskHiddenText(QAccessibleEvent* event);

void passOn(QAccessibleEvent* event)
{
    if (nextUpdateHandler) {
        nextUpdateHandler(event);
        return;
    }
    // Qt gives an event to the platform's bridge only while no handler is
    // installed, and has no public call for the bridge itself: stand aside for
    // this one event. (Everything happens on the one interface thread.)
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&maskHiddenText);
}

QString masked(const QString& text)
{
    return QString(text.size(), QLatin1Char('*'));
}

bool hidesItsText(const QObject* object)
{
    const auto* field = qobject_cast<const QLineEdit*>(object);
    return field && field->echoMode() != QLineEdit::Normal;
}

void maskHiddenText(QAccessibleEvent* event)
{
    if (!hidesItsText(event->object())) {
        passOn(event);
        return;
    }
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
        QAccessibleTextInsertEvent mask(event->object(), inserted->changePosition(), masked(inserted->textInserted()));
        mask.setCursorPosition(inserted->cursorPosition());
        passOn(&mask);
        return;
    }
    case QAccessible::TextRemoved: {
        const auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
        QAccessibleTextRemoveEvent mask(event->object(), removed->changePosition(), masked(removed->textRemoved()));
        mask.setCursorPosition(removed->cursorPosition());
        passOn(&mask);
        return;
    }
    case QAccessible::TextUpdated: {
        const auto* updated = static_cast<QAccessibleTextUpdateEvent*>(event);
        QAccessibleTextUpdateEvent mask(event->object(), updated->changePosition(), masked(updated->textRemoved()),
            masked(updated->textInserted()));
        mask.setCursorPosition(updated->cursorPosition());
        passOn(&mask);
        return;
    }
    default:
        // Cursor moves and selections tell positions only; names, states and
        // descriptions are the field's own.
        passOn(event);
        return;
    }
}

} // namespace

void hideSecretTextFromAccessibility()
{
    static const bool installed = [] {
        nextUpdateHandler = QAccessible::installUpdateHandler(&maskHiddenText);
        return true;
    }();
    Q_UNUSED(installed);
}

void applyAccessibility(QWidget& window)
{
    hideSecretTextFromAccessibility();
    nameEyeButtons(window);
    const QString form = window.objectName();
    QWidget* previous = nullptr;
    for (const AccessibleWidget& row : kWidgets) {
        if (form != QLatin1String(row.form)) {
            continue;
        }
        auto* widget = window.findChild<QWidget*>(QString::fromLatin1(row.object));
        if (!widget) {
            continue;
        }
        describe(window, row, *widget);
        if (widget->focusPolicy() & Qt::TabFocus) {
            if (previous) {
                QWidget::setTabOrder(previous, widget);
            }
            previous = widget;
        }
    }
}
