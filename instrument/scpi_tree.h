// The command tree: one node per mnemonic, each with its short and long form, whether
// it may be left out, its children and the handlers of the command ending there. Built
// once from header patterns such as "[SOURce]:VOLTage:[LEVel]".
#pragma once

#include "scpi_context.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Runs a command; a query answers its reply text. Failures are thrown as scpi_error.
using scpi_handler = std::function<std::string(scpi_context &)>;

struct command_node {
    std::string short_form; // the mnemonic's capitals: "VOLT"
    std::string long_form;  // the whole mnemonic in capitals: "VOLTAGE"
    bool optional = false;  // may be left out of a header: "[LEVel]"
    const command_node *parent = nullptr;
    std::vector<std::unique_ptr<command_node>> children;
    scpi_handler set, query;

    // A header token (in capitals) names this node in its long or its short form.
    bool matches(const std::string &token) const { return token == short_form || token == long_form; }
};

// Where a header leads: the node whose handler runs, and the node that becomes the
// current path for the next command of the message (the parent of the last mnemonic
// written).
struct resolved_header {
    const command_node *leaf = nullptr;
    const command_node *path = nullptr;
};

class command_tree {
public:
    command_tree() = default;
    command_tree(const command_tree &) = delete;
    command_tree &operator=(const command_tree &) = delete;

    // Puts `set` and/or `query` (either may be empty) at the node of `pattern`.
    void add(std::string_view pattern, scpi_handler set, scpi_handler query);

    const command_node &root() const { return root_; }

    // The command that `tokens` (mnemonics in capitals) name below `start`, for a query
    // or a setting; leaf is null when there is none. Optional mnemonics may be left out
    // anywhere, also after the last token.
    resolved_header resolve(const command_node &start, const std::vector<std::string> &tokens,
                            bool query) const;

private:
    command_node root_;
};

} // namespace sim
