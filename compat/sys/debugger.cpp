/*
 * Looks for a tracer in the kernel's status text for this process, and traps only if one is there.
 */
#include "compat/sys/debugger.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace compat {

bool IsDebuggerAttached() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return false;
    char line[256];
    bool traced = false;
    while (std::fgets(line, sizeof(line), f)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            int pid = 0;
            std::sscanf(line + 10, "%d", &pid);
            traced = pid != 0;
            break;
        }
    }
    std::fclose(f);
    return traced;
}

void BreakIntoDebugger() {
    // Untraced, SIGTRAP's default action would end the process.
    if (IsDebuggerAttached()) std::raise(SIGTRAP);
}

}  // namespace compat
