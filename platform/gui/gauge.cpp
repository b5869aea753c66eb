#include "platform/gui/gauge.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>

TGauge::TGauge(QWidget* parent) : QWidget(parent), textFont_(TextFont()) {}

void TGauge::SetProgress(int progress) {
    progress = std::clamp(progress, 0, 100);
    if (progress == progress_)
        return;
    progress_ = progress;
    update();
}

QString TGauge::Text() const {
    return QString::number(progress_) + u'%';
}

void TGauge::SetForeColor(const QColor& color) {
    foreColor_ = color;
    update();
}

void TGauge::SetBackColor(const QColor& color) {
    backColor_ = color;
    update();
}

void TGauge::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        textFont_ = TextFont();
    QWidget::changeEvent(event);
}

QFont TGauge::TextFont() const {
    QFont font = this->font();
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

void TGauge::paintEvent(QPaintEvent*) {
    // Drawn on an image, where the raster engine inverts the text's pixels; the image is kept
    // from one paint to the next and made anew only when the size changes.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    if (canvas_.size() != pixels || canvas_.devicePixelRatio() != ratio) {
        canvas_ = QImage(pixels, QImage::Format_RGB32);
        canvas_.setDevicePixelRatio(ratio);
    }
    {
        QPainter painter(&canvas_);
        const QRect frame = rect();
        painter.fillRect(frame, Qt::black);
        const QRect inside = frame.adjusted(1, 1, -1, -1);
        painter.fillRect(inside, backColor_);
        const int filled = inside.width() * progress_ / 100;
        painter.fillRect(QRect(inside.topLeft(), QSize(filled, inside.height())), foreColor_);

        painter.setFont(textFont_);
        painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        painter.setPen(Qt::white);
        painter.drawText(inside, Qt::AlignCenter, Text());
    }
    QPainter(this).drawImage(0, 0, canvas_);
}
