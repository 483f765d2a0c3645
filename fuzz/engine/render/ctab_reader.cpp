// Shader token streams as shader objects read them: the constant-table comment block ("CTAB") is found and
// every constant read into the shader's constant and sampler tables, whatever the block's offsets say.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/render/core/shaders/shadertables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint32_t> tokens(size / 4);
    if (!tokens.empty()) std::memcpy(tokens.data(), data, tokens.size() * 4);
    for (bool vertex : {false, true}) {
        oxGfxConstantTable* constants = nullptr;
        oxGfxSamplerTable* samplers = nullptr;
        oxGfxBuildShaderTables(vertex, tokens.data(), static_cast<uint32_t>(tokens.size()), constants,
                               samplers);
        volatile uint64_t sink = 0;
        for (const oxGfxConstantTable::Entry& e : constants->Entries())
            sink = sink + e.name.value + e.firstRegister + e.registerCount;
        for (const auto* table : {&samplers->Generated(), &samplers->Material()})
            for (const oxGfxSamplerTable::Entry& e : *table)
                sink = sink + e.name.value + e.stage;
        oxGfxConstantTable::ReleaseUse(constants);
        oxGfxSamplerTable::ReleaseUse(samplers);
    }
    return 0;
}
