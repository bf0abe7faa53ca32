/*
 * Parses INI text into sections and items, answers lookups from them, and edits one value directly
 * in the raw text without going through the parsed form. The editor walks the lines by the
 * parser's rules for blanks, comments, NUL bytes, headings and first matches, and its encoding
 * undoes the parser's trimming, unquoting and decoding. A change on one side needs its counterpart
 * on the other, or a saved value could read back differently or land in another section.
 */
#include "ini_reader.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// '\r' counts as a blank, so trimming also removes what is left of a CRLF line end. '\n' is absent
// because lines are split on it first.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool ini_file::same_name(std::string_view a, std::string_view b) {
    a = trim(a);
    b = trim(b);
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower() is undefined for negative values other than EOF, hence the casts for bytes
        // above 0x7F.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string ini_file::decode_escapes(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= value.size())
            break; // a lone trailing backslash yields nothing
        char e = value[i];
        switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x':
            // "\x41" gives 4 * 16 + 1 = 65, an 'A'. Without two hex digits only the 'x' is emitted
            // and the rest is read as ordinary text: "\x4g" gives "x4g".
            if (i + 2 < value.size() && hex_digit(value[i + 1]) >= 0 && hex_digit(value[i + 2]) >= 0) {
                out += static_cast<char>(hex_digit(value[i + 1]) * 16 + hex_digit(value[i + 2]));
                i += 2;
            } else {
                out += 'x';
            }
            break;
        default: out += e; break;
        }
    }
    return out;
}

std::string_view skip_byte_order_mark(std::string_view text) {
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    if (text.substr(0, mark.size()) == mark)
        text.remove_prefix(mark.size());
    return text;
}

void ini_file::read_text(std::string_view text) {
    sections_.clear();
    text = skip_byte_order_mark(text);
    int line_number = 0;
    size_t pos = 0;
    // With `<=` the text after the last '\n' is a line too, even when empty; `pos` then goes one
    // past the size, which ends the loop.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++line_number;
        if (size_t nul = line.find('\0'); nul != std::string_view::npos)
            line = line.substr(0, nul);

        std::string_view content = trim(line);
        if (content.empty() || content.front() == ';')
            continue;
        if (content.front() == '[') {
            size_t close = content.rfind(']');
            // trim() removed trailing blanks, so the last ']' must end the line
            if (close != std::string_view::npos && close == content.size() - 1) {
                section s;
                s.name = std::string(trim(content.substr(1, close - 1)));
                s.line = line_number;
                sections_.push_back(std::move(s));
                continue;
            }
        }
        // A line that begins with '[' but does not end with ']' gets here as well: "[a=b" is an
        // item with key "[a" and value "b".
        size_t eq = content.find('=');
        if (eq == std::string_view::npos || sections_.empty())
            continue;
        std::string_view key = trim(content.substr(0, eq));
        std::string_view value = trim(content.substr(eq + 1));
        // Unquoting comes after trimming and before decoding, so blanks inside the quotes survive
        // and a quote written as "\x22" is not taken for a surrounding one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        sections_.back().items.push_back(item{std::string(key), decode_escapes(value), line_number});
    }
}

bool ini_file::read_file(const std::string &path) {
    sections_.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    read_text(text);
    return true;
}

const char *ini_file::section_name(int n) const {
    if (n < 1 || n > section_count())
        return nullptr;
    return sections_[static_cast<size_t>(n - 1)].name.c_str();
}

// The first match wins, so get_string() does not find items of a later section with the same name.
const ini_file::section *ini_file::find_section(std::string_view name) const {
    for (const section &s : sections_)
        if (same_name(s.name, name))
            return &s;
    return nullptr;
}

const char *ini_file::get_string(std::string_view section_name, std::string_view key) const {
    const section *s = find_section(section_name);
    if (!s)
        return nullptr;
    for (const item &i : s->items)
        if (same_name(i.key, key))
            return i.value.c_str();
    return nullptr;
}

namespace {

// A value as an item's text the reader decodes back to exactly `value`.
std::string encoded_value(std::string_view value) {
    std::string out;
    for (char c : value) {
        // Unsigned, so that UTF-8 bytes from 0x80 up do not compare below 0x20 and pass through
        // unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (byte < 0x20 || byte == 0x7f) {
            // Room for the backslash, the 'x', two digits and the NUL.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else
            out += c;
    }
    // The reader trims blanks and drops one pair of surrounding quotes: a value that
    // ends in a blank or is quoted itself is written inside quotes of its own.
    if (!out.empty() && (is_blank(out.front()) || is_blank(out.back()) ||
                         (out.size() >= 2 && out.front() == '"' && out.back() == '"')))
        out = '"' + out + '"';
    return out;
}

} // namespace

std::string ini_replace_value(std::string_view text, std::string_view section_name, std::string_view key,
                              std::string_view value) {
    std::vector<std::string_view> lines;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        end = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(pos, end - pos)); // with its '\n', if it has one
        pos = end;
    }
    // The first line decides the line end of the lines written here.
    const bool crlf = !lines.empty() && lines.front().ends_with("\r\n");
    const std::string line_end = crlf ? "\r\n" : "\n";
    // A value that is itself "a" with its quotes becomes ""a"", from which the reader takes only
    // the outer pair.
    const std::string encoded = encoded_value(value);

    // Where the section is, and its item `key`, as the reader sees them.
    size_t section_line = lines.size(), last_item = lines.size(), item_line = lines.size();
    // The three positions start at lines.size(), which means "not found" and which `i` cannot
    // equal inside the loops.
    for (size_t i = 0; i < lines.size(); ++i) {
        // The mark is skipped only for the comparison; lines[0] still holds it for the output.
        std::string_view line = i == 0 ? skip_byte_order_mark(lines[i]) : lines[i];
        if (size_t nul = line.find('\0'); nul != std::string_view::npos)
            line = line.substr(0, nul);
        std::string_view content = trim(line.substr(0, line.find('\n')));
        if (content.empty() || content.front() == ';')
            continue;
        if (content.front() == '[' && content.back() == ']') {
            if (section_line < lines.size())
                break; // the end of the first matching section
            // The heading stands as the last item until a real one is seen, so a key added to an
            // empty section goes right below it.
            if (ini_file::same_name(content.substr(1, content.size() - 2), section_name))
                section_line = last_item = i;
            continue;
        }
        if (section_line == lines.size() || content.find('=') == std::string_view::npos)
            continue;
        // Comments and empty lines do not move this, so a new key goes above those that trail the
        // section.
        last_item = i;
        if (ini_file::same_name(content.substr(0, content.find('=')), key)) {
            item_line = i;
            break;
        }
    }

    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i == item_line) {
            // The key and the blanks around '=' stay as the file had them.
            std::string_view line = lines[i];
            const size_t equals = line.find('=');
            size_t start = equals + 1;
            // Only spaces and tabs are passed over. In "k = \r\n" `start` stops at 4, before the
            // '\r', which would otherwise end up in front of the new value.
            while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
                ++start;
            out.append(line.substr(0, start)).append(encoded).append(line_end);
            continue;
        }
        out.append(lines[i]);
        // A last line without '\n' is ended here, so that anything added after it starts on a line
        // of its own.
        if (!lines[i].ends_with('\n'))
            out += line_end;
        if (i == last_item && item_line == lines.size())
            out.append(key).append(" = ").append(encoded).append(line_end);
    }
    // `last_item` is then still lines.size(), so the loop above has not added the key. An empty
    // line sets the new section off, except in an empty text.
    if (section_line == lines.size())
        out.append(out.empty() ? "" : line_end)
            .append("[")
            .append(section_name)
            .append("]")
            .append(line_end)
            .append(key)
            .append(" = ")
            .append(encoded)
            .append(line_end);
    return out;
}
