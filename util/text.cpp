#include "util/text.h"

#include "platform/sys/utf8.h"

#include <string_view>

namespace {

constexpr char kSpace = ' ';

// Writes ch as UTF-8 over `length` bytes at text[pos]; ch must take exactly that many bytes.
void EncodeUtf8(char32_t ch, std::size_t length, Text& text, std::size_t pos) {
    if (length == 1) {
        text[pos] = static_cast<char>(ch);
        return;
    }
    for (std::size_t i = length - 1; i > 0; --i) {
        text[pos + i] = static_cast<char>(0x80 | (ch & 0x3F));
        ch >>= 6;
    }
    // The shift yields the length marker in the low byte: U+0410 over two bytes first stores 0x90,
    // then 0xC0 | 0x10 = 0xD0.
    text[pos] = static_cast<char>((0xFF00 >> length) | ch);
}

} // namespace

void TrimTrailingSpaces(Text& text) {
    while (!text.empty() && text.back() == kSpace)
        text.pop_back();
}

void TrimLeadingSpaces(Text& text) {
    // A text of spaces alone finds npos, and erasing that many empties it.
    text.erase(0, text.find_first_not_of(kSpace));
}

void TrimSpaces(Text& text) {
    TrimTrailingSpaces(text);
    TrimLeadingSpaces(text);
}

Text TrimmedCopy(const Text& source) {
    Text copy = source;
    TrimSpaces(copy);
    return copy;
}

void UpCaseChar(char32_t& ch) {
    // U+0451 needs its own case: 0x20 below it lies another small letter.
    if ((ch >= U'a' && ch <= U'z') || (ch >= U'\u0430' && ch <= U'\u044F'))
        ch -= 0x20;
    else if (ch == U'\u0451')
        ch = U'\u0401';
}

void UpCaseText(Text& text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t ch = 0;
        const std::size_t length = DecodeUtf8(text, pos, ch);
        if (length == 0) {
            // Stepping a single byte lets decoding resume at the next valid character.
            ++pos;
            continue;
        }
        const char32_t original = ch;
        UpCaseChar(ch);
        // Every capital of the table takes as many bytes as its small letter.
        if (ch != original)
            EncodeUtf8(ch, length, text, pos);
        pos += length;
    }
}

Text UpCasedCopy(const Text& source) {
    Text copy = source;
    UpCaseText(copy);
    return copy;
}

void PadText(Text& text, char fill, std::int32_t length) {
    // The signed 64-bit comparison makes negative lengths return here, before the unsigned
    // subtraction.
    if (length > 255 || length <= static_cast<std::int64_t>(text.size()))
        return;
    text.insert(0, static_cast<std::size_t>(length) - text.size(), fill);
}

Text IntToPaddedText(std::int32_t value, std::int32_t width, char fill) {
    Text text = std::to_string(value);
    if (width > 0)
        PadText(text, fill, width);
    return text;
}
