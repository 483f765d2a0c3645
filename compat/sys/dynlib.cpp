/*
 * Guards the dl calls against null arguments, and finds the program's folder once, keeping it for
 * later calls.
 */
#include "compat/sys/dynlib.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace compat {

void* LibraryOpen(const char* path) {
    return path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
}

void* LibrarySymbol(void* library, const char* name) {
    return library && name ? dlsym(library, name) : nullptr;
}

void LibraryClose(void* library) {
    if (library) dlclose(library);
}

const char* LibraryError() {
    const char* e = dlerror();
    // dlerror clears its message when read, so a second call in a row gives "".
    return e ? e : "";
}

const char* ProgramFolder() {
    static char folder[PATH_MAX + 1] = "";
    if (!folder[0]) {
        ssize_t n = readlink("/proc/self/exe", folder, PATH_MAX);
        if (n <= 0) {
            std::strcpy(folder, "./");
        } else {
            // readlink adds no terminator; the array's extra byte holds it even when n is
            // PATH_MAX.
            folder[n] = '\0';
            char* slash = std::strrchr(folder, '/');
            if (slash) slash[1] = '\0';
        }
    }
    return folder;
}

}  // namespace compat
