// Fuzzes the content tool's shader-cache manifests: the JSON read, the cache built from it (shader
// assembly, the list, the token files and the prepared archive) into an emptied folder, and the folder's
// listing read back. What the tool built must read back whole. Source files are resolved in an empty
// folder; a manifest naming an absolute path or a parent folder is only parsed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "compat/sys/instance.h"
#include "fuzz/json_paths_fuzz.h"
#include "tools/content/graphics/shader_cache_tool.h"
#include "tools/content/json.h"

namespace {

std::string MadeFolder(const char* pattern) {
    std::string path = compat::TempFolder() + pattern;
    if (!mkdtemp(path.data())) std::abort();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string sources = MadeFolder("/zorva-fuzz-shader-sources-XXXXXX");
    static const std::string cache = MadeFolder("/zorva-fuzz-shader-cache-XXXXXX");
    JsonValue manifest;
    std::string error;
    if (!ParseJson(std::string(reinterpret_cast<const char*>(data), size), &manifest, &error)) return 0;
    if (!zorva::fuzz::PathsStayInside(manifest)) return 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(cache, ignored))
        std::filesystem::remove(entry.path(), ignored);
    if (!BuildShaderCache(manifest, sources, cache, &error)) return 0;
    std::string text;
    if (!DumpShaderCache(cache, &text, &error)) std::abort();
    return 0;
}
