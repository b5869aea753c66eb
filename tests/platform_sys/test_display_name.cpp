#include "platform/sys/display_name.h"
#include "testutils.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Case {
    std::string name;
    std::string shown;
};

// Ordinary names, of any script, with spaces inside, punctuation and quotes, look as they are.
TEST(DisplayName, ShowsOrdinaryNamesAsTheyAre) {
    const char* names[] = {
        "a.jpg",
        "IMG_0001.JPG",
        "My holiday  2024.jpg",
        "a\\b.txt",
        "C:file",
        "Фото отпуска.jpg",
        "ёлка.png",
        "日本語のファイル.txt",
        "שלום.txt",
        "ملف.pdf",
        "Don't stop.mp3",
        "\"quoted\".txt",
        "rock'n'roll'",
        "$HOME",
        "100% [x] {y} #z!",
        "a$b'c",
        ".hidden",
        "e\u0301.txt",
        "🎉.jpg",
        "a..b...",
    };
    for (const char* name : names)
        EXPECT_EQ(DisplayName(name), name);
}

TEST(DisplayName, QuotesNamesThatCouldMislead) {
    const Case cases[] = {
        {"a.jpg\n000007.jpg <- contract.pdf", "'a.jpg'$'\\n''000007.jpg <- contract.pdf'"},
        {"a\tb", "'a'$'\\t''b'"},
        {"\x1b[31mred", "$'\\x1b''[31mred'"},
        {"del\x7f", "'del'$'\\x7f'"},
        {"\r\a\b\v\f\x01", "$'\\r\\a\\b\\v\\f\\x01'"},
        {"a\xff.txt", "'a'$'\\xff''.txt'"},
        {"a\xfe.txt", "'a'$'\\xfe''.txt'"},
        {"\xd0\xd0", "$'\\xd0\\xd0'"},          // lead bytes without continuation
        {"\xed\xa0\x80", "$'\\xed\\xa0\\x80'"}, // an encoded surrogate
        {"\xc0\xaf", "$'\\xc0\\xaf'"},          // an overlong '/'
        {"photo\u202egpj.exe", "'photo'$'\\u202e''gpj.exe'"},
        {"\u2066x\u2069", "$'\\u2066''x'$'\\u2069'"},
        {"a\u200bb\u200d\u061c\ufeff", "'a'$'\\u200b''b'$'\\u200d\\u061c\\ufeff'"},
        {"x\u0085y\u2028z\u2029", "'x'$'\\u0085''y'$'\\u2028''z'$'\\u2029'"},
        {"no\u00a0break", "'no'$'\\u00a0''break'"},
        {"wide\u3000space", "'wide'$'\\u3000''space'"},
        {"soft\u00adhyphen", "'soft'$'\\u00ad''hyphen'"},
        {"\u2764\ufe0f.jpg", "'\u2764'$'\\ufe0f''.jpg'"}, // a variation selector
        {"tag\U000e0041", "'tag'$'\\U000e0041'"},
        {"a.jpg ", "'a.jpg '"},
        {" a.jpg", "' a.jpg'"},
        {"   ", "'   '"},
        {"'x'", "''\\''x'\\'''"},
        {"a$'\\n'b", "'a$'\\''\\n'\\''b'"},
        {"it's\n", "'it'\\''s'$'\\n'"},
        {"Файл\xff", "'Файл'$'\\xff'"},
        {"/home/u/a\nb.jpg", "'/home/u/a'$'\\n''b.jpg'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplayName(c.name), c.shown) << "for " << c.shown;
}

// Every name built from up to five of these pieces: quotes, escapes written out, the bytes of
// a two-byte character apart and together, controls, invisible characters, spaces.
std::vector<std::string> GeneratedNames() {
    const std::string pieces[] = {"a",  " ",    "'",    "$",    "\\",     "n",
                                  "\n", "\xff", "\xc3", "\xa9", "\u202e", "\u00a0"};
    std::vector<std::string> names{""};
    std::vector<std::string> last{""};
    for (int length = 1; length <= 5; ++length) {
        std::vector<std::string> next;
        for (const std::string& prefix : last)
            for (const std::string& piece : pieces)
                next.push_back(prefix + piece);
        names.insert(names.end(), next.begin(), next.end());
        last = std::move(next);
    }
    return names;
}

// Every character of a shown text is drawn as itself: without its quotes and dollar signs, and
// between two letters, the text is shown as it is.
bool DrawnAsItIs(std::string shown) {
    std::erase_if(shown, [](char c) { return c == '\'' || c == '$'; });
    return DisplayName("x" + shown + "x") == "x" + shown + "x";
}

TEST(DisplayName, DifferentNamesAreNeverShownAlike) {
    std::unordered_map<std::string, std::string> nameOf;
    for (const std::string& name : GeneratedNames()) {
        const std::string shown = DisplayName(name);
        const auto [seen, inserted] = nameOf.emplace(shown, name);
        if (!inserted && seen->second != name)
            FAIL() << "two names shown as " << shown;
        if (!DrawnAsItIs(shown))
            FAIL() << "a character not drawn as itself in " << shown;
    }
}

// A quoted form is a word of the shell that reads back as the name's bytes.
TEST(DisplayName, QuotedFormsReadBackAsTheNameInTheShell) {
    testutils::TempDir dir;
    std::vector<std::string> quoted;
    std::string script;
    for (const std::string& name : GeneratedNames()) {
        const std::string shown = DisplayName(name);
        if (shown == name)
            continue;
        quoted.push_back(name);
        script += "printf '%s\\0' " + shown + "\n";
    }
    testutils::WriteFile(dir / "names.sh", script);
    const std::string command =
        "LC_ALL=C.UTF-8 bash " + (dir / "names.sh") + " > " + (dir / "names.out");
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string output = testutils::ReadFile(dir / "names.out");

    std::size_t start = 0;
    for (const std::string& name : quoted) {
        const std::size_t end = output.find('\0', start);
        ASSERT_NE(end, std::string::npos);
        ASSERT_EQ(output.substr(start, end - start), name)
            << "read back from " << DisplayName(name);
        start = end + 1;
    }
    EXPECT_EQ(start, output.size());
}

} // namespace
