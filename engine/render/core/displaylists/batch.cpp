/*
 * Gathers vertices and indices for one batch at a time in the manager's shared edit frame and
 * describes them in a draw record. Create posts the layout to the render thread, and the begin
 * calls refuse work until the batch is enabled. They note where the frame's arrays stand, the
 * writers append from there, and a submit trims an unused join, takes an entry and fills it.
 * PublishRecords offers the collected records to the display list's group and then empties the
 * collection. The functions at the end unpack blend and state codes into cached device states.
 */
#include "engine/render/core/displaylists/batch.h"

#include <algorithm>
#include <cstring>

#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/displaylistgroup.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlib.h"
#include "engine/render/core/library/initparams.h"
#include "engine/render/core/library/messagequeue.h"

// Sizes are in bytes. A type without a case counts as 0, so in Stride such an element reaches only
// as far as its own offset.
uint32_t VertexElementSize(uint32_t type) {
    switch (type) {
        case 0:
        case 4:
        case 6:
        case 7:
        case 9:
        case 10:
        case 12:
        case 14:
        case 15:
        case 16:
        case 19:
            return 4;
        case 1:
        case 8:
        case 11:
        case 13:
        case 17:
            return 8;
        case 2:
            return 12;
        case 3:
            return 16;
        default:
            return 0;
    }
}

namespace {

constexpr uint32_t P(uint32_t type, uint32_t usage, uint32_t index, uint32_t offset) {
    return PackVertexElement(type, usage, index, offset);
}

// Only the first count of the seven element slots are used. classWords is how many words Reset
// clears in classWords_, so it must not pass that array's 18.
struct LayoutDesc {
    uint32_t count;
    uint32_t elements[7];
    uint32_t classWords;
};

constexpr uint32_t kPos = kUsagePosition, kNrm = kUsageNormal, kTex = kUsageTexCoord, kTan = kUsageTangent,
                   kCol = kUsageColour;

// The rows stand in the order of the BatchLayout enumerators, because Layout indexes by the
// enumerator's value: a new layout needs its row at the same place. The fourth row, D, ends with a
// 12-byte element at offset 24, which gives the 36-byte stride that quads use.
constexpr LayoutDesc kLayouts[] = {
    {2, {P(2, kPos, 0, 0), P(4, kCol, 0, 12)}, 4},
    {6,
     {P(2, kPos, 0, 0), P(16, kNrm, 0, 12), P(16, kNrm, 1, 16), P(0, kNrm, 2, 20), P(16, kTex, 0, 24),
      P(4, kCol, 0, 28)},
     8},
    {3, {P(16, kPos, 0, 0), P(16, kTex, 0, 4), P(4, kCol, 0, 8)}, 3},
    {4, {P(2, kPos, 0, 0), P(1, kTex, 0, 12), P(4, kCol, 0, 20), P(2, kNrm, 0, 24)}, 9},
    {6,
     {P(2, kPos, 0, 0), P(1, kTex, 0, 12), P(4, kCol, 0, 20), P(2, kNrm, 0, 24), P(2, kNrm, 1, 36),
      P(2, kNrm, 2, 48)},
     18},
    {7,
     {P(2, kPos, 0, 0), P(16, kNrm, 0, 12), P(16, kNrm, 1, 16), P(0, kNrm, 2, 20), P(16, kTex, 0, 24),
      P(4, kCol, 0, 28), P(4, kCol, 1, 32)},
     9},
    {6,
     {P(2, kPos, 0, 0), P(1, kTex, 0, 12), P(1, kTex, 1, 20), P(4, kCol, 0, 28), P(17, kNrm, 0, 32),
      P(17, kTan, 0, 40)},
     12},
    {6,
     {P(2, kPos, 0, 0), P(16, kTex, 0, 12), P(1, kTex, 1, 16), P(4, kCol, 0, 24), P(17, kNrm, 0, 28),
      P(17, kTan, 0, 36)},
     11},
    // Particles: position, corner offset, billboard scales, spin word, texture coordinate, colour (and a
    // second colour).
    {6,
     {P(2, kPos, 0, 0), P(16, kTex, 1, 12), P(16, kTex, 2, 16), P(0, kTex, 3, 20), P(16, kTex, 0, 24),
      P(4, kCol, 0, 28)},
     4},
    {7,
     {P(2, kPos, 0, 0), P(16, kTex, 1, 12), P(16, kTex, 2, 16), P(0, kTex, 3, 20), P(16, kTex, 0, 24),
      P(4, kCol, 0, 28), P(4, kCol, 1, 32)},
     4},
    // Movies: position, colour, half-float texture coordinate (TexturedVertex).
    {3, {P(2, kPos, 0, 0), P(4, kCol, 0, 12), P(16, kTex, 0, 16)}, 4},
};

const LayoutDesc& Layout(BatchLayout layout) {
    return kLayouts[static_cast<uint32_t>(layout)];
}

// A quad vertex of the 36-byte layout: position, texture coordinate, colour, corner offset.
struct QuadVertex {
    float x, y, z;
    float u, v;
    uint32_t colour;
    float cornerX, cornerY, cornerZ;
};
// AddQuad writes these structs straight into space reserved as 4 * kQuadStride, 144 bytes, so a
// different size would overrun it or misplace the corners.
static_assert(sizeof(QuadVertex) == CGenericDisplayList::kQuadStride);

}  // namespace

CGenericDisplayList::CGenericDisplayList(oxGfxGenericDisplayListManager& manager, BatchLayout layout)
    : manager_(manager), layout_(layout) {}

CGenericDisplayList::~CGenericDisplayList() {
    records_.clear();
    // The render thread destroys the display list; without a queue, or once the render thread has ended
    // (the library stopping: nothing would run the message), it goes at once.
    if (oxGfxResource* displayList = request_.displayList) {
        // The pointer is cleared first, so the request no longer names a list that is about to be
        // handed over for release.
        request_.displayList = nullptr;
        const bool threadEnded = g_GfxGenericLib && g_GfxGenericLib->renderThreadEnded;
        oxGfxMessageQueue* queue = threadEnded ? nullptr : g_GfxMessageQueue;
        auto* release = queue
                            ? static_cast<oxGfxReleaseResourcesMessage*>(queue->Post(kGfxMsgReleaseResources))
                            : nullptr;
        if (release && release->count < release->kMaxObjects)
            release->objects[release->count++] = displayList;
        else
            ReleaseGfxResource(displayList);
    }
    // The manager is told last, so that it keeps no pointer to a batch that is gone.
    manager_.DetachGeometry(this);
}

bool CGenericDisplayList::Create() {
    elements_.Clear();
    const LayoutDesc& desc = Layout(layout_);
    for (uint32_t i = 0; i < desc.count; ++i)
        PushElement(desc.elements[i]);
    firstMatrix_ = secondMatrix_ = kMat44Identity;
    material_ = nullptr;
    extraWord_ = 0;
    enabled_ = 0;
    open_ = begun_ = false;
    // The message carries the address of request_, which in turn points at elements_ and enabled_.
    // The layout must therefore be complete and enabled_ cleared before the post, and the batch
    // must stay at its address while the request is open. Without a queue or a message nothing is
    // requested, and Create still returns true.
    if (oxGfxMessageQueue* queue = g_GfxMessageQueue) {
        if (auto* create = static_cast<oxGfxCreateDisplayListMessage*>(queue->Post(kGfxMsgCreateDisplayList)))
            create->request = &request_;
    }
    manager_.AttachGeometry(this);
    return true;
}

// The group is emptied before it is refilled, so it holds this frame's records only. Records are
// marked only when the group took them, and records_ is cleared even if the batch is disabled or
// has no group yet: nothing is carried over to the next frame.
void CGenericDisplayList::PublishRecords() {
    auto* group = static_cast<oxGfxDisplayListGroup*>(request_.displayList);
    if (Enabled() && group) {
        group->Clear();
        for (oxGfxDisplayListEntry* record : records_)
            if (group->Add(record) == 0) record->inGroup = 1;
    }
    records_.clear();
}

void CGenericDisplayList::AddRecord(oxGfxDisplayListEntry* record) {
    if (!record) return;
    // Only the batch's scene draws it, also in a frame where the group is not there yet.
    record->inGroup = 1;
    records_.push_back(record);
}

void CGenericDisplayList::PushElement(uint32_t element) {
    elements_.PushBackBounded(element);
}

uint32_t CGenericDisplayList::Stride() const {
    // The packed offset counts in units of 4 bytes. For layout D's last element the field is 6, so
    // 6 * 4 + 12 = 36; taking the maximum makes the order of the elements irrelevant.
    uint32_t stride = 0;
    for (uint32_t element : elements_) {
        stride = std::max(stride, (element >> 20 & 0xFF) * 4 + VertexElementSize(element & 0x1F));
    }
    return stride;
}

uint32_t CGenericDisplayList::ClassWordCount() const {
    return Layout(layout_).classWords;
}

uint32_t CGenericDisplayList::Reset() {
    material_ = nullptr;
    vertexCount_ = vertexStart_ = indexCount_ = indexStart_ = 0;
    firstMatrix_ = secondMatrix_ = kMat44Identity;
    std::fill(classWords_, classWords_ + ClassWordCount(), 0u);
    return 0;
}

uint32_t CGenericDisplayList::Begin(uint32_t primitiveType) {
    if (!Enabled()) return 1;
    primitiveType_ = primitiveType;
    vertexCount_ = indexCount_ = 0;
    // The starts are byte positions in the frame that all batches share. A batch is described by
    // one start and one count, so its data must be contiguous: nothing else may write to the frame
    // between here and the submit.
    vertexStart_ = manager_.VertexBytesUsed();
    indexStart_ = manager_.IndexBytesUsed();
    begun_ = open_ = true;
    tooManyReported_ = false;
    return 0;
}

bool CGenericDisplayList::AddVertex(const float position[3]) {
    // The indices are 16 bits from the batch's first vertex: vertex 65537 would come out as vertex 0.
    if (vertexCount_ > 0xFFFFu) {
        if (!tooManyReported_)
            g_GfxLib.Error(
                "CGenericDisplayList::AddVertex() - a batch numbers at most 65536 vertices, the rest "
                "are dropped");
        tooManyReported_ = true;
        return false;
    }
    return AppendStagedVertex(position, sizeof(CGenericDisplayListVertex));
}

// The count rises only when the manager took the index, so indexCount_ matches what lies in the
// frame.
bool CGenericDisplayList::AppendIndex(uint16_t index) {
    if (!manager_.AppendIndex(index)) return false;
    ++indexCount_;
    return true;
}

void CGenericDisplayList::AddQuad(const BatchSprite& sprite) {
    // The indices are 16 bits from the batch's first vertex: a quad whose corners would pass vertex 65535
    // would name earlier vertices instead.
    if (vertexCount_ + 4 > 0x10000u) {
        if (!tooManyReported_)
            g_GfxLib.Error(
                "CGenericDisplayList::AddQuad() - a batch numbers at most 65536 vertices, the rest are "
                "dropped");
        tooManyReported_ = true;
        return;
    }
    // Four corner indices and the two that join the next quad: checked first, so that a dropped quad
    // leaves no vertices behind that the indices would not count.
    if (manager_.IndexBytesUsed() + 6 * sizeof(uint16_t) > manager_.IndexArraySize()) return;
    auto* vertices = static_cast<QuadVertex*>(manager_.GetEditVertexData(4 * kQuadStride));
    if (vertices == nullptr) return;

    // Alpha goes into the high byte: alpha 128 with full red and no green or blue gives
    // 0x80FF0000.
    const uint32_t colour =
        uint32_t(sprite.alpha) << 24 | uint32_t(sprite.red) << 16 | uint32_t(sprite.green) << 8 | sprite.blue;
    const float w = sprite.width / 2, h = sprite.height / 2;
    // Each row is u, v and the corner's offset from the centre, in the zigzag order a triangle
    // strip needs: 0, 1, 2 and 1, 2, 3 are the two triangles. All four vertices store the centre
    // as their position. A sprite 4 wide and 2 high has -2, -1 as its first offset.
    const float corners[4][4] = {{0, 1, -w, -h}, {1, 1, w, -h}, {0, 0, -w, h}, {1, 0, w, h}};
    for (uint32_t i = 0; i < 4; ++i)
        vertices[i] = {sprite.x, sprite.y,      sprite.z,      corners[i][0], corners[i][1],
                       colour,   corners[i][2], corners[i][3], 0.0f};
    for (uint32_t i = 0; i < 4; ++i)
        AppendIndex(uint16_t(vertexCount_++));
    // Two quads come out as 0 1 2 3, 3 4, 4 5 6 7. The triangles across the seam repeat an index,
    // so they have no area and draw nothing.
    AddDegenerateIndices();
}

void CGenericDisplayList::AddDegenerateIndices() {
    // With vertex 65535 written no next vertex can be numbered: there is nothing to join.
    if (vertexCount_ == 0 || vertexCount_ > 0xFFFFu) return;
    if (AppendIndex(uint16_t(primitiveType_ == kPrimitiveTriangleStrip ? vertexCount_ - 1 : 0)))
        AppendIndex(uint16_t(vertexCount_));
}

void CGenericDisplayList::DropTrailingJoin() {
    // The join written after the last quad names the vertex a next quad would have written: it is given
    // back, so that every index of the frame refers to a vertex that exists.
    oxGfxDisplayListFrame& frame = manager_.EditFrame();
    // The join is taken off the end of the frame's index array, which is right only while this
    // batch was the last to write there. The second test keeps the cut from reaching before the
    // batch's own start.
    if (indexCount_ < 2 || frame.indexBytesUsed < indexStart_ + 2 * sizeof(uint16_t)) return;
    uint16_t last;
    std::memcpy(&last, frame.indices + frame.indexBytesUsed - sizeof(uint16_t), sizeof(last));
    // After a single quad the indices are 0 1 2 3 3 4 with 4 vertices: the last index, 4, names no
    // vertex, so two indices go and 0 1 2 3 remain. A last index below the count belongs to real
    // geometry and stays.
    if (last < vertexCount_) return;
    indexCount_ -= 2;
    frame.indexBytesUsed -= 2 * sizeof(uint16_t);
}

GenericPrimitiveDesc CGenericDisplayList::BatchDesc(uint32_t stride) const {
    GenericPrimitiveDesc desc{};
    desc.boundingSphere[3] = -1.0f;  // no bounds unless the particle writer gives them
    desc.type = primitiveType_;
    // The counts are in vertices and indices, while the two starts are byte offsets into the
    // frame's arrays.
    desc.vertexCount = vertexCount_;
    desc.vertexStart = vertexStart_;
    desc.indexCount = indexCount_;
    desc.indexStart = indexStart_;
    std::memcpy(desc.colourParams, params_, sizeof(params_));
    desc.extraWord = extraWord_;
    desc.worldTransform = firstMatrix_;
    desc.secondTransform = secondMatrix_;
    desc.vertexStride = stride;
    return desc;
}

// The stride is fixed at 36 bytes; vertices of another size have to go through SubmitStrip or
// SubmitParticleBatch.
uint32_t CGenericDisplayList::Submit() {
    return SubmitRecord(kQuadStride, false);
}

uint32_t CGenericDisplayList::SubmitStrip(uint32_t stride) {
    return SubmitRecord(stride, true);
}

void SetStandardPrimitiveParams(oxGfxMaterial* material) {
    const oxGfxInitParams* settings = GetGfxConfig();
    if (!material || !settings) return;
    static constexpr float kValues[4] = {1.0f, 1.0f, 2.0f, 1.0f};
    for (int i = 0; i < 4; ++i)
        if (!settings->standardPrimitiveParams[i].IsNull())
            material->SetStaticFloat(kValues[i], settings->standardPrimitiveParams[i]);
}

uint32_t CGenericDisplayList::SubmitRecord(uint32_t stride, bool standardParams) {
    // An empty batch takes no entry from the frame and stays open.
    if (vertexCount_ == 0) return 0;
    DropTrailingJoin();
    oxGfxDisplayListEntry* entry = manager_.TakeEntry();
    // Without an entry no record is made, and the batch keeps its counts and stays open.
    if (entry == nullptr) return 2;
    GenericPrimitiveDesc desc = BatchDesc(stride);
    // The entry is drawn a frame later, after the batch's owner may have let its material go (a bank
    // unloading): it draws with the frame's own counted copy.
    oxGfxMaterial* source = material_ != nullptr ? material_ : manager_.DefaultMaterial();
    oxGfxMaterial* copy = manager_.MaterialLib().GetOrCreate(source);
    // If no copy can be had, the record falls back to the source material itself, and the standard
    // parameters are then not written.
    desc.material = copy ? copy : source;
    // The frame's copy takes the parameters: the owner's material is left as it was.
    if (standardParams && copy) SetStandardPrimitiveParams(copy);
    manager_.FillEntry(*entry, desc);
    records_.push_back(entry);
    // The counts are not reset here, so the next batch has to start with a begin call; submitting
    // again without one would record the same vertices twice.
    open_ = false;
    return 0;
}

uint32_t CGenericDisplayList::BeginParticleBatch() {
    if (!Enabled()) return 1;
    primitiveType_ = kPrimitiveTriangleStrip;
    // A negative radius means no bounds. It is reset here because sphere_ would otherwise keep the
    // previous batch's values.
    sphere_[3] = -1.0f;
    vertexCount_ = indexCount_ = 0;
    vertexStart_ = manager_.VertexBytesUsed();
    indexStart_ = manager_.IndexBytesUsed();
    particleFlags_ = (particleFlags_ & ~kFlagSphere) | kFlagOpen;
    begun_ = open_ = true;
    tooManyReported_ = false;
    return 0;
}

void CGenericDisplayList::SetBoundingSphere(float x, float y, float z, float radius) {
    sphere_[0] = x;
    sphere_[1] = y;
    sphere_[2] = z;
    sphere_[3] = radius;
}

// The vertices are counted as soon as the space is granted, so a caller has to read VertexCount
// beforehand to number them. The limit of 65536 vertices is not checked here and is the caller's
// to keep.
void* CGenericDisplayList::ReserveVertices(uint32_t count, uint32_t stride) {
    void* data = manager_.GetEditVertexData(count * stride);
    if (data) vertexCount_ += count;
    return data;
}

void CGenericDisplayList::UnreserveVertices(uint32_t count, uint32_t stride) {
    oxGfxDisplayListFrame& frame = manager_.EditFrame();
    const uint32_t bytes = count * stride;
    // Space can be returned only from the end of the frame, and only what this batch reserved. A
    // request beyond its count or its start changes nothing.
    if (count > vertexCount_ || frame.vertexBytesUsed < vertexStart_ + bytes) return;
    frame.vertexBytesUsed -= bytes;
    vertexCount_ -= count;
}

// The space is taken but indexCount_ is left alone: the caller adds the indices it wrote through
// CountIndices, or the record would not include them.
uint16_t* CGenericDisplayList::ReserveIndices(uint32_t count) {
    return static_cast<uint16_t*>(manager_.GetEditIndexData(count * uint32_t(sizeof(uint16_t))));
}

bool CGenericDisplayList::AppendStagedVertex(const float position[3], uint32_t stride) {
    // A longer stride would read past the end of staged_. It must also be at least 12, since the
    // position is always written as three floats.
    if (stride > kStagedBytes) return false;
    // The index is reserved first so that a vertex never lies in the frame without its index.
    uint16_t* index = ReserveIndices(1);
    if (!index) return false;
    auto* vertex = static_cast<uint8_t*>(manager_.GetEditVertexData(stride));
    if (!vertex) {
        // The index reserved above is returned, so that a refused vertex leaves the frame as it
        // was.
        manager_.EditFrame().indexBytesUsed -= uint32_t(sizeof(uint16_t));
        return false;
    }
    std::memcpy(vertex, staged_, stride);
    // The position replaces the first 12 bytes of the copy only. The staged vertex keeps its
    // attributes, so the next vertex repeats whatever the caller does not change.
    std::memcpy(vertex, position, 3 * sizeof(float));
    const uint16_t number = uint16_t(vertexCount_++);
    std::memcpy(index, &number, sizeof(number));
    ++indexCount_;
    return true;
}

bool CGenericDisplayList::AddShaderZVertex() {
    if (vertexCount_ > 0xFFFFu) {
        if (!tooManyReported_)
            g_GfxLib.Error(
                "CGenericDisplayList::AddShaderZVertex() - a strip numbers at most 65536 vertices, the rest "
                "are dropped");
        tooManyReported_ = true;
        return false;
    }
    // As in AppendStagedVertex, the index comes first and is given back if the vertex finds no
    // room.
    uint16_t* index = ReserveIndices(1);
    if (!index) return false;
    auto* vertex = static_cast<uint8_t*>(manager_.GetEditVertexData(kShaderZStride));
    if (!vertex) {
        manager_.EditFrame().indexBytesUsed -= uint32_t(sizeof(uint16_t));
        return false;
    }
    // The position comes from the staged bytes too, so the caller must set it before each call.
    std::memcpy(vertex, staged_, kShaderZStride);
    const uint16_t number = uint16_t(vertexCount_++);
    std::memcpy(index, &number, sizeof(number));
    ++indexCount_;
    return true;
}

uint32_t CGenericDisplayList::CloseShaderZStrip() {
    const uint8_t noOptions[3] = {0, 0, 0};
    return SubmitParticleBatch(kShaderZStride, noOptions, true);
}

uint32_t CGenericDisplayList::SubmitParticleBatch(uint32_t stride, const uint8_t specValues[3],
                                                  bool standardParams) {
    if (vertexCount_ == 0) return 0;
    DropTrailingJoin();
    oxGfxDisplayListEntry* entry = manager_.TakeEntry();
    if (entry == nullptr) return 2;
    GenericPrimitiveDesc desc = BatchDesc(stride);
    // This replaces the radius of -1 that BatchDesc put in; if no sphere was set since
    // BeginParticleBatch, the radius is still -1.
    std::memcpy(desc.boundingSphere, sphere_, sizeof(sphere_));
    std::memcpy(desc.specValues, specValues, sizeof(desc.specValues));
    oxGfxMaterial* source = material_ != nullptr ? material_ : manager_.DefaultMaterial();
    oxGfxMaterial* copy = manager_.MaterialLib().GetOrCreate(source);
    desc.material = copy ? copy : source;
    if (standardParams && copy) SetStandardPrimitiveParams(copy);
    manager_.FillEntry(*entry, desc);
    records_.push_back(entry);
    // The open bit is cleared only once a record exists; the earlier returns leave it set.
    particleFlags_ &= ~kFlagOpen;
    open_ = false;
    return 0;
}

void SetBlendModeStates(oxGfxPCCachedDevice& device, uint32_t source, uint32_t destination,
                        uint32_t operation) {
    using compat::gfx::RenderState;
    device.SetD3DRenderStateCached(RenderState::SrcBlend, oxGfxPCDevice::ToD3DBlend(source));
    device.SetD3DRenderStateCached(RenderState::DestBlend, oxGfxPCDevice::ToD3DBlend(destination));
    // The engine counts operations from 0 and Direct3D from 1, so 0 becomes 1, addition.
    device.SetD3DRenderStateCached(RenderState::BlendOp, operation + 1);
}

// Bits 0-1 hold the cull mode, 2-3 the fill mode, 4-15 the blend codes, 16 and 17 depth test and
// depth write, 19 blending, 20 the alpha test and 24-31 its reference. For example, 0x80130009
// gives cull mode 2, fill mode 3 (solid), depth test and write on, blending off, and an alpha test
// against 128.
void SetupMaterialBlendStates(oxGfxPCCachedDevice& device, uint32_t word) {
    using compat::gfx::RenderState;
    device.SetD3DRenderStateCached(RenderState::ZEnable, word >> 16 & 1);
    device.SetD3DRenderStateCached(RenderState::ZWriteEnable, word >> 17 & 1);
    device.SetD3DRenderStateCached(RenderState::CullMode, (word & 3) + 1);
    device.SetD3DRenderStateCached(RenderState::FillMode, (word >> 2 & 3) + 1);
    const uint32_t blending = word >> 19 & 1;
    device.SetD3DRenderStateCached(RenderState::AlphaBlendEnable, blending);
    // With blending off the factors are not touched, so the device keeps those of an earlier
    // material.
    if (blending != 0) SetBlendModeStates(device, word >> 4 & 0xF, word >> 8 & 0xF, word >> 12 & 0xF);
    device.SetD3DRenderStateCached(RenderState::AlphaTestEnable, word >> 20 & 1);
    // In Direct3D 7 is the greater-or-equal comparison: with a reference of 128, alpha 128 passes
    // and 127 fails.
    device.SetD3DRenderStateCached(RenderState::AlphaFunc, 7);
    device.SetD3DRenderStateCached(RenderState::AlphaRef, word >> 24);
}
