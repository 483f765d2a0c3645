#include "game/core/config/caseless_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

namespace {

char FoldCase(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

bool EqualIgnoringCase(const char* a, const char* b, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

bool Exists(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0;
}

// Replaces the last component of path (starting at path + start, length bytes) by the entry of its
// folder that equals it without regard to case. Several candidates: the smallest name wins, so the
// choice does not depend on the order of the folder's entries.
bool MatchComponent(char* path, size_t start, size_t length) {
    char saved = path[start];
    path[start] = '\0';
    DIR* dir = opendir(start == 0 ? "." : path);
    path[start] = saved;
    if (!dir) return false;
    char best[256] = {};
    while (const dirent* entry = readdir(dir)) {
        if (std::strlen(entry->d_name) == length && EqualIgnoringCase(entry->d_name, path + start, length) &&
            (best[0] == '\0' || std::strcmp(entry->d_name, best) < 0))
            std::memcpy(best, entry->d_name, length + 1);
    }
    closedir(dir);
    if (best[0] == '\0') return false;
    std::memcpy(path + start, best, length);
    return true;
}

}  // namespace

bool ResolvePathIgnoringCase(const char* path, char* out, size_t outSize) {
    size_t length = std::strlen(path);
    if (length >= outSize) return false;
    for (size_t i = 0; i <= length; ++i)
        out[i] = path[i] == '\\' ? '/' : path[i];
    if (Exists(out)) return true;

    // Walk the components in place: each prefix up to a separator is made to exist before the next.
    for (size_t start = 0; start < length;) {
        size_t stop = start;
        while (stop < length && out[stop] != '/')
            ++stop;
        if (stop > start) {
            char saved = out[stop];
            out[stop] = '\0';
            bool found = Exists(out) || MatchComponent(out, start, stop - start);
            out[stop] = saved;
            if (!found) break;
        }
        start = stop + 1;
    }
    return true;
}
