#include "app/Keyboard.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolTip>
#include <QWindow>

namespace {

bool isReturn(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) && modifiers == Qt::NoModifier;
}

// Presses the button it watches when Return or Enter reaches it.
class ReturnPressesButton : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        auto* button = qobject_cast<QAbstractButton*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!button || !isReturn(*key)) {
            return false;
        }
        // A held key presses once, as Space does.
        if (!key->isAutoRepeat() && button->isEnabled()) {
            button->click();
        }
        return true;
    }
};

// Moves the focus from the box it watches to a button on Ctrl+Tab.
class CtrlTabLeavesBox : public QObject
{
public:
    CtrlTabLeavesBox(QObject* parent, QAbstractButton& target)
        : QObject(parent)
        , m_target(&target)
    { }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool ctrlTab = (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            && (key->modifiers() & Qt::ControlModifier) && !(key->modifiers() & Qt::AltModifier);
        if (!ctrlTab) {
            return false;
        }
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept(); // ours, before any shortcut of the window
            return true;
        }
        m_target->setFocus(Qt::TabFocusReason);
        return true;
    }

private:
    QAbstractButton* m_target;
};

// Shows the tooltip of the widget it watches while that widget has the focus.
class ToolTipOnFocus : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) {
            return false;
        }
        switch (event->type()) {
        case QEvent::FocusIn:
            show(*widget);
            break;
        case QEvent::KeyRelease:
            // A tooltip goes at any key; the release of the Tab that brought
            // the focus here comes after the focus, and reaches this widget.
            if (widget->hasFocus() && !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
                show(*widget);
            }
            break;
        case QEvent::FocusOut:
        case QEvent::Hide:
            QToolTip::hideText();
            break;
        default:
            break;
        }
        return false;
    }

private:
    static void show(QWidget& widget)
    {
        // Below the widget, where the mouse's tooltip would come.
        QToolTip::showText(widget.mapToGlobal(QPoint(0, widget.height())), widget.toolTip(), &widget);
    }
};

void changeTab(QTabWidget& tabs, int step)
{
    const int count = tabs.count();
    for (int tried = 1; tried < count; ++tried) {
        const int index = ((tabs.currentIndex() + step * tried) % count + count) % count;
        if (tabs.isTabEnabled(index)) {
            tabs.setCurrentIndex(index);
            return;
        }
    }
}

} // namespace

void enableKeyboardUse(QWidget& window)
{
    auto* returnKey = new ReturnPressesButton(&window);
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        button->installEventFilter(returnKey);
    }

    // The Menu key reaches the window as a context-menu event from the
    // keyboard, which the window hands to its focused widget at the cursor;
    // Shift+F10 sends the window the same event.
    auto* shiftF10 = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), &window);
    shiftF10->setContext(Qt::WindowShortcut);
    QObject::connect(shiftF10, &QShortcut::activated, &window, [&window]() {
        QWindow* handle = window.windowHandle();
        if (!handle) {
            return;
        }
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        QGuiApplication::sendEvent(handle, &menu);
    });
}

void leaveBoxWithCtrlTab(QTextEdit& box, QAbstractButton& firstButton)
{
    box.installEventFilter(new CtrlTabLeavesBox(&box, firstButton));
}

void changeTabsWithCtrlTab(QTabWidget& tabs)
{
    const auto add = [&tabs](const QKeySequence& keys, int step) {
        auto* shortcut = new QShortcut(keys, tabs.window());
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, &tabs, [&tabs, step]() { changeTab(tabs, step); });
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_Tab), 1);
    // Shift+Tab arrives as Backtab, with or without Shift among the modifiers.
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1);
    add(QKeySequence(Qt::CTRL | Qt::Key_Backtab), -1);
}

void closeWithEscape(QWidget& window)
{
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    escape->setContext(Qt::WindowShortcut);
    // close() runs the window's close event, as its title bar's button does.
    QObject::connect(escape, &QShortcut::activated, &window, &QWidget::close);
}

void showToolTipOnFocus(QWidget& widget)
{
    widget.setFocusPolicy(Qt::TabFocus);
    widget.installEventFilter(new ToolTipOnFocus(&widget));
}
