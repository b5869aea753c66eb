/*
 * Feeds one sample JPEG to DecodeJpeg and JpegImageSize: whole, cut short, patched at chosen
 * fields, and with each byte altered in turn. SegmentBody finds the offsets where cuts and patches
 * go. The size needs only the header, so JpegImageSize may succeed where DecodeJpeg must give a
 * null image.
 */
#include "platform/gui/jpeg_decoder.h"
#include "testutils.h"

#include <QColor>
#include <gtest/gtest.h>
#include <string>

namespace {

// Offset of the first byte after the given marker's two-byte length field.
size_t SegmentBody(const std::string& jpeg, unsigned char marker) {
    // The walk starts behind the two-byte start-of-image marker, and the bound keeps all four
    // bytes of a segment's head inside the string. Compressed data after the scan header has no
    // segment structure, so look only for markers up to 0xDA.
    for (size_t i = 2; i + 4 <= jpeg.size();) {
        if (static_cast<unsigned char>(jpeg[i + 1]) == marker)
            return i + 4;
        // The big-endian length counts its own two bytes but not the marker's: a length of 16
        // moves on by 18. Without the unsigned casts, bytes from 0x80 up could turn negative.
        i += 2 + size_t(static_cast<unsigned char>(jpeg[i + 2]) << 8 |
                        static_cast<unsigned char>(jpeg[i + 3]));
    }
    // This failure does not stop the test, so the caller goes on with offset 0.
    ADD_FAILURE() << "no marker " << int(marker);
    return 0;
}

void ExpectNear(const QImage& image, int x, int y, QColor expected) {
    const QColor actual = image.pixelColor(x, y);
    const int tolerance = 40; // lossy coding and chroma subsampling
    EXPECT_NEAR(actual.red(), expected.red(), tolerance) << x << "," << y;
    EXPECT_NEAR(actual.green(), expected.green(), tolerance) << x << "," << y;
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance) << x << "," << y;
}

TEST(JpegDecoder, DecodesABaselinePicture) {
    const std::string jpeg = testutils::ReadFile(testutils::DataFile("program_picture.jpg"));
    ASSERT_FALSE(jpeg.empty());
    EXPECT_EQ(JpegImageSize(jpeg), QSize(44, 69));

    const QImage image = DecodeJpeg(jpeg);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(44, 69));
    ExpectNear(image, 0, 0, Qt::white); // background, corners
    ExpectNear(image, 43, 68, Qt::white);
    ExpectNear(image, 22, 36, QColor(220, 40, 40));   // shirt
    ExpectNear(image, 17, 54, QColor(40, 70, 180));   // trousers
    ExpectNear(image, 21, 21, QColor(250, 205, 160)); // face
}

TEST(JpegDecoder, TruncatedPictureGivesNullImage) {
    const std::string jpeg = testutils::ReadFile(testutils::DataFile("program_picture.jpg"));
    const size_t scan = SegmentBody(jpeg, 0xDA);
    // The cuts run from nothing at all, through the header and the compressed data, to a file
    // lacking just its last two bytes, where the end-of-image marker belongs.
    for (size_t length :
         {size_t(0), size_t(2), size_t(100), scan, (scan + jpeg.size()) / 2, jpeg.size() - 2}) {
        const std::string cut = jpeg.substr(0, length);
        EXPECT_TRUE(DecodeJpeg(cut).isNull()) << "cut at " << length;
    }
    EXPECT_FALSE(JpegImageSize("").isValid());
    EXPECT_FALSE(JpegImageSize(jpeg.substr(0, 100)).isValid());
    // A header that is complete still gives the size.
    EXPECT_EQ(JpegImageSize(jpeg.substr(0, scan + 10)), QSize(44, 69));
}

TEST(JpegDecoder, CorruptPictureGivesNullImage) {
    const std::string jpeg = testutils::ReadFile(testutils::DataFile("program_picture.jpg"));
    const size_t frame = SegmentBody(jpeg, 0xC0);
    const size_t scan = SegmentBody(jpeg, 0xDA);
    struct Case {
        const char* what;
        size_t offset;
        std::string bytes;
        bool headerReadable;
    };
    // A frame body holds one byte of sample precision, then height and width of two bytes each, so
    // the width is at frame + 3. In the scan body, byte 2 picks the first component's tables, and
    // 0x33 asks for number 3 of both kinds. Strings with zero bytes need their length given.
    const Case cases[] = {
        {"not a JPEG", 0, std::string("\x00\x00", 2), false},
        {"12-bit samples", frame, "\x0C", false},
        {"zero width", frame + 3, std::string("\x00\x00", 2), false},
        {"missing Huffman table", scan + 2, "\x33", true},
        {"end of image inside the scan", (scan + jpeg.size()) / 2, "\xFF\xD9", true},
    };
    for (const Case& c : cases) {
        std::string corrupt = jpeg;
        // Replaces as many bytes as it inserts, so everything behind the patch keeps its place.
        corrupt.replace(c.offset, c.bytes.size(), c.bytes);
        EXPECT_TRUE(DecodeJpeg(corrupt).isNull()) << c.what;
        EXPECT_EQ(JpegImageSize(corrupt).isValid(), c.headerReadable) << c.what;
    }
}

TEST(JpegDecoder, GarbageNeverEndsTheProgram) {
    const std::string jpeg = testutils::ReadFile(testutils::DataFile("program_picture.jpg"));
    const size_t scan = SegmentBody(jpeg, 0xDA);
    // Every byte of the picture in turn overwritten: decoding either fails or gives the full size.
    for (size_t i = 0; i < jpeg.size(); ++i) {
        std::string corrupt = jpeg;
        // XOR with a nonzero value changes every byte for certain, for example 0xFF to 0xA5.
        corrupt[i] = char(corrupt[i] ^ 0x5A);
        const QImage image = DecodeJpeg(corrupt);
        // Before the scan, the altered byte may be part of the width or height, and another size
        // is then a legitimate result.
        if (!image.isNull() && i >= scan) {
            EXPECT_EQ(image.size(), QSize(44, 69)) << "byte " << i;
        }
    }
}

} // namespace
