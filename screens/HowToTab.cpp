#include "app/Theme.h"
#include "app/Window.h"

namespace {
// Role chooser colours: grey while it has nothing to offer, plum while it waits for a role.
QPalette neutralRolePalette()
{
    return buttonOnlyPalette(QColor(53, 53, 53));
}

QPalette attentionRolePalette()
{
    return buttonOnlyPalette(QColor(112, 54, 79));
}
} // namespace

// Renders the guide picked in the guide selector. Emptying a filled role chooser
// runs youAreSender with no current role; every branch below overwrites what
// that shows before the tab is painted again.
void Window::selectHowTo()
{
    switch (comboBox->currentIndex()) {
    case 0:
        comboBox_2->clear();
        comboBox_2->setEnabled(false);
        textEdit_6->setHtml(howTos.sendMessage(howToSize));
        comboBox_2->setPalette(neutralRolePalette());
        break;
    case 1:
        // No document until a role is chosen: filling the chooser makes the
        // prompt current, and youAreSender empties the box for it.
        textEdit_6->clear();
        comboBox_2->setEnabled(true);
        comboBox_2->clear();
        comboBox_2->setPalette(attentionRolePalette());
        comboBox_2->addItem(tr("** Choose your role "));
        comboBox_2->addItem(tr("When You Are the Sender"));
        comboBox_2->addItem(tr("When You Are the Receiver"));
        break;
    case 2:
        comboBox_2->clear();
        comboBox_2->setEnabled(false);
        comboBox_2->setPalette(neutralRolePalette());
        textEdit_6->setHtml(howTos.genKeyPair(howToSize));
        break;
    default:
        comboBox_2->clear();
        comboBox_2->setEnabled(false);
        comboBox_2->setPalette(neutralRolePalette());
        textEdit_6->setHtml(howTos.encryptedNotes(howToSize));
        break;
    }
}

// Renders the password-exchange guide for the role picked in the role chooser.
void Window::youAreSender()
{
    switch (comboBox_2->currentIndex()) {
    case 0:
        textEdit_6->clear();
        break;
    case 1:
        textEdit_6->setHtml(howTos.exchangePasswordSender(howToSize));
        break;
    default:
        textEdit_6->setHtml(howTos.exchangePasswordReceiver(howToSize));
        break;
    }
}
