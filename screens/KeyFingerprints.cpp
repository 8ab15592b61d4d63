#include "app/Window.h"
#include "base/SecureWipe.h"
#include "crypto/KeyFingerprint.h"
#include "crypto/PassphraseCipher.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QToolTip>

// Fingerprints let two partners check, over a second channel, that each holds
// the other's key. They are shown in OpenSSH's form, so "ssh-keygen -l -f" on
// the partner's key file prints the same string.

namespace {

// "RSA 2048, SHA256:..."
QString keySummary(const RsaKeyValue& key)
{
    return QStringLiteral("RSA %1, %2").arg(key.bits()).arg(keyFingerprint(key));
}

// The key boxes and the cipher box have no tooltip of their own, so these
// belong to the fingerprints alone; an empty text clears them.
void describe(QWidget* widget, const QString& text)
{
    widget->setToolTip(text);
    widget->setAccessibleDescription(text);
}

// The desktop's fixed-width font; where the platform has none of its own (it
// names its ordinary font, as offscreen does), fontconfig's "monospace".
QString fixedWidthFamily()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (font.family() == QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()) {
        font = QFont(QStringLiteral("monospace"));
        font.setStyleHint(QFont::TypeWriter);
    }
    return QFontInfo(font).family();
}

// A fingerprint text as shown in a tooltip: each fingerprint in the fixed-width
// font, where capital I and small l, O and 0 look different, since partners
// compare it character by character; the lines as they are. Only the showing
// changes: the widgets' tooltips, descriptions and copies stay plain text.
QString shownWithFixedWidthPrints(const QString& text)
{
    static const QRegularExpression fingerprint(QStringLiteral("(SHA256:[A-Za-z0-9+/=]+)"));
    QString html = text.toHtmlEscaped(); // leaves the fingerprints' characters as they are
    html.replace(fingerprint,
        QStringLiteral("<span style=\"font-family:'%1'\">\\1</span>").arg(fixedWidthFamily().toHtmlEscaped()));
    return QStringLiteral("<p style=\"white-space:pre\">") + html + QStringLiteral("</p>");
}

// Shows the tooltip of the box whose viewport it watches (where the mouse
// rests) with its fingerprints in the fixed-width font.
class FixedWidthPrintTips : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* viewport = qobject_cast<QWidget*>(watched);
        if (event->type() != QEvent::ToolTip || !viewport || !viewport->parentWidget()) {
            return false;
        }
        const QString tip = viewport->parentWidget()->toolTip();
        if (tip.isEmpty()) {
            return false;
        }
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), shownWithFixedWidthPrints(tip), viewport);
        return true;
    }
};

// The key that LOAD KEYS loaded from the box and that is still loaded, or none.
const RsaKeyValue* loadedKeyOf(const Window& window, const QTextEdit* box)
{
    if (box == window.textEdit_3 && window.public_key_loaded && window.public_key) {
        return &*window.public_key;
    }
    if (box == window.textEdit && window.private_key_loaded && window.private_key) {
        return &*window.private_key;
    }
    return nullptr;
}

// The loaded key of a box that still holds the text it was loaded from, or
// none: once the text is another (Select File, a paste, a drop, a key typed
// over), the box tells nothing of a key that it no longer holds, though that
// key stays loaded until the next LOAD KEYS.
const RsaKeyValue* keyShownBy(const Window& window, const QTextEdit* box)
{
    const RsaKeyValue* key = loadedKeyOf(window, box);
    return key && window.holdsLoadedKeyText(box) ? key : nullptr;
}

// What identifies a box's text: its digest, of the text's characters as they are.
QByteArray digestOf(const QString& text)
{
    return QCryptographicHash::hash(
        QByteArray::fromRawData(reinterpret_cast<const char*>(text.utf16()), text.size() * int(sizeof(char16_t))),
        QCryptographicHash::Sha256);
}

// Shows the tooltip of a box that takes the keyboard focus from Tab, Shift+Tab
// or a shortcut, so that the fingerprint shows without the mouse; below the
// box, where it covers none of its text. Shown once the focus change is over:
// Qt hands the focus event to the widget's style after the widget, and a
// tooltip closes at any focus event.
class TipsOnKeyboardFocus : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QWidget*>(watched);
        if (!box) {
            return false;
        }
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason) {
                m_focused = box;
                QTimer::singleShot(0, box, [this, box]() {
                    if (m_focused == box && !box->toolTip().isEmpty()) {
                        QToolTip::showText(
                            box->mapToGlobal(QPoint(0, box->height())), shownWithFixedWidthPrints(box->toolTip()), box);
                    }
                });
            }
        } else if (event->type() == QEvent::FocusOut && m_focused == box) {
            m_focused = nullptr;
        }
        return false;
    }

private:
    QPointer<QWidget> m_focused; // the box that the keyboard brought the focus to
};

} // namespace

void Window::setupKeyFingerprints()
{
    // The key boxes' usual editing menu, with "Copy Fingerprint" while their key is loaded.
    for (QTextEdit* box : {textEdit, textEdit_3}) {
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(box, &QWidget::customContextMenuRequested, this, [this, box](const QPoint& position) {
            QMenu* menu = box->createStandardContextMenu();
            menu->setAttribute(Qt::WA_DeleteOnClose);
            if (const RsaKeyValue* key = keyShownBy(*this, box)) {
                const QString fingerprint = keyFingerprint(*key);
                menu->addSeparator();
                QAction* copy = menu->addAction(QStringLiteral("Copy Fingerprint"));
                // The entry shows what it copies; the copy itself is plain text.
                copy->setToolTip(shownWithFixedWidthPrints(fingerprint));
                menu->setToolTipsVisible(true);
                connect(copy, &QAction::triggered, menu,
                    [fingerprint]() { QGuiApplication::clipboard()->setText(fingerprint); });
            }
            // (The position of a scroll area's menu request is the viewport's.)
            menu->popup(box->viewport()->mapToGlobal(position));
        });
    }
    auto* tips = new FixedWidthPrintTips(this);
    auto* keyboardTips = new TipsOnKeyboardFocus(this);
    for (QTextEdit* box : {textEdit, textEdit_3, textEdit_2}) {
        box->viewport()->installEventFilter(tips);
        box->installEventFilter(keyboardTips);
    }
    // A key box stops telling its key as soon as its text is no longer the
    // one the key was loaded from, and tells it again if that text comes back
    // (an undo).
    for (QTextEdit* box : {textEdit, textEdit_3}) {
        connect(box, &QTextEdit::textChanged, this, &Window::showLoadedKeys);
    }
    // The cipher box names the key of the cipher that Encrypt put there, and
    // stops once its text is no longer that cipher.
    connect(textEdit_2, &QTextEdit::textChanged, this, [this]() { describe(textEdit_2, QString()); });
}

void Window::showLoadedKeys()
{
    for (QTextEdit* box : {textEdit, textEdit_3}) {
        const RsaKeyValue* key = keyShownBy(*this, box);
        QString description = key ? QStringLiteral("Loaded: ") + keySummary(*key) : QString();
        // A certificate is read for its key alone: whose key it names is not checked.
        if (key && key->isCertificateKey()) {
            description += QStringLiteral("\nThe key of an X.509 certificate: the certificate's names, dates and "
                                          "signature are not checked");
        }
        // Encrypt refuses such a key with the notice of any other failure, which
        // cannot say why; the box that holds the key does.
        if (key && !canEncryptPassphrasesWith(*key)) {
            description += QStringLiteral("\nToo large for passphrase exchange: its ciphers would have %1 bytes or "
                                          "more, which no Sealwise decrypts (keys of up to %2 bits serve)")
                               .arg(allowed_length)
                               .arg(maximumPassphraseKeyBits);
        }
        if (box->toolTip() != description) {
            describe(box, description);
        }
    }
}

void Window::rememberLoadedKeyText(const QTextEdit* box, const QString& text)
{
    KeyBoxText& kept = box == textEdit ? loadedPrivateKeyText : loadedPublicKeyText;
    kept.length = text.size();
    kept.digest = digestOf(text);
}

bool Window::holdsLoadedKeyText(const QTextEdit* box) const
{
    const KeyBoxText& kept = box == textEdit ? loadedPrivateKeyText : loadedPublicKeyText;
    // The length first, which the document knows without a copy of its text.
    if (kept.length < 0 || box->document()->characterCount() - 1 != kept.length) {
        return false;
    }
    QString text = box->toPlainText();
    const bool same = digestOf(text) == kept.digest;
    wipe(text);
    return same;
}

void Window::showCipherKey(const RsaKeyValue& key)
{
    describe(textEdit_2, QStringLiteral("Encrypted for public key: ") + keySummary(key));
}
