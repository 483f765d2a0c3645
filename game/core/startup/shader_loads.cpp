/*
 * Builds the ordered list of shader load requests, passing each one through a single helper that
 * joins a prefix and a file name, while the INI walk reaches that helper through a callback whose
 * user pointer is a Collector on this function's stack.
 */
#include "game/core/startup/shader_loads.h"

#include <cstdio>

#include "game/core/config/ini_file.h"

namespace {

constexpr char kShaderDefinitions[] = "ShaderDefinition.sdc";

struct Collector {
    std::vector<ShaderLoadRequest>* requests;
    const char* shadersPath;
};

void Add(std::vector<ShaderLoadRequest>& requests, const char* path, const char* file, uint8_t first,
         uint8_t second) {
    ShaderLoadRequest& request = requests.emplace_back();
    // No separator is inserted, so the prefix must bring its own: "shaders/" and "a.sdc" give
    // "shaders/a.sdc". snprintf ends the text within the buffer.
    std::snprintf(request.name, sizeof(request.name), "%s%s", path, file);
    request.first = first;
    request.second = second;
}

}  // namespace

std::vector<ShaderLoadRequest> ShaderLoadRequests(const CIniFile& ini, const char* shadersPath) {
    std::vector<ShaderLoadRequest> requests;
    Add(requests, "", kShaderDefinitions, 0, 1);
    Collector collector{&requests, shadersPath};
    int32_t counter = 0;
    ini.ForEachValue(
        counter, "Shaders", "LoadShader",
        [](const char* value, int32_t, void* user, const char*) {
            auto* c = static_cast<Collector*>(user);
            Add(*c->requests, c->shadersPath, value, 0, 0);
        },
        &collector);
    Add(requests, "", kShaderDefinitions, 1, 0);
    return requests;
}
