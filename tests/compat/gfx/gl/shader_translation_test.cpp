// The translation of token streams into GLSL, without OpenGL: a sound stream translates with its
// register table; a stream whose frame the translator would read past is refused before it is handed on.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compat/gfx/gl/gl_shader.h"

namespace {

using compat::gfx::gl::StageShader;
using compat::gfx::gl::TranslateStage;

constexpr uint32_t kPs30 = 0xFFFF0300, kPs20 = 0xFFFF0200, kPs14 = 0xFFFF0104, kEnd = 0x0000FFFF;
constexpr uint32_t kMovOC0 = 0x800F0800, kReadC0 = 0xA0E40000;  // oC0.xyzw, c0.xyzw

// ps_3_0: a compiler's constant table with no constants (its creator and target texts at `text`), then
// mov oC0, c0.
std::vector<uint32_t> CommentedStream(uint32_t text) {
    const uint32_t ctab = 0x42415443;  // "CTAB"
    return {kPs30, 0x0009FFFE, ctab,       28,         text,    kPs30,   0,   28,
            0,     text,       0x0000007A, 0x02000001, kMovOC0, kReadC0, kEnd};
}

TEST(GlShaderTranslation, ASoundStreamTranslatesAndSeesItsConstant) {
    // Shader Model 1 gives no lengths: its operand tokens, high bit set, are not taken for instructions.
    const std::vector<uint32_t> ps14 = {kPs14, 0x00000001, 0x800F0000, kReadC0, kEnd};  // mov r0, c0
    for (const std::vector<uint32_t>& tokens : {CommentedStream(28), ps14}) {
        StageShader stage;
        std::string glsl, error;
        ASSERT_TRUE(
            TranslateStage(tokens.data(), static_cast<uint32_t>(tokens.size()), true, &stage, &glsl, &error))
            << error;
        EXPECT_NE(glsl.find("void zorva_main()"), std::string::npos);
        EXPECT_EQ(stage.floatCount, 1);
        EXPECT_EQ(stage.floatSlots[0], 0);
        EXPECT_EQ(stage.floatSlots[1], -1);
    }
}

TEST(GlShaderTranslation, AFrameTheTranslatorWouldReadPastIsRefused) {
    struct Case {
        const char* name;
        std::vector<uint32_t> tokens;
        const char* error;  // empty: refused by the translator itself
    };
    const Case cases[] = {
        {"one token", {kPs30}, "fewer than two tokens"},
        {"no version", {0x12340300, kEnd}, "no version token"},
        {"no end", {kPs30, 0x02000001, kMovOC0, kReadC0}, "no end token"},
        // An instruction whose length reaches the end token eats it.
        {"length over the end", {kPs30, 0x03000001, kMovOC0, kReadC0, kEnd}, "no end token"},
        {"length past the stream", {kPs30, 0x04000001, kMovOC0, kReadC0, kEnd}, "runs past the token stream"},
        {"comment past the stream", {kPs30, 0x0004FFFE, 1, 2, kEnd}, "comment runs past"},
        {"comment over the end", {kPs30, 0x0003FFFE, 1, 2, kEnd}, "no end token"},
        // Shader Model 2.0 carries lengths too.
        {"ps_2_0 length past the stream",
         {kPs20, 0x04000001, kMovOC0, kReadC0, kEnd},
         "runs past the token stream"},
        {"constant table outside itself", CommentedStream(400), "constant table's offsets"},
        {"constant table of no bytes",
         {kPs30, 0x0001FFFE, 0x42415443, 0x02000001, kMovOC0, kReadC0, kEnd},
         "constant table's offsets"},
        // A def whose high bit is set and whose length is 0, just before the end: the translator would
        // read its five operands from beyond the stream.
        {"high bit", {kPs30, 0x000AFFFE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA0E40051, kEnd}, "high bit set"},
        // A def of length 0: its frame is sound, its operands are the end token and what follows, which
        // the translator must find within what it was given.
        {"def of length 0", {kPs30, 0x00000051, kEnd}, ""},
        // Shader Model 1 has no lengths: a def just before the end reads past it.
        {"ps_1_4 def at the end", {kPs14, 0x00000051, 0x800F0000, kEnd}, ""},
        {"vertex stream as pixel", {0xFFFE0300, kEnd}, "other stage"},
        // The translator walks on past an end token: a constant table there would be followed unchecked.
        {"a constant table after the end",
         {kPs30, 0x02000001, kMovOC0, kReadC0, kEnd, 0x0001FFFE, 0x42415443, kEnd},
         "tokens follow the end token"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StageShader stage;
        std::string glsl, error;
        EXPECT_FALSE(TranslateStage(c.tokens.data(), static_cast<uint32_t>(c.tokens.size()), true, &stage,
                                    &glsl, &error));
        EXPECT_NE(error.find("shader translation"), std::string::npos) << error;
        if (*c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
        EXPECT_TRUE(glsl.empty());
    }
}

}  // namespace
