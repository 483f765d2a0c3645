// The content tool's JSON inputs: each input is parsed and read as a container manifest, and as each kind
// of entry a manifest can hold (a data tree, a movie and an animation clip in the manifest itself; a WAVE,
// particle or physics description from a file beside it), the container written and listed again. The
// descriptions are read from a folder of the target's own, where each input is written first.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/content/container_builder.h"
#include "tools/content/json.h"

namespace {

// The folder's name lives in plain storage, which the clean-up at exit can still read.
char g_folder[] = "/tmp/zorva-fuzz-manifest-XXXXXX";

std::string Folder() {
    static const bool made = [] {
        if (!mkdtemp(g_folder)) std::abort();
        std::atexit([] {
            std::remove((std::string(g_folder) + "/description.json").c_str());
            rmdir(g_folder);
        });
        return true;
    }();
    (void)made;
    return g_folder;
}

void Build(const JsonValue& manifest) {
    ContainerPlan plan;
    std::vector<uint8_t> bytes;
    std::string error, listing;
    if (ContainerPlanFromJson(manifest, Folder(), &plan, &error) && WriteContainer(plan, &bytes, &error))
        ListContainer(bytes, &listing, &error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    JsonValue input;
    std::string error;
    if (!ParseJson(text, &input, &error)) return 0;
    Build(input);
    if (FILE* f = std::fopen((Folder() + "/description.json").c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    for (const char* kind : {"tree", "movie", "clip", "wave", "particles", "physics"}) {
        const bool described = kind[0] == 'w' || kind[0] == 'p';
        JsonValue entry = JsonValue::Object();
        entry.Add("name", JsonValue::String("ENTRY"));
        entry.Add(kind, described ? JsonValue::String("description.json") : input);
        JsonValue entries = JsonValue::Array();
        entries.items.push_back(std::move(entry));
        JsonValue manifest = JsonValue::Object();
        manifest.Add("entries", std::move(entries));
        Build(manifest);
    }
    return 0;
}
