#pragma once

#include <QImage>
#include <QSize>
#include <string_view>

// JPEG decoding from memory through libjpeg's own interface.

// The picture's width and height from its header; an invalid size when the header cannot be read.
QSize JpegImageSize(std::string_view jpeg);

// The whole picture as an RGB888 image; a null image when libjpeg cannot decode it completely
// (a damaged header, an unsupported kind, or data that is cut short or corrupt).
QImage DecodeJpeg(std::string_view jpeg);
