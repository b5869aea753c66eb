#include "platform/gui/jpeg_decoder.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace {

// libjpeg reports a fatal error through error_exit, which must not return; it jumps back to the
// decoding function, so no error ever unwinds through the library's C frames.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void JumpOnError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Counts the warnings about corrupt or missing data (level -1) and prints nothing.
void CountWarnings(j_common_ptr info, int level) {
    if (level < 0)
        ++info->err->num_warnings;
}

void PrintNothing(j_common_ptr) {}

struct Decoder {
    jpeg_decompress_struct info;
    ErrorManager errors;
};

void Begin(Decoder& decoder, std::string_view jpeg) {
    decoder.info.err = jpeg_std_error(&decoder.errors.base);
    decoder.errors.base.error_exit = JumpOnError;
    decoder.errors.base.emit_message = CountWarnings;
    decoder.errors.base.output_message = PrintNothing;
    jpeg_create_decompress(&decoder.info);
    jpeg_mem_src(&decoder.info, reinterpret_cast<const unsigned char*>(jpeg.data()),
                 static_cast<unsigned long>(jpeg.size()));
}

// The decoder starts zeroed, so destroying it is safe at any point. Only trivially destructible
// locals live in the frames that call setjmp, and every object the decoding writes after setjmp
// is reached through a pointer, so a jump back leaves nothing half-destroyed or indeterminate.
bool ReadSize(std::string_view jpeg, QSize* size) {
    Decoder decoder{};
    if (setjmp(decoder.errors.jump)) {
        jpeg_destroy_decompress(&decoder.info);
        return false;
    }
    Begin(decoder, jpeg);
    jpeg_read_header(&decoder.info, TRUE);
    *size = QSize(int(decoder.info.image_width), int(decoder.info.image_height));
    jpeg_destroy_decompress(&decoder.info);
    return true;
}

bool Decode(std::string_view jpeg, QImage* image) {
    Decoder decoder{};
    if (setjmp(decoder.errors.jump)) {
        jpeg_destroy_decompress(&decoder.info);
        return false;
    }
    Begin(decoder, jpeg);
    jpeg_read_header(&decoder.info, TRUE);
    decoder.info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decoder.info);
    *image = QImage(int(decoder.info.output_width), int(decoder.info.output_height),
                    QImage::Format_RGB888);
    if (image->isNull()) {
        jpeg_destroy_decompress(&decoder.info);
        return false;
    }
    while (decoder.info.output_scanline < decoder.info.output_height) {
        JSAMPROW row = image->scanLine(int(decoder.info.output_scanline));
        jpeg_read_scanlines(&decoder.info, &row, 1);
    }
    jpeg_finish_decompress(&decoder.info);
    const bool complete = decoder.errors.base.num_warnings == 0;
    jpeg_destroy_decompress(&decoder.info);
    return complete;
}

} // namespace

QSize JpegImageSize(std::string_view jpeg) {
    QSize size;
    if (!ReadSize(jpeg, &size))
        return {};
    return size;
}

QImage DecodeJpeg(std::string_view jpeg) {
    QImage image;
    if (!Decode(jpeg, &image))
        return {};
    return image;
}
