#pragma once

// Whether the texts of a window's labels and buttons show whole in the room
// their widgets give them, measured as the widgets lay them out.

#include <QAbstractTextDocumentLayout>
#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

namespace textfit {

// How far down a laid-out document's text reaches: the bottom of its last
// line's glyphs. The font's descent below a line without descenders (the
// title "Sealwise") is empty, and may be cut off without cutting the text.
inline qreal inkHeight(const QTextDocument& document)
{
    qreal bottom = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        const QPointF origin = layout->position(); // the glyphs are placed relative to it
        for (int i = 0; i < layout->lineCount(); ++i) {
            for (const QGlyphRun& run : layout->lineAt(i).glyphRuns()) {
                const QRawFont font = run.rawFont();
                const QVector<quint32> glyphs = run.glyphIndexes();
                const QVector<QPointF> positions = run.positions();
                for (int g = 0; g < glyphs.size(); ++g) {
                    bottom = qMax(bottom, origin.y() + positions[g].y() + font.boundingRect(glyphs[g]).bottom());
                }
            }
        }
    }
    return bottom;
}

// What of a label's or a button's text does not show in the room the widget
// gives it: one line for each such widget, none when every text is whole.
// A label's text is laid out as the label lays it out (rich text as a
// document in the label's font, without a margin, wrapped at the width of the
// label's contents where the label wraps) and its ideal size held against the
// label's contents; a button's lines against the room its style leaves for
// them inside the frame; a field's text (or placeholder) by the extent of its
// glyphs, centred in the room inside its frame as the field draws it.
inline QStringList clippedTexts(const QWidget& window)
{
    QStringList clipped;
    const auto report = [&clipped](const QWidget* widget, const QSize& needed, const QSize& room) {
        if (needed.width() > room.width() || needed.height() > room.height()) {
            clipped << QStringLiteral("%1 needs %2x%3 and has %4x%5")
                           .arg(widget->objectName())
                           .arg(needed.width())
                           .arg(needed.height())
                           .arg(room.width())
                           .arg(room.height());
        }
    };
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (label->text().isEmpty()) {
            continue; // a picture
        }
        const QRect room = label->contentsRect();
        const bool rich = label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        QSize needed;
        if (rich) {
            QTextDocument document;
            document.setDefaultFont(label->font());
            document.setDocumentMargin(0);
            document.setHtml(label->text());
            if (label->wordWrap()) {
                document.setTextWidth(room.width());
            }
            // idealWidth() lays the document out; only then has it lines to measure.
            const qreal width = document.idealWidth();
            needed = QSize(qCeil(width), qCeil(inkHeight(document)));
        } else {
            const int wrap = label->wordWrap() ? Qt::TextWordWrap : 0;
            needed = label->fontMetrics().boundingRect(room, int(label->alignment()) | wrap, label->text()).size();
        }
        report(label, needed, room.size());
    }
    for (const QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->text().isEmpty()) {
            continue; // an eye button, an icon alone
        }
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const QSize needed = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
        report(button, needed, room.size());
    }
    // A field's placeholder, or its text, against the rectangle its frame and
    // margins leave (the glyphs' own extent, as drawn centred in it).
    for (const QLineEdit* field : window.findChildren<QLineEdit*>()) {
        const QString text = field->text().isEmpty() ? field->placeholderText() : field->displayText();
        if (text.isEmpty()) {
            continue;
        }
        QStyleOptionFrame option;
        option.initFrom(field);
        option.rect = field->rect();
        option.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field);
        const QRect room = field->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, field)
                               .marginsRemoved(field->textMargins());
        const QFontMetrics metrics = field->fontMetrics();
        // Where the line sits in the room, and how far its glyphs reach above and below.
        const int top = (room.height() - metrics.height() + 1) / 2;
        const QRect ink = metrics.tightBoundingRect(text);
        const int inkTop = top + metrics.ascent() + ink.top();
        const int inkBottom = top + metrics.ascent() + ink.bottom();
        const int clippedHeight = qMax(0, -inkTop) + qMax(0, inkBottom - room.height() + 1);
        report(field, QSize(ink.width(), room.height() + clippedHeight), QSize(ink.width(), room.height()));
    }
    for (const QTabWidget* tabs : window.findChildren<QTabWidget*>()) {
        report(tabs, QSize(tabs->tabBar()->sizeHint().width(), 0), tabs->size());
    }
    return clipped;
}

} // namespace textfit
