/*
 * Replaces a file by writing a complete copy beside it and renaming that copy over the target, so
 * that a reader finds old or new contents but no mixture. The order matters: create, copy the
 * permissions, write, flush, close, rename, flush the directory. A failed write, flush, close or
 * rename removes the copy and reports the error. Saving an INI value reads the file, edits its
 * text in memory and uses the same write.
 */
#include "durable_file.h"

#include "ini_reader.h"
#include "user_dirs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

std::string failure(const char *step, const std::string &file, int error_number) {
    return std::string(step) + " " + file + ": " + std::strerror(error_number);
}

// "/a/b.ini" gives "/a", "/b.ini" gives "/" rather than an empty string, and a bare "b.ini" gives
// the current directory.
std::string directory_of(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates a temporary file beside `path` under a name no other writer uses: the
// process id and a counter, and a retry while the name is taken.
int create_temporary(const std::string &path, std::string &temporary) {
    static std::atomic<unsigned> counter{0};
    for (;;) {
        temporary = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        // O_EXCL makes this fail with EEXIST instead of opening a file already there, such as one
        // left by an earlier process with the same id. Other errors go back to the caller, which
        // reads errno.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
}

bool write_all(int fd, std::string_view contents) {
    while (!contents.empty()) {
        // write() may take only part of the data: when 4 of 10 bytes go out, the next round offers
        // the other 6.
        const ssize_t n = ::write(fd, contents.data(), contents.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        contents.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

} // namespace

bool write_file_durably(const std::string &path, std::string_view contents, std::string &error,
                        const durable_write_steps &steps) {
    std::string temporary;
    const int fd = create_temporary(path, temporary);
    if (fd < 0) {
        error = failure("cannot create a temporary file for", path, errno);
        return false;
    }
    // A file that exists keeps its permissions.
    struct stat old {};
    // The rename puts another inode in place of the old file, so its mode is copied first; 07777
    // drops the file-type bits of st_mode.
    if (::stat(path.c_str(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);

    bool written = write_all(fd, contents);
    // Taken at once, because the calls below may change errno. It counts only when `written` is
    // false, and the first failure is the one reported.
    int write_error = errno;
    // Without this flush before the rename, the new name could reach the disk ahead of the data.
    if (written && ::fsync(fd) != 0) {
        written = false;
        write_error = errno;
    }
    // close() can report what a write deferred (a full disk on a network file system).
    if (::close(fd) != 0 && written) {
        written = false;
        write_error = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        error = failure("cannot write", temporary, write_error);
        return false;
    }
    if (steps.before_rename && !steps.before_rename(temporary)) {
        error = "stopped before renaming " + temporary + " to " + path;
        return false;
    }
    const int rename_error = steps.rename ? steps.rename(temporary, path)
                                          : (::rename(temporary.c_str(), path.c_str()) == 0 ? 0 : errno);
    if (rename_error != 0) {
        ::unlink(temporary.c_str());
        error = "cannot rename " + temporary + " to " + path + ": " + std::strerror(rename_error);
        return false;
    }
    // The rename itself is durable once the directory is on the disk.
    const std::string directory = directory_of(path);
    // The new file is in place from here on, so a failure is reported but nothing is undone.
    const int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) {
        error = failure("cannot open the directory", directory, errno);
        return false;
    }
    const bool synced = ::fsync(dir_fd) == 0;
    const int sync_error = errno;
    ::close(dir_fd);
    if (!synced) {
        error = failure("cannot flush the directory", directory, sync_error);
        return false;
    }
    return true;
}

bool save_ini_value(const std::string &path, std::string_view section, std::string_view key,
                    std::string_view value, std::string &error) {
    // The folder comes first because the temporary file is created in it. A bare name, or a file
    // directly under "/", has no folder to make.
    if (const auto slash = path.rfind('/');
        slash != std::string::npos && slash > 0 && !make_user_dir(path.substr(0, slash), error))
        return false;
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return write_file_durably(path, ini_replace_value(text, section, key, value), error);
}
