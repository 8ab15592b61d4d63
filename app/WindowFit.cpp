#include "app/WindowFit.h"

#include "app/ScreenMetrics.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <algorithm>

QMargins assumedWindowFrame()
{
    return QMargins(8, 32, 8, 8);
}

QSize fittedWindowSize(const QSize& design, const QMargins& frame, const QSize& available)
{
    if (available.isEmpty() || design.isEmpty()) {
        return design;
    }
    const qint64 freeWidth = available.width() - frame.left() - frame.right();
    const qint64 freeHeight = available.height() - frame.top() - frame.bottom();
    if (design.width() <= freeWidth && design.height() <= freeHeight) {
        return design;
    }
    if (freeWidth <= 0 || freeHeight <= 0) {
        return QSize(1, 1);
    }
    // Whole-number arithmetic: the bounding side is filled exactly, the other is
    // rounded down, so the window never overshoots and keeps the design's shape.
    qint64 width = freeWidth;
    qint64 height = freeWidth * design.height() / design.width();
    if (height > freeHeight) {
        height = freeHeight;
        width = freeHeight * design.width() / design.height();
    }
    return QSize(static_cast<int>(std::max<qint64>(width, 1)), static_cast<int>(std::max<qint64>(height, 1)));
}

QSize smallestWindowSize(const QSize& design)
{
    return QSize(design.width() / 2, design.height() / 2);
}

QSize fittedSizeOnItsScreen(const QWidget& window, const QSize& design)
{
    const QWindow* handle = window.windowHandle();
    const QMargins known = handle ? handle->frameMargins() : QMargins();
    const QMargins frame = known.isNull() ? assumedWindowFrame() : known;
    return fittedWindowSize(design, frame, availableScreenArea(window).size());
}

void fitToScreen(QWidget& window, const QSize& design)
{
    const QSize fitted = fittedSizeOnItsScreen(window, design);
    window.setMinimumSize(smallestWindowSize(design).boundedTo(fitted));
    window.resize(fitted);
}

namespace {

// The smallest point size a text is set at to fit: still legible on the
// smallest screens the windows are made for.
constexpr qreal kSmallestPointSize = 5;

// The font a widget had before any fitting, kept so that each fitting starts
// from it again and a window never shrinks a text twice over.
QFont designFont(QWidget& widget)
{
    const char* const key = "sealwise_designFont";
    const QVariant kept = widget.property(key);
    if (kept.isValid()) {
        return kept.value<QFont>();
    }
    widget.setProperty(key, widget.font());
    return widget.font();
}

// Sets the widget's font half a point smaller at a time, from its design
// font, until `fits` holds or the smallest size is reached.
template<typename Fits> void shrinkFont(QWidget& widget, Fits fits)
{
    QFont font = designFont(widget);
    widget.setFont(font);
    while (!fits() && font.pointSizeF() - 0.5 >= kSmallestPointSize) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        widget.setFont(font);
    }
}

// Every "font-size:Npt" of a rich text times the factor.
QString scaledPointSizes(const QString& html, qreal factor)
{
    static const QRegularExpression size(QStringLiteral("font-size:\\s*([0-9]+(?:\\.[0-9]+)?)pt"));
    QString scaled;
    qsizetype last = 0;
    QRegularExpressionMatchIterator matches = size.globalMatch(html);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        scaled += html.mid(last, match.capturedStart(1) - last);
        const qreal points = qRound(match.captured(1).toDouble() * factor * 4) / 4.0; // quarter points
        scaled += QString::number(qMax(points, kSmallestPointSize), 'g', 6);
        last = match.capturedEnd(1);
    }
    return scaled + html.mid(last);
}

bool labelFits(const QLabel& label)
{
    const QSize room = label.contentsRect().size();
    if (label.wordWrap()) {
        return label.heightForWidth(label.width()) <= label.height();
    }
    const QSize needed = label.sizeHint();
    return needed.width() <= label.width() && needed.height() <= label.height() && !room.isEmpty();
}

// A rich label's sizes are in its text: all of them, and the label's own font
// for the parts without one, shrink by the same factor.
void fitRichLabel(QLabel& label)
{
    const QFont font = designFont(label);
    label.setFont(font);
    if (labelFits(label)) {
        return;
    }
    const QString text = label.text();
    for (qreal factor = 0.95; factor >= 0.5; factor -= 0.05) {
        QFont smaller = font;
        smaller.setPointSizeF(qMax(font.pointSizeF() * factor, kSmallestPointSize));
        label.setFont(smaller);
        label.setText(scaledPointSizes(text, factor));
        if (labelFits(label)) {
            return;
        }
    }
}

bool buttonFits(const QPushButton& button)
{
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    const QRect room = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    const QSize needed = button.fontMetrics().size(Qt::TextShowMnemonic, button.text());
    return needed.width() <= room.width() && needed.height() <= room.height();
}

// The height a line edit's text is drawn in: inside its frame, less its text
// margins and the one pixel above and below that Qt keeps.
int lineEditTextHeight(const QLineEdit& field)
{
    QStyleOptionFrame option;
    option.initFrom(&field);
    option.rect = field.rect();
    option.lineWidth = field.hasFrame() ? field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &field) : 0;
    const QRect contents = field.style()->subElementRect(QStyle::SE_LineEditContents, &option, &field);
    const QMargins margins = field.textMargins();
    return contents.height() - margins.top() - margins.bottom() - 2;
}

} // namespace

void fitTextsToWidgets(QWidget& window, const WidgetTable& widgets, const QSize& design)
{
    if (window.width() >= design.width() && window.height() >= design.height()) {
        return; // the design's own room, where every text fits as it is
    }
    // The geometry that the first resize will give them, to measure in.
    rescaleWidgets(widgets, window.size(), design);
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->text().isEmpty() || label->isHidden()) {
            continue; // a picture, or a caption for assistive tools alone
        }
        const bool rich = label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        if (rich) {
            fitRichLabel(*label);
        } else {
            shrinkFont(*label, [label]() { return labelFits(*label); });
        }
    }
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (!button->text().isEmpty()) {
            shrinkFont(*button, [button]() { return buttonFits(*button); });
        }
    }
    // A field's placeholder and what is typed into it, whole in its height.
    for (QLineEdit* field : window.findChildren<QLineEdit*>()) {
        shrinkFont(*field, [field]() { return field->fontMetrics().height() <= lineEditTextHeight(*field); });
    }
    // Every tab whole, side by side, without the bar's scroll arrows.
    for (QTabWidget* tabs : window.findChildren<QTabWidget*>()) {
        QTabBar* bar = tabs->tabBar();
        shrinkFont(*bar, [bar, tabs]() { return bar->sizeHint().width() <= tabs->width(); });
    }
}
