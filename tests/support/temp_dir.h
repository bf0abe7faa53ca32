// A fresh directory for one test, made the working directory while it lives. The
// user's state and configuration folders (XDG_STATE_HOME, XDG_CONFIG_HOME) point at
// its `state/` and `config/` meanwhile, so no test reads or writes the real ones.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    const std::string &path() const { return path_; }
    // Writes `text` to `relative` (folders are made as needed); returns the full path.
    std::string write(const std::string &relative, const std::string &text) const;

private:
    std::string path_;
    std::string previous_;
    std::string previous_state_, previous_config_;
    bool had_state_ = false, had_config_ = false;
};

// The whole of a file as it is on disk (empty when it cannot be read).
inline std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// `text` split into its lines, without their line ends.
inline std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
