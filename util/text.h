#pragma once

#include <cstdint>
#include <string>

// A text is a string of bytes: the program's own texts are UTF-8, file names are the file
// system's bytes as they are.
using Text = std::string;

void TrimTrailingSpaces(Text& text);
void TrimLeadingSpaces(Text& text);
void TrimSpaces(Text& text);
Text TrimmedCopy(const Text& source);

// Upper-cases a-z and the Russian letters (U+0430-U+044F, U+0451); every other character stays.
void UpCaseChar(char32_t& ch);
// UpCaseChar on every UTF-8 character of the text; bytes that are not valid UTF-8 stay.
void UpCaseText(Text& text);
Text UpCasedCopy(const Text& source);

// Puts fill characters in front until the text has `length` bytes; lengths above 255 do nothing.
void PadText(Text& text, char fill, std::int32_t length);
// Decimal text of value, padded in front to width when width > 0 (the sign comes first: -3 at
// width 4 with '0' gives "00-3").
Text IntToPaddedText(std::int32_t value, std::int32_t width, char fill);
