// Fuzzes the content tool's JSON manifests: the JSON reader, the writer's text read back to the same
// value, and a bank container planned from the manifest and written to memory. Paths are resolved
// in an empty folder; a manifest naming an absolute path or a parent folder is only parsed (a device
// such as /dev/zero would be read for ever).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "compat/sys/instance.h"
#include "fuzz/json_paths_fuzz.h"
#include "tools/content/data/container_builder.h"
#include "tools/content/json.h"

namespace {

const std::string& EmptyFolder() {
    static const std::string folder = [] {
        std::string path = compat::TempFolder() + "/zorva-fuzz-manifest-XXXXXX";
        if (!mkdtemp(path.data())) std::abort();
        return path;
    }();
    return folder;
}

bool Same(const JsonValue& a, const JsonValue& b) {
    if (a.kind != b.kind || a.boolean != b.boolean || a.text != b.text || a.items.size() != b.items.size() ||
        a.members.size() != b.members.size())
        return false;
    for (size_t i = 0; i < a.items.size(); ++i)
        if (!Same(a.items[i], b.items[i])) return false;
    for (size_t i = 0; i < a.members.size(); ++i)
        if (a.members[i].key != b.members[i].key || !Same(a.members[i].value, b.members[i].value))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JsonValue manifest;
    std::string error;
    if (!ParseJson(std::string(reinterpret_cast<const char*>(data), size), &manifest, &error)) return 0;
    JsonValue again;
    if (!ParseJson(WriteJson(manifest), &again, &error) || !Same(manifest, again)) std::abort();
    if (!zorva::fuzz::PathsStayInside(manifest)) return 0;
    ContainerPlan plan;
    std::vector<uint8_t> bytes;
    if (ContainerPlanFromJson(manifest, EmptyFolder(), &plan, &error)) WriteContainer(plan, &bytes, &error);
    return 0;
}
