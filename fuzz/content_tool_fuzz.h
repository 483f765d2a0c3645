// Shared by the fuzz targets of the content tool's commands: a folder of the target's own, emptied at exit,
// where the input is written as the file a command reads, and a sink for what the commands print.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "compat/sys/instance.h"

namespace zorva::fuzz {

// The path is never freed: the removal at exit runs after the static objects made before it are gone.
inline const std::string& ToolFolder() {
    static const std::string* folder = [] {
        auto* path = new std::string(compat::TempFolder() + "/zorva-fuzz-tool-XXXXXX");
        if (!mkdtemp(path->data())) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ToolFolder(), ignored);
        });
        return path;
    }();
    return *folder;
}

// The bytes as a file of the folder; its path.
inline std::string WriteToolFile(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = ToolFolder() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

inline std::FILE* Sink() {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    if (!sink) std::abort();
    return sink;
}

}  // namespace zorva::fuzz
