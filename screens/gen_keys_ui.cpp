/*
 * Builds the key generation window's form as fixed rectangles on a 440 by 409 design. Each widget
 * goes through placed, which records it with its rectangle in placedWidgets, names it and sets
 * whether it starts enabled. The proportional layout can then scale every recorded widget. setupUi
 * clears that table and builds the central widgets in order, then the menu bar and status bar. It
 * ends by calling retranslateUi, which fills every caption and the title through one translation
 * context.
 */
#include "screens/gen_keys_ui.h"

#include "app/FixedDesignMenuBar.h"
#include "app/ProportionalScaling.h"

#include <QCoreApplication>
#include <QFont>

namespace {

// Creates a W under parent, records it with rect in table, then names it and sets its starting
// enabled state, returning the typed pointer so callers can keep configuring it.
template<typename W>
W* placed(QWidget* parent, const char* objectName, const QRect& rect, bool enabled, WidgetTable& table)
{
    auto* widget = placeWidget(new W(parent), rect, table);
    widget->setObjectName(QString::fromLatin1(objectName));
    widget->setEnabled(enabled);
    return widget;
}

// The two field captions are set in 12 pt; their rich text sizes the words.
QFont captionFont()
{
    QFont font;
    font.setPointSize(12);
    font.setBold(false);
    font.setWeight(50);
    return font;
}

} // namespace

void Ui_GenKeysWindow::setupUi(QMainWindow* GenKeysWindow)
{
    // A name the caller already gave the window is kept; only an unnamed window gets the default.
    if (GenKeysWindow->objectName().isEmpty()) {
        GenKeysWindow->setObjectName(QStringLiteral("GenKeysWindow"));
    }
    GenKeysWindow->resize(440, 409);
    // Cleared first so the table lists only the widgets of this build; a second setupUi would
    // otherwise leave entries for the widgets made before.
    placedWidgets.clear();

    centralwidget = new QWidget(GenKeysWindow);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));

    // The location field, Browse, both captions, the prefix field, checkBox_4 and label_7 start
    // disabled, and nothing in this form enables them later.
    lineEditFileLocation
        = placed<QLineEdit>(centralwidget, "lineEditFileLocation", QRect(20, 60, 251, 20), false, placedWidgets);
    pushButtonBrowse
        = placed<QPushButton>(centralwidget, "pushButtonBrowse", QRect(290, 60, 75, 23), false, placedWidgets);
    pushButtonGenerate
        = placed<QPushButton>(centralwidget, "pushButtonGenerate", QRect(160, 300, 75, 23), true, placedWidgets);
    label = placed<QLabel>(centralwidget, "label", QRect(20, 40, 331, 21), false, placedWidgets);
    label->setFont(captionFont());
    checkBox = placed<QCheckBox>(centralwidget, "checkBox", QRect(20, 20, 21, 17), true, placedWidgets);
    label_2 = placed<QLabel>(centralwidget, "label_2", QRect(50, 20, 271, 21), true, placedWidgets);
    checkBox_2 = placed<QCheckBox>(centralwidget, "checkBox_2", QRect(20, 200, 16, 17), true, placedWidgets);
    label_3 = placed<QLabel>(centralwidget, "label_3", QRect(60, 200, 311, 21), true, placedWidgets);
    checkBox_3 = placed<QCheckBox>(centralwidget, "checkBox_3", QRect(20, 260, 16, 17), true, placedWidgets);
    label_4 = placed<QLabel>(centralwidget, "label_4", QRect(60, 250, 361, 31), true, placedWidgets);
    label_5 = placed<QLabel>(centralwidget, "label_5", QRect(20, 90, 331, 21), false, placedWidgets);
    label_5->setFont(captionFont());
    filenamePrefix = placed<QLineEdit>(centralwidget, "filenamePrefix", QRect(20, 110, 251, 20), false, placedWidgets);
    label_6 = placed<QLabel>(centralwidget, "label_6", QRect(130, 330, 221, 21), true, placedWidgets);
    // Shown exactly as typed, never read as markup.
    label_6->setTextFormat(Qt::PlainText);
    checkBox_4 = placed<QCheckBox>(centralwidget, "checkBox_4", QRect(60, 140, 21, 17), false, placedWidgets);
    label_7 = placed<QLabel>(centralwidget, "label_7", QRect(80, 130, 331, 61), false, placedWidgets);

    GenKeysWindow->setCentralWidget(centralwidget);
    // Also recorded in the table, at the full design width of 440 that matches the window's
    // resize, so it scales with the rest.
    menubar = placeWidget(new FixedDesignMenuBar(GenKeysWindow), QRect(0, 0, 440, 21), placedWidgets);
    menubar->setObjectName(QStringLiteral("menubar"));
    GenKeysWindow->setMenuBar(menubar);
    // Not placed at a rectangle, so it does not go into placedWidgets.
    statusbar = new QStatusBar(GenKeysWindow);
    statusbar->setObjectName(QStringLiteral("statusbar"));
    GenKeysWindow->setStatusBar(statusbar);

    // Must come after every widget exists, since retranslateUi sets text on each one without
    // checking for null.
    retranslateUi(GenKeysWindow);
}

void Ui_GenKeysWindow::retranslateUi(QMainWindow* GenKeysWindow)
{
    // Every string uses the same "GenKeysWindow" context, so one translation table covers the
    // whole form.
    auto tr = [](const char* text) { return QCoreApplication::translate("GenKeysWindow", text); };

    GenKeysWindow->setWindowTitle(tr("Generate Keys"));
    pushButtonBrowse->setText(tr("Browse"));
    pushButtonGenerate->setText(tr("Generate"));
    label->setText(tr("<html><head/><body><p><span style=\" font-size:10pt;\">Where would you like to save your key "
                      "files?</span></p></body></html>"));
    label_2->setText(tr("<html><head/><body><p><span style=\" font-size:10pt;\">Save my Keys as files on my hard "
                        "drive</span></p></body></html>"));
    label_3->setText(tr("<html><head/><body><p><span style=\" font-size:10pt;\">Load Private Key into Sealwise "
                        "Session</span></p></body></html>"));
    label_4->setText(tr("<html><head/><body><p><span style=\" font-size:10pt;\">Load Public Key into Sealwise Session "
                        "</span>\n</body></html>"));
    label_5->setText(tr("<html><head/><body><p><span style=\" font-size:10pt;\">What name to prefix the file "
                        "with?</span></p></body></html>"));
    label_6->setText(tr("** Be patient. This takes a sec."));
    // The runs of &nbsp; indent the second and third lines, because rich text collapses ordinary
    // spaces.
    label_7->setText(tr("<html><head/><body><p><span style=\" font-size:10pt;\">Save an SSH Format Copy<br/>"
                        "   &nbsp; &nbsp; &nbsp; &nbsp; ** This will create SSH format version of <br/>"
                        "         &nbsp; &nbsp; &nbsp; &nbsp;&nbsp; &nbsp; &nbsp; &nbsp; the public key in  addition "
                        "to PEM format</span></p></body></html>"));
}
