#pragma once

#include <QClipboard>
#include <QObject>

#include <chrono>
#include <memory>

class QSocketNotifier;
struct wl_display;
struct wl_proxy;

// The desktop's clipboard and primary selection set through the compositor's
// data-control protocol (zwlr_data_control_manager_v1), which wlroots
// compositors (sway and others) and KDE's KWin offer to every client. A
// Wayland client may otherwise set the clipboard only while it has the
// keyboard focus (KWin and GNOME's mutter hold to that; wlroots lets a stale
// input serial through), so a secret copy could not be cleared once the user
// has turned to another window. Through data-control it can be, whichever
// window has the focus.
//
// Only the clear goes this way, and all it ever offers is an empty text:
// copies go through Qt's own clipboard, and nothing on the desktop's
// clipboard is ever read here. It keeps a connection of its own to the
// compositor, beside Qt's, so that it can answer the desktop's requests for
// the empty text from the event loop whatever Qt's connection is doing.
//
// The protocol's interfaces are described below by hand: Debian ships no copy
// of its definition for wayland-scanner, and only four small interfaces of it
// are used.
class DataControl : public QObject
{
    Q_OBJECT

public:
    // How long a request to the compositor is waited for before the
    // connection is given up (a compositor that does not answer).
    static constexpr std::chrono::milliseconds kAnswerTime = std::chrono::milliseconds(500);

    // A connection to the Wayland display that the window runs on, where the
    // window runs natively on Wayland and the compositor offers data-control;
    // otherwise null. Not where the program was handed its display as a
    // single socket (WAYLAND_SOCKET), which cannot be connected to again.
    static std::unique_ptr<DataControl> connectToDisplay();

    ~DataControl() override;

    // Whether it can set the clipboard or, with the protocol's version 2, the
    // primary selection (Qt's QClipboard::Selection on Wayland).
    bool canSet(QClipboard::Mode mode) const;

    // Puts an empty text of ours on the clipboard or the primary selection in
    // place of what is there, and waits for the compositor to have taken the
    // request. False where it cannot (see canSet), or the compositor did not
    // answer in time: the caller then clears the Qt way.
    bool putEmptyText(QClipboard::Mode mode);

    // Whether someone on the desktop has asked for an empty text of ours
    // since the last resetRead.
    bool wasRead() const { return m_read; }
    void resetRead() { m_read = false; }

    // For the protocol's listeners.
    struct Listeners;

private:
    DataControl() = default;
    bool open();
    bool roundtrip();
    void readEvents();
    void closeConnection();
    void dropSource(int slot);

    wl_display* m_display = nullptr;
    wl_proxy* m_registry = nullptr;
    wl_proxy* m_seat = nullptr;
    wl_proxy* m_manager = nullptr;
    wl_proxy* m_device = nullptr;
    // The empty texts on offer: the clipboard's (0) and the primary selection's (1).
    wl_proxy* m_sources[2] = {nullptr, nullptr};
    QSocketNotifier* m_notifier = nullptr;
    bool m_read = false;
};
