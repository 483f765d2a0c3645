#include "compat/gfx/gl/gl_shader.h"

#include <mojoshader/mojoshader.h>

#include <algorithm>
#include <cstring>

namespace compat::gfx::gl {

namespace {

bool Fail(std::string* error, const char* what) {
    *error = what;
    return false;
}

constexpr int kVertexSamplerUnit0 = 16;  // vertex samplers follow the sixteen pixel units

// The translated main function is renamed; this one calls it and then moves the position from Direct3D's
// conventions to OpenGL's: user clip planes see the position the shader wrote, rows are flipped so that
// row 0 of every target is its top row, depth 0..1 becomes -1..1, and pixel centres move by half a pixel
// (Direct3D samples at integer coordinates, OpenGL at half-integers).
constexpr char kVertexMain[] =
    "uniform vec4 zorva_pixel_fix;\n"
    "void main()\n"
    "{\n"
    "\tzorva_main();\n"
    "\tgl_ClipVertex = gl_Position;\n"
    "\tgl_Position.y = -gl_Position.y;\n"
    "\tgl_Position.xy += zorva_pixel_fix.xy * gl_Position.w;\n"
    "\tgl_Position.z = gl_Position.z * 2.0 - gl_Position.w;\n"
    "}\n";

constexpr char kPixelMain[] =
    "void main()\n"
    "{\n"
    "\tzorva_main();\n"
    "}\n";

// vPos: Direct3D 9 gives the pixel's integer coordinates, x right and y down from the target's top row.
// The translation reads gl_FragCoord (half-integer centres) with a flip uniform of its own; rows are
// already stored top row first (see kVertexMain), so both coordinates only lose the half pixel.
bool FixPixelPosition(std::string* source) {
    static const std::string kTranslated = "vec4(gl_FragCoord.x, (gl_FragCoord.y * vposFlip.x) + vposFlip.y,";
    static const std::string kDirect3D = "vec4(gl_FragCoord.x - 0.5, gl_FragCoord.y - 0.5,";
    const size_t at = source->find(kTranslated);
    if (at == std::string::npos) return source->find("gl_FragCoord") == std::string::npos;
    source->replace(at, kTranslated.size(), kDirect3D);
    return true;
}

void Slots(const MOJOSHADER_parseData& data, MOJOSHADER_uniformType type, size_t registers,
           std::vector<int>* slots, int* count) {
    slots->assign(registers, -1);
    int packed = 0;
    for (int i = 0; i < data.uniform_count; ++i) {
        const MOJOSHADER_uniform& u = data.uniforms[i];
        if (u.type != type) continue;
        const int n = u.array_count > 0 ? u.array_count : 1;
        for (int r = 0; r < n; ++r) {
            const int reg = u.index + r;
            if (reg >= 0 && static_cast<size_t>(reg) < registers) (*slots)[static_cast<size_t>(reg)] = packed;
            ++packed;
        }
    }
    *count = packed;
}

// The constant table a compiler leaves in a comment ("CTAB"): every offset in it, to the creator and
// target texts, the constants, their names, type descriptions and struct members, must lie within it and
// every text must end within it. The translator follows them without looking.
class ConstantTableCheck {
  public:
    ConstantTableCheck(const uint8_t* table, size_t size) : table_(table), size_(size) {}

    bool Valid() const {
        if (size_ < 28) return false;
        const uint32_t count = Word(12), infos = Word(16);
        if (Word(0) < 28 || !Text(Word(4)) || !Text(Word(24)) || !Fits(infos, uint64_t{count} * 20))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t at = infos + i * 20;
            if (!Text(Word(at)) || !Type(Word(at + 12), 0)) return false;
            if (Word(at + 16) != 0 && !Fits(Word(at + 16), 4)) return false;
        }
        return true;
    }

  private:
    uint32_t Word(uint64_t at) const {
        uint32_t v = 0;
        if (at + 4 <= size_) std::memcpy(&v, table_ + at, 4);
        return v;
    }
    uint16_t Half(uint64_t at) const {
        uint16_t v = 0;
        if (at + 2 <= size_) std::memcpy(&v, table_ + at, 2);
        return v;
    }
    bool Fits(uint64_t at, uint64_t bytes) const { return at <= size_ && bytes <= size_ - at; }
    bool Text(uint32_t at) const { return at < size_ && std::memchr(table_ + at, 0, size_ - at) != nullptr; }
    // A type description and, below it, its struct members' names and types, a few levels deep.
    bool Type(uint32_t at, int depth) const {
        if (depth > 8 || !Fits(at, 16)) return false;
        const uint32_t members = Half(at + 10), list = Word(at + 12);
        if (members == 0) return true;
        if (!Fits(list, uint64_t{members} * 8)) return false;
        for (uint32_t m = 0; m < members; ++m)
            if (!Text(Word(list + m * 8)) || !Type(Word(list + m * 8 + 4), depth + 1)) return false;
        return true;
    }

    const uint8_t* table_;
    size_t size_;
};

// The token stream's frame as the translator walks it: a version token, comments that fit in the
// stream, each constant table sound, and an end token. From Shader Model 2 on every instruction token
// carries its length, and the walk follows it: an instruction's high bit must be clear and its tokens
// must lie in the stream, for the translator reads as many operands as the opcode takes whatever the
// length says (and on past the stream's end), and goes on after reporting the error. The end token must be
// the stream's last: the translator walks (and follows constant tables in) whatever lies after it too.
bool TokenStreamIsSound(const uint32_t* tokens, uint32_t count, std::string* error) {
    const uint32_t kind = tokens[0] >> 16;
    if (kind != 0xFFFE && kind != 0xFFFF) return Fail(error, "shader translation: no version token");
    const bool lengthsKnown = ((tokens[0] >> 8) & 0xFF) >= 2;
    for (uint32_t i = 1; i < count;) {
        const uint32_t token = tokens[i];
        if (token == 0x0000FFFF) {
            if (i + 1 != count) return Fail(error, "shader translation: tokens follow the end token");
            return true;
        }
        if ((token & 0xFFFF) == 0xFFFE) {
            const uint32_t length = (token >> 16) & 0x7FFF;
            if (length > count - i - 1)
                return Fail(error, "shader translation: a comment runs past the token stream");
            if (length >= 1 && tokens[i + 1] == 0x42415443 &&  // "CTAB"
                !ConstantTableCheck(reinterpret_cast<const uint8_t*>(tokens + i + 2), (length - 1) * 4u)
                     .Valid())
                return Fail(error, "shader translation: the constant table's offsets lie outside it");
            i += 1 + length;
            continue;
        }
        if (!lengthsKnown) {
            ++i;
            continue;
        }
        if ((token & 0x80000000u) != 0)
            return Fail(error, "shader translation: an instruction token has its high bit set");
        const uint32_t length = (token >> 24) & 0xF;
        if (length > count - i - 1)
            return Fail(error, "shader translation: an instruction runs past the token stream");
        i += 1 + length;
    }
    return Fail(error, "shader translation: the token stream has no end token");
}

// The translator may read an instruction's operands past a stream that ends early (Shader Model 1 gives
// no lengths to check them by). It reads a copy followed by end tokens, enough for the longest
// instruction, so that such a read finds an end and never leaves the copy.
constexpr uint32_t kGuardTokens = 32;

bool CompileGlsl(GLenum kind, const std::string& source, GLuint* out, std::string* error) {
    GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        *error = std::string("GLSL compile: ") + log;
        glDeleteShader(shader);
        return false;
    }
    *out = shader;
    return true;
}

}  // namespace

bool TranslateStage(const uint32_t* tokens, uint32_t count, bool pixel, StageShader* out, std::string* glsl,
                    std::string* error) {
    // The translator reads the version token and the end token before anything else.
    if (!tokens || count < 2) {
        *error = "shader translation: the token stream holds fewer than two tokens";
        return false;
    }
    if (!TokenStreamIsSound(tokens, count, error)) return false;
    std::vector<uint32_t> guarded(tokens, tokens + count);
    guarded.resize(size_t{count} + kGuardTokens, 0x0000FFFF);
    const MOJOSHADER_parseData* data = MOJOSHADER_parse(
        MOJOSHADER_PROFILE_GLSL120, "zorva_main", reinterpret_cast<const unsigned char*>(guarded.data()),
        count * 4u, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr);
    if (data->error_count > 0) {
        *error =
            std::string("shader translation: ") + (data->errors[0].error ? data->errors[0].error : "error");
        MOJOSHADER_freeParseData(data);
        return false;
    }
    const bool isPixel = data->shader_type == MOJOSHADER_TYPE_PIXEL;
    if (isPixel != pixel) {
        *error = "shader translation: the token stream is of the other stage";
        MOJOSHADER_freeParseData(data);
        return false;
    }
    StageShader s;
    s.pixel = pixel;
    Slots(*data, MOJOSHADER_UNIFORM_FLOAT, 256, &s.floatSlots, &s.floatCount);
    for (int r = 0; r < 256; ++r)
        if (s.floatSlots[static_cast<size_t>(r)] >= 0)
            s.floatRegisters.emplace_back(r, s.floatSlots[static_cast<size_t>(r)]);
    std::sort(s.floatRegisters.begin(), s.floatRegisters.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    Slots(*data, MOJOSHADER_UNIFORM_INT, 16, &s.intSlots, &s.intCount);
    Slots(*data, MOJOSHADER_UNIFORM_BOOL, 16, &s.boolSlots, &s.boolCount);
    for (int i = 0; i < data->sampler_count; ++i)
        s.samplers.push_back({data->samplers[i].index, static_cast<int>(data->samplers[i].type),
                              data->samplers[i].name ? data->samplers[i].name : ""});
    if (!pixel)
        for (int i = 0; i < data->attribute_count; ++i)
            s.inputs.push_back({static_cast<int>(data->attributes[i].usage), data->attributes[i].index,
                                data->attributes[i].name ? data->attributes[i].name : ""});
    std::string source(data->output, static_cast<size_t>(data->output_len));
    MOJOSHADER_freeParseData(data);
    // This MojoShader names the function main whatever it is asked for.
    const size_t at = source.find("void main()");
    if (at == std::string::npos) {
        *error = "shader translation: no main function in the GLSL";
        return false;
    }
    source.replace(at, 11, "void zorva_main()");
    if (pixel && !FixPixelPosition(&source)) {
        *error = "shader translation: the pixel position (vPos) is read in a form this backend does not know";
        return false;
    }
    source += pixel ? kPixelMain : kVertexMain;
    *out = std::move(s);
    *glsl = std::move(source);
    return true;
}

bool CompileStage(const uint32_t* tokens, uint32_t count, bool pixel, StageShader* out, std::string* error) {
    StageShader s;
    std::string source;
    if (!TranslateStage(tokens, count, pixel, &s, &source, error)) return false;
    if (!CompileGlsl(pixel ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, source, &s.shader, error)) return false;
    *out = std::move(s);
    return true;
}

bool LinkProgram(const StageShader& vs, const StageShader& ps, Program* out, std::string* error) {
    GLuint program = glCreateProgram();
    glAttachShader(program, vs.shader);
    glAttachShader(program, ps.shader);
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(program, sizeof(log), nullptr, log);
        *error = std::string("GLSL link: ") + log;
        glDeleteProgram(program);
        return false;
    }
    Program p;
    p.program = program;
    p.vsFloats = glGetUniformLocation(program, "vs_uniforms_vec4");
    p.vsInts = glGetUniformLocation(program, "vs_uniforms_ivec4");
    p.vsBools = glGetUniformLocation(program, "vs_uniforms_bool");
    p.psFloats = glGetUniformLocation(program, "ps_uniforms_vec4");
    p.psInts = glGetUniformLocation(program, "ps_uniforms_ivec4");
    p.psBools = glGetUniformLocation(program, "ps_uniforms_bool");
    p.pixelFix = glGetUniformLocation(program, "zorva_pixel_fix");
    auto consecutive = [&](GLint first, const char* name, int count) {
        if (first < 0 || count <= 1) return first >= 0;
        const std::string last = std::string(name) + "[" + std::to_string(count - 1) + "]";
        return glGetUniformLocation(program, last.c_str()) == first + count - 1;
    };
    p.vsFloatsConsecutive = consecutive(p.vsFloats, "vs_uniforms_vec4", vs.floatCount);
    p.psFloatsConsecutive = consecutive(p.psFloats, "ps_uniforms_vec4", ps.floatCount);
    p.vs.floats.assign(static_cast<size_t>(vs.floatCount) * 4, 0.0f);
    p.vs.ints.assign(static_cast<size_t>(vs.intCount) * 4, 0);
    p.vs.bools.assign(static_cast<size_t>(vs.boolCount), 0);
    p.ps.floats.assign(static_cast<size_t>(ps.floatCount) * 4, 0.0f);
    p.ps.ints.assign(static_cast<size_t>(ps.intCount) * 4, 0);
    p.ps.bools.assign(static_cast<size_t>(ps.boolCount), 0);
    for (const StageShader::Input& input : vs.inputs) {
        const GLint location = glGetAttribLocation(program, input.name.c_str());
        if (location >= 0) p.attributes.push_back({input.usage, input.index, location});
    }
    for (const StageShader* stage : {&vs, &ps}) {
        for (const StageShader::Sampler& sampler : stage->samplers) {
            const GLint location = glGetUniformLocation(program, sampler.name.c_str());
            const int unit = stage->pixel ? sampler.index : kVertexSamplerUnit0 + sampler.index;
            if (location >= 0) p.samplers.push_back({location, unit, sampler.type});
        }
    }
    glUseProgram(program);
    for (const Program::SamplerBinding& s : p.samplers)
        glUniform1i(s.location, s.unit);
    *out = std::move(p);
    return true;
}

}  // namespace compat::gfx::gl
