/*
 * Builds the main window's widget tree: the widgets on the tabs, in the header and the menu bar
 * are created at their design rectangles through placeWidget, which enters each in placedWidgets
 * for the proportional layout. Signal hookups are only recorded in connections, as functions that
 * take a Window and connect then. setupUi clears those tables, builds the six tab pages and the
 * header, sets the header's stacking and ends by calling retranslateUi, which needs every widget
 * to exist and fills in the visible texts. Buttons that carry an action are also gathered in
 * actionButtons; the eye buttons and the second combo box are not.
 */
#include "app/main_window_ui.h"

#include "app/FixedDesignMenuBar.h"
#include "app/SecretFields.h"
#include "app/TextBox.h"
#include "app/Window.h"

#include <QCoreApplication>
#include <QIcon>
#include <QPixmap>

namespace {

// Creates a help label that shows the help image, stretched by setScaledContents to whatever size
// the layout gives the rectangle; it has no text, so text fitting passes it by, and its
// explanation comes as a tooltip set in retranslateUi.
QLabel* helpIcon(QWidget* parent, const char* objectName, const QRect& rect, WidgetTable& table)
{
    auto* icon = placeWidget(new QLabel(parent), rect, table);
    icon->setObjectName(QString::fromLatin1(objectName));
    icon->setPixmap(QPixmap(QStringLiteral(":/images/help.png")));
    icon->setScaledContents(true);
    return icon;
}

// Creates an icon-only button for a reveal handler; the empty style sheet clears any widget-level
// sheet on it, and retranslateUi later sets its text empty, so text fitting skips it and only the
// icon shows.
QPushButton* eyeButton(QWidget* parent, const char* objectName, const QRect& rect, const QIcon& eye, WidgetTable& table)
{
    auto* button = placeWidget(new QPushButton(parent), rect, table);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setAutoFillBackground(true);
    button->setStyleSheet(QString());
    button->setIcon(eye);
    return button;
}

// Generic form of the helpers above: constructs a W under parent, places it at rect in table and
// names it, returning the typed pointer so callers can go on configuring it.
template<typename W> W* placed(QWidget* parent, const char* objectName, const QRect& rect, WidgetTable& table)
{
    auto* widget = placeWidget(new W(parent), rect, table);
    widget->setObjectName(QString::fromLatin1(objectName));
    return widget;
}

} // namespace

// Order matters here: the tables are cleared first, each tab page is filled before addTab, and
// retranslateUi runs only once every pointer it dereferences has been set.
void Ui_MainWindow::setupUi(QMainWindow* MainWindow)
{
    // Keeps a name the caller already gave the window.
    if (MainWindow->objectName().isEmpty()) {
        MainWindow->setObjectName(QStringLiteral("MainWindow"));
    }
    // The design size, 853 by 844; window fitting halves it to 426 by 422 for the smallest window
    // and keeps these proportions when the window must open smaller.
    MainWindow->resize(853, 844);
    // Emptied so that a second setupUi on the same form does not leave the old widgets and
    // connections in the tables beside the new ones.
    placedWidgets.clear();
    actionButtons.clear();
    connections.clear();

    // The same image for the Off and On states, so a checkable eye button looks alike either way.
    QIcon eye;
    eye.addPixmap(QPixmap(QStringLiteral(":/images/eye.png")), QIcon::Normal, QIcon::Off);
    eye.addPixmap(QPixmap(QStringLiteral(":/images/eye.png")), QIcon::Normal, QIcon::On);

    // Parent of the header widgets and the tab widget; it becomes the window's central widget near
    // the end.
    centralwidget = new QWidget(MainWindow);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));

    // Title label: its rich text from retranslateUi carries its own 18 pt size, so when it is
    // fitted the span and this 8 pt font shrink by the same factor.
    label = placed<QLabel>(centralwidget, "label", QRect(110, 20, 181, 31), placedWidgets);
    QFont titleFont;
    titleFont.setFamily(QStringLiteral("MS PGothic"));
    titleFont.setPointSize(8);
    titleFont.setBold(false);
    titleFont.setWeight(50);
    label->setFont(titleFont);
    label->setScaledContents(true);

    label_2 = placed<QLabel>(centralwidget, "label_2", QRect(110, 50, 151, 16), placedWidgets);
    label_2->setScaledContents(true);

    tabWidget = placed<QTabWidget>(centralwidget, "tabWidget", QRect(30, 130, 791, 661), placedWidgets);
    tabWidget->setLayoutDirection(Qt::LeftToRight);

    // How To Guide
    tab_5 = new QWidget();
    // Tab pages are built without a parent; addTab reparents each one to the tab widget, which
    // then owns it.
    tab_5->setObjectName(QStringLiteral("tab_5"));
    comboBox = placed<QComboBox>(tab_5, "comboBox", QRect(80, 20, 611, 31), placedWidgets);
    actionButtons.append(comboBox);
    // Recorded now and connected only later through connections, so the change to index 0 that the
    // first addItem below causes reaches no handler.
    onIndexChanged(comboBox, &Window::selectHowTo);
    // Four empty items; retranslateUi fills indices 0 to 3 with setItemText, so the count here
    // must match its list.
    for (int i = 0; i < 4; ++i) {
        comboBox->addItem(QString());
    }
    comboBox_2 = placed<QComboBox>(tab_5, "comboBox_2", QRect(80, 60, 611, 31), placedWidgets);
    onIndexChanged(comboBox_2, &Window::youAreSender);
    // Starts disabled and, unlike the first box, is not in actionButtons.
    comboBox_2->setEnabled(false);
    textEdit_6 = placed<QTextEdit>(tab_5, "textEdit_6", QRect(80, 100, 611, 521), placedWidgets);
    textEdit_6->setReadOnly(true);
    tabWidget->addTab(tab_5, QString());

    // Load Key Pairs
    tab_3 = new QWidget();
    tab_3->setObjectName(QStringLiteral("tab_3"));
    // The private key box; plain text only, so pasted content arrives without formatting.
    textEdit = placed<SecretTextEdit>(tab_3, "textEdit", QRect(30, 150, 471, 141), placedWidgets);
    textEdit->setAcceptRichText(false);
    label_15 = placed<QLabel>(tab_3, "label_15", QRect(20, 10, 471, 81), placedWidgets);
    label_17 = placed<QLabel>(tab_3, "label_17", QRect(30, 100, 371, 31), placedWidgets);
    // Wrapped, so text fitting checks its heightForWidth at the fitted width instead of its
    // one-line size hint.
    label_17->setWordWrap(true);
    textEdit_3 = placed<GuardedTextEdit>(tab_3, "textEdit_3", QRect(30, 360, 471, 141), placedWidgets);
    textEdit_3->setAcceptRichText(false);
    label_18 = placed<QLabel>(tab_3, "label_18", QRect(30, 300, 381, 41), placedWidgets);
    label_18->setWordWrap(true);
    // Each Select File button sits on the row of its caption, at y 110 and y 320, with a help icon
    // to its right at x 510.
    pushButton = placed<QPushButton>(tab_3, "pushButton", QRect(420, 110, 75, 23), placedWidgets);
    actionButtons.append(pushButton);
    onClicked(pushButton, &Window::selectPrivateKey);
    pushButton_3 = placed<QPushButton>(tab_3, "pushButton_3", QRect(420, 320, 75, 23), placedWidgets);
    actionButtons.append(pushButton_3);
    onClicked(pushButton_3, &Window::selectPublicKey);
    pushButton_4 = placed<QPushButton>(tab_3, "pushButton_4", QRect(360, 540, 141, 51), placedWidgets);
    actionButtons.append(pushButton_4);
    onClicked(pushButton_4, &Window::loadKeys);
    label_21 = helpIcon(tab_3, "label_21", QRect(510, 30, 21, 21), placedWidgets);
    label_22 = helpIcon(tab_3, "label_22", QRect(510, 110, 21, 21), placedWidgets);
    label_28 = helpIcon(tab_3, "label_28", QRect(510, 320, 21, 21), placedWidgets);
    pushButton_11 = placed<QPushButton>(tab_3, "pushButton_11", QRect(560, 20, 171, 41), placedWidgets);
    actionButtons.append(pushButton_11);
    onClicked(pushButton_11, &Window::generateKeyPair);
    tabWidget->addTab(tab_3, QString());

    // Password Exchange
    tab = new QWidget();
    tab->setObjectName(QStringLiteral("tab"));
    label_3 = placed<QLabel>(tab, "label_3", QRect(20, 20, 681, 81), placedWidgets);
    label_10 = placed<QLabel>(tab, "label_10", QRect(20, 110, 681, 31), placedWidgets);
    label_10->setWordWrap(true);
    pushButton_2 = placed<QPushButton>(tab, "pushButton_2", QRect(20, 180, 221, 31), placedWidgets);
    actionButtons.append(pushButton_2);
    onClicked(pushButton_2, &Window::RSAEncrypt);
    label_20 = helpIcon(tab, "label_20", QRect(380, 20, 21, 21), placedWidgets);
    // Password fields echo dots; each has an eye button beside it at x 700 on the same row,
    // pushButton_5 for this one and pushButton_7 for lineEdit_5.
    lineEdit_3 = placed<SecretLineEdit>(tab, "lineEdit_3", QRect(20, 150, 671, 20), placedWidgets);
    lineEdit_3->setEchoMode(QLineEdit::Password);
    textEdit_2 = placed<GuardedTextEdit>(tab, "textEdit_2", QRect(20, 220, 671, 91), placedWidgets);
    textEdit_2->setAcceptRichText(false);
    // A sunken two-pixel horizontal rule between the encrypting half above and the decrypting half
    // below.
    line = placed<QFrame>(tab, "line", QRect(20, 319, 721, 31), placedWidgets);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setLineWidth(2);
    label_11 = placed<QLabel>(tab, "label_11", QRect(20, 350, 681, 81), placedWidgets);
    textEdit_4 = placed<GuardedTextEdit>(tab, "textEdit_4", QRect(20, 440, 671, 91), placedWidgets);
    textEdit_4->setAcceptRichText(false);
    pushButton_6 = placed<QPushButton>(tab, "pushButton_6", QRect(20, 540, 221, 31), placedWidgets);
    actionButtons.append(pushButton_6);
    onClicked(pushButton_6, &Window::RSADecrypt);
    lineEdit_5 = placed<SecretLineEdit>(tab, "lineEdit_5", QRect(20, 580, 671, 20), placedWidgets);
    lineEdit_5->setEchoMode(QLineEdit::Password);
    pushButton_5 = eyeButton(tab, "pushButton_5", QRect(700, 150, 21, 21), eye, placedWidgets);
    onClicked(pushButton_5, &Window::revealPWSender);
    pushButton_7 = eyeButton(tab, "pushButton_7", QRect(700, 580, 21, 21), eye, placedWidgets);
    onClicked(pushButton_7, &Window::revealPSReceiver);
    tabWidget->addTab(tab, QString());

    // Messages
    tab_2 = new QWidget();
    tab_2->setObjectName(QStringLiteral("tab_2"));
    label_19 = placed<QLabel>(tab_2, "label_19", QRect(20, 20, 681, 81), placedWidgets);
    textEdit_7 = placed<GuardedTextEdit>(tab_2, "textEdit_7", QRect(80, 140, 641, 421), placedWidgets);
    pushButton_8 = placed<QPushButton>(tab_2, "pushButton_8", QRect(140, 570, 161, 51), placedWidgets);
    actionButtons.append(pushButton_8);
    onClicked(pushButton_8, &Window::messageEncrypt);
    pushButton_9 = placed<QPushButton>(tab_2, "pushButton_9", QRect(500, 570, 161, 51), placedWidgets);
    actionButtons.append(pushButton_9);
    onClicked(pushButton_9, &Window::messageDecrypt);
    // Caption for lineEdit_2, which follows it on the same row at y 100.
    label_23 = placed<QLabel>(tab_2, "label_23", QRect(70, 100, 71, 20), placedWidgets);
    lineEdit_2 = placed<SecretLineEdit>(tab_2, "lineEdit_2", QRect(150, 100, 541, 20), placedWidgets);
    lineEdit_2->setEchoMode(QLineEdit::Password);
    lineEdit_2->setClearButtonEnabled(false);
    pushButton_12 = eyeButton(tab_2, "pushButton_12", QRect(700, 100, 21, 21), eye, placedWidgets);
    onClicked(pushButton_12, &Window::revealPWMessage);
    tabWidget->addTab(tab_2, QString());

    // Encrypted Notes
    tab_8 = new QWidget();
    tab_8->setObjectName(QStringLiteral("tab_8"));
    label_33 = placed<QLabel>(tab_8, "label_33", QRect(20, 10, 291, 101), placedWidgets);
    // Its last line is about as wide as the label at 9 pt: wrap rather than clip where fonts run wide.
    label_33->setWordWrap(true);
    textEdit_9 = placed<GuardedTextEdit>(tab_8, "textEdit_9", QRect(20, 120, 751, 481), placedWidgets);
    label_34 = placed<QLabel>(tab_8, "label_34", QRect(290, 10, 91, 21), placedWidgets);
    // The notes password, with its eye button pushButton_15 at its right end on the same row.
    lineEdit = placed<SecretLineEdit>(tab_8, "lineEdit", QRect(390, 10, 341, 20), placedWidgets);
    lineEdit->setEchoMode(QLineEdit::Password);
    // The three note actions are tall buttons whose texts retranslateUi breaks over several lines.
    pushButton_10 = placed<QPushButton>(tab_8, "pushButton_10", QRect(360, 50, 91, 71), placedWidgets);
    actionButtons.append(pushButton_10);
    onClicked(pushButton_10, &Window::loadEncryptedFile);
    pushButton_13 = placed<QPushButton>(tab_8, "pushButton_13", QRect(510, 50, 81, 71), placedWidgets);
    actionButtons.append(pushButton_13);
    onClicked(pushButton_13, &Window::notesDecrypt);
    pushButton_14 = placed<QPushButton>(tab_8, "pushButton_14", QRect(660, 50, 81, 71), placedWidgets);
    actionButtons.append(pushButton_14);
    onClicked(pushButton_14, &Window::encryptAndSave);
    pushButton_15 = eyeButton(tab_8, "pushButton_15", QRect(740, 10, 21, 21), eye, placedWidgets);
    onClicked(pushButton_15, &Window::revealNotesPW);
    tabWidget->addTab(tab_8, QString());

    // FAQ
    tab_4 = new QWidget();
    tab_4->setObjectName(QStringLiteral("tab_4"));
    textEdit_8 = placed<QTextEdit>(tab_4, "textEdit_8", QRect(10, 10, 771, 611), placedWidgets);
    textEdit_8->setReadOnly(true);
    tabWidget->addTab(tab_4, QString());

    // Header
    label_4 = placed<QLabel>(centralwidget, "label_4", QRect(30, 20, 61, 41), placedWidgets);
    // The logo lies inside the white box textBrowser_3 (x 20 to 101, y 10 to 71), which the raise
    // order below keeps underneath it.
    label_4->setPixmap(QPixmap(QStringLiteral(":/images/tarnwick.png")));
    label_4->setScaledContents(true);
    textBrowser_3 = placed<QTextBrowser>(centralwidget, "textBrowser_3", QRect(20, 10, 81, 61), placedWidgets);
    textBrowser_3->setAutoFillBackground(true);
    textBrowser_3->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255);"));
    // Header button for useLowDPI; its two-line caption is set in retranslateUi.
    pushButton_16 = placed<QPushButton>(centralwidget, "pushButton_16", QRect(700, 50, 101, 71), placedWidgets);
    actionButtons.append(pushButton_16);
    onClicked(pushButton_16, &Window::useLowDPI);
    textEdit_5 = placed<QTextEdit>(centralwidget, "textEdit_5", QRect(330, 10, 321, 111), placedWidgets);
    textEdit_5->setReadOnly(true);
    // retranslateUi makes its text plain, so fitting shrinks the 7 pt font set below half a point
    // at a time, at most four steps down to 5 pt.
    label_12 = placed<QLabel>(centralwidget, "label_12", QRect(680, 20, 151, 21), placedWidgets);
    // One point below the interface font, so the caption fits its box with the
    // wider fonts found off Windows.
    QFont captionFont = label_12->font();
    captionFont.setPointSize(7);
    label_12->setFont(captionFont);

    // The white box goes to the bottom so the logo and the title show over it.
    textBrowser_3->raise();
    // Each raise puts its widget above every sibling raised before it; all eight children of the
    // central widget are listed, so this order is their whole stacking order.
    label->raise();
    label_2->raise();
    tabWidget->raise();
    label_4->raise();
    pushButton_16->raise();
    textEdit_5->raise();
    label_12->raise();

    // setCentralWidget hands ownership of the central widget to the window.
    MainWindow->setCentralWidget(centralwidget);
    // The menu bar is entered in the table too, at the full design width, 853 by 21, so it scales
    // with the window; the status bar below is not entered.
    menubar = placeWidget(new FixedDesignMenuBar(MainWindow), QRect(0, 0, 853, 21), placedWidgets);
    menubar->setObjectName(QStringLiteral("menubar"));
    MainWindow->setMenuBar(menubar);
    statusbar = new QStatusBar(MainWindow);
    statusbar->setObjectName(QStringLiteral("statusbar"));
    MainWindow->setStatusBar(statusbar);

    // Sets all visible texts; it must follow the creation of every widget it dereferences.
    retranslateUi(MainWindow);

    // Tabs were added as How To Guide, Load Key Pairs, Password Exchange, Messages, Encrypted
    // Notes, FAQ, so index 2 opens on Password Exchange.
    tabWidget->setCurrentIndex(2);
}

// Stores the connection rather than making it: the lambda keeps the button and the member function
// and connects clicked on whichever Window it is later called with, that Window being the context
// object; clicked's bool argument is dropped, since the handler takes none.
void Ui_MainWindow::onClicked(QAbstractButton* button, void (Window::*handler)())
{
    connections.append(
        [button, handler](Window& window) { QObject::connect(button, &QAbstractButton::clicked, &window, handler); });
}

// Same deferral for combo boxes; QOverload<int> picks the int form of currentIndexChanged, and the
// index is dropped because the handler takes no argument.
void Ui_MainWindow::onIndexChanged(QComboBox* box, void (Window::*handler)())
{
    connections.append([box, handler](Window& window) {
        QObject::connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), &window, handler);
    });
}

// Sets every text the user sees through the MainWindow translation context, where a text with no
// translation comes back unchanged; text fitting for small windows measures what is set here.
void Ui_MainWindow::retranslateUi(QMainWindow* MainWindow)
{
    auto tr = [](const char* text) { return QCoreApplication::translate("MainWindow", text); };

    MainWindow->setWindowTitle(tr("MainWindow"));
    // Rich text whose span sets 18 pt; fitRichLabel scales that number by the same factor as the
    // label's own font.
    label->setText(tr(
        "<html><head/><body><p><span style=\" font-size:18pt; font-weight:600;\">Sealwise</span></p></body></html>"));
    label_2->setText(tr("<html><head/><body><p>Version 2.0.2_ld</p></body></html>"));
    // The line break splits the caption in two, and the button fit measures both lines together.
    pushButton_16->setText(tr("Change \n Resolution"));
    label_12->setText(tr("Font size too big or too small?"));
    // Plain format sends label_12 down the shrinkFont path of text fitting, not the rich-label
    // path; the format applies whatever the order of these two calls.
    label_12->setTextFormat(Qt::PlainText);

    // How To Guide
    comboBox->setItemText(0, tr("How To : Send Encrypted Messages"));
    comboBox->setItemText(1, tr("How To : Securely Exchange a Password"));
    comboBox->setItemText(2, tr("How To : Generate a New Key Pair"));
    comboBox->setItemText(3, tr("How To : Keep Encrypted Notes"));
    // Tab texts go through indexOf, so each stays with its page whatever order the pages were
    // added in.
    tabWidget->setTabText(tabWidget->indexOf(tab_5), tr("How To Guide"));

    // Load Key Pairs
    pushButton->setText(tr("Select File"));
    pushButton_3->setText(tr("Select File"));
    pushButton_4->setText(tr("LOAD KEYS"));
    // Tooltips are rich HTML; text fitting touches captions only, never tooltips.
    label_21->setToolTip(tr(
        "<html><body>"
        "<p>-- Before you can exchange messages, you and your partner need to agree on a password. <br/>"
        "( If you have already agreed on a password, you can skip this step )</p>"
        "<p>-- Key Pairs will help you exchange the password in an encrypted format, so no one else can read it. </p>"
        "<p>-- If you don't already have key files, click on the 'Generate Key Pair&quot; button and generate new "
        "keys.</p>"
        "<p>-- When you're finished, &quot;Load&quot; your private key and your partner's public key. This program "
        "will use the loaded keys to encrypt or decrypt the shared password. </p>"
        "</body></html>"));
    label_22->setToolTip(
        tr("<html><body>"
           "<p>You can either paste your private key in here, or you can load it from a file. This program will use "
           "your private key to decrypt a password that your partner has sent to you. </p>"
           "</body></html>"));
    label_28->setToolTip(
        tr("<html><body>"
           "<p>You can either paste your partner's public key, or you can load it from a file. This key will be used "
           "to encrypt a password that only your partner can decrypt </p>"
           "</body></html>"));
    pushButton_11->setToolTip(tr("If you don't already have one"));
    pushButton_11->setText(tr("Generate New Key Pair"));
    tabWidget->setTabText(tabWidget->indexOf(tab_3), tr("Load Key Pairs"));

    // Password Exchange
    pushButton_2->setText(tr("Encrypt"));
    label_20->setToolTip(
        tr("<html><body>"
           "<p>-- Before you can exchange messages, you and your partner need to agree on a password. </p>"
           "<p>-- This section lets you choose a password and encrypt it. Only your partner can decrypt it. <br/><br/>"
           "1. Load the public key of the person you're sending the password to<br/>"
           "2. Type a long secure passphrase or password that's less than 117 characters long<br/>"
           "3. Press the Encrypt button<br/>"
           "4. Share the encrypted password with your partner any way you want (chat, email, etc)</p>"
           "<p><br/></p>"
           "</body></html>"));
    lineEdit_3->setPlaceholderText(tr("Type your password or passphrase here."));
    textEdit_2->setPlaceholderText(tr("Your encrypted passphrase will appear here."));
    textEdit_4->setPlaceholderText(tr("Paste the sender's encrypted password here."));
    pushButton_6->setText(tr("Decrypt"));
    lineEdit_5->setPlaceholderText(tr("Your decrypted passphrase will appear here."));
    // Empty, so the eye buttons show only their icon and text fitting skips them.
    pushButton_5->setText(QString());
    pushButton_7->setText(QString());
    tabWidget->setTabText(tabWidget->indexOf(tab), tr("Password Exchange"));

    // Messages
    pushButton_8->setText(tr("Encrypt"));
    pushButton_9->setText(tr("Decrypt"));
    lineEdit_2->setPlaceholderText(QString());
    pushButton_12->setText(QString());
    label_23->setText(tr("Password"));
    tabWidget->setTabText(tabWidget->indexOf(tab_2), tr("Messages"));

    // Encrypted Notes
    pushButton_10->setText(tr("Load \n Encrypted \n File"));
    pushButton_13->setText(tr("Decrypt"));
    // The doubled ampersand shows as one, since a single one would mark a mnemonic; the button fit
    // measures with mnemonics shown.
    pushButton_14->setText(tr("Encrypt \n && Save"));
    pushButton_15->setText(QString());
    label_34->setText(tr("Password: "));
    tabWidget->setTabText(tabWidget->indexOf(tab_8), tr("Encrypted Notes"));

    tabWidget->setTabText(tabWidget->indexOf(tab_4), tr("FAQ"));
}
