/*
 * Paints gauges and group boxes itself and passes other requests on to the base style. The
 * overrides test the kind of control and the widget's class first; the two drawing ones then cast
 * the option and fall back to QProxyStyle if it has another type. DrawGroupBox and subControlRect
 * each work out the caption's place, 8 pixels from the left and one text height tall, so the two
 * have to change together.
 */
#include "platform/gui/form_style.h"

#include "platform/gui/gauge.h"
#include "platform/gui/panels.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyleOption>

namespace {

// A one-pixel black frame, the unfilled part in the base colour, the filled part in the
// highlight colour, and the text drawn inverted over both. It is drawn on an image, where the
// raster engine inverts the text's pixels.
void DrawGauge(const QStyleOptionProgressBar& option, QPainter& painter) {
    // The canvas is sized in device pixels but painted in logical ones: at a ratio of 1.5 a 100 by
    // 20 bar gets a 150 by 30 image.
    const qreal ratio = painter.device()->devicePixelRatioF();
    QImage canvas(option.rect.size() * ratio, QImage::Format_RGB32);
    canvas.setDevicePixelRatio(ratio);
    {
        // The inner block ends this painter before the canvas is drawn to the widget.
        QPainter image(&canvas);
        const QRect frame(QPoint(0, 0), option.rect.size());
        image.fillRect(frame, Qt::black);
        const QRect inside = frame.adjusted(1, 1, -1, -1);
        image.fillRect(inside, option.palette.base());
        // 64-bit arithmetic keeps both the range and the product below from overflowing. A bar 198
        // pixels wide inside its frame, at 33 of 0 to 100, fills 198 * 33 / 100 = 65 pixels; an
        // empty range fills none.
        const qint64 range = qint64(option.maximum) - option.minimum;
        const qint64 done = qint64(option.progress) - option.minimum;
        const int filled = range > 0 ? int(inside.width() * done / range) : 0;
        image.fillRect(QRect(inside.topLeft(), QSize(filled, inside.height())),
                       option.palette.highlight());
        if (option.textVisible) {
            QFont font = painter.font();
            font.setStyleStrategy(QFont::NoAntialias);
            image.setFont(font);
            // This mode inverts the pixels already there, so the digits come out white on black
            // and black on white, whatever the pen's colour.
            image.setCompositionMode(QPainter::RasterOp_NotDestination);
            image.setPen(Qt::white);
            image.drawText(inside, Qt::AlignCenter, option.text);
        }
    }
    painter.drawImage(option.rect.topLeft(), canvas);
}

// An etched frame whose top runs through the middle of the caption, and the caption on the
// group's own colour at its top left.
void DrawGroupBox(const QStyleOptionGroupBox& option, QPainter& painter) {
    const int textHeight = option.fontMetrics.height();
    const QRect whole = option.rect;
    // With a text height of 13 the frame starts 13 / 2 - 1 = 5 pixels down and loses the same 5 in
    // height, so its bottom edge stays put.
    const QRect frame(whole.left(), whole.top() + textHeight / 2 - 1, whole.width(),
                      whole.height() - (textHeight / 2 - 1));
    painter.save();
    painter.setPen(option.palette.color(QPalette::Light));
    // A one-pixel pen draws a rectangle one pixel wider and taller than its size. In a frame 100
    // wide the light lines fall on columns 1 and 99 and the dark ones on 0 and 98; dark is drawn
    // second and wins where they cross.
    painter.drawRect(frame.adjusted(1, 1, -1, -1));
    painter.setPen(option.palette.color(QPalette::Dark));
    painter.drawRect(frame.adjusted(0, 0, -2, -2));
    if (!option.text.isEmpty()) {
        const QRect text(whole.left() + 8, whole.top(),
                         option.fontMetrics.horizontalAdvance(option.text), textHeight);
        // Covers the frame's top line, which would otherwise run through the caption.
        painter.fillRect(text, option.palette.color(QPalette::Window));
        painter.setPen(option.palette.color(QPalette::WindowText));
        painter.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, option.text);
    }
    painter.restore();
}

} // namespace

// Given a name, the proxy creates a base style of its own; given the application's style object,
// it would take ownership of it.
FormStyle::FormStyle() : QProxyStyle(QApplication::style()->name()) {
    setParent(qApp);
}

// The first call creates the style, so the QApplication must exist by then.
FormStyle& FormStyle::Instance() {
    static FormStyle* style = new FormStyle; // owned by the application
    return *style;
}

void FormStyle::drawControl(ControlElement element, const QStyleOption* option,
                            QPainter* painter, const QWidget* widget) const {
    if (element == CE_ProgressBar && qobject_cast<const TGauge*>(widget)) {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option)) {
            DrawGauge(*bar, *painter);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void FormStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                   QPainter* painter, const QWidget* widget) const {
    if (control == CC_GroupBox && qobject_cast<const TGroupBox*>(widget)) {
        if (const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option)) {
            DrawGroupBox(*box, *painter);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

// A group box's children lie 2 pixels inside its left, right and bottom edges and 2 pixels
// below its caption's text.
QRect FormStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                SubControl part, const QWidget* widget) const {
    if (control == CC_GroupBox && qobject_cast<const TGroupBox*>(widget)) {
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        const int textHeight = option->fontMetrics.height();
        switch (part) {
        // For a 200 by 100 box at the origin with a text height of 13, the contents start at (2,
        // 15) and measure 196 by 83.
        case SC_GroupBoxContents:
            return option->rect.adjusted(2, textHeight + 2, -2, -2);
        case SC_GroupBoxLabel:
            return {option->rect.left() + 8, option->rect.top(),
                    box ? option->fontMetrics.horizontalAdvance(box->text) : 0, textHeight};
        case SC_GroupBoxFrame:
            return option->rect;
        default:
            return {};
        }
    }
    return QProxyStyle::subControlRect(control, option, part, widget);
}
