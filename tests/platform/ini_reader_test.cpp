/*
 * Checks how INI text becomes sections and items, and how a single value is replaced in such text.
 * Text enters through read_text or read_file, and the results are asked for by section and key, or
 * by position. The line table covers one parsing rule per row, the fixture files cover quotes,
 * escapes and brackets, and the last table edits a text and reads the result back. The two halves
 * depend on each other: ini_replace_value must write quotes and escapes that the reader undoes.
 */
#include "ini_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

std::string fixture(const std::string &name) { return std::string(FIXTURE_DIR) + "/ini/" + name; }

struct line_case {
    const char *text;     // the file's contents
    const char *section;  // section asked for
    const char *key;      // key asked for
    // An absent item and an empty value are different answers: "k=" expects "", while "k v"
    // without '=' expects nullptr.
    const char *expected; // nullptr: absent
};

class ini_lines : public ::testing::TestWithParam<line_case> {};

TEST_P(ini_lines, parse_as_expected) {
    const line_case &c = GetParam();
    ini_file ini;
    ini.read_text(c.text);
    const char *value = ini.get_string(c.section, c.key);
    if (!c.expected)
        EXPECT_EQ(value, nullptr) << c.text;
    else {
        // This must stop the test, because EXPECT_STREQ on a null value would report a mismatch
        // without saying that the item was not found.
        ASSERT_NE(value, nullptr) << c.text;
        EXPECT_STREQ(value, c.expected) << c.text;
    }
}

// Quotes come off as one outer pair only: the value ""v"" becomes "v" with its inner quotes kept.
// Names are compared without regard to letter case or outer blanks, so " s " and " key " find [S]
// and KEY. A line that fails to be a section line leaves the current section open, which is why
// the item after "[T]junk" still belongs to S.
INSTANTIATE_TEST_SUITE_P(table, ini_lines,
                         ::testing::Values(line_case{"[S]\nk=v", "S", "k", "v"},
                                           line_case{"[S]\n  k  =  v w  ", "S", "k", "v w"},
                                           line_case{"[S]\nk=a=b", "S", "k", "a=b"},       // first '=' splits
                                           line_case{"[S]\n=v", "S", "", "v"},             // empty key
                                           line_case{"[S]\nk=", "S", "k", ""},             // empty value
                                           line_case{"[S]\r\nk=v\r\n", "S", "k", "v"},     // CRLF
                                           line_case{"[S]\nKEY = v", " s ", " key ", "v"}, // case and blanks
                                           line_case{"[S]\n;k=v", "S", "k", nullptr},      // comment
                                           line_case{"[S]\n   ; k=v", "S", "k", nullptr},  // indented comment
                                           line_case{"k=v\n[S]", "S", "k", nullptr},   // before any section
                                           line_case{"[S]\nk v", "S", "k v", nullptr}, // no '='
                                           line_case{"[S]\nk=\"v\"", "S", "k", "v"},   // one pair of quotes
                                           line_case{"[S]\nk=\"\"v\"\"", "S", "k", "\"v\""}, // only one pair
                                           line_case{"[S]\nk=\\n", "S", "k", "\n"},          // escape
                                           line_case{"[S]\nk=1\nk=2", "S", "k", "1"}, // first item wins
                                           line_case{"[A]\nk=1\n[B]\nk=2", "B", "k", "2"},
                                           line_case{"[S] x\nk=v", "S", "k", nullptr}, // not a section line
                                           line_case{"[S]\n[T]junk\nk=v", "S", "k", "v"},
                                           // "[T]junk" opens no section
                                           line_case{"\xEF\xBB\xBF[S]\nk=v", "S", "k", "v"}, // BOM skipped
                                           line_case{"\xEF\xBB\xBFk=v\n[S]", "S", "k", nullptr},
                                           line_case{"[S]\n\xEF\xBB\xBFk=v", "S", "\xEF\xBB\xBFk", "v"}
                                           // a mark inside the text is kept
                                           ));

TEST(ini_reader, quotes_fixture) {
    ini_file ini;
    ASSERT_TRUE(ini.read_file(fixture("quotes.ini")));
    EXPECT_STREQ(ini.get_string("Quotes", "plain"), "quoted value");
    EXPECT_STREQ(ini.get_string("Quotes", "half"), "\"only at the start");
    EXPECT_STREQ(ini.get_string("Quotes", "inner"), "a \"b\" c");
    EXPECT_STREQ(ini.get_string("Quotes", "empty"), "");
    // The quotes are what saves these blanks; an unquoted value is trimmed at both ends.
    EXPECT_STREQ(ini.get_string("Quotes", "keep_spaces"), "  padded  ");
    // A lone quote cannot serve as both the opening and the closing one, so it stays as text.
    EXPECT_STREQ(ini.get_string("Quotes", "one_quote"), "\"");
}

TEST(ini_reader, escapes_fixture) {
    ini_file ini;
    ASSERT_TRUE(ini.read_file(fixture("escapes.ini")));
    EXPECT_STREQ(ini.get_string("Escapes", "newline"), "one\ntwo");
    EXPECT_STREQ(ini.get_string("Escapes", "tab"), "a\tb");
    EXPECT_STREQ(ini.get_string("Escapes", "hex"), "Abc");
    EXPECT_STREQ(ini.get_string("Escapes", "bad_hex"), "xZ1");
    EXPECT_STREQ(ini.get_string("Escapes", "other"), "q\\");
    EXPECT_STREQ(ini.get_string("Escapes", "trailing"), "end");
    EXPECT_STREQ(ini.get_string("Escapes", "windows_dir"), "C:\\panel\\plugins");
}

TEST(ini_reader, section_name_runs_to_the_last_bracket) {
    ini_file ini;
    ASSERT_TRUE(ini.read_file(fixture("brackets.ini")));
    // Positions passed to section_name run from 1 to section_count(), here 1 and 2. The values
    // just outside, 0 and 3, give nullptr. The vector returned by sections() is indexed from 0
    // instead.
    ASSERT_EQ(ini.section_count(), 2);
    EXPECT_STREQ(ini.section_name(1), "Outer [inner] name");
    EXPECT_STREQ(ini.section_name(2), "Spaced");
    EXPECT_EQ(ini.section_name(0), nullptr);
    EXPECT_EQ(ini.section_name(3), nullptr);
    EXPECT_STREQ(ini.get_string("outer [INNER] name", "key"), "1");
    // "[Not a section] trailing" opens nothing, so "key = 3" stays in "Spaced"
    EXPECT_STREQ(ini.get_string("Spaced", "key"), "2");
}

TEST(ini_reader, items_before_the_first_section_are_ignored) {
    ini_file ini;
    ASSERT_TRUE(ini.read_file(fixture("before_section.ini")));
    ASSERT_EQ(ini.section_count(), 1);
    EXPECT_EQ(ini.get_string("First", "orphan"), nullptr);
    EXPECT_STREQ(ini.get_string("First", "key"), "kept");
    // Two items belong to the section itself. A third would mean that the orphan above the header
    // had been carried into it.
    ASSERT_EQ(ini.sections()[0].items.size(), 2u);
}

TEST(ini_reader, sections_keep_file_order) {
    ini_file ini;
    ini.read_text("[zeta]\n[alpha]\n[Mid]\n");
    ASSERT_EQ(ini.section_count(), 3);
    EXPECT_STREQ(ini.section_name(1), "zeta");
    EXPECT_STREQ(ini.section_name(2), "alpha");
    EXPECT_STREQ(ini.section_name(3), "Mid");
}

TEST(ini_reader, a_long_line_is_read_whole) {
    // The key after the long one shows that the reader goes on at the next real line and does not
    // take the tail of the 5000 characters for a line of its own.
    const std::string value(5000, 'v');
    ini_file ini;
    ini.read_text("[S]\nlong = " + value + "\nnext = 1\n");
    ASSERT_NE(ini.get_string("S", "long"), nullptr);
    EXPECT_EQ(std::string(ini.get_string("S", "long")), value);
    EXPECT_STREQ(ini.get_string("S", "next"), "1");
}

TEST(ini_reader, a_nul_byte_ends_its_line_only) {
    std::string text = "[S]\na = before";
    // The NUL is added on its own because a literal assigned to a std::string ends at its first
    // NUL. "after" is dropped with the rest of that line, and "b" on the next line is still read.
    text += '\0';
    text += "after\nb = 2\n";
    ini_file ini;
    ini.read_text(text);
    EXPECT_STREQ(ini.get_string("S", "a"), "before");
    EXPECT_STREQ(ini.get_string("S", "b"), "2");
}

TEST(ini_reader, a_missing_file_reads_as_nothing) {
    ini_file ini;
    // Something is read first so that the count of 0 proves a failed read_file also discards what
    // the object held before.
    ini.read_text("[Old]\nk=v");
    EXPECT_FALSE(ini.read_file(fixture("no-such-file.ini")));
    EXPECT_EQ(ini.section_count(), 0);
}

TEST(ini_reader, a_file_saved_with_a_byte_order_mark_keeps_its_first_section) {
    const std::string file = ::testing::TempDir() + "/bom.ini";
    // Binary mode puts the mark and the CR LF pairs on disk exactly as written here. If the mark
    // were not skipped, the first line would not begin with '[' and the "first" section would be
    // lost, together with its Directory.
    std::ofstream(file, std::ios::binary)
        << "\xEF\xBB\xBF[first]\r\nDirectory = a\r\n[second]\r\nDirectory = b\r\n";
    ini_file ini;
    ASSERT_TRUE(ini.read_file(file));
    ASSERT_EQ(ini.section_count(), 2);
    EXPECT_STREQ(ini.section_name(1), "first");
    EXPECT_STREQ(ini.get_string("first", "Directory"), "a");
}

} // namespace

// Replacing one value: what changes is exactly that value, and the reader reads back
// the value given, whatever characters it holds.
struct replace_case {
    const char *name;
    std::string before;
    const char *value;
    std::string after;
};

TEST(ini_replace_value, changes_one_value_and_keeps_every_other_line) {
    // A missing key goes after the last item of the first matching section, ahead of the blank
    // line that separates it from the next. A missing section goes at the end after a blank line,
    // and a last line without a line break gets one first; an empty file needs neither. Values
    // that would not survive reading are encoded: a line break becomes \n, byte 1 becomes \x01,
    // and outer blanks or outer quotes get a further pair of quotes.
    const replace_case cases[] = {
        {"aligned item", "; comment\n[Link]\nAddress    = old\nTimeout = 1\n", "new",
         "; comment\n[Link]\nAddress    = new\nTimeout = 1\n"},
        {"key in another letter case", "[link]\n  address=old\n", "new", "[link]\n  address=new\n"},
        {"commented key is no item", "[Link]\n; Address = old\nTimeout = 1\n\n[Other]\nX = 1\n", "new",
         "[Link]\n; Address = old\nTimeout = 1\nAddress = new\n\n[Other]\nX = 1\n"},
        {"same key in another section", "[Other]\nAddress = keep\n[Link]\nTimeout = 1\n", "new",
         "[Other]\nAddress = keep\n[Link]\nTimeout = 1\nAddress = new\n"},
        {"only the first section counts", "[Link]\nA = 1\n[Link]\nAddress = second\n", "new",
         "[Link]\nA = 1\nAddress = new\n[Link]\nAddress = second\n"},
        {"no section", "[Other]\nX = 1", "new", "[Other]\nX = 1\n\n[Link]\nAddress = new\n"},
        {"empty file", "", "new", "[Link]\nAddress = new\n"},
        {"byte-order mark and CR LF", "\xEF\xBB\xBF[Link]\r\nAddress = old\r\nTimeout = 1\r\n", "new",
         "\xEF\xBB\xBF[Link]\r\nAddress = new\r\nTimeout = 1\r\n"},
        {"a line break stays in the value", "[Link]\nAddress = old\n", "a\nTimeout = 9",
         "[Link]\nAddress = a\\nTimeout = 9\n"},
        {"backslash and control bytes", "[Link]\nAddress = old\n", "C:\\dev\x01",
         "[Link]\nAddress = C:\\\\dev\\x01\n"},
        {"blanks at the ends", "[Link]\nAddress = old\n", " padded ", "[Link]\nAddress = \" padded \"\n"},
        {"quotes around the value", "[Link]\nAddress = old\n", "\"quoted\"",
         "[Link]\nAddress = \"\"quoted\"\"\n"},
    };
    // The exact text shows that nothing else moved, and reading it back shows that the encoding is
    // undone. Either check alone could pass while the other fails.
    for (const replace_case &c : cases) {
        const std::string after = ini_replace_value(c.before, "Link", "Address", c.value);
        EXPECT_EQ(after, c.after) << c.name;
        ini_file ini;
        ini.read_text(after);
        ASSERT_NE(ini.get_string("Link", "Address"), nullptr) << c.name;
        EXPECT_EQ(std::string(ini.get_string("Link", "Address")), c.value) << c.name;
    }
}
