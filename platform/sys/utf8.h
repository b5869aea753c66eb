#pragma once

#include <cstddef>
#include <string_view>

// The length (1 to 4) of the well-formed UTF-8 sequence at text[pos], with its code point in
// `code`; 0 when the bytes there are not one (overlong forms, surrogates and code points above
// U+10FFFF included), and `code` is then left as it was.
std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t& code);
