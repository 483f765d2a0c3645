// The recording device's pipeline: the fixed-function state, the draws that check it, and the vertex
// input and shader state with their constant registers.
#include <algorithm>
#include <cstring>

#include "compat/gfx/recording_impl.h"

namespace compat::gfx::recording {

namespace {

// Row-by-column product a * b, built in a separate r so the caller may assign the result over one
// of the operands. Order matters: with a the identity but for a.m[3][0] = 5, and b the identity
// but for b.m[0][0] = 2, r.m[3][0] is 5 * 2 = 10, whereas b * a would leave it at 5.
Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix r{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
        }
    }
    return r;
}

// Accepts View, Projection, the run from Texture0 to Texture7, and World up to but excluding
// kTransformStateCount. The transform methods use the number directly as an index into
// state_.transforms, so this check has to come before the access.
bool ValidTransform(uint32_t state) {
    return state == static_cast<uint32_t>(TransformState::View) ||
           state == static_cast<uint32_t>(TransformState::Projection) ||
           (state >= static_cast<uint32_t>(TransformState::Texture0) &&
            state <= static_cast<uint32_t>(TransformState::Texture7)) ||
           (state >= static_cast<uint32_t>(TransformState::World) && state < kTransformStateCount);
}

bool ValidPrimitive(PrimitiveType type) {
    const auto t = static_cast<uint32_t>(type);
    return t >= static_cast<uint32_t>(PrimitiveType::PointList) &&
           t <= static_cast<uint32_t>(PrimitiveType::TriangleFan);
}

}  // namespace

// ---- Fixed-function state ------------------------------------------------------------------------------

Result Device::SetTransform(TransformState state, const Matrix* matrix) {
    auto lock = Lock();
    // The call is logged before its arguments are checked, here and in the methods below, so the
    // log also holds calls that are then refused. The lock is taken first so that it spans both
    // the log entry and the change of state.
    if (Recording()) Record(Call(CallId::SetTransform).Enum(state).Value(matrix));
    const auto index = static_cast<uint32_t>(state);
    if (!ValidTransform(index) || matrix == nullptr) return kErrInvalidCall;
    state_.transforms[index] = *matrix;
    return kOk;
}

Result Device::GetTransform(TransformState state, Matrix* matrix) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetTransform).Enum(state));
    const auto index = static_cast<uint32_t>(state);
    if (!ValidTransform(index) || matrix == nullptr) return kErrInvalidCall;
    *matrix = state_.transforms[index];
    return kOk;
}

Result Device::MultiplyTransform(TransformState state, const Matrix* matrix) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::MultiplyTransform).Enum(state).Value(matrix));
    const auto index = static_cast<uint32_t>(state);
    if (!ValidTransform(index) || matrix == nullptr) return kErrInvalidCall;
    // The given matrix goes on the left and the current one on the right; swapping them gives
    // another transform. Starting from the identity, a call with A and then one with B leave B *
    // A.
    state_.transforms[index] = Multiply(*matrix, state_.transforms[index]);
    return kOk;
}

Result Device::SetViewport(const Viewport* viewport) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::SetViewport).Value(viewport));
    if (viewport == nullptr) return kErrInvalidCall;
    // Relies on render target 0 being bound: its surface gives the limits, as they are at the time
    // of this call.
    const SurfaceSpec& target = static_cast<Surface*>(state_.renderTargets[0].object)->spec();
    // The sums are made in 64 bits because 32 would wrap: x = 4294967295 with width 2 would come
    // to 1 and pass, but here comes to 4294967297 and is refused. A viewport that ends exactly at
    // the edge is accepted, for instance x = 600 and width 200 on a target 800 wide. The depth
    // limits are written as negated comparisons so that a NaN, for which both comparisons are
    // false, is refused too.
    if (viewport->width == 0 || viewport->height == 0 ||
        uint64_t{viewport->x} + viewport->width > target.width ||
        uint64_t{viewport->y} + viewport->height > target.height || !(viewport->minZ >= 0.0f) ||
        !(viewport->maxZ <= 1.0f)) {
        return kErrInvalidCall;
    }
    state_.viewport = *viewport;
    return kOk;
}

Result Device::GetViewport(Viewport* viewport) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetViewport));
    if (viewport == nullptr) return kErrInvalidCall;
    *viewport = state_.viewport;
    return kOk;
}

Result Device::SetMaterial(const Material* material) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::SetMaterial).Value(material));
    if (material == nullptr) return kErrInvalidCall;
    state_.material = *material;
    return kOk;
}

Result Device::GetMaterial(Material* material) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetMaterial));
    if (material == nullptr) return kErrInvalidCall;
    *material = state_.material;
    return kOk;
}

Result Device::SetLight(uint32_t index, const Light* light) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::SetLight).U32(index).Value(light));
    if (light == nullptr || light->type < LightType::Point || light->type > LightType::Directional) {
        return kErrInvalidCall;
    }
    // A light set for the first time starts disabled. When the index already has a slot,
    // try_emplace changes nothing and the line below replaces only the light, so one that was
    // enabled stays enabled with its new settings.
    auto [slot, added] = state_.lights.try_emplace(index, LightSlot{*light, false});
    if (!added) slot->second.light = *light;
    return kOk;
}

Result Device::GetLight(uint32_t index, Light* light) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetLight).U32(index));
    const auto slot = state_.lights.find(index);
    if (light == nullptr || slot == state_.lights.end()) return kErrInvalidCall;
    *light = slot->second.light;
    return kOk;
}

Result Device::LightEnable(uint32_t index, bool enable) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::LightEnable).U32(index).U32(enable));
    // Enabling a light that was never set gives it the default: white, directional, along +z.
    Light white{};
    white.type = LightType::Directional;
    white.diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    white.direction = {0.0f, 0.0f, 1.0f};
    // try_emplace returns the slot whether or not it had to insert, so a light set earlier keeps
    // its settings and only its flag changes. Disabling an unknown index creates the default slot
    // as well, after which GetLight and GetLightEnable find it.
    state_.lights.try_emplace(index, LightSlot{white, false}).first->second.enabled = enable;
    return kOk;
}

Result Device::GetLightEnable(uint32_t index, bool* enable) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetLightEnable).U32(index));
    const auto slot = state_.lights.find(index);
    if (enable == nullptr || slot == state_.lights.end()) return kErrInvalidCall;
    *enable = slot->second.enabled;
    return kOk;
}

Result Device::SetClipPlane(uint32_t index, const float* plane) {
    auto lock = Lock();
    // A plane that isn't null must point to four floats even if the index turns out to be bad,
    // since Bytes copies them while recording, before the check below. A null plane is logged as
    // null.
    if (Recording()) Record(Call(CallId::SetClipPlane).U32(index).Bytes(plane, 4 * sizeof(float)));
    if (index >= std::min(caps_.maxUserClipPlanes, 6u) || plane == nullptr) return kErrInvalidCall;
    std::memcpy(state_.clipPlanes[index], plane, sizeof state_.clipPlanes[index]);
    return kOk;
}

Result Device::GetClipPlane(uint32_t index, float* plane) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetClipPlane).U32(index));
    if (index >= std::min(caps_.maxUserClipPlanes, 6u) || plane == nullptr) return kErrInvalidCall;
    std::memcpy(plane, state_.clipPlanes[index], sizeof state_.clipPlanes[index]);
    return kOk;
}

Result Device::SetRenderState(RenderState state, uint32_t value) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::SetRenderState).Enum(state).U32(value));
    const auto index = static_cast<uint32_t>(state);
    if (!IsRenderState(index)) return kErrInvalidCall;
    state_.renderStates[index] = value;
    return kOk;
}

Result Device::GetRenderState(RenderState state, uint32_t* value) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetRenderState).Enum(state));
    const auto index = static_cast<uint32_t>(state);
    if (!IsRenderState(index) || value == nullptr) return kErrInvalidCall;
    *value = state_.renderStates[index];
    return kOk;
}

Result Device::SetClipStatus(const ClipStatus* status) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::SetClipStatus).Value(status));
    if (status == nullptr) return kErrInvalidCall;
    state_.clipStatus = *status;
    return kOk;
}

Result Device::GetClipStatus(ClipStatus* status) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetClipStatus));
    if (status == nullptr) return kErrInvalidCall;
    *status = state_.clipStatus;
    return kOk;
}

Result Device::GetTexture(uint32_t sampler, IBaseTexture** texture) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetTexture).U32(sampler));
    // SamplerSlot turns the caller's sampler number into an index shared by state_.textures and
    // state_.samplerStates; a negative result means the number has no slot.
    const int slot = SamplerSlot(sampler);
    if (slot < 0) return kErrInvalidCall;
    return HandOut(state_.textures[slot].object, texture);
}

Result Device::SetTexture(uint32_t sampler, IBaseTexture* texture) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::SetTexture).U32(sampler).Object(texture));
    const int slot = SamplerSlot(sampler);
    // A pointer that Resolve can't match to a Node is refused before anything is rebound, so the
    // earlier texture stays in place. A null texture is valid and clears the slot.
    Node* node = Resolve<Node>(texture);
    if (slot < 0 || (texture != nullptr && node == nullptr)) return kErrInvalidCall;
    Rebind(state_.textures[slot], texture, node);
    return kOk;
}

Result Device::GetTextureStageState(uint32_t stage, TextureStageState type, uint32_t* value) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetTextureStageState).U32(stage).Enum(type));
    const auto index = static_cast<uint32_t>(type);
    if (stage >= kMaxTextureStages || !IsTextureStageState(index) || value == nullptr) return kErrInvalidCall;
    *value = state_.stageStates[stage][index];
    return kOk;
}

Result Device::SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::SetTextureStageState).U32(stage).Enum(type).U32(value));
    const auto index = static_cast<uint32_t>(type);
    if (stage >= kMaxTextureStages || !IsTextureStageState(index)) return kErrInvalidCall;
    state_.stageStates[stage][index] = value;
    return kOk;
}

Result Device::GetSamplerState(uint32_t sampler, SamplerState type, uint32_t* value) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetSamplerState).U32(sampler).Enum(type));
    const int slot = SamplerSlot(sampler);
    const auto index = static_cast<uint32_t>(type);
    if (slot < 0 || !IsSamplerState(index) || value == nullptr) return kErrInvalidCall;
    *value = state_.samplerStates[slot][index];
    return kOk;
}

Result Device::SetSamplerState(uint32_t sampler, SamplerState type, uint32_t value) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::SetSamplerState).U32(sampler).Enum(type).U32(value));
    const int slot = SamplerSlot(sampler);
    const auto index = static_cast<uint32_t>(type);
    if (slot < 0 || !IsSamplerState(index)) return kErrInvalidCall;
    state_.samplerStates[slot][index] = value;
    return kOk;
}

Result Device::ValidateDevice(uint32_t* passes) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::ValidateDevice));
    // Reports a single pass whatever the current state is; nothing bound or set is examined.
    if (passes == nullptr) return kErrInvalidCall;
    *passes = 1;
    return kOk;
}

Result Device::SetPaletteEntries(uint32_t palette, const PaletteEntry* entries) {
    auto lock = Lock();
    if (Recording()) {
        // The whole palette is copied into the log before the checks, so a pointer that isn't null
        // has to cover kPaletteEntryCount entries even when the palette number is out of range.
        Record(Call(CallId::SetPaletteEntries)
                   .U32(palette)
                   .Bytes(entries, sizeof(PaletteEntry) * kPaletteEntryCount));
    }
    if (entries == nullptr || palette > 0xFFFF) return kErrInvalidCall;
    // operator[] creates the palette on first use and overwrites it afterwards. GetPaletteEntries
    // and SetCurrentTexturePalette test for its existence, so filling a palette here is what makes
    // it readable and selectable. Numbers run from 0 to 65535.
    std::copy(entries, entries + kPaletteEntryCount, state_.palettes[palette].begin());
    return kOk;
}

Result Device::GetPaletteEntries(uint32_t palette, PaletteEntry* entries) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetPaletteEntries).U32(palette));
    const auto found = state_.palettes.find(palette);
    if (entries == nullptr || found == state_.palettes.end()) return kErrInvalidCall;
    std::copy(found->second.begin(), found->second.end(), entries);
    return kOk;
}

Result Device::SetCurrentTexturePalette(uint32_t palette) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::SetCurrentTexturePalette).U32(palette));
    if (state_.palettes.count(palette) == 0) return kErrInvalidCall;
    state_.currentPalette = palette;
    return kOk;
}

Result Device::GetCurrentTexturePalette(uint32_t* palette) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetCurrentTexturePalette));
    if (palette == nullptr) return kErrInvalidCall;
    *palette = state_.currentPalette;
    return kOk;
}

Result Device::SetScissorRect(const Rect* rect) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::SetScissorRect).Value(rect));
    // An empty rectangle, with left equal to right or top equal to bottom, is accepted; only
    // inverted edges are refused. The edges aren't compared with the render target, unlike in
    // SetViewport.
    if (rect == nullptr || rect->left > rect->right || rect->top > rect->bottom) return kErrInvalidCall;
    state_.scissor = *rect;
    return kOk;
}

Result Device::GetScissorRect(Rect* rect) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetScissorRect));
    if (rect == nullptr) return kErrInvalidCall;
    *rect = state_.scissor;
    return kOk;
}

Result Device::SetSoftwareVertexProcessing(bool software) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::SetSoftwareVertexProcessing).U32(software));
    const bool mixed = (behaviorFlags_ & kCreateMixedVertexProcessing) != 0;
    const bool softwareOnly = (behaviorFlags_ & kCreateSoftwareVertexProcessing) != 0;
    // Only a device created with mixed processing may switch. Otherwise the argument has to equal
    // what the device was created for: with just the software flag, true succeeds and false is
    // refused; with neither flag, only false succeeds.
    if (!mixed && software != softwareOnly) return kErrInvalidCall;
    state_.softwareVertexProcessing = software;
    return kOk;
}

bool Device::GetSoftwareVertexProcessing() {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetSoftwareVertexProcessing));
    return state_.softwareVertexProcessing;
}

Result Device::SetNPatchMode(float segments) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::SetNPatchMode).F32(segments));
    // Written as a negation so that NaN fails it as well; zero is accepted.
    if (!(segments >= 0.0f)) return kErrInvalidCall;
    state_.nPatchSegments = segments;
    return kOk;
}

float Device::GetNPatchMode() {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetNPatchMode));
    return state_.nPatchSegments;
}

// ---- Draws ---------------------------------------------------------------------------------------------

Result Device::CheckDraw(CallId id, PrimitiveType type, uint32_t primitiveCount) {
    if (!inScene_) {
        // A device refuses a draw outside BeginScene/EndScene; the renderer usually ignores the result,
        // so the refusal is reported (once per device and kind of draw) where it can be seen.
        const uint32_t bit = 1u << (static_cast<uint32_t>(id) - static_cast<uint32_t>(CallId::DrawPrimitive));
        if (!(outsideSceneReported_ & bit)) {
            outsideSceneReported_ |= bit;
            ReportLine(std::string("gfx: ") + CallName(id) + " outside BeginScene/EndScene refused");
        }
        return kErrInvalidCall;
    }
    if (!ValidPrimitive(type) || primitiveCount > caps_.maxPrimitiveCount) return kErrInvalidCall;
    // The vertex layout comes from either a declaration or an FVF code. SetVertexDeclaration and
    // SetFVF each reset the other, so both can be empty at once, for instance after SetFVF(0), and
    // the draw then has no layout to work with.
    if (state_.declaration.object == nullptr && state_.fvf == 0) return kErrInvalidCall;
    return kOk;
}

Result Device::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::DrawPrimitive).Enum(type).U32(startVertex).U32(primitiveCount));
    return CheckDraw(CallId::DrawPrimitive, type, primitiveCount);
}

Result Device::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertexIndex, uint32_t minVertexIndex,
                                    uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount) {
    auto lock = Lock();
    if (Recording()) {
        Record(Call(CallId::DrawIndexedPrimitive)
                   .Enum(type)
                   .I32(baseVertexIndex)
                   .U32(minVertexIndex)
                   .U32(numVertices)
                   .U32(startIndex)
                   .U32(primitiveCount));
        // With writeVertexBytes_ on, the vertices this draw may use are copied now, because the
        // buffer can be rewritten before the log is read. This happens ahead of CheckDraw, so a
        // refused draw can have a copy too. Only stream 0 is kept.
        const StreamSource& stream = state_.streams[0];
        auto* buffer = dynamic_cast<VertexBuffer*>(stream.buffer.object);
        // A negative baseVertexIndex would turn into a huge number in the unsigned sums below, and
        // a stride of zero gives no range, so both go without a copy.
        if (writeVertexBytes_ && buffer && stream.stride != 0 && baseVertexIndex >= 0) {
            const uint64_t size = buffer->desc().size;
            const uint64_t first =
                uint64_t{stream.offset} + (uint64_t(baseVertexIndex) + minVertexIndex) * stream.stride;
            // With offset 0, stride 32, base 10, minVertexIndex 2 and 4 vertices, first is 12 * 32
            // = 384 and the range ends at 512; a buffer of 400 bytes cuts it to 384..400. If first
            // is at or past the end of the buffer, nothing is stored.
            const uint64_t end = std::min(size, first + uint64_t{numVertices} * stream.stride);
            // The key is the position in the log of the call recorded just above, so this has to
            // follow Record with no other entry in between.
            if (first < end)
                indexedVertexBytes_[log_.Calls().size() - 1].assign(buffer->Bytes() + first,
                                                                    buffer->Bytes() + end);
        }
    }
    const Result r = CheckDraw(CallId::DrawIndexedPrimitive, type, primitiveCount);
    if (Failed(r)) return r;
    IIndexBuffer* indices = state_.indices.object;
    if (indices == nullptr) return kErrInvalidCall;
    IndexBufferDesc desc{};
    indices->GetDesc(&desc);
    const uint64_t indexBytes = desc.format == Format::Index16 ? 2 : 4;
    // Worked in 64 bits so that a large startIndex can't wrap. With 16-bit indices, startIndex 6
    // and a draw that takes 6 indices, (6 + 6) * 2 = 24 bytes are needed: a buffer of 24 passes,
    // one of 22 is refused.
    if ((uint64_t{startIndex} + VertexCountForPrimitives(type, primitiveCount)) * indexBytes > desc.size) {
        return kErrInvalidCall;
    }
    return kOk;
}

Result Device::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertexData,
                               uint32_t vertexStride) {
    auto lock = Lock();
    // Decides whether the size of the caller's array can be worked out at all. With an unknown
    // type or a count above the limit, bytes stays 0 and none of the caller's memory is read for
    // the log. Otherwise a draw of 3 vertices with stride 20 logs 60 bytes, even if CheckDraw then
    // refuses it for being outside a scene.
    const bool readable = ValidPrimitive(type) && primitiveCount <= caps_.maxPrimitiveCount;
    const uint64_t bytes = readable ? VertexCountForPrimitives(type, primitiveCount) * vertexStride : 0;
    if (Recording()) {
        Record(Call(CallId::DrawPrimitiveUP)
                   .Enum(type)
                   .U32(primitiveCount)
                   .Bytes(vertexData, bytes)
                   .U32(vertexStride));
    }
    const Result r = CheckDraw(CallId::DrawPrimitiveUP, type, primitiveCount);
    if (Failed(r)) return r;
    if (vertexData == nullptr || vertexStride == 0) return kErrInvalidCall;
    // An accepted draw leaves stream 0 unbound, with offset and stride at zero, so the caller has
    // to set its stream source again before drawing from a buffer there. The refusals above return
    // first and leave the binding alone.
    Rebind<IVertexBuffer>(state_.streams[0].buffer, nullptr, nullptr);
    state_.streams[0].offset = 0;
    state_.streams[0].stride = 0;
    return kOk;
}

Result Device::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex, uint32_t numVertices,
                                      uint32_t primitiveCount, const void* indexData, Format indexFormat,
                                      const void* vertexData, uint32_t vertexStride) {
    auto lock = Lock();
    const bool validIndices = indexFormat == Format::Index16 || indexFormat == Format::Index32;
    // The index format joins the test because the size of the index array depends on it: 6 indices
    // take 12 bytes as Index16 and 24 as Index32.
    const bool readable = ValidPrimitive(type) && primitiveCount <= caps_.maxPrimitiveCount && validIndices;
    const uint64_t indexBytes =
        readable ? VertexCountForPrimitives(type, primitiveCount) * (indexFormat == Format::Index16 ? 2 : 4)
                 : 0;
    // Indices count from the start of vertexData, so the block begins at vertex 0 and not at
    // minVertexIndex: with minVertexIndex 4, 8 vertices and stride 16, (4 + 8) * 16 = 192 bytes
    // are logged.
    const uint64_t vertexBytes = readable ? (uint64_t{minVertexIndex} + numVertices) * vertexStride : 0;
    if (Recording()) {
        Record(Call(CallId::DrawIndexedPrimitiveUP)
                   .Enum(type)
                   .U32(minVertexIndex)
                   .U32(numVertices)
                   .U32(primitiveCount)
                   .Bytes(indexData, indexBytes)
                   .Enum(indexFormat)
                   .Bytes(vertexData, vertexBytes)
                   .U32(vertexStride));
    }
    const Result r = CheckDraw(CallId::DrawIndexedPrimitiveUP, type, primitiveCount);
    if (Failed(r)) return r;
    if (!validIndices || indexData == nullptr || vertexData == nullptr || vertexStride == 0)
        return kErrInvalidCall;
    // Stream 0 and the index buffer are both cleared, so a DrawIndexedPrimitive that follows is
    // refused until SetIndices binds a buffer again.
    Rebind<IVertexBuffer>(state_.streams[0].buffer, nullptr, nullptr);
    state_.streams[0].offset = 0;
    state_.streams[0].stride = 0;
    Rebind<IIndexBuffer>(state_.indices, nullptr, nullptr);
    return kOk;
}

Result Device::ProcessVertices(uint32_t srcStartIndex, uint32_t destIndex, uint32_t vertexCount,
                               IVertexBuffer* dest, IVertexDeclaration* declaration, uint32_t flags) {
    auto lock = Lock();
    if (Recording()) {
        Record(Call(CallId::ProcessVertices)
                   .U32(srcStartIndex)
                   .U32(destIndex)
                   .U32(vertexCount)
                   .Object(dest)
                   .Object(declaration)
                   .U32(flags));
    }
    // Only software vertex processing transforms vertices into a buffer.
    if (!state_.softwareVertexProcessing || Resolve<VertexBuffer>(dest) == nullptr) return kErrInvalidCall;
    // Success means only that the call was acceptable: no vertices are read and dest isn't
    // written.
    return kOk;
}

Result Device::DrawRectPatch(uint32_t handle, const float* numSegments, const RectPatchInfo* info) {
    auto lock = Lock();
    if (Recording()) {
        // The segment array is logged as four floats, one more than for DrawTriPatch, so a pointer
        // that isn't null has to cover them all although the call is refused.
        Record(Call(CallId::DrawRectPatch).U32(handle).Bytes(numSegments, 4 * sizeof(float)).Value(info));
    }
    return kErrInvalidCall;  // no patch support (see the capabilities)
}

Result Device::DrawTriPatch(uint32_t handle, const float* numSegments, const TriPatchInfo* info) {
    auto lock = Lock();
    if (Recording()) {
        Record(Call(CallId::DrawTriPatch).U32(handle).Bytes(numSegments, 3 * sizeof(float)).Value(info));
    }
    return kErrInvalidCall;
}

Result Device::DeletePatch(uint32_t handle) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::DeletePatch).U32(handle));
    return kErrInvalidCall;
}

// ---- Vertex input and shaders --------------------------------------------------------------------------

Result Device::SetVertexDeclaration(IVertexDeclaration* declaration) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::SetVertexDeclaration).Object(declaration));
    VertexDeclaration* found = Resolve<VertexDeclaration>(declaration);
    // The test against null separates two cases: a null declaration is a valid request to unbind,
    // while a pointer that resolves to nothing is an error and leaves both the declaration and the
    // FVF as they were. The shader and index buffer setters follow the same pattern.
    if (declaration != nullptr && found == nullptr) return kErrInvalidCall;
    Rebind<IVertexDeclaration>(state_.declaration, found, found);
    // Declaration and FVF exclude each other and the newest wins, which is why SetFVF drops the
    // declaration in turn. GetFVF returns 0 after this.
    state_.fvf = 0;
    return kOk;
}

Result Device::GetVertexDeclaration(IVertexDeclaration** declaration) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetVertexDeclaration));
    return HandOut(state_.declaration.object, declaration);
}

Result Device::SetFVF(uint32_t fvf) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::SetFVF).U32(fvf));
    Rebind<IVertexDeclaration>(state_.declaration, nullptr, nullptr);
    state_.fvf = fvf;
    return kOk;
}

Result Device::GetFVF(uint32_t* fvf) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetFVF));
    if (fvf == nullptr) return kErrInvalidCall;
    *fvf = state_.fvf;
    return kOk;
}

Result Device::SetVertexShader(IVertexShader* shader) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::SetVertexShader).Object(shader));
    VertexShader* found = Resolve<VertexShader>(shader);
    if (shader != nullptr && found == nullptr) return kErrInvalidCall;
    Rebind<IVertexShader>(state_.vertexShader, found, found);
    return kOk;
}

Result Device::GetVertexShader(IVertexShader** shader) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetVertexShader));
    return HandOut(state_.vertexShader.object, shader);
}

Result Device::SetPixelShader(IPixelShader* shader) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::SetPixelShader).Object(shader));
    PixelShader* found = Resolve<PixelShader>(shader);
    if (shader != nullptr && found == nullptr) return kErrInvalidCall;
    Rebind<IPixelShader>(state_.pixelShader, found, found);
    return kOk;
}

Result Device::GetPixelShader(IPixelShader** shader) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetPixelShader));
    return HandOut(state_.pixelShader.object, shader);
}

// One register file: count registers of registerBytes each from start, within limit registers.
Result Device::ShaderConstants(CallId id, uint32_t start, const void* data, uint32_t count, void* file,
                               uint32_t limit, size_t registerBytes, bool set) {
    // count is compared with what is left after start, since start + count could wrap: with limit
    // 256 and start 250, a count of 6 passes and 7 is refused, and 4294967295 is refused too
    // although the 32-bit sum would be only 249. start < limit is tested first so that the
    // subtraction can't go below zero. A count of 0 within the limit copies nothing.
    const bool valid = data != nullptr && start < limit && count <= limit - start;
    if (Recording()) {
        Call call(id);
        call.U32(start);
        // An invalid range is logged as null data, so the caller's memory isn't read for it. The
        // data sits between start and count, which makes count argument 2 of a set but argument 1
        // of a get.
        if (set) call.Bytes(valid ? data : nullptr, registerBytes * count);
        Record(call.U32(count));
    }
    if (!valid) return kErrInvalidCall;
    // The register file has to hold limit * registerBytes bytes. Starting at register 3 with
    // 16-byte registers, the copy begins 48 bytes in.
    uint8_t* registers = static_cast<uint8_t*>(file) + registerBytes * start;
    if (set) {
        std::memcpy(registers, data, registerBytes * count);
    } else {
        // Writes through data, so a caller passing set as false has to hand in writable memory, as
        // the Get methods do with their non-const pointers.
        std::memcpy(const_cast<void*>(data), registers, registerBytes * count);
    }
    return kOk;
}

Result Device::SetVertexShaderConstantF(uint32_t startRegister, const float* data, uint32_t vector4fCount) {
    auto lock = Lock();
    // The lock is taken by the caller because ShaderConstants, which logs the call and touches the
    // registers, takes none. The limit is the smaller of the reported capability and
    // kVertexShaderFloatConstants, so a high capability can't carry the copy past the register
    // file. The getter uses the same limit.
    return ShaderConstants(
        CallId::SetVertexShaderConstantF, startRegister, data, vector4fCount, state_.vertexFloats,
        std::min(caps_.maxVertexShaderConst, kVertexShaderFloatConstants), 4 * sizeof(float), true);
}

Result Device::GetVertexShaderConstantF(uint32_t startRegister, float* data, uint32_t vector4fCount) {
    auto lock = Lock();
    return ShaderConstants(
        CallId::GetVertexShaderConstantF, startRegister, data, vector4fCount, state_.vertexFloats,
        std::min(caps_.maxVertexShaderConst, kVertexShaderFloatConstants), 4 * sizeof(float), false);
}

Result Device::SetVertexShaderConstantI(uint32_t startRegister, const int32_t* data, uint32_t vector4iCount) {
    auto lock = Lock();
    // Integer registers are four int32_t wide and their limit is a constant that doesn't depend on
    // the capabilities: startRegister 2 lies 32 bytes into vertexInts.
    return ShaderConstants(CallId::SetVertexShaderConstantI, startRegister, data, vector4iCount,
                           state_.vertexInts, kShaderIntConstants, 4 * sizeof(int32_t), true);
}

Result Device::GetVertexShaderConstantI(uint32_t startRegister, int32_t* data, uint32_t vector4iCount) {
    auto lock = Lock();
    return ShaderConstants(CallId::GetVertexShaderConstantI, startRegister, data, vector4iCount,
                           state_.vertexInts, kShaderIntConstants, 4 * sizeof(int32_t), false);
}

Result Device::SetVertexShaderConstantB(uint32_t startRegister, const int32_t* data, uint32_t boolCount) {
    auto lock = Lock();
    // A boolean register takes one int32_t, not four, so boolCount is also the number of array
    // elements read. The values are copied as given, without being reduced to 0 or 1.
    return ShaderConstants(CallId::SetVertexShaderConstantB, startRegister, data, boolCount,
                           state_.vertexBools, kShaderBoolConstants, sizeof(int32_t), true);
}

Result Device::GetVertexShaderConstantB(uint32_t startRegister, int32_t* data, uint32_t boolCount) {
    auto lock = Lock();
    return ShaderConstants(CallId::GetVertexShaderConstantB, startRegister, data, boolCount,
                           state_.vertexBools, kShaderBoolConstants, sizeof(int32_t), false);
}

Result Device::SetPixelShaderConstantF(uint32_t startRegister, const float* data, uint32_t vector4fCount) {
    auto lock = Lock();
    // Pixel constants live in their own arrays, so a vertex and a pixel register of the same
    // number don't affect each other. The float limit here is kPixelShaderFloatConstants alone,
    // with no capability involved.
    return ShaderConstants(CallId::SetPixelShaderConstantF, startRegister, data, vector4fCount,
                           state_.pixelFloats, kPixelShaderFloatConstants, 4 * sizeof(float), true);
}

Result Device::GetPixelShaderConstantF(uint32_t startRegister, float* data, uint32_t vector4fCount) {
    auto lock = Lock();
    return ShaderConstants(CallId::GetPixelShaderConstantF, startRegister, data, vector4fCount,
                           state_.pixelFloats, kPixelShaderFloatConstants, 4 * sizeof(float), false);
}

Result Device::SetPixelShaderConstantI(uint32_t startRegister, const int32_t* data, uint32_t vector4iCount) {
    auto lock = Lock();
    return ShaderConstants(CallId::SetPixelShaderConstantI, startRegister, data, vector4iCount,
                           state_.pixelInts, kShaderIntConstants, 4 * sizeof(int32_t), true);
}

Result Device::GetPixelShaderConstantI(uint32_t startRegister, int32_t* data, uint32_t vector4iCount) {
    auto lock = Lock();
    return ShaderConstants(CallId::GetPixelShaderConstantI, startRegister, data, vector4iCount,
                           state_.pixelInts, kShaderIntConstants, 4 * sizeof(int32_t), false);
}

Result Device::SetPixelShaderConstantB(uint32_t startRegister, const int32_t* data, uint32_t boolCount) {
    auto lock = Lock();
    return ShaderConstants(CallId::SetPixelShaderConstantB, startRegister, data, boolCount, state_.pixelBools,
                           kShaderBoolConstants, sizeof(int32_t), true);
}

Result Device::GetPixelShaderConstantB(uint32_t startRegister, int32_t* data, uint32_t boolCount) {
    auto lock = Lock();
    return ShaderConstants(CallId::GetPixelShaderConstantB, startRegister, data, boolCount, state_.pixelBools,
                           kShaderBoolConstants, sizeof(int32_t), false);
}

Result Device::SetStreamSource(uint32_t stream, IVertexBuffer* buffer, uint32_t offset, uint32_t stride) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::SetStreamSource).U32(stream).Object(buffer).U32(offset).U32(stride));
    VertexBuffer* found = Resolve<VertexBuffer>(buffer);
    // These checks come before the stream is touched, so a refusal keeps the old binding whole. A
    // stride equal to maxStreamStride is still accepted.
    if (stream >= std::min(caps_.maxStreams, 16u) || stride > caps_.maxStreamStride ||
        (buffer != nullptr && found == nullptr)) {
        return kErrInvalidCall;
    }
    StreamSource& source = state_.streams[stream];
    // A null buffer unbinds the stream, yet offset and stride are stored as given and
    // GetStreamSource reports them.
    Rebind<IVertexBuffer>(source.buffer, found, found);
    source.offset = offset;
    source.stride = stride;
    return kOk;
}

Result Device::GetStreamSource(uint32_t stream, IVertexBuffer** buffer, uint32_t* offset, uint32_t* stride) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetStreamSource).U32(stream));
    // offset and stride are both required and are filled in before HandOut deals with the buffer
    // pointer, so they are written even if HandOut reports an error.
    if (stream >= std::min(caps_.maxStreams, 16u) || offset == nullptr || stride == nullptr)
        return kErrInvalidCall;
    const StreamSource& source = state_.streams[stream];
    *offset = source.offset;
    *stride = source.stride;
    return HandOut(source.buffer.object, buffer);
}

Result Device::SetStreamSourceFreq(uint32_t stream, uint32_t setting) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::SetStreamSourceFreq).U32(stream).U32(setting));
    // The setting packs a mark together with a count. One mark with count 4 is accepted; a mark
    // with count 0 is refused, and so is a setting with both marks. It is stored whole, so
    // GetStreamSourceFreq returns the mark along with the count.
    const uint32_t marks = setting & (kStreamSourceIndexedData | kStreamSourceInstanceData);
    const uint32_t count = setting & ~(kStreamSourceIndexedData | kStreamSourceInstanceData);
    if (stream >= std::min(caps_.maxStreams, 16u) ||
        marks == (kStreamSourceIndexedData | kStreamSourceInstanceData) || (marks != 0 && count == 0)) {
        return kErrInvalidCall;
    }
    state_.streams[stream].frequency = setting;
    return kOk;
}

Result Device::GetStreamSourceFreq(uint32_t stream, uint32_t* setting) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetStreamSourceFreq).U32(stream));
    if (stream >= std::min(caps_.maxStreams, 16u) || setting == nullptr) return kErrInvalidCall;
    *setting = state_.streams[stream].frequency;
    return kOk;
}

Result Device::SetIndices(IIndexBuffer* indices) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::SetIndices).Object(indices));
    IndexBuffer* found = Resolve<IndexBuffer>(indices);
    // null is accepted and removes the index buffer, after which DrawIndexedPrimitive refuses to
    // draw.
    if (indices != nullptr && found == nullptr) return kErrInvalidCall;
    Rebind<IIndexBuffer>(state_.indices, found, found);
    return kOk;
}

Result Device::GetIndices(IIndexBuffer** indices) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetIndices));
    // The bound pointer is passed on as it is, null included when no index buffer is set.
    return HandOut(state_.indices.object, indices);
}

}  // namespace compat::gfx::recording
