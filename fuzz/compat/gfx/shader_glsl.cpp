// The translation of a shader cache's token streams into GLSL, as the OpenGL backend does before it
// compiles them: the first byte chooses the stage (bit 0: pixel), the rest is the token stream, read as
// whole 32-bit tokens. The translated source and the register tables must stay within what was asked.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compat/gfx/gl/gl_shader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool pixel = (data[0] & 1) != 0;
    std::vector<uint32_t> tokens((size - 1) / 4);
    if (!tokens.empty()) std::memcpy(tokens.data(), data + 1, tokens.size() * 4);
    compat::gfx::gl::StageShader stage;
    std::string glsl, error;
    if (!compat::gfx::gl::TranslateStage(tokens.data(), static_cast<uint32_t>(tokens.size()), pixel, &stage,
                                         &glsl, &error))
        return 0;
    // A translation names its entry point and keeps every register slot within its table.
    if (glsl.find("void zorva_main()") == std::string::npos || stage.shader != 0) std::abort();
    for (int slot : stage.floatSlots)
        if (slot >= stage.floatCount) std::abort();
    return 0;
}
