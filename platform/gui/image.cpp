#include "platform/gui/image.h"

#include "platform/gui/jpeg_decoder.h"

#include <QPainter>

TImage::TImage(QWidget* parent) : QWidget(parent) {}

bool TImage::ApplyProperty(std::string_view name, std::string_view value) {
    if (name == "Picture.Data") {
        jpeg_ = QByteArray(value.data(), qsizetype(value.size()));
        pictureSize_ = JpegImageSize(value);
        decodeTried_ = false;
        decoded_ = QImage();
        update();
        return true;
    }
    if (name == "Stretch") {
        stretch_ = value == "True";
        update();
        return true;
    }
    return false;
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
