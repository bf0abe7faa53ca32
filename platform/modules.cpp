/*
 * Loads shared libraries and gives out their index in a process-wide list as the id that symbol
 * lookups take. Entries are appended and never removed, so an id keeps its meaning while the
 * process runs. The other functions find the executable's folder and get or set the working
 * directory.
 */
#include "modules.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <vector>

namespace {
std::vector<void *> loaded_modules;
std::string last_error;
} // namespace

int load_external_module(const char *path) {
    if (!path) {
        last_error = "no module path";
        return -1;
    }
    dlerror();
    // RTLD_NOW makes unresolved symbols fail here, where they can be reported, rather than at a
    // first call.
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = dlerror();
        last_error = why ? why : "unknown error";
        return -1;
    }
    last_error.clear();
    // The same file loaded again (under any path) is the same module, with the same id.
    for (std::size_t id = 0; id < loaded_modules.size(); ++id)
        if (loaded_modules[id] == handle)
            return static_cast<int>(id);
    loaded_modules.push_back(handle);
    return static_cast<int>(loaded_modules.size() - 1);
}

const char *module_load_error() { return last_error.c_str(); }

void *get_external_module_addr(int module, const char *name, int *status) {
    int ignored = 0;
    int &result = status ? *status : ignored;
    if (module < 0 || module >= static_cast<int>(loaded_modules.size()) || !name) {
        result = -1;
        return nullptr;
    }
    dlerror();
    void *address = dlsym(loaded_modules[static_cast<size_t>(module)], name);
    // -2 tells a symbol that was not found from the -1 of a bad id or null name.
    result = address ? 0 : -2;
    return address;
}

std::string get_project_dir() {
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t n = readlink("/proc/self/exe", buffer.data(), PATH_MAX);
    if (n <= 0)
        return ".";
    // readlink() adds no NUL, so the length comes from `n`.
    std::string exe(buffer.data(), static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    return slash == 0 ? "/" : exe.substr(0, slash);
}

int set_dir(const char *path) { return path && chdir(path) == 0 ? 0 : -1; }

std::string get_dir() {
    std::vector<char> buffer(PATH_MAX + 1);
    return getcwd(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string();
}
