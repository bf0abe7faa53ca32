// A small INI reader for the plug-in list, the language files and panel files.
//
// Syntax:
// - a line whose first non-blank character is ';' is a comment;
// - a line whose first non-blank character is '[' and whose last ']' is followed by
//   nothing but blanks opens a section named by the trimmed text between them;
// - any other line with '=' is an item of the current section: key before the first
//   '=', value after it, both trimmed; a value that begins and ends with '"' loses
//   that pair; items before the first section and lines without '=' are ignored;
// - sections and keys are found without regard to letter case or surrounding blanks;
// - values are escape-decoded: \n \r \t, \xHH (two hex digits) and a backslash before
//   any other character yields that character.
// Sections keep their file order. A NUL byte ends the text of its line. A UTF-8
// byte-order mark at the start of the text is skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class ini_file {
public:
    struct item {
        std::string key;
        std::string value;
        int line = 0; // 1-based line number in the file
    };
    struct section {
        std::string name;
        std::vector<item> items;
        int line = 0;
    };

    // Reads a file; false (and no sections) when it cannot be opened.
    bool read_file(const std::string &path);
    // Parses text as if it were a file's contents (replaces what was read before).
    void read_text(std::string_view text);

    int section_count() const { return static_cast<int>(sections_.size()); }
    // Sections are numbered from 1; nullptr outside 1..section_count().
    const char *section_name(int n) const;
    const section *find_section(std::string_view name) const;
    const std::vector<section> &sections() const { return sections_; }

    // Decoded value of the first item `key` of section `section_name`, nullptr when
    // absent. The pointer stays valid until the object is read again or destroyed.
    const char *get_string(std::string_view section_name, std::string_view key) const;

    static std::string decode_escapes(std::string_view value);
    static bool same_name(std::string_view a, std::string_view b);

private:
    std::vector<section> sections_;
};

// `text` without a UTF-8 byte-order mark (EF BB BF) at its start, which many editors
// write; any other text is returned whole.
std::string_view skip_byte_order_mark(std::string_view text);

// The text of an INI file (`text`) with the value of `key` in section `section_name`
// set to `value`, read back by ini_file exactly as given: the first such item of the
// first such section keeps its key and alignment and gets the new value; without one,
// the item is added after the section's last item, or the section is added at the end.
// Every other line is kept as it is, byte-order mark and line ends included. The value
// is written escaped (a backslash doubled, control characters as \n \r \t \xHH) and
// quoted when blanks at its ends or quotes around it would change it, so that no value
// can add a line to the file.
std::string ini_replace_value(std::string_view text, std::string_view section_name, std::string_view key,
                              std::string_view value);
