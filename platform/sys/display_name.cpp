/*
 * Turns a file name into text that is safe to read on screen, quoting it as a shell word only
 * where needed. DisplayName first asks ShownAsItIs, which returns most plain names unchanged, and
 * otherwise walks the name again, switching between ordinary quotes and escape quotes. Both walks
 * step by the units of UnitAt, which also decides what is escaped.
 */
#include "platform/sys/display_name.h"

#include "platform/sys/utf8.h"

#include <algorithm>
#include <iterator>

namespace {

// Both ends belong to the range. The table must stay sorted and free of overlaps, as IsEscapedCode
// searches it by halves.
struct CodeRange {
    char32_t first;
    char32_t last;
};

// The code points shown as escapes, from Unicode 14: general categories Cc, Cf, Zl, Zp, Zs
// (U+0020 excepted) and the other Default_Ignorable_Code_Point characters.
constexpr CodeRange kEscapedCodes[] = {
    {0x0000, 0x001F},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},   {0x034F, 0x034F},
    {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x115F, 0x1160},   {0x1680, 0x1680},
    {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x2000, 0x200F},   {0x2028, 0x202F},
    {0x205F, 0x206F},   {0x3000, 0x3000},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},
    {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x13438}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0000, 0xE0FFF},
};

bool IsEscapedCode(char32_t code) {
    // Finds the first range that starts beyond the code; only the one before it can hold the code.
    // For U+00A5 that is 0x007F to 0x00A0, which ends too early, so the code is not escaped.
    const auto after = std::upper_bound(std::begin(kEscapedCodes), std::end(kEscapedCodes), code,
                                        [](char32_t c, const CodeRange& r) { return c < r.first; });
    return after != std::begin(kEscapedCodes) && code <= std::prev(after)->last;
}

// One character of a name, or one byte that does not start a well-formed UTF-8 sequence.
struct Unit {
    std::size_t length; // in bytes
    bool valid;
    char32_t code;
    bool escaped;
};

// Needs pos to be inside the name. An invalid byte gets length 1, so that the callers' loops move
// on past it.
Unit UnitAt(std::string_view name, std::size_t pos) {
    char32_t code = 0;
    const std::size_t length = DecodeUtf8(name, pos, code);
    if (length == 0)
        return {1, false, static_cast<unsigned char>(name[pos]), true};
    return {length, true, code, IsEscapedCode(code)};
}

bool ShownAsItIs(std::string_view name) {
    if (name.empty())
        return true;
    // Quoted forms begin with a quote or with $', so a name that looks like one is quoted too. A
    // quote further inside, as in it's, needs nothing.
    if (name.front() == ' ' || name.back() == ' ' || name.front() == '\'' ||
        name.find("$'") != std::string_view::npos)
        return false;
    for (std::size_t pos = 0; pos < name.size();) {
        const unsigned char byte = static_cast<unsigned char>(name[pos]);
        // Printable ASCII is never in the table, so it is passed over without decoding.
        if (byte >= 0x20 && byte < 0x7F) {
            ++pos;
            continue;
        }
        const Unit unit = UnitAt(name, pos);
        if (unit.escaped)
            return false;
        pos += unit.length;
    }
    return true;
}

void AppendHex(std::string& out, char32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // Writes the highest digit first and keeps leading zeros: 0x1b with 2 digits shifts by 4, then
    // by 0, and gives 1b.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += kDigits[(value >> shift) & 0xF];
}

// The escape of a unit inside $'…'.
void AppendEscape(std::string& out, const Unit& unit) {
    static constexpr char kNamed[] = "abtnvfr"; // U+0007 to U+000D
    if (unit.code >= 0x07 && unit.code <= 0x0D) {
        out += '\\';
        out += kNamed[unit.code - 0x07];
    } else if (!unit.valid || unit.code < 0x80) {
        // Only raw bytes and ASCII may use this form. U+0085 written as \x85 would read back as
        // one byte instead of its two bytes of UTF-8.
        out += "\\x";
        AppendHex(out, unit.code, 2);
    } else if (unit.code <= 0xFFFF) {
        out += "\\u";
        AppendHex(out, unit.code, 4);
    } else {
        out += "\\U";
        AppendHex(out, unit.code, 8);
    }
}

} // namespace

std::string DisplayName(std::string_view name) {
    if (ShownAsItIs(name))
        return std::string(name);
    // Which kind of quote is open; None only before the first unit.
    enum class Run { None, Quoted, Escaped } run = Run::None;
    std::string out;
    out.reserve(name.size() + 8);
    for (std::size_t pos = 0; pos < name.size();) {
        const Unit unit = UnitAt(name, pos);
        if (unit.escaped) {
            // Closes an open ordinary run before starting the escapes. The name x, ESC, [ becomes
            // 'x'$'\x1b''['.
            if (run != Run::Escaped)
                out += run == Run::Quoted ? "'$'" : "$'";
            AppendEscape(out, unit);
            run = Run::Escaped;
        } else {
            if (run != Run::Quoted)
                out += run == Run::Escaped ? "''" : "'";
            // Nothing can be escaped inside ordinary quotes, so the run is closed, a quote is
            // written with a backslash, and the run is opened again.
            if (unit.code == '\'')
                out += "'\\''";
            else
                out.append(name, pos, unit.length);
            run = Run::Quoted;
        }
        pos += unit.length;
    }
    // A run is always open here, because an empty name has already been returned as it is.
    out += '\'';
    return out;
}
