/*
 * Runs the text helpers for trimming, upper-casing, padding and number formatting against tables
 * of inputs and expected results. Each test loops over its own table with EXPECT checks, so one
 * failing row does not hide the rows after it. Where a helper has both an in-place and a copying
 * form, the same row goes through both, and the copying form must also leave its source as it was.
 * The tables set ordinary values beside edge cases: neighbours of the letter ranges, malformed
 * UTF-8, embedded NUL bytes and the extremes of a 32-bit integer.
 */
#include "util/text.h"

#include <climits>
#include <gtest/gtest.h>

namespace {

// One input with the result expected from each trimming function, so that a row shows which end
// each of them may touch: "  a b  " gives "  a b", "a b  " and "a b", the inner space staying in
// all three.
struct TrimCase {
    Text input;
    Text trailing; // after TrimTrailingSpaces
    Text leading;  // after TrimLeadingSpaces
    Text both;     // after TrimSpaces
};

TEST(Trim, RemovesOnlySpacesAtTheEnds) {
    // Only the space character counts as trimmable: a tab or newline stays and also shields the
    // spaces behind it, as in "\t a \t". The last row passes explicit lengths because a Text built
    // from a bare literal would end at the first NUL.
    const TrimCase cases[] = {
        {"", "", "", ""},
        {"   ", "", "", ""},
        {"a", "a", "a", "a"},
        {"  a b  ", "  a b", "a b  ", "a b"},
        {"a\t", "a\t", "a\t", "a\t"},
        {"\ta \n", "\ta \n", "\ta \n", "\ta \n"},
        {"\t a \t", "\t a \t", "\t a \t", "\t a \t"},
        {" \xD1\x91 ", " \xD1\x91", "\xD1\x91 ", "\xD1\x91"},
        {Text(" \0 ", 3), Text(" \0", 2), Text("\0 ", 2), Text("\0", 1)},
    };
    for (const TrimCase& c : cases) {
        SCOPED_TRACE("input \"" + c.input + "\"");
        Text text = c.input;
        TrimTrailingSpaces(text);
        EXPECT_EQ(text, c.trailing);
        // The functions change their argument in place, so each one has to start from a fresh copy
        // of the input.
        text = c.input;
        TrimLeadingSpaces(text);
        EXPECT_EQ(text, c.leading);
        text = c.input;
        TrimSpaces(text);
        EXPECT_EQ(text, c.both);

        const Text source = c.input;
        EXPECT_EQ(TrimmedCopy(source), c.both);
        EXPECT_EQ(source, c.input);
    }
}

TEST(UpCaseChar, ChangesOnlyTheLettersOfTheTable) {
    // Two shifts are at work: U+0430 to U+044F move down by 0x20 (U+0430 becomes U+0410), while
    // U+0451 moves down by 0x50 to U+0401. The rows just outside the ranges, such as '`', '{',
    // U+0450 and U+0452, catch a bound that is off by one.
    const std::pair<char32_t, char32_t> cases[] = {
        {U'a', U'A'},
        {U'z', U'Z'},
        {U'm', U'M'},
        {U'A', U'A'},
        {U'`', U'`'},
        {U'{', U'{'},
        {U'0', U'0'},
        {U'\0', U'\0'},
        {U'\u0430', U'\u0410'}, // а
        {U'\u044F', U'\u042F'}, // я
        {U'\u0440', U'\u0420'}, // р, the first of the second lead byte
        {U'\u0451', U'\u0401'}, // ё
        {U'\u0410', U'\u0410'},
        {U'\u0401', U'\u0401'},
        {U'\u0450', U'\u0450'}, // ѐ
        {U'\u0452', U'\u0452'}, // ђ
        {U'\u0456', U'\u0456'}, // і
        {U'\u0457', U'\u0457'}, // ї
        {U'\u045E', U'\u045E'}, // ў
        {U'\u042F', U'\u042F'},
        {U'\u00E0', U'\u00E0'}, // à
        {U'\u00FF', U'\u00FF'}, // ÿ
        {U'\u0101', U'\u0101'}, // ā
        {U'\U0001F600', U'\U0001F600'},
    };
    for (const auto& [input, expected] : cases) {
        char32_t ch = input;
        UpCaseChar(ch);
        // The cast prints the code point as a number, in hex, instead of handing a char32_t to the
        // stream.
        EXPECT_EQ(ch, expected) << "U+" << std::hex << static_cast<std::uint32_t>(input);
    }
}

TEST(UpCaseText, UpCasesTheLettersOfWellFormedUtf8AndKeepsEveryOtherByte) {
    // Literals are split after some \x escapes because such an escape takes in every hex digit
    // that follows: "\xFFb" would be read as one escape. In the row "\xE0\xB8\xD1\x91" the broken
    // sequence must give up only its own two bytes, so that D1 91 is still recognised and becomes
    // D0 81.
    const std::pair<Text, Text> cases[] = {
        {"", ""},
        {"\xD1\x91лка Tree", "\xD0\x81ЛКА TREE"}, // ёлка
        {"абвгдежзийклмнопрстуфхцчшщъыьэюя", "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"},
        {"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {"їжак і ў", "їЖАК і ў"},
        {"àé €1 \U0001F600x", "àé €1 \U0001F600X"},
        {"IMG_7.jpg", "IMG_7.JPG"},
        // Not UTF-8: every byte stays, the letters around it change.
        {"a\xFF"
         "b",
         "A\xFF"
         "B"},
        {"\xD1", "\xD1"}, // lead byte at the end
        {"\xD1"
         "a",
         "\xD1"
         "A"},                                              // lead byte without continuation
        {"\x91\xB0", "\x91\xB0"},                           // continuation bytes alone
        {"\xC1\xA1", "\xC1\xA1"},                           // overlong 'a'
        {"\xE0\x90\xB0", "\xE0\x90\xB0"},                   // overlong 'а'
        {"\xED\xA0\x80z", "\xED\xA0\x80Z"},                 // surrogate
        {"\xE0\xB8\xD1\x91", "\xE0\xB8\xD0\x81"},           // cut 3-byte sequence, then ё
        {"\xE0\xEB\xEA\xE0 \xB8", "\xE0\xEB\xEA\xE0 \xB8"}, // Windows-1251 "алка ё"
        {Text("a\0b", 3), Text("A\0B", 3)},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE("input \"" + input + "\"");
        Text text = input;
        UpCaseText(text);
        EXPECT_EQ(text, expected);

        const Text source = input;
        EXPECT_EQ(UpCasedCopy(source), expected);
        EXPECT_EQ(source, input);
    }
}

TEST(PadText, PutsFillCharactersInFrontUpToLength255) {
    struct Case {
        Text text;
        char fill;
        std::int32_t length;
        Text expected;
    };
    // A length of 255 still pads, giving 254 zeros before "7", but 256 and above leave the text
    // alone instead of being cut down to 255. Zero and negative lengths also change nothing, and
    // text already at or over the length is never shortened.
    const Case cases[] = {
        {"7", '0', 6, "000007"},    {"", '*', 3, "***"},
        {"abc", '0', 3, "abc"},     {"abcd", '0', 2, "abcd"},
        {"7", '0', 0, "7"},         {"7", '0', -1, "7"},
        {"", '0', 0, ""},           {"7", '0', 255, Text(254, '0') + "7"},
        {"7", '0', 256, "7"},       {"7", '0', INT32_MAX, "7"},
        {"7", '0', INT32_MIN, "7"}, {Text(300, 'x'), '0', 255, Text(300, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length));
        Text text = c.text;
        PadText(text, c.fill, c.length);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(IntToPaddedText, WritesTheDecimalValueThenPads) {
    struct Case {
        std::int32_t value;
        std::int32_t width;
        char fill;
        Text expected;
    };
    // The minus sign counts towards the width and the fill goes in front of it, so -3 at width 4
    // gives "00-3". INT32_MIN has no positive counterpart in 32 bits, so it checks that the digits
    // are produced without overflow; its 11 characters get one zero at width 12.
    const Case cases[] = {
        {7, 6, '0', "000007"},
        {999, 2, '0', "999"},
        {7, 0, '0', "7"},
        {7, -1, '0', "7"},
        {0, 3, '0', "000"},
        {0, 0, '0', "0"},
        {-3, 4, '0', "00-3"},
        {-3, 1, '0', "-3"},
        {12, 5, ' ', "   12"},
        {INT32_MAX, 6, '0', "2147483647"},
        {INT32_MIN, 6, '0', "-2147483648"},
        {INT32_MIN, 12, '0', "0-2147483648"},
        {7, 255, '0', Text(254, '0') + "7"},
        {7, 256, '0', "7"},
        {7, INT32_MAX, '0', "7"},
        {7, INT32_MIN, '0', "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " at width " + std::to_string(c.width));
        EXPECT_EQ(IntToPaddedText(c.value, c.width, c.fill), c.expected);
    }
}

} // namespace
