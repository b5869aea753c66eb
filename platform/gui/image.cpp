#include "platform/gui/image.h"

#include "platform/gui/jpeg_decoder.h"

#include <QPainter>

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::SetPicture(std::string_view jpeg) {
    jpeg_ = QByteArray(jpeg.data(), qsizetype(jpeg.size()));
    pictureSize_ = JpegImageSize(jpeg);
    decodeTried_ = false;
    decoded_ = QImage();
    update();
}

void TImage::SetStretch(bool stretch) {
    stretch_ = stretch;
    update();
}

void TImage::paintEvent(QPaintEvent*) {
    if (!decodeTried_) {
        decodeTried_ = true;
        decoded_ = DecodeJpeg(std::string_view(jpeg_.constData(), size_t(jpeg_.size())));
    }
    if (decoded_.isNull())
        return;
    QPainter painter(this);
    if (stretch_) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), decoded_);
    } else {
        painter.drawImage(0, 0, decoded_);
    }
}
