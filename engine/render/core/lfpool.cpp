/*
 * Turns mangled type names into readable pool names and writes the pools' termination and leak
 * messages to the library log.
 */
#include "engine/render/core/lfpool.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/render/core/gfxlib.h"

std::atomic<oxGfxMutex*> g_GfxPoolMutex{nullptr};

// When demangling fails the argument itself comes back, so it must live as long as the result is
// used.
const char* oxGfxDemangledName(const char* mangled) {
    int status = 0;
    char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    return status == 0 && name ? name : mangled;  // kept for the whole run
}

char* oxGfxCleanTypeName(const char* source, char* buffer, size_t size) {
    char* out = buffer;
    char* const last = buffer + size - 1;  // room for the terminator
    auto put = [&](char c) {
        // Once the buffer is full, further characters are dropped while the scan runs on.
        if (out < last) *out++ = c;
    };
    for (const char* p = source; *p;) {
        if (std::strncmp(p, "class ", 6) == 0 || std::strncmp(p, "struct ", 7) == 0) {
            p += *p == 'c' ? 6 : 7;
            if (*p) put(*p++);  // the character after the keyword is copied as it is
            continue;
        }
        char c = *p++;
        if (c == ' ') continue;
        put(c);
        // "Map<class A,int>::B" becomes "Map< A, int>::B": the '>' before ':' gets no blank.
        if (c == ',' || c == '<' || (c == '>' && *p != '\0' && *p != ':')) put(' ');
    }
    *out = '\0';
    return out;
}

void oxGfxReportPoolTermination(const char* cleanName, uint32_t used, uint32_t slots, uint32_t overflowCount,
                                uint64_t bytes) {
    char line[1024];
    // The shift rounds down, so 1000 bytes print as 0 kb.
    std::snprintf(line, sizeof(line),
                  "Terminating safe pool( %s ): %u/%u (used/max) with %u overflow for %llu kb", cleanName,
                  used, slots, overflowCount, static_cast<unsigned long long>(bytes >> 10));
    // Passing the text through "%s" keeps any percent sign in it from being read as a format.
    g_GfxLib.Error("%s", line);
}

void oxGfxReportPoolLeak(const char* poolTypeName) {
    g_GfxLib.Error("----->LEAK %s\n", poolTypeName);
}
