#include "app/Clipboard.h"

#include "app/DataControl.h"
#include "app/SecretFields.h"
#include "base/SecureWipe.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusMessage>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <atomic>

namespace {

const QByteArray kSecretValue = QByteArrayLiteral("secret");

// Set while a secret copy of ours is held, for a signal handler to read.
std::atomic<bool> g_holdsSecretCopy {false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The two clipboards a secret can be on: the clipboard and the X11 selection.
// (Qt's find buffer exists on macOS only, and nothing here copies to it.)
bool isTracked(QClipboard::Mode mode)
{
    return mode == QClipboard::Clipboard || mode == QClipboard::Selection;
}

// The text that takes a secret's place: empty, and owned by us, so that the
// clipboard is not left without an owner. It tells when someone has read it.
class EmptyText : public QMimeData
{
public:
    EmptyText() { setText(QString()); }
    static bool wasRead() { return s_read; }
    static void resetRead() { s_read = false; }

protected:
    QVariant retrieveData(const QString& format, QVariant::Type type) const override
    {
        s_read = true;
        return QMimeData::retrieveData(format, type);
    }

private:
    static bool s_read;
};
bool EmptyText::s_read = false;

QByteArray digestOf(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    wipe(bytes);
    return digest;
}

// How long an announced copy is waited for: the bridge handles the call just
// after the spy has seen it, in the same event loop.
constexpr qint64 kExpectedCopyLifetimeMs = 10000;

} // namespace

// Qt's D-Bus module calls each spy, on the main thread, with every method call
// that reaches the process, before the call is handled. Exported by QtDBus
// (KDE's daemons use it) without a public declaration.
QT_BEGIN_NAMESPACE
extern Q_DBUS_EXPORT void qDBusAddSpyHook(void (*)(const QDBusMessage&));
QT_END_NAMESPACE

namespace {

void spyOnCall(const QDBusMessage& call)
{
    if (call.interface() == QLatin1String("org.a11y.atspi.EditableText")) {
        Clipboard::instance().accessibilityCall(call);
    }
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
    static bool spying = false;
    if (!spying) {
        qDBusAddSpyHook(&spyOnCall);
        spying = true;
    }
}

Clipboard::~Clipboard() = default;

void Clipboard::accessibilityCall(const QDBusMessage& call)
{
    const QString member = call.member();
    if (member != QLatin1String("CopyText") && member != QLatin1String("CutText")) {
        return;
    }
    // The bridge's objects are "/org/a11y/atspi/accessible/" and the
    // interface's unique id.
    bool isId = false;
    const auto id = QAccessible::Id(call.path().section(QLatin1Char('/'), -1).toUInt(&isId));
    QAccessibleInterface* accessible = isId ? QAccessible::accessibleInterface(id) : nullptr;
    QObject* object = accessible ? accessible->object() : nullptr;
    if (!object || !(dynamic_cast<SecretTextEdit*>(object) || dynamic_cast<SecretLineEdit*>(object))) {
        return;
    }
    QAccessibleTextInterface* text = accessible->textInterface();
    const QList<QVariant> arguments = call.arguments();
    if (!text || arguments.size() < 2) {
        return;
    }
    // The range as the bridge reads it: an end of -1 is the end of the text.
    const int start = arguments.at(0).toInt();
    int end = arguments.at(1).toInt();
    if (end == -1) {
        end = text->characterCount();
    }
    const QString copied = text->text(start, end);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m_expectedCopies.erase(
        std::remove_if(m_expectedCopies.begin(), m_expectedCopies.end(),
            [now](const ExpectedCopy& expected) { return now - expected.announcedAt > kExpectedCopyLifetimeMs; }),
        m_expectedCopies.end());
    m_expectedCopies.push_back({digestOf(copied), now});
}

void Clipboard::choosePlatform(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM")
        || qEnvironmentVariable("XDG_SESSION_TYPE") != QLatin1String("wayland")
        || qEnvironmentVariableIsEmpty("DISPLAY")) {
        return;
    }
    for (int i = 1; i < argc; ++i) {
        // Qt reads "--platform" as "-platform", and stops at neither.
        const QByteArray argument(argv[i]);
        if (argument == "-platform" || argument == "--platform") {
            return;
        }
    }
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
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
    EmptyText::resetRead();
    if (m_dataControl) {
        m_dataControl->resetRead();
    }
    const bool clearedClipboard = clearIfStillHeld(QClipboard::Clipboard);
    const bool clearedSelection = clearIfStillHeld(QClipboard::Selection);
    if (!clearedClipboard && !clearedSelection) {
        return;
    }
    // Where nobody reads it (an X server without a clipboard manager) this
    // waits the whole time: only at an end with a secret copy still held.
    QElapsedTimer settling;
    settling.start();
    const auto wasRead = [this] { return EmptyText::wasRead() || (m_dataControl && m_dataControl->wasRead()); };
    while (!wasRead() && settling.elapsed() < kSettleTime.count()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    QCoreApplication::processEvents();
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
    if (mode == QClipboard::Clipboard && now && !isMarked(now) && !m_expectedCopies.empty()) {
        // Not wiped here: the text may share its buffer with the copies' data.
        const QString text = now->text();
        const QByteArray digest = digestOf(text);
        const auto expected = std::find_if(m_expectedCopies.begin(), m_expectedCopies.end(),
            [&digest](const ExpectedCopy& copy) { return copy.digest == digest; });
        if (expected != m_expectedCopies.end()) {
            // The bridge's copy of a secret: the same text again, as a secret copy.
            m_expectedCopies.erase(expected);
            copySecret(text);
            return;
        }
    }
    if (isMarked(now)) {
        held.data = now;
        held.timer.start(m_clearDelay);
        if (!m_dataControlTried) {
            // Connected now rather than at the clear, which may come at the
            // program's end: a program that never copies a secret never connects.
            m_dataControlTried = true;
            m_dataControl = DataControl::connectToDisplay();
        }
    } else {
        // Anything else, ours or another program's, is not ours to clear.
        held.data = nullptr;
        held.timer.stop();
    }
    heldChanged();
}

bool Clipboard::holdsSecretCopy()
{
    return g_holdsSecretCopy.load();
}

void Clipboard::heldChanged()
{
    g_holdsSecretCopy.store(
        std::any_of(std::begin(m_held), std::end(m_held), [](const Held& held) { return !held.data.isNull(); }));
}

bool Clipboard::clearIfStillHeld(QClipboard::Mode mode)
{
    Held& held = m_held[mode];
    held.timer.stop();
    if (!held.data) {
        return false;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    const bool stillHeld = clipboard->mimeData(mode) == held.data;
    if (stillHeld) {
        putEmptyText(mode);
    }
    held.data = nullptr;
    heldChanged();
    return stillHeld;
}

void Clipboard::putEmptyText(QClipboard::Mode mode)
{
    if (m_dataControl && m_dataControl->putEmptyText(mode)) {
        return;
    }
    QGuiApplication::clipboard()->setMimeData(new EmptyText, mode);
}
