#pragma once

#include <QClipboard>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <vector>

class DataControl;
class QDBusMessage;
class QMimeData;

// Every copy of a secret (a password, a passphrase, a private key) that leaves
// the program through the clipboard or the X11 selection goes through here.
//
// Such a copy carries the MIME type x-kde-passwordManagerHint with the value
// "secret", which tells clipboard managers (Klipper and others) to keep it out
// of their history. While it is still on the clipboard 30 seconds later it is
// cleared, and so it is when the program ends, also by a signal; a clipboard
// that has taken anything else since (a copy from another box or another
// program) is left alone. Copies from the other boxes are ordinary and stay.
//
// Clearing puts an empty text of ours in the secret's place rather than
// giving the clipboard up: a clipboard manager that fills an emptied
// clipboard with its last item (Parcellite does, as it comes) would put the
// secret back, but it leaves a clipboard that has an owner alone.
//
// Natively on Wayland the empty text goes through the compositor's
// data-control protocol where it has one (app/DataControl.h: sway and the
// other wlroots compositors, KDE's KWin), since there a client may otherwise
// set the clipboard only while it has the keyboard focus; elsewhere, and where
// that fails, through Qt.
class Clipboard : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kClearAfter = std::chrono::seconds(30);

    static Clipboard& instance();

    // Chooses the platform on which a secret copy can be cleared whichever
    // window has the focus, before the application object is made. On a
    // Wayland session where the user chose none (no QT_QPA_PLATFORM, no
    // -platform argument) and an X server is there (XWayland), the window
    // runs through it: a Wayland client may set the clipboard only while it
    // has the keyboard focus, and GNOME's compositor offers no other way.
    static void choosePlatform(int argc, char** argv);

    static QString hintFormat() { return QStringLiteral("x-kde-passwordManagerHint"); }
    static bool isSecret(const QMimeData* data);

    // Marks data that is about to be copied, cut or dragged as a secret. Once it
    // reaches the clipboard or the selection it is cleared as above.
    static void markSecret(QMimeData* data);

    // Puts the text on the clipboard, or the X11 selection, as a secret copy.
    // Nothing happens for the selection where the platform has none.
    static void copySecret(const QString& text, QClipboard::Mode mode = QClipboard::Clipboard);

    // Assistive tools copy and cut through the accessibility bus (AT-SPI's
    // EditableText CopyText and CutText), and Qt's bridge answers by putting
    // the range's text on the clipboard as it is. A call of either on a
    // widget that holds a secret (the private key box, a password field) is
    // seen here before the bridge handles it, and the copy that it then makes
    // of that text is made a secret copy. Every call on the process's D-Bus
    // connections passes here (as a spy of Qt's D-Bus module).
    void accessibilityCall(const QDBusMessage& call);

    // How long a secret copy stays; tests shorten it.
    void setClearDelay(std::chrono::milliseconds delay);

    // Clears the clipboard and the selection where they still hold a secret
    // copy of ours, then answers the desktop until it has read the empty text
    // that took the secret's place, for at most kSettleTime. For the
    // program's end, normal or by a signal: a compositor that keeps a copy of
    // what the clipboard last offered (GNOME's does) would otherwise keep the
    // secret it read before, since the program is gone before it reads again.
    void clearSecretCopies();
    static constexpr std::chrono::milliseconds kSettleTime = std::chrono::milliseconds(300);

    // Whether the clipboard or the selection holds a secret copy of ours just
    // now. Async-signal-safe: a signal handler asks it.
    static bool holdsSecretCopy();

private:
    explicit Clipboard(QObject* parent);
    ~Clipboard() override;

    void clipboardChanged(QClipboard::Mode mode);
    // True when it put an empty text in the secret's place.
    bool clearIfStillHeld(QClipboard::Mode mode);
    void putEmptyText(QClipboard::Mode mode);
    bool isMarked(const QMimeData* data) const;
    void heldChanged();

    // What the clipboard (index 0) and the selection (index 1) hold of ours, if a secret.
    struct Held
    {
        QPointer<const QMimeData> data;
        QTimer timer;
    };
    Held m_held[2];
    // Data marked as secret that may still be on a clipboard, a selection or in a drag.
    std::vector<QPointer<QMimeData>> m_marked;
    // The copies that accessibility calls announced, by the SHA-256 of their text.
    struct ExpectedCopy
    {
        QByteArray digest;
        qint64 announcedAt;
    };
    std::vector<ExpectedCopy> m_expectedCopies;
    std::chrono::milliseconds m_clearDelay = kClearAfter;
    // The compositor's data-control, connected at the first secret copy natively on Wayland.
    std::unique_ptr<DataControl> m_dataControl;
    bool m_dataControlTried = false;
};
