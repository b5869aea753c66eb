/*
 * Reads picture files, and shows a JPEG in a label with the decoding put off until it is painted.
 * SetPicture stores the bytes and drops what was made from the previous picture; paintEvent
 * decodes once, then renders a pixmap whenever the label's present one differs in logical size
 * from what is wanted.
 */
#include "platform/gui/image.h"

#include "platform/gui/jpeg_decoder.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

QImage ReadPicture(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&file, QFileInfo(path).suffix().toLower().toLatin1());
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

TImage::TImage(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TImage::SetPicture(std::string_view jpeg) {
    jpeg_ = QByteArray(jpeg.data(), qsizetype(jpeg.size()));
    pictureSize_ = JpegImageSize(jpeg);
    decodeTried_ = false;
    decoded_ = QImage();
    // Without this, an old pixmap of the same size would pass paintEvent's size test and stay on
    // screen.
    clear();
}

void TImage::SetStretch(bool stretch) {
    stretch_ = stretch;
    clear();
    update();
}

// The label shows the picture at its natural size, or drawn to the control's size.
void TImage::paintEvent(QPaintEvent* event) {
    if (!decodeTried_) {
        // Set before decoding, so a picture that fails is not tried again at every paint.
        decodeTried_ = true;
        decoded_ = DecodeJpeg(std::string_view(jpeg_.constData(), size_t(jpeg_.size())));
    }
    const qreal ratio = devicePixelRatioF();
    const QSize shown = stretch_ ? size() : decoded_.size();
    if (!decoded_.isNull() && pixmap().deviceIndependentSize().toSize() != shown) {
        QPixmap picture(shown * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), shown), decoded_);
        painter.end();
        setPixmap(picture);
    }
    QLabel::paintEvent(event);
}
