#pragma once

#include <QByteArray>
#include <QImage>
#include <QLabel>
#include <QSize>
#include <QString>
#include <string_view>

// The picture in a file or resource, read by Qt's own handler of the format its suffix names
// ("png", "xpm"); null when it cannot be read so. No image plugin is asked about the content,
// so none is loaded.
QImage ReadPicture(const QString& path);

// TImage: a picture control holding a JPEG picture, the file's bytes, shown by the label it is.
// The picture's size is read from its header when it is set; the picture is decoded the first
// time the control is painted and kept decoded. A picture that cannot be decoded leaves the
// control empty.
class TImage : public QLabel {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);

    void SetPicture(std::string_view jpeg);
    // Stretched, the picture is drawn at the control's size, smoothly.
    void SetStretch(bool stretch);

    // The size from the picture's header; invalid without a readable picture.
    QSize PictureSize() const { return pictureSize_; }
    // The decoded picture: null before the first paint and for a picture that cannot be decoded.
    const QImage& DecodedPicture() const { return decoded_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QByteArray jpeg_;
    QSize pictureSize_;
    bool stretch_ = false;
    bool decodeTried_ = false;
    QImage decoded_;
};
