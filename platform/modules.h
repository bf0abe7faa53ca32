// Loading plug-in modules and the program's directories.
#pragma once

#include <string>

// Loads a shared module; returns a module id (>= 0) or -1, with module_load_error()
// telling why. Modules stay loaded until the process ends. A module already loaded
// (the same file, whatever path names it) answers the id it got the first time.
int load_external_module(const char *path);
const char *module_load_error();
// Address of a named export, nullptr when absent; *status is 0 when found and a
// negative code otherwise (-1: no such module, -2: no such export).
void *get_external_module_addr(int module, const char *name, int *status);

// Directory of the running program, without a trailing '/'.
std::string get_project_dir();
// Changes the working directory; 0 or a negative code.
int set_dir(const char *path);
std::string get_dir();
