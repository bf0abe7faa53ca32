// A fresh directory for one test, made the working directory while it lives.
#pragma once

#include <string>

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
};
