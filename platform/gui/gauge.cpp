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

bool TGauge::ApplyProperty(std::string_view name, std::string_view value) {
    if (name == "ForeColor" || name == "BackColor") {
        const std::optional<QColor> color = ColorFromText(value);
        if (!color)
            return false;
        name == "ForeColor" ? SetForeColor(*color) : SetBackColor(*color);
        return true;
    }
    if (name == "Progress") {
        const std::optional<int> progress = IntFromText(value);
        if (!progress)
            return false;
        SetProgress(*progress);
        return true;
    }
    // The range is fixed at 0..100 and the bar is horizontal.
    if (name == "Kind")
        return value == "gkHorizontalBar";
    if (name == "MinValue")
        return value == "0";
    if (name == "MaxValue")
        return value == "100";
    return false;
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
