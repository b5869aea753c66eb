#include "platform/gui/gauge.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionProgressBar>
#include <algorithm>

TGauge::TGauge(QWidget* parent) : QProgressBar(parent) {
    // It covers every pixel of itself, so that what lies beneath is not painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setRange(0, 100);
    setValue(0);
    setTextVisible(true);
    setFormat("%p%");
    setAlignment(Qt::AlignCenter);
    SetForeColor(Qt::black);
    SetBackColor(Qt::white);
}

// QProgressBar paints and flushes the window at once whenever its text changes; a run that sets
// the progress per file would pay that up to a hundred times, so the change waits for the next
// frame instead, with whatever else changed in the window by then.
void TGauge::SetProgress(int progress) {
    progress = std::clamp(progress, 0, 100);
    if (progress == value())
        return;
    setUpdatesEnabled(false);
    setValue(progress);
    setUpdatesEnabled(true);
}

void TGauge::SetForeColor(const QColor& color) {
    QPalette colours = palette();
    colours.setColor(QPalette::Highlight, color);
    setPalette(colours);
}

void TGauge::SetBackColor(const QColor& color) {
    QPalette colours = palette();
    colours.setColor(QPalette::Base, color);
    setPalette(colours);
}

// A one-pixel black frame, the unfilled part in the base colour, the filled part in the
// highlight colour, and the text drawn inverted over both. It is drawn on an image, where the
// raster engine inverts the text's pixels.
void TGauge::paintEvent(QPaintEvent*) {
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    QPainter painter(this);
    const qreal ratio = painter.device()->devicePixelRatioF();
    QImage canvas(option.rect.size() * ratio, QImage::Format_RGB32);
    canvas.setDevicePixelRatio(ratio);
    {
        QPainter image(&canvas);
        const QRect frame(QPoint(0, 0), option.rect.size());
        image.fillRect(frame, Qt::black);
        const QRect inside = frame.adjusted(1, 1, -1, -1);
        image.fillRect(inside, option.palette.base());
        const qint64 range = qint64(option.maximum) - option.minimum;
        const qint64 done = qint64(option.progress) - option.minimum;
        const int filled = range > 0 ? int(inside.width() * done / range) : 0;
        image.fillRect(QRect(inside.topLeft(), QSize(filled, inside.height())),
                       option.palette.highlight());
        if (option.textVisible) {
            QFont font = painter.font();
            font.setStyleStrategy(QFont::NoAntialias);
            image.setFont(font);
            image.setCompositionMode(QPainter::RasterOp_NotDestination);
            image.setPen(Qt::white);
            image.drawText(inside, Qt::AlignCenter, option.text);
        }
    }
    painter.drawImage(option.rect.topLeft(), canvas);
}
