#include "app/Clipboard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>

namespace {

const QByteArray kSecretValue = QByteArrayLiteral("secret");

// The two clipboards a secret can be on: the clipboard and the X11 selection.
// (Qt's find buffer exists on macOS only, and nothing here copies to it.)
bool isTracked(QClipboard::Mode mode)
{
    return mode == QClipboard::Clipboard || mode == QClipboard::Selection;
}

} // namespace

Clipboard& Clipboard::instance()
{
    // Owned by the application, so it goes with it (a test program makes one).
    static QPointer<Clipboard> clipboard;
    if (!clipboard) {
        clipboard = new Clipboard(QCoreApplication::instance());
    }
    return *clipboard;
}

Clipboard::Clipboard(QObject* parent)
    : QObject(parent)
{
    for (Held& held : m_held) {
        held.timer.setSingleShot(true);
    }
    connect(&m_held[QClipboard::Clipboard].timer, &QTimer::timeout, this,
        [this] { clearIfStillHeld(QClipboard::Clipboard); });
    connect(&m_held[QClipboard::Selection].timer, &QTimer::timeout, this,
        [this] { clearIfStillHeld(QClipboard::Selection); });
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, &Clipboard::clipboardChanged);
    // On X11, Qt hands what it still owns on the clipboard to a clipboard
    // manager when it closes: the secret goes before that.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &Clipboard::clearSecretCopies);
}

bool Clipboard::isSecret(const QMimeData* data)
{
    return data && data->data(hintFormat()) == kSecretValue;
}

void Clipboard::markSecret(QMimeData* data)
{
    data->setData(hintFormat(), kSecretValue);
    Clipboard& self = instance();
    self.m_marked.erase(std::remove_if(self.m_marked.begin(), self.m_marked.end(),
                            [](const QPointer<QMimeData>& marked) { return marked.isNull(); }),
        self.m_marked.end());
    self.m_marked.emplace_back(data);
}

void Clipboard::copySecret(const QString& text, QClipboard::Mode mode)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (mode == QClipboard::Selection && !clipboard->supportsSelection()) {
        return;
    }
    // Qt keeps this copy in the data until the clipboard lets it go, and frees
    // it unwiped: there is no call to wipe what a QMimeData holds.
    auto* data = new QMimeData;
    data->setText(text);
    markSecret(data);
    clipboard->setMimeData(data, mode);
    // Platforms tell of the change as they set it, but not all of them at once.
    instance().clipboardChanged(mode);
}

void Clipboard::setClearDelay(std::chrono::milliseconds delay)
{
    m_clearDelay = delay;
}

void Clipboard::clearSecretCopies()
{
    clearIfStillHeld(QClipboard::Clipboard);
    clearIfStillHeld(QClipboard::Selection);
}

bool Clipboard::isMarked(const QMimeData* data) const
{
    return data && std::any_of(m_marked.begin(), m_marked.end(), [data](const QPointer<QMimeData>& marked) {
        return marked.data() == data;
    });
}

void Clipboard::clipboardChanged(QClipboard::Mode mode)
{
    if (!isTracked(mode)) {
        return;
    }
    Held& held = m_held[mode];
    // While this program owns a clipboard, Qt hands back the very data it was given.
    const QMimeData* now = QGuiApplication::clipboard()->mimeData(mode);
    if (isMarked(now)) {
        held.data = now;
        held.timer.start(m_clearDelay);
    } else {
        // Anything else, ours or another program's, is not ours to clear.
        held.data = nullptr;
        held.timer.stop();
    }
}

void Clipboard::clearIfStillHeld(QClipboard::Mode mode)
{
    Held& held = m_held[mode];
    held.timer.stop();
    if (!held.data) {
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->mimeData(mode) == held.data) {
        clipboard->clear(mode);
    }
    held.data = nullptr;
}
