#include "platform/gui/gauge.h"

#include <QImage>
#include <QPainter>
#include <algorithm>

TGauge::TGauge(QWidget* parent) : QWidget(parent) {}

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

void TGauge::paintEvent(QPaintEvent*) {
    // Drawn on an image, where the raster engine inverts the text's pixels.
    const qreal ratio = devicePixelRatioF();
    QImage image(size() * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    {
        QPainter painter(&image);
        const QRect frame = rect();
        painter.fillRect(frame, Qt::black);
        const QRect inside = frame.adjusted(1, 1, -1, -1);
        painter.fillRect(inside, backColor_);
        const int filled = inside.width() * progress_ / 100;
        painter.fillRect(QRect(inside.topLeft(), QSize(filled, inside.height())), foreColor_);

        QFont font = this->font();
        font.setStyleStrategy(QFont::NoAntialias);
        painter.setFont(font);
        painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        painter.setPen(Qt::white);
        painter.drawText(inside, Qt::AlignCenter, Text());
    }
    QPainter(this).drawImage(0, 0, image);
}
