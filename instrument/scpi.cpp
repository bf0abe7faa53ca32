#include "scpi.h"

#include "scpi_commands.h"
#include "scpi_context.h"

#include <vector>

namespace sim {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// `text` cut at every `separator` outside quoted strings ("..." or '...').
std::vector<std::string_view> split_outside_quotes(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    char quote = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0; // a doubled quote closes and opens again
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == separator) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(text.substr(start));
    return parts;
}

// One command of a message: its header split into mnemonics, and its parameters.
struct command_unit {
    bool query = false;    // the header holds a '?': a reply is due, whatever happens
    bool common = false;   // *IDN and the like: outside the header path
    bool absolute = false; // a leading ':' goes back to the root
    std::vector<std::string> mnemonics;
    std::vector<std::string> params;
};

// Splits a command into header and parameters; throws -102 for an empty mnemonic or
// parameter, or a '?' that does not end the header.
command_unit lex(std::string_view text) {
    command_unit unit;
    size_t blank = 0;
    while (blank < text.size() && !is_blank(text[blank]))
        ++blank;
    std::string header = upper(text.substr(0, blank));
    const size_t mark = header.find('?');
    unit.query = mark != std::string::npos;
    if (unit.query && mark != header.size() - 1)
        throw syntax_error;
    if (unit.query)
        header.pop_back();
    unit.absolute = !header.empty() && header.front() == ':';
    if (unit.absolute)
        header.erase(0, 1);
    unit.common = !header.empty() && header.front() == '*';
    for (std::string_view mnemonic : split_outside_quotes(header, ':')) {
        if (mnemonic.empty() || (unit.common && !unit.mnemonics.empty()))
            throw syntax_error;
        unit.mnemonics.emplace_back(mnemonic);
    }
    const std::string_view rest = trim(text.substr(blank));
    if (!rest.empty())
        for (std::string_view param : split_outside_quotes(rest, ',')) {
            param = trim(param);
            if (param.empty())
                throw syntax_error; // "VOLT 1,,2"
            unit.params.emplace_back(param);
        }
    return unit;
}

// Whether a message that cannot be read still asks for a reply.
bool holds_query(std::string_view line) { return line.find('?') != std::string_view::npos; }

} // namespace

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

scpi_interpreter::scpi_interpreter(supply &model, std::function<void()> state_changed)
    : model_(model), state_changed_(std::move(state_changed)) {
    command_set(); // built now, so that the first message is answered as fast as the others
}

scpi_reply scpi_interpreter::execute(std::string_view line, double now) {
    scpi_reply reply;
    line = trim(line);
    if (line.size() > MAX_LINE) {
        status_.push_error(too_much_data);
        reply.query = holds_query(line);
        reply.failed = true;
        reply.text = error_entry(too_much_data.code, too_much_data.message);
        return reply;
    }

    const command_tree &tree = command_set();
    const command_node *path = &tree.root();
    std::string replies, first_error;
    for (std::string_view text : split_outside_quotes(line, ';')) {
        text = trim(text);
        if (text.empty())
            continue; // "VOLT 1;;CURR 2", "VOLT?;"
        bool query = holds_query(text.substr(0, text.find_first_of(" \t")));
        std::string answer;
        try {
            command_unit unit = lex(text);
            query = unit.query;
            // The header path: a command that does not start with ':' is looked up
            // below the node of the previous one, then from the root.
            const command_node &start = unit.absolute || unit.common ? tree.root() : *path;
            resolved_header found = tree.resolve(start, unit.mnemonics, unit.query);
            if (!found.leaf && &start != &tree.root())
                found = tree.resolve(tree.root(), unit.mnemonics, unit.query);
            if (!found.leaf)
                throw undefined_header;
            if (!unit.common)
                path = found.path;
            scpi_context context{model_, status_, now, std::move(unit.params), reply.query, state_changed_};
            const scpi_handler &handler = unit.query ? found.leaf->query : found.leaf->set;
            answer = handler(context);
        } catch (const scpi_error &e) {
            status_.push_error(e);
            answer = error_entry(e.code, e.message);
            if (first_error.empty())
                first_error = answer;
            reply.failed = true;
        }
        if (query) {
            replies += (reply.query ? ";" : "") + answer;
            reply.query = true;
        }
    }
    reply.text = reply.query ? replies : first_error;
    return reply;
}

} // namespace sim
