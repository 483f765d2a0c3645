// Shader Model token streams as OpenGL programs: MojoShader's GLSL 1.20 output, wrapped so that the
// vertex position takes OpenGL's conventions, and the tables that bind constants, samplers and vertex
// inputs by their register numbers and usages.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace compat::gfx::gl {

// One stage's translation.
struct StageShader {
    GLuint shader = 0;
    bool pixel = false;
    // Register number -> position in the packed uniform array, -1 where the shader reads no such register.
    std::vector<int> floatSlots;
    std::vector<int> intSlots;
    std::vector<int> boolSlots;
    int floatCount = 0;
    int intCount = 0;
    int boolCount = 0;
    // The float registers the shader reads, as (register, packed position), by position.
    std::vector<std::pair<int, int>> floatRegisters;
    struct Sampler {
        int index;  // sampler register
        int type;   // 0 2D, 1 cube, 2 volume
        std::string name;
    };
    std::vector<Sampler> samplers;
    struct Input {
        int usage;  // declaration usage
        int index;
        std::string name;
    };
    std::vector<Input> inputs;  // vertex shaders: the attributes
};

// Translates a token stream into the stage's GLSL and its tables, without OpenGL (out->shader stays 0);
// false with the reason in error.
bool TranslateStage(const uint32_t* tokens, uint32_t count, bool pixel, StageShader* out, std::string* glsl,
                    std::string* error);
// Translates and compiles a token stream; false with the reason in error.
bool CompileStage(const uint32_t* tokens, uint32_t count, bool pixel, StageShader* out, std::string* error);

// A linked pair with its uniform and attribute locations.
struct Program {
    GLuint program = 0;
    GLint vsFloats = -1, vsInts = -1, vsBools = -1;
    GLint psFloats = -1, psInts = -1, psBools = -1;
    GLint pixelFix = -1;  // the half-pixel offset and the viewport's size
    // Whether element i of the float arrays is at the array's location + i, so that a run of elements can
    // be set alone.
    bool vsFloatsConsecutive = false, psFloatsConsecutive = false;
    // The values the program's uniforms hold (OpenGL keeps them per program; a linked program's are 0):
    // a draw sets only those that differ from the device's registers.
    struct Uploaded {
        std::vector<float> floats;
        std::vector<int32_t> ints;
        std::vector<int32_t> bools;
    };
    Uploaded vs, ps;
    float pixelFixValue[4] = {0, 0, 0, 0};
    struct Attribute {
        int usage;
        int index;
        GLint location;
    };
    std::vector<Attribute> attributes;
    struct SamplerBinding {
        GLint location;
        int unit;
        int type;
    };
    std::vector<SamplerBinding> samplers;
};

bool LinkProgram(const StageShader& vs, const StageShader& ps, Program* out, std::string* error);

}  // namespace compat::gfx::gl
