/*
 * Builds the command tree from header patterns and finds the node that a typed header names. add
 * walks a pattern from the root and creates the nodes it lacks; resolve searches depth first with
 * backtracking and takes the first match, so the order in which siblings were added decides
 * between two candidates.
 */
#include "scpi_tree.h"

#include <cctype>

namespace sim {
namespace {

struct mnemonic {
    std::string short_form, long_form;
    bool optional;
};

// "VOLTage" or "[LEVel]": the capitals are the short form.
mnemonic mnemonic_of(std::string_view part) {
    mnemonic m{"", "", false};
    if (part.size() > 2 && part.front() == '[' && part.back() == ']') {
        m.optional = true;
        part = part.substr(1, part.size() - 2);
    }
    for (char c : part) {
        const char capital = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        m.long_form += capital;
        // Characters without case, such as digits, go into both forms.
        if (capital == c)
            m.short_form += c;
    }
    return m;
}

bool has_handler(const command_node &node, bool query) {
    return static_cast<bool>(query ? node.query : node.set);
}

// Depth first: token `t` onwards below `node`. `last_parent` is the parent of the node
// the latest token matched.
bool search(const command_node &node, const std::vector<std::string> &tokens, size_t t, bool query,
            const command_node *last_parent, resolved_header &out) {
    if (t == tokens.size() && has_handler(node, query)) {
        out = {&node, last_parent};
        return true;
    }
    // A child either takes the token or, if optional, is passed over without using it. "VOLT"
    // against "[SOURce]:VOLTage:[LEVel]" passes SOURce, matches VOLTage and goes on to LEVel's
    // handler; the path is SOURce, VOLTage's parent.
    for (const auto &child : node.children) {
        if (t < tokens.size() && child->matches(tokens[t]) &&
            search(*child, tokens, t + 1, query, &node, out))
            return true;
        if (child->optional && search(*child, tokens, t, query, last_parent, out))
            return true;
    }
    return false;
}

} // namespace

void command_tree::add(std::string_view pattern, scpi_handler set, scpi_handler query) {
    command_node *node = &root_;
    while (!pattern.empty()) {
        const size_t colon = pattern.find(':');
        const mnemonic m = mnemonic_of(pattern.substr(0, colon));
        command_node *next = nullptr;
        for (const auto &child : node->children)
            if (child->long_form == m.long_form && child->optional == m.optional)
                next = child.get();
        if (!next) {
            // Held by pointer, so parent and leaf pointers stay valid as the vector grows.
            auto child = std::make_unique<command_node>();
            child->short_form = m.short_form;
            child->long_form = m.long_form;
            child->optional = m.optional;
            child->parent = node;
            next = child.get();
            node->children.push_back(std::move(child));
        }
        node = next;
        // Without the npos case, colon + 1 would wrap to 0 and the loop would not end.
        pattern = colon == std::string_view::npos ? std::string_view{} : pattern.substr(colon + 1);
    }
    // An empty handler leaves an earlier one in place, so the two may come from separate calls.
    if (set)
        node->set = std::move(set);
    if (query)
        node->query = std::move(query);
}

resolved_header command_tree::resolve(const command_node &start, const std::vector<std::string> &tokens,
                                      bool query) const {
    resolved_header out;
    // Without tokens the search could still reach a handler through optional children.
    if (!tokens.empty())
        search(start, tokens, 0, query, &start, out);
    return out;
}

} // namespace sim
