// The single-instance lock file's process number: any bytes a lock file may hold (another program's, a
// truncated or damaged write) read as the game reads them, giving a process number or 0.
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "compat/sys/instance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int pid = compat::ParseLockProcessId(reinterpret_cast<const char*>(data), size);
    if (pid < 0) std::abort();
    return 0;
}
