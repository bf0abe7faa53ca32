// Replacing a file durably: the new contents go to a temporary file of a unique name
// in the same directory, which is flushed to the disk and closed (both checked), then
// renamed over the file, and the directory is flushed too. A power cut or a crash at
// any point leaves either the old file whole or the new one whole; a failure at any
// step leaves the old file as it was and is reported.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Seams for tests; the defaults do the real thing.
struct durable_write_steps {
    // Called with the temporary file's path once it is written, flushed and closed,
    // before the rename. False stops there, as a crash would: the temporary file stays
    // and the old file is not touched.
    std::function<bool(const std::string &temporary)> before_rename;
    // Renames `from` over `to`: 0, or the errno of the failure. Default: rename(2).
    std::function<int(const std::string &from, const std::string &to)> rename;
};

// Writes `contents` to `path` durably. False with `error` saying which step failed
// and why. Up to the rename, `path` is then as it was before (a temporary file is
// removed, unless `steps.before_rename` stopped the write); when only flushing the
// directory failed, the new file is in place but may not survive a power cut. A file
// that exists keeps its permissions.
bool write_file_durably(const std::string &path, std::string_view contents, std::string &error,
                        const durable_write_steps &steps = {});

// Sets `key` of `[section]` in the INI file `path` to `value`, keeping every other line
// (`ini_replace_value`), and writes it durably; the file's folder is made first when it
// is missing (mode 0700), and a missing file is written anew. False with `error` as above.
bool save_ini_value(const std::string &path, std::string_view section, std::string_view key,
                    std::string_view value, std::string &error);
