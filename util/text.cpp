#include "util/text.h"

#include <string_view>

namespace {

constexpr char kSpace = ' ';

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at text[pos] and its code point in `ch`; 0 when the
// bytes there are not a well-formed sequence (overlong forms and surrogates included).
std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t& ch) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        ch = lead;
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() - pos < length || byte(1) < low || byte(1) > high)
        return 0;
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuation(byte(i)))
            return 0;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    ch = value;
    return length;
}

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
    text[pos] = static_cast<char>((0xFF00 >> length) | ch);
}

} // namespace

void TrimTrailingSpaces(Text& text) {
    while (!text.empty() && text.back() == kSpace)
        text.pop_back();
}

void TrimLeadingSpaces(Text& text) {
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
