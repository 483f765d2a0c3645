// Fuzzes the model importer on damaged glTF and GLB files read from memory: the asset library's reader,
// then the importer's checks of every count and index, and the records made from what it accepted. A
// file starting with the GLB magic is read as GLB, any other as glTF text; pictures and buffers outside
// the file are not looked for.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "tools/content/graphics/model_import.h"

// The asset library (Debian's build, not instrumented) leaves some of its allocations behind when it gives
// up on a damaged file; those are its own to mend. Leaks of the importer's code are still reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libassimp.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool binary = size >= 4 && std::memcmp(data, "glTF", 4) == 0;
    zorva::tools::ModelImportOptions options;
    options.clips = true;
    zorva::tools::ImportedModel model;
    std::string why;
    if (!zorva::tools::ImportModelMemory(data, size, binary ? "glb" : "gltf", options, &model, &why))
        return 0;
    zorva::tools::ModelOutput output;
    zorva::tools::BuildModelOutput(model, "FUZZ", &output, &why);
    return 0;
}
