#pragma once

#include <QClipboard>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <vector>

class QMimeData;

// Every copy of a secret (a password, a passphrase, a private key) that leaves
// the program through the clipboard or the X11 selection goes through here.
//
// Such a copy carries the MIME type x-kde-passwordManagerHint with the value
// "secret", which tells clipboard managers (Klipper and others) to keep it out
// of their history. While it is still on the clipboard 30 seconds later it is
// cleared, and so it is when the program ends; a clipboard that has taken
// anything else since (a copy from another box or another program) is left
// alone. Copies from the other boxes are ordinary and stay.
class Clipboard : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kClearAfter = std::chrono::seconds(30);

    static Clipboard& instance();

    static QString hintFormat() { return QStringLiteral("x-kde-passwordManagerHint"); }
    static bool isSecret(const QMimeData* data);

    // Marks data that is about to be copied, cut or dragged as a secret. Once it
    // reaches the clipboard or the selection it is cleared as above.
    static void markSecret(QMimeData* data);

    // Puts the text on the clipboard, or the X11 selection, as a secret copy.
    // Nothing happens for the selection where the platform has none.
    static void copySecret(const QString& text, QClipboard::Mode mode = QClipboard::Clipboard);

    // How long a secret copy stays; tests shorten it.
    void setClearDelay(std::chrono::milliseconds delay);

    // Clears the clipboard and the selection where they still hold a secret
    // copy of ours. Runs when the program ends.
    void clearSecretCopies();

private:
    explicit Clipboard(QObject* parent);

    void clipboardChanged(QClipboard::Mode mode);
    void clearIfStillHeld(QClipboard::Mode mode);
    bool isMarked(const QMimeData* data) const;

    // What the clipboard (index 0) and the selection (index 1) hold of ours, if a secret.
    struct Held
    {
        QPointer<const QMimeData> data;
        QTimer timer;
    };
    Held m_held[2];
    // Data marked as secret that may still be on a clipboard, a selection or in a drag.
    std::vector<QPointer<QMimeData>> m_marked;
    std::chrono::milliseconds m_clearDelay = kClearAfter;
};
