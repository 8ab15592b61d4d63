#pragma once

#include <QLineEdit>

// The eye buttons: hidden characters become visible, anything else becomes hidden.
inline void toggleEcho(QLineEdit* field)
{
    field->setEchoMode(field->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
}
