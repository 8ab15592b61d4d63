#pragma once

#include <QString>

// The five how-to documents, each rendered from one base point size.
class howToGuide
{
public:
    QString sendMessage(int size) const;
    QString exchangePasswordSender(int size) const;
    QString exchangePasswordReceiver(int size) const;
    QString genKeyPair(int size) const;
    QString encryptedNotes(int size) const;
};
