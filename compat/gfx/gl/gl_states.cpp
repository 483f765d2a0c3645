// The OpenGL backend's pipeline state as a draw applies it: render states, shader programs, textures and
// samplers, vertex input.
#include "compat/gfx/gl/gl_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "compat/gfx/gl/gl.h"

namespace compat::gfx::gl {

namespace {

using recording::Node;

}  // namespace

// ---- Render states, programs, textures and vertex input --------------------------------------------------

void Device::ApplyRenderStates() {
    // Sets the whole fixed pipeline from the device's recorded state without comparing against
    // what OpenGL already holds. For that reason the switches set here have a disabling branch as
    // well as an enabling one: a test left on by the previous draw would otherwise leak into this
    // one. The scissor and the write masks also stay in force afterwards, and OpenGL's clears obey
    // them.
    const recording::DeviceState& st = inner_->State();
    auto rs = [&](RenderState s) { return st.renderStates[static_cast<uint32_t>(s)]; };
    const Viewport& vp = st.viewport;
    // The rectangle goes in without turning y round, because the vertex shader's wrapper has
    // already flipped the position. A vertex at the top of Direct3D's clip space (y = 1, w = 1)
    // leaves the shader at y = -1 and lands on row vp.y, counted from row 0. The scissor rectangle
    // below relies on the same flip.
    glViewport(static_cast<GLint>(vp.x), static_cast<GLint>(vp.y), static_cast<GLsizei>(vp.width),
               static_cast<GLsizei>(vp.height));
    // The wrapper stretches depth from 0..1 to -1..1, and this range maps it back to minZ..maxZ.
    glDepthRange(vp.minZ, vp.maxZ);
    if (rs(RenderState::ScissorTestEnable) != 0) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(st.scissor.left, st.scissor.top, st.scissor.right - st.scissor.left,
                  st.scissor.bottom - st.scissor.top);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    // Depth.
    if (rs(RenderState::ZEnable) != kZbFalse && st.depthStencil.object != nullptr) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(CompareFunc(rs(RenderState::ZFunc)));
    } else {
        // With the test disabled OpenGL writes no depth either, so the mask set next has no effect
        // in this case.
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(rs(RenderState::ZWriteEnable) != 0 ? GL_TRUE : GL_FALSE);
    const float bias = FloatOf(rs(RenderState::DepthBias));
    const float slope = FloatOf(rs(RenderState::SlopeScaleDepthBias));
    if (bias != 0.0f || slope != 0.0f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        // Direct3D's bias is an amount of depth, while OpenGL counts in smallest resolvable depth
        // steps. The factor is 2 to the power 24, the number of steps in a 24-bit depth buffer, so
        // a bias of 0.0001 becomes about 1678 units. The slope factor needs no conversion.
        glPolygonOffset(slope, bias * 16777216.0f);
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    // Culling: front faces are the device's clockwise ones.
    switch (rs(RenderState::CullMode)) {
        // The cull mode names the winding to discard. The flipped y makes a triangle that Direct3D
        // sees as clockwise counter-clockwise in OpenGL's window coordinates, which is OpenGL's
        // default front face, so discarding clockwise means culling GL_FRONT.
        case kCullCw:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
            break;
        case kCullCcw:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            break;
        default:
            glDisable(GL_CULL_FACE);
    }
    const uint32_t fill = rs(RenderState::FillMode);
    glPolygonMode(GL_FRONT_AND_BACK, fill == kFillPoint       ? GL_POINT
                                     : fill == kFillWireframe ? GL_LINE
                                                              : GL_FILL);
    // Alpha test.
    if (rs(RenderState::AlphaTestEnable) != 0) {
        glEnable(GL_ALPHA_TEST);
        // The reference is a byte in Direct3D and a fraction here: 128 becomes about 0.502. Bits
        // above the low eight are dropped.
        glAlphaFunc(CompareFunc(rs(RenderState::AlphaFunc)),
                    static_cast<float>(rs(RenderState::AlphaRef) & 0xFF) / 255.0f);
    } else {
        glDisable(GL_ALPHA_TEST);
    }
    // Blending.
    if (rs(RenderState::AlphaBlendEnable) != 0) {
        glEnable(GL_BLEND);
        const uint32_t src = rs(RenderState::SrcBlend);
        const uint32_t dst = rs(RenderState::DestBlend);
        GLenum srcColor = BlendFactor(src, true);
        GLenum dstColor = BlendFactor(dst, false);
        // The two "both" modes are set through the source state alone and decide both factors, so
        // the destination state is ignored and the destination factor is derived from the source
        // value too.
        if (src == kBlendBothSrcAlpha || src == kBlendBothInvSrcAlpha) dstColor = BlendFactor(src, false);
        // Without separate alpha blending the alpha channel follows the colour factors, including
        // a destination replaced just above. This copy therefore has to come after that
        // replacement.
        GLenum srcAlpha = srcColor;
        GLenum dstAlpha = dstColor;
        GLenum opAlpha = BlendEquation(rs(RenderState::BlendOp));
        if (rs(RenderState::SeparateAlphaBlendEnable) != 0) {
            srcAlpha = BlendFactor(rs(RenderState::SrcBlendAlpha), true);
            dstAlpha = BlendFactor(rs(RenderState::DestBlendAlpha), false);
            opAlpha = BlendEquation(rs(RenderState::BlendOpAlpha));
        }
        glBlendFuncSeparate(srcColor, dstColor, srcAlpha, dstAlpha);
        glBlendEquationSeparate(BlendEquation(rs(RenderState::BlendOp)), opAlpha);
        float factor[4];
        ColorOf(rs(RenderState::BlendFactor), factor);
        glBlendColor(factor[0], factor[1], factor[2], factor[3]);
    } else {
        glDisable(GL_BLEND);
    }
    // Stencil: the counter-clockwise set serves back faces in two-sided mode.
    if (rs(RenderState::StencilEnable) != 0 && st.depthStencil.object != nullptr) {
        glEnable(GL_STENCIL_TEST);
        // Reference and masks are cut to eight bits. One reference and one read mask serve both
        // faces, even in two-sided mode.
        const GLint ref = static_cast<GLint>(rs(RenderState::StencilRef) & 0xFF);
        const GLuint mask = rs(RenderState::StencilMask) & 0xFF;
        const bool twoSided = rs(RenderState::TwoSidedStencilMode) != 0;
        glStencilFuncSeparate(GL_FRONT, CompareFunc(rs(RenderState::StencilFunc)), ref, mask);
        glStencilOpSeparate(GL_FRONT, StencilOp(rs(RenderState::StencilFail)),
                            StencilOp(rs(RenderState::StencilZFail)),
                            StencilOp(rs(RenderState::StencilPass)));
        // OpenGL keeps separate stencil state for back faces, so it has to be written even when
        // two-sided mode is off. It then repeats the front set, and both windings behave alike.
        glStencilFuncSeparate(
            GL_BACK, CompareFunc(rs(twoSided ? RenderState::CcwStencilFunc : RenderState::StencilFunc)), ref,
            mask);
        glStencilOpSeparate(
            GL_BACK, StencilOp(rs(twoSided ? RenderState::CcwStencilFail : RenderState::StencilFail)),
            StencilOp(rs(twoSided ? RenderState::CcwStencilZFail : RenderState::StencilZFail)),
            StencilOp(rs(twoSided ? RenderState::CcwStencilPass : RenderState::StencilPass)));
        glStencilMask(rs(RenderState::StencilWriteMask) & 0xFF);
    } else {
        glDisable(GL_STENCIL_TEST);
    }
    // Colour masks per target.
    const RenderState masks[4] = {RenderState::ColorWriteEnable, RenderState::ColorWriteEnable1,
                                  RenderState::ColorWriteEnable2, RenderState::ColorWriteEnable3};
    for (GLuint i = 0; i < 4; ++i) {
        const uint32_t m = rs(masks[i]);
        glColorMaski(i, (m & kColorWriteRed) != 0, (m & kColorWriteGreen) != 0, (m & kColorWriteBlue) != 0,
                     (m & kColorWriteAlpha) != 0);
    }
    // User clip planes, in the clip space the vertex shader writes (the model-view matrix stays identity).
    const uint32_t planes = rs(RenderState::ClipPlaneEnable);
    for (GLenum i = 0; i < 6; ++i) {
        if ((planes >> i) & 1) {
            // The wrapper copies the position to gl_ClipVertex before it flips y and stretches z,
            // so the planes can be passed on as the device recorded them, only widened to double.
            const double eq[4] = {st.clipPlanes[i][0], st.clipPlanes[i][1], st.clipPlanes[i][2],
                                  st.clipPlanes[i][3]};
            glClipPlane(GL_CLIP_PLANE0 + i, eq);
            glEnable(GL_CLIP_PLANE0 + i);
        } else {
            glDisable(GL_CLIP_PLANE0 + i);
        }
    }
}

// Returns the compiled stage of a shader object, compiling it on first use, or null if that
// failed. The failed flag stops a bad shader from being compiled and logged again at the next
// draw. The key is the object's address, so an entry must not outlive its node. ApplyProgram keeps
// the returned pointer while a second call may insert another entry, so the container must not
// move its elements.
StageEntry* Device::Stage(Node* node, const std::vector<uint32_t>& tokens, bool pixel) {
    StageEntry& entry = stages_[node];
    if (entry.stage.shader == 0 && !entry.failed) {
        std::string error;
        if (!CompileStage(tokens.data(), static_cast<uint32_t>(tokens.size()), pixel, &entry.stage, &error)) {
            entry.failed = true;
            Log(std::string("gl: ") + (pixel ? "pixel" : "vertex") + " shader: " + error);
        }
    }
    return entry.failed ? nullptr : &entry;
}

// Selects the linked program for the bound shader pair, building it if needed, and brings its
// uniforms up to date. It also sets program_, vertexStage_ and pixelStage_, which the texture and
// vertex input steps depend on.
bool Device::ApplyProgram(const char* call) {
    const recording::DeviceState& st = inner_->State();
    auto* vs = static_cast<recording::VertexShader*>(st.vertexShader.object);
    auto* ps = static_cast<recording::PixelShader*>(st.pixelShader.object);
    if (vs == nullptr || ps == nullptr)
        return Unsupported(call,
                           "drawing without a vertex and a pixel shader (fixed function) is not supported");
    const auto key = std::make_pair(static_cast<Node*>(vs), static_cast<Node*>(ps));
    // A pair that failed before is refused here without another message or another attempt to
    // link.
    if (failedPrograms_.count(key) != 0) return false;
    StageEntry* v = Stage(vs, vs->tokens(), false);
    StageEntry* p = Stage(ps, ps->tokens(), true);
    if (v == nullptr || p == nullptr) {
        failedPrograms_.insert(key);
        return Unsupported(call, "a shader OpenGL cannot compile");
    }
    auto found = programs_.find(key);
    if (found == programs_.end()) {
        Program program;
        std::string error;
        if (!LinkProgram(v->stage, p->stage, &program, &error)) {
            failedPrograms_.insert(key);
            Log("gl: " + error);
            return Unsupported(call, "a shader pair OpenGL cannot link");
        }
        // A new program's uniforms are all zero in OpenGL, and LinkProgram fills the held copies
        // with zeros to match. The comparisons below are therefore right from the first draw on.
        found = programs_.emplace(key, std::move(program)).first;
        usedProgram_ = found->second.program;  // linking left it in use
    }
    program_ = &found->second;
    vertexStage_ = &v->stage;
    pixelStage_ = &p->stage;
    // The glUniform calls below act on the program in use, so this switch has to come before them.
    if (usedProgram_ != program_->program) {
        glUseProgram(program_->program);
        usedProgram_ = program_->program;
    }
    // Constants: the program keeps the values it was given, so only the registers that differ from them go
    // up, in runs of neighbouring elements. The comparison catches every way the registers change (the
    // Set calls, state blocks, a reset) at the cost of a 16-byte compare per register the shaders read.
    auto floats = [&](GLint location, bool consecutive, const StageShader& stage, const float(*file)[4],
                      std::vector<float>& held) {
        // A negative location means the linked program has no such active array, and there is
        // nothing to set.
        if (location < 0 || stage.floatCount == 0) return;
        int runStart = 0;
        int runEnd = 0;  // slots [runStart, runEnd) wait to go up
        bool changed = false;
        auto flush = [&] {
            if (runEnd > runStart)
                glUniform4fv(location + runStart, runEnd - runStart,
                             &held[static_cast<size_t>(runStart) * 4]);
        };
        // The list is sorted by packed slot, which is what lets neighbouring changes join into
        // runs. If slots 3, 4, 5 and 9 changed, the run grows to [3, 6), slot 9 sends those three
        // elements and starts [9, 10), and the flush after the loop sends that last one.
        for (const auto& [reg, slot] : stage.floatRegisters) {
            float* to = &held[static_cast<size_t>(slot) * 4];
            // Bits are compared, not numbers: an unchanged NaN is not sent again, while a change
            // from 0.0 to -0.0 is.
            if (std::memcmp(to, file[reg], 16) == 0) continue;
            // The held copy is updated before anything is sent, because flush reads the values
            // from it.
            std::memcpy(to, file[reg], 16);
            changed = true;
            // When element locations do not follow one another, location + slot may belong to
            // something else. The change is just noted and the whole array goes up once after the
            // loop.
            if (!consecutive) continue;
            if (slot == runEnd && runEnd > runStart) {
                ++runEnd;
            } else {
                flush();
                runStart = slot;
                runEnd = slot + 1;
            }
        }
        if (consecutive)
            flush();
        else if (changed)
            glUniform4fv(location, stage.floatCount, held.data());
    };
    auto ints = [&](GLint location, const StageShader& stage, const int32_t(*file)[4],
                    std::vector<int32_t>& held) {
        if (location < 0 || stage.intCount == 0) return;
        bool changed = false;
        // Integer registers are few, so one change sends the whole packed array instead of a run.
        // Registers the shader does not use have slot -1 and are skipped before the held array is
        // indexed.
        for (size_t r = 0; r < kShaderIntConstants; ++r) {
            const int slot = stage.intSlots[r];
            if (slot < 0 || std::memcmp(&held[static_cast<size_t>(slot) * 4], file[r], 16) == 0) continue;
            std::memcpy(&held[static_cast<size_t>(slot) * 4], file[r], 16);
            changed = true;
        }
        if (changed) glUniform4iv(location, stage.intCount, held.data());
    };
    auto bools = [&](GLint location, const StageShader& stage, const int32_t* file,
                     std::vector<int32_t>& held) {
        if (location < 0 || stage.boolCount == 0) return;
        bool changed = false;
        for (size_t r = 0; r < kShaderBoolConstants; ++r) {
            const int slot = stage.boolSlots[r];
            if (slot < 0) continue;
            // Any nonzero value counts as true and is held as 1, so a register going from 1 to 2
            // causes no upload.
            const int32_t value = file[r] != 0;
            if (held[static_cast<size_t>(slot)] == value) continue;
            held[static_cast<size_t>(slot)] = value;
            changed = true;
        }
        if (changed) glUniform1iv(location, stage.boolCount, held.data());
    };
    Program& pr = *program_;
    floats(pr.vsFloats, pr.vsFloatsConsecutive, *vertexStage_, st.vertexFloats, pr.vs.floats);
    floats(pr.psFloats, pr.psFloatsConsecutive, *pixelStage_, st.pixelFloats, pr.ps.floats);
    ints(pr.vsInts, *vertexStage_, st.vertexInts, pr.vs.ints);
    ints(pr.psInts, *pixelStage_, st.pixelInts, pr.ps.ints);
    bools(pr.vsBools, *vertexStage_, st.vertexBools, pr.vs.bools);
    bools(pr.psBools, *pixelStage_, st.pixelBools, pr.ps.bools);
    if (pr.pixelFix >= 0) {
        const Viewport& vp = st.viewport;
        // Clip space is two units wide, so one pixel of an 800-pixel viewport spans 2/800 and half
        // a pixel is 1/800 = 0.00125. The shader multiplies this by w so that the shift survives
        // the perspective divide. An empty viewport gives 0 instead of a division by zero. The
        // last two values carry the viewport's size.
        const float fix[4] = {vp.width > 0 ? 1.0f / static_cast<float>(vp.width) : 0.0f,
                              vp.height > 0 ? 1.0f / static_cast<float>(vp.height) : 0.0f,
                              static_cast<float>(vp.width), static_cast<float>(vp.height)};
        if (std::memcmp(fix, pr.pixelFixValue, sizeof fix) != 0) {
            glUniform4fv(pr.pixelFix, 1, fix);
            std::memcpy(pr.pixelFixValue, fix, sizeof fix);
        }
    }
    return true;
}

// Binds a texture and sets the sampler states for the samplers the linked program kept. It reads
// program_, so ApplyProgram must have succeeded first.
void Device::ApplyTextures() {
    const recording::DeviceState& st = inner_->State();
    for (const Program::SamplerBinding& binding : program_->samplers) {
        // Units 0-15 are the pixel samplers, 16-19 the vertex samplers.
        const uint32_t sampler = binding.unit < 16
                                     ? static_cast<uint32_t>(binding.unit)
                                     : kVertexTextureSampler0 + static_cast<uint32_t>(binding.unit - 16);
        const int slot = recording::SamplerSlot(sampler);
        if (slot < 0) continue;
        const GLenum targets[3] = {GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_3D};
        const GLenum target = targets[std::clamp(binding.type, 0, 2)];
        // The unit must be active before SrgbView or the bind below runs, since glBindTexture acts
        // on the active unit.
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(binding.unit));
        IBaseTexture* texture = st.textures[slot].object;
        TexStore* store = texture != nullptr ? TextureStore(*dynamic_cast<Node*>(texture)) : nullptr;
        // The sampler's states.
        const uint32_t* ss = st.samplerStates[slot];
        auto s = [&](SamplerState which) { return ss[static_cast<uint32_t>(which)]; };
        GLuint name = store != nullptr ? store->name : 0;
        // SrgbView may bind textures of its own while it creates the view, so it has to run before
        // the final bind.
        if (store != nullptr && s(SamplerState::SrgbTexture) != 0) name = SrgbView(*store);
        // If the texture's kind differs from the one the shader samples, say a 2D texture under a
        // cube sampler, name 0 is bound instead, as for an empty slot.
        glBindTexture(target, store != nullptr && store->target == target ? name : 0);
        // The states go to the unit's sampler object and not to the texture, so one texture can be
        // read with different states on two units.
        const GLuint object = samplers_[binding.unit];
        glSamplerParameteri(object, GL_TEXTURE_WRAP_S,
                            static_cast<GLint>(AddressMode(s(SamplerState::AddressU))));
        glSamplerParameteri(object, GL_TEXTURE_WRAP_T,
                            static_cast<GLint>(AddressMode(s(SamplerState::AddressV))));
        glSamplerParameteri(object, GL_TEXTURE_WRAP_R,
                            static_cast<GLint>(AddressMode(s(SamplerState::AddressW))));
        const uint32_t minF = s(SamplerState::MinFilter);
        const uint32_t magF = s(SamplerState::MagFilter);
        const uint32_t mipF = s(SamplerState::MipFilter);
        // Filters other than point and none, anisotropic included, count as linear here;
        // anisotropy itself is set separately below.
        const bool minLinear = minF != kTexFilterPoint && minF != kTexFilterNone;
        // Without a mip filter this choice stands and only the base level is read. Otherwise the
        // two lines below replace it: linear minification with point mips, for example, gives
        // GL_LINEAR_MIPMAP_NEAREST.
        GLenum min = minLinear ? GL_LINEAR : GL_NEAREST;
        if (mipF == kTexFilterPoint) min = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        if (mipF >= kTexFilterLinear) min = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glSamplerParameteri(object, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
        glSamplerParameteri(object, GL_TEXTURE_MAG_FILTER,
                            magF != kTexFilterPoint && magF != kTexFilterNone ? GL_LINEAR : GL_NEAREST);
        const bool aniso = minF == kTexFilterAnisotropic || magF == kTexFilterAnisotropic;
        // The value is put back to 1 when neither filter is anisotropic, since the sampler object
        // keeps what an earlier draw set. OpenGL rejects values below 1, hence the lower bound.
        glSamplerParameterf(object, GL_TEXTURE_MAX_ANISOTROPY,
                            aniso ? static_cast<float>(std::max(1u, s(SamplerState::MaxAnisotropy))) : 1.0f);
        glSamplerParameterf(object, GL_TEXTURE_LOD_BIAS, FloatOf(s(SamplerState::MipMapLodBias)));
        // Despite its name, MaxMipLevel is the index of the most detailed level allowed, which
        // makes it OpenGL's minimum LOD: a value of 2 keeps levels 0 and 1 from being used.
        glSamplerParameterf(object, GL_TEXTURE_MIN_LOD, static_cast<float>(s(SamplerState::MaxMipLevel)));
        float border[4];
        ColorOf(s(SamplerState::BorderColor), border);
        glSamplerParameterfv(object, GL_TEXTURE_BORDER_COLOR, border);
    }
    glActiveTexture(GL_TEXTURE0);
}

// Returns a second texture name over the same texels whose format decodes sRGB on reading. The
// view shares the store's storage, so later uploads show through it and it is created once. Where
// views or a matching format are lacking, the plain name is returned and the texels are read
// undecoded.
GLuint Device::SrgbView(TexStore& store) {
    if (store.srgbView != 0) return store.srgbView;
    const GLenum viewFormat = SrgbViewFormat(store.gl.internal);
    if (!textureViews_ || viewFormat == 0) {
        Unsupported("SetSamplerState", "SRGBTEXTURE is not honoured for format " +
                                           std::to_string(static_cast<uint32_t>(store.format)) +
                                           ": its texels are read as stored");
        return store.name;
    }
    glBindTexture(store.target, store.name);
    GLint levels = 1;
    // glTextureView demands immutable storage, and this asks how many levels that storage has so
    // that the view covers all of them.
    glGetTexParameteriv(store.target, GL_TEXTURE_IMMUTABLE_LEVELS, &levels);
    glGenTextures(1, &store.srgbView);
    // The new name must not have been bound before this call, which gives it its target. A cube
    // map's view needs its six faces as layers; the other kinds take one.
    glTextureView(store.srgbView, store.target, store.name, viewFormat, 0, static_cast<GLuint>(levels), 0,
                  store.target == GL_TEXTURE_CUBE_MAP ? 6 : 1);
    glBindTexture(store.target, store.srgbView);
    // A view shares texels but not parameters, so the level limit and the channel swizzle have to
    // be set on it again.
    glTexParameteri(store.target, GL_TEXTURE_MAX_LEVEL, levels - 1);
    glTexParameteriv(store.target, GL_TEXTURE_SWIZZLE_RGBA, store.gl.swizzle);
    return store.srgbView;
}

// Returns the OpenGL copy of a buffer, created or refreshed from the given bytes, and leaves it
// bound to target. ApplyVertexInput relies on that binding when it sets the attribute pointer.
BufStore* Device::BufferStore(Node& node, const uint8_t* bytes, uint32_t size, GLenum target) {
    BufStore& store = buffers_[&node];
    if (store.name == 0) {
        glGenBuffers(1, &store.name);
        glBindBuffer(target, store.name);
        glBufferData(target, size, bytes, GL_DYNAMIC_DRAW);
        store.size = size;
        store.generation = node.generation;
        // This pair is the empty range: a low above any offset and a high of 0, so that a later
        // minimum and maximum yield exactly the bytes touched.
        node.dirtyLow = UINT32_MAX;
        node.dirtyHigh = 0;
        return &store;
    }
    glBindBuffer(target, store.name);
    if (store.generation != node.generation) {
        // Only the bytes locked since the last upload go up.
        const uint32_t low = std::min(node.dirtyLow, size);
        // Both ends are clamped to the buffer's size. For a 1024-byte buffer the empty range
        // becomes low 1024 and high 0, which fails the test below and uploads nothing.
        const uint32_t high = std::min(node.dirtyHigh, size);
        if (low < high) glBufferSubData(target, low, high - low, bytes + low);
        node.dirtyLow = UINT32_MAX;
        node.dirtyHigh = 0;
        store.generation = node.generation;
    }
    return &store;
}

// Points the program's attributes at the vertex streams by matching declaration elements on usage
// and index. A nonzero upStride means the draw brought its own vertices: stream 0 is then read
// from scratchVertices_ with that stride.
bool Device::ApplyVertexInput(const char* call, uint32_t upStride) {
    const recording::DeviceState& st = inner_->State();
    auto* decl = static_cast<recording::VertexDeclaration*>(st.declaration.object);
    if (decl == nullptr)
        return Unsupported(call, "vertex input from an FVF code is not supported: set a declaration");
    // One bit per attribute location, which is why locations of 32 and above are skipped below.
    uint32_t enabled = 0;
    for (const VertexElement& e : decl->elements()) {
        // Stream 0xFF marks the end of a Direct3D declaration.
        if (e.stream == 0xFF) break;
        GLint location = -1;
        for (const Program::Attribute& a : program_->attributes)
            if (a.usage == static_cast<int>(e.usage) && a.index == e.usageIndex) location = a.location;
        if (location < 0 || location >= 32) continue;
        AttribFormat f;
        if (!LookUpDeclType(e.type, &f)) continue;
        uint32_t stride = 0;
        uintptr_t offset = e.offset;
        if (upStride != 0 && e.stream == 0) {
            glBindBuffer(GL_ARRAY_BUFFER, scratchVertices_);
            stride = upStride;
        } else {
            const recording::StreamSource& source = st.streams[e.stream];
            auto* vb = static_cast<recording::VertexBuffer*>(source.buffer.object);
            // With no buffer on the stream the attribute stays out of the mask and is disabled
            // below, so the shader reads the attribute's constant current value instead of stale
            // memory.
            if (vb == nullptr) continue;
            BufferStore(*vb, vb->Bytes(), vb->desc().size, GL_ARRAY_BUFFER);
            stride = source.stride;
            offset += source.offset;
        }
        const uint32_t frequency = st.streams[e.stream].frequency;
        // For instance data the low 30 bits say how many instances share one element, with 0
        // treated as 1. Other streams need an explicit divisor of 0, because the location may
        // still hold one from an earlier draw.
        glVertexAttribDivisor(static_cast<GLuint>(location), (frequency & kStreamSourceInstanceData) != 0
                                                                 ? std::max(1u, frequency & 0x3FFFFFFF)
                                                                 : 0);
        // OpenGL records the buffer bound to GL_ARRAY_BUFFER at this call, so the right one must
        // be bound by now. The pointer argument is then a byte offset into it.
        glVertexAttribPointer(static_cast<GLuint>(location), f.size, f.type, f.normalized,
                              static_cast<GLsizei>(stride), reinterpret_cast<const void*>(offset));
        enabled |= 1u << location;
    }
    // Only locations whose state differs are switched: going from mask 0b0111 to 0b0101 disables
    // location 1 and nothing else. This holds as long as enabledAttributes_ mirrors OpenGL's own
    // state.
    for (GLuint i = 0; i < 32; ++i) {
        const bool want = (enabled >> i) & 1;
        if (want != (((enabledAttributes_ >> i) & 1) != 0)) {
            if (want)
                glEnableVertexAttribArray(i);
            else
                glDisableVertexAttribArray(i);
        }
    }
    enabledAttributes_ = enabled;
    return true;
}

// Brings OpenGL to the state a draw needs; on false the draw must not go ahead, and the two
// outputs are left unwritten. The program comes before textures and vertex input because both look
// up their bindings in program_.
bool Device::Prepare(const char* call, uint32_t upStride, bool* instanced, GLsizei* instances) {
    if (!OnGlThread(call)) return false;
    if (!BindTargets(call,
                     inner_->State().renderStates[static_cast<uint32_t>(RenderState::SrgbWriteEnable)] != 0))
        return false;
    ApplyRenderStates();
    if (!ApplyProgram(call)) return false;
    ApplyTextures();
    if (!ApplyVertexInput(call, upStride)) return false;
    // Stream 0 carries the instance count in its low 30 bits when it is flagged as indexed data. A
    // count of 0 is raised to 1, and a draw without the flag gets one instance.
    const uint32_t f0 = inner_->State().streams[0].frequency;
    *instanced = (f0 & kStreamSourceIndexedData) != 0;
    *instances = static_cast<GLsizei>(*instanced ? std::max(1u, f0 & 0x3FFFFFFF) : 1);
    return true;
}

void Device::Finish() {
    MarkTargetsDrawn(rasterizing_);
    // OpenGL holds an error until it is read, so the one found here may come from any call since
    // the last check, not just the draw. It is written as four hex digits, so GL_INVALID_OPERATION
    // appears as 0x0502.
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04X", error);
        LogOnce(std::string("gl: a draw raised OpenGL error ") + code);
    }
}

}  // namespace compat::gfx::gl
