/*
 * Turns emitter particles into world-space quads and draws them in sorted batches for the fire,
 * smoke, heat and extinguisher kinds. Append fills a quad and a draw key side by side in the write
 * halves, with the key pointing at its quad. After Toggle, SortAndBatch orders only the keys,
 * Upload copies the quads in key order, and the pass methods go through DrawBatches, which uses
 * batch positions as quad positions in the vertex buffer. That order of calls is therefore fixed.
 * Clear has to empty the read half before the next Toggle hands it back to Append.
 */
#include "engine/render/pipelines/fire/fireparticles.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "compat/gfx/types.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/displaylists/particlewriters.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/primitive.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/records/helpers.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/fire/firebuffers.h"
#include "engine/render/pipelines/fire/firepipeline.h"
#include "engine/render/scene/camera.h"
#include "engine/render/shaders/constants.h"
#include "engine/render/shaders/spriteconstants.h"

using compat::gfx::RenderState;

namespace {

// These are Direct3D 9's own blend factor and blend operation numbers, handed unchanged to the
// render state cache, so they can't be renumbered.
enum : uint32_t {
    kFpsBlendZero = 1,
    kFpsBlendOne = 2,
    kFpsBlendSrcAlpha = 5,
    kFpsBlendInvSrcAlpha = 6,
    kFpsBlendOpAdd = 1,
    kFpsBlendOpMax = 5,
};

struct FpsNames {
    oxGfxHashcode noMrt = oxGfxHashcode::FromString("noMRT");
    oxGfxHashcode noMrtDepth = oxGfxHashcode::FromString("noMRT_DepthMap");
    oxGfxHashcode lowPrecision = oxGfxHashcode::FromString("lowPrecisionRT");
    oxGfxHashcode haveFire = oxGfxHashcode::FromString("haveFire");
    oxGfxHashcode renderWithFire = oxGfxHashcode::FromString("renderWithFire");
    oxGfxHashcode translate = oxGfxHashcode::FromString("useTranslateAnimation");
    oxGfxHashcode distanceMax = oxGfxHashcode::FromString("DistanceMax");
    oxGfxHashcode fallbackShader = oxGfxHashcode::FromString("VEXO_SimpleGouraud");
    oxGfxHashcode scenePositions = oxGfxHashcode::FromString("MRT0");
    oxGfxHashcode fireZMap = oxGfxHashcode::FromString("FireZMap");
    oxGfxHashcode fireColorMap = oxGfxHashcode::FromString("FireColorMap");
};
// The hashes are built once, on the first call. Append and the draw passes may call from different
// threads, which is fine because C++ makes the initialisation of a local static thread-safe.
const FpsNames& FpsNamesOf() {
    static const FpsNames names;
    return names;
}

// Without a cached device the state is silently dropped.
void FpsState(oxGfxPCDevice& device, RenderState state, uint32_t value) {
    if (oxGfxPCCachedDevice* cache = device.Cache()) cache->SetD3DRenderStateCached(state, value);
}

// r, g, b, a bytes to a device colour (b, g, r, a): the first and third bytes exchanged.
uint32_t FpsDeviceColour(const uint8_t rgba[4]) {
    // The bytes 11 22 33 44 (hex) give 0x44112233, which little-endian memory holds as 33 22 11
    // 44.
    return uint32_t(rgba[3]) << 24 | uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
}

bool FpsSameColour(const float a[4], const float b[4]) {
    // A NaN never equals anything, so it always starts a batch.
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

// Restores the min-heap below root within the first n keys. It swaps the root with its smaller
// child until neither child is smaller. Both comparisons are strict, so equal keys end the
// descent, and the order of equal distances is not kept from the input.
void FpsSiftDown(oxGfxFireDrawKey* keys, uint32_t root, uint32_t n) {
    for (;;) {
        uint32_t child = 2 * root + 1;
        if (child >= n) return;
        if (child + 1 < n && keys[child + 1].sort < keys[child].sort) ++child;
        if (!(keys[child].sort < keys[root].sort)) return;
        std::swap(keys[root], keys[child]);
        root = child;
    }
}

}  // namespace

// The position is the translation row of the camera's world matrix. A field of view of 90 degrees,
// given in radians, makes tan(45°) = 1 and so k = 1; a narrower view gives a smaller k and scales
// all squared distances down alike, which leaves their order unchanged.
oxGfxFireViewer oxGfxFireViewer::Of(const oxGfxCamera& camera) {
    oxGfxFireViewer viewer;
    viewer.position = {camera.world.r[3].x, camera.world.r[3].y, camera.world.r[3].z, 1.0f};
    const float t = std::tan(camera.fieldOfView * 0.5f);
    viewer.k = t * t;
    return viewer;
}

void oxGfxSortFireKeys(oxGfxFireDrawKey* keys, uint32_t n) {
    if (!keys || n < 2) return;
    // Builds the heap from the last parent down to index 0. The test reads i before decrementing
    // it, so the unsigned counter ends the loop after index 0 has been handled.
    for (uint32_t i = n / 2; i-- > 0;)
        FpsSiftDown(keys, i, n);
    // Each round moves the smallest remaining key to the end of the shrinking heap, which leaves
    // the array in descending order. Sort values 3, 1, 2 become the heap 1, 3, 2, then 2, 3, 1
    // after the first round and 3, 2, 1 after the second.
    for (uint32_t end = n - 1; end > 0; --end) {
        std::swap(keys[0], keys[end]);
        FpsSiftDown(keys, 0, end);
    }
}

oxGfxFireParticleSet::oxGfxFireParticleSet(uint32_t kind) : kind_(kind) {}

oxGfxFireParticleSet::~oxGfxFireParticleSet() {
    ReleaseGPU();
    // ReleaseGPU leaves the option set alone, so it is released separately here.
    ReleaseSpecKey(setSpec_);
}

// Builds everything anew, so it may be called again with another capacity. A capacity of 0 returns
// success before anything is touched and keeps what an earlier call made. capacity_ is stored only
// once the buffers and both halves exist, so a first call that fails on a buffer leaves the set
// reporting itself as not initialised.
uint32_t oxGfxFireParticleSet::Init(uint32_t capacity) {
    capacity = std::min(capacity, kMaxCapacity);
    if (capacity == 0) return 0;
    ReleaseGPU();
    // The last argument of each element is its byte offset in oxGfxFireVertex: 0, 12, 24, 32, 36
    // and 44, with 4 bytes of colour ending at 48. A change to that struct has to be repeated
    // here.
    oxGfxStreamDecl stream;
    stream.Append(MakeVertexElement(2, 0, 0, 0, 0));    // position
    stream.Append(MakeVertexElement(2, 0, 3, 0, 12));   // corner offsets, translation factor
    stream.Append(MakeVertexElement(1, 0, 3, 1, 24));   // the emitter's values
    stream.Append(MakeVertexElement(0, 0, 3, 2, 32));   // the particle's value
    stream.Append(MakeVertexElement(1, 0, 5, 0, 36));   // texture coordinates
    stream.Append(MakeVertexElement(4, 0, 10, 0, 44));  // colour
    layout_ = oxGfxGenericDisplayListManager::CreateDisplayList(&stream, 1);
    const uint32_t bytes = capacity * sizeof(oxGfxFireQuad);
    for (oxGfxPCVertexBuffer*& buffer : vertexBuffers_) {
        buffer = NewFireBuffer<oxGfxPCVertexBuffer>();
        if (!buffer || buffer->Create(bytes, kVertexUsage, 0) != 0) return 1;
        oxGfxPCVertexBuffer::Block block;
        block.stride = sizeof(oxGfxFireVertex);
        block.stream = stream;
        buffer->Blocks().push_back(block);
    }
    indexBuffer_ = NewFireBuffer<oxGfxPCIndexBuffer>();
    void* data = nullptr;
    // Each quad takes six 16-bit indices, hence 12 bytes.
    if (!indexBuffer_ ||
        indexBuffer_->Create(capacity * 12, kIndexUsage, oxGfxPCIndexBuffer::kFormat16, 0) != 0 ||
        indexBuffer_->LockRange(&data, 0, capacity * 12, 0) != 0)
        return 1;
    auto* indices = static_cast<uint16_t*>(data);
    // The index pattern never changes, so it is written once for the full capacity. Quad 1 gets 4,
    // 5, 6 and 4, 6, 7. At the largest capacity the last quad starts at 4 * 16382 = 65528 and ends
    // at vertex 65531, which still fits 16 bits.
    for (uint32_t q = 0; q < capacity; ++q) {
        const auto b = static_cast<uint16_t>(4 * q);
        const uint16_t quad[6] = {b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2),
                                  b, static_cast<uint16_t>(b + 2), static_cast<uint16_t>(b + 3)};
        std::memcpy(indices + 6 * q, quad, sizeof(quad));
    }
    if (indexBuffer_->Commit() != 0) return 1;
    // Both halves get their full size here and Append never grows them, so the quad pointers kept
    // in the keys stay valid until the next Init.
    quads_.Init(capacity);
    keys_.Init(capacity);
    // Clearing the vector keeps its storage, so frames with up to 64 batches need no allocation.
    batches_.reserve(64);
    capacity_ = capacity;
    ReleaseSpecKey(setSpec_);
    if (g_GfxSpecKeyRegistry) SetSpecOption(setSpec_, g_GfxSpecKeyRegistry->IndexedHash(0, 8), kind_);
    fallback_ = oxGfxMaterialPool::Acquire();
    if (fallback_) {
        fallback_->shaderName = FpsNamesOf().fallbackShader;
        fallback_->flags &= ~3u;  // no culling
        fallback_->AddRef();
    }
    return layout_ ? 0 : 1;
}

// Quads and keys are added one for one and their counts are cleared together, so the room check on
// the quads covers the keys too. The return value is 0 even when every particle was skipped in the
// loop.
uint32_t oxGfxFireParticleSet::Append(const oxGfxParticleDrawDescriptor& descriptor,
                                      oxGfxFireMaterialMap& materials, const float colour[4],
                                      const oxGfxFireViewer& viewer, bool cheapest) {
    uint32_t& used = quads_.WriteUsed();
    uint32_t& keyCount = keys_.WriteUsed();
    uint32_t n = descriptor.count;
    // With room for 100 and 90 used, a descriptor of 20 particles is cut to its first 10.
    // Particles skipped further down still count towards those 10.
    if (used + n > capacity_) n = capacity_ > used ? capacity_ - used : 0;
    if (n == 0 || !descriptor.particles) return 1;
    oxGfxParticleSystem* system = descriptor.system;
    if (!system || !system->material) return 1;
    // The combined matrix is stored in the system itself, so later descriptors of the same system
    // reuse it for as long as worldReady stays set.
    if (!system->worldReady) {
        system->world = Mat44Mul(system->local, system->base);
        system->worldReady = 1;
    }
    const oxGfxMaterial& source = *system->material;
    const oxGfxFireMaterialKey key = materials.Acquire(source, setSpec_, cheapest);

    const uint32_t t =
        g_GfxSpecManager ? g_GfxSpecManager->GetSpecValue(source.spec, FpsNamesOf().translate.value) : 0;
    const float s = 0.001f;  // the emitter's translation scale is 0 in this engine's descriptors
    // Without a DistanceMax parameter the limit below overflows to infinity, so no finite distance
    // reaches it and no heat particle is cut.
    float distanceMax = FLT_MAX;
    if (kind_ == kHeat) GetShaderParamFloat(source.statics, FpsNamesOf().distanceMax, &distanceMax);
    // Both sides of the later comparison are squared and scaled by k, which avoids a square root.
    // With k = 0.25 and a maximum of 10 the limit is 25: a particle 10 away gives 100 * 0.25 = 25
    // and is skipped, one 8 away gives 16 and stays.
    const float heatLimit = viewer.k * distanceMax * distanceMax;

    oxGfxFireQuad* quads = quads_.Write();
    oxGfxFireDrawKey* keys = keys_.Write();
    uint32_t written = 0;
    // Corners run from (-0.5, 0.5) around the quad, so the index pattern 0, 1, 2 and 0, 2, 3
    // splits it along one diagonal. Scaled by width and height, they are offsets from the centre.
    static const float kCorners[4][2] = {{-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}};
    for (uint32_t i = 0; i < n; ++i) {
        const oxGfxParticle& p = descriptor.particles[i];
        // Drops particles with almost no area. This also keeps a zero width away from the division
        // below.
        if (p.width * p.height < 0.00001f) continue;
        const Vec4 world =
            MatrixTransformPoint(Vec4{p.position[0], p.position[1], p.position[2], 1.0f}, system->world);
        const float dx = world.x - viewer.position.x, dy = world.y - viewer.position.y,
                    dz = world.z - viewer.position.z;
        const float d2 = (dx * dx + dy * dy + dz * dz) * viewer.k;
        // Written as a negated test so that NaN is caught as well, since every comparison with NaN
        // is false. A NaN sort value would break the heap's ordering.
        if (!(d2 >= 0.0f)) {
            ++culled_;
            continue;
        }
        if (kind_ == kHeat && heatLimit <= d2) continue;
        // Indexed by written rather than i, so skipped particles leave no gaps in the half.
        oxGfxFireQuad& quad = quads[used + written];
        oxGfxFireDrawKey& k = keys[keyCount];
        k.material = key;
        k.quad = &quad;
        k.sort = d2;
        std::memcpy(k.colour, colour, sizeof(k.colour));
        float f = 0.0f;
        // The small s makes this reach 1 for most shapes: width 2 and height 1 give 1 / 0.002 =
        // 500, clamped to 1, while width 1 and height 0.0005 give 0.5. The factor stays 0 when the
        // material's spec does not ask for translation.
        if (t > 0) f = std::clamp(p.height / (p.width * s), 0.0f, 1.0f);
        // The particle's first colour serves all four corners.
        const uint32_t deviceColour = FpsDeviceColour(p.coloursA[0]);
        for (uint32_t c = 0; c < 4; ++c) {
            oxGfxFireVertex& v = quad.v[c];
            v.position[0] = world.x;
            v.position[1] = world.y;
            v.position[2] = world.z;
            v.corner[0] = kCorners[c][0] * p.width;
            v.corner[1] = kCorners[c][1] * p.height;
            v.corner[2] = f;
            v.emitter[0] = system->billboardScales[0];
            v.emitter[1] = system->billboardScales[1];
            v.value = p.visibility;
            v.uv[0] = p.texCoords[c][0];
            v.uv[1] = p.texCoords[c][1];
            v.colour = deviceColour;
        }
        ++keyCount;
        ++written;
    }
    used += written;
    return 0;
}

// Only neighbours are merged, because joining separate runs would break the back-to-front order.
// Materials A, A, B, A in one colour become three batches: 0 to 1, 2 to 2 and 3 to 3.
void oxGfxFireParticleSet::SortAndBatch() {
    batches_.clear();
    const uint32_t n = keys_.ReadUsed();
    oxGfxFireDrawKey* keys = keys_.Read();
    if (!keys || n == 0) return;
    oxGfxSortFireKeys(keys, n);
    uint32_t first = 0;
    // Runs one step past the end so that i == n closes the last run; the i < n test comes first
    // and keeps keys[n] from being read.
    for (uint32_t i = 1; i <= n; ++i) {
        if (i < n && keys[i].material.name == keys[i - 1].material.name &&
            FpsSameColour(keys[i].colour, keys[i - 1].colour))
            continue;
        oxGfxFireBatch batch;
        std::memcpy(batch.colour, keys[i - 1].colour, sizeof(batch.colour));
        batch.first = first;
        batch.last = i - 1;
        batch.material = keys[i - 1].material;
        batches_.push_back(batch);
        first = i;
    }
}

// Needs the keys already sorted, since the batches refer to positions in that order. An empty half
// returns before the buffers are switched.
uint32_t oxGfxFireParticleSet::Upload() {
    const uint32_t n = keys_.ReadUsed();
    if (n == 0 || quads_.ReadUsed() == 0) return 0;
    // Switches to the other buffer before writing, so the one filled last, which the GPU may still
    // be reading, is left alone. DrawBatches reads the same index and so draws what was just
    // uploaded.
    vertexIndex_ ^= 1u;
    oxGfxPCVertexBuffer* buffer = vertexBuffers_[vertexIndex_];
    void* data = nullptr;
    constexpr uint32_t kDiscard = 0x2000;
    // Discarding gives up the buffer's old contents, so every quad that will be drawn has to be
    // written again below.
    if (!buffer || buffer->LockRange(&data, 0, n * sizeof(oxGfxFireQuad), kDiscard) != 0) return 1;
    auto* out = static_cast<oxGfxFireQuad*>(data);
    const oxGfxFireDrawKey* keys = keys_.Read();
    for (uint32_t i = 0; i < n; ++i)
        std::memcpy(&out[i], keys[i].quad, sizeof(oxGfxFireQuad));
    return buffer->Commit();
}

bool oxGfxFireParticleSet::HasQuads(const oxGfxFireMaterialMap& materials) const {
    // The cast is needed because ReadUsed has no const form; the count is only read.
    if (const_cast<oxGfxDoubleBuffer<oxGfxFireQuad>&>(quads_).ReadUsed() == 0 || batches_.empty())
        return false;
    const oxGfxMaterial* material = materials.FindMaterial(batches_.front().material);
    return material && (material->State() & kGfxResourceLoaded);
}

// Touches the read half only. Run after Toggle instead of before it, this would throw away the
// quads just appended, and without it the next Append would continue behind the old ones.
void oxGfxFireParticleSet::Clear() {
    quads_.ReadUsed() = 0;
    keys_.ReadUsed() = 0;
    batches_.clear();
    culled_ = 0;
}

// The halves, the keys and capacity_ survive. With the buffers gone, Upload fails for a half that
// holds quads and DrawBatches returns early until Init has run again.
void oxGfxFireParticleSet::ReleaseGPU() {
    DropFireResource(vertexBuffers_[0]);
    DropFireResource(vertexBuffers_[1]);
    DropFireResource(indexBuffer_);
    if (layout_) std::exchange(layout_, nullptr)->Release();
    if (fallback_) {
        fallback_->DropRef();
        oxGfxMaterialPool::Release(std::exchange(fallback_, nullptr));
    }
}

void oxGfxFireParticleSet::SetStates(oxGfxPCDevice& device, const oxGfxMaterial& material, Pass pass,
                                     uint32_t level) {
    oxGfxPCCachedDevice* cache = device.Cache();
    if (!cache) return;
    if (pass == Pass::kStandard) {
        // The material's states go first so that the pass's own settings below override them.
        SetupMaterialBlendStates(*cache, material.flags);
        // The depth test is on for the extinguisher alone, and goes off when renderWithFire is set
        // and the level is not 0. With renderWithFire set, level 0 still tests and level 1 does
        // not.
        FpsState(device, RenderState::ZEnable,
                 kind_ == kExtinguisher && !(renderWithFire && level != 0) ? 1 : 0);
        FpsState(device, RenderState::StencilEnable, 0);
        FpsState(device, RenderState::ZWriteEnable, 0);
        FpsState(device, RenderState::Lighting, 0);
        FpsState(device, RenderState::AlphaBlendEnable, 1);
        FpsState(device, RenderState::SeparateAlphaBlendEnable, 1);
        FpsState(device, RenderState::BlendOpAlpha, kFpsBlendOpAdd);
        // Heat scales the target's alpha by one minus its own: 0.8 under a source alpha of 0.25
        // becomes 0.6. The extinguisher adds its squared alpha instead: 0.8 + 0.0625 = 0.8625.
        FpsState(device, RenderState::SrcBlendAlpha, kind_ == kHeat ? kFpsBlendZero : kFpsBlendSrcAlpha);
        FpsState(device, RenderState::DestBlendAlpha, kind_ == kHeat ? kFpsBlendInvSrcAlpha : kFpsBlendOne);
        return;
    }
    // The material's own cull, fill, blend and alpha-test states; the depth test is never used here
    // (the maps have no depth surface).
    const uint32_t flags = pass == Pass::kDepth ? material.flags & ~((1u << 19) | 0xFFF0u) : material.flags;
    SetupMaterialBlendStates(*cache, flags);
    FpsState(device, RenderState::ZEnable, 0);
    FpsState(device, RenderState::ZWriteEnable, 0);
    if (pass == Pass::kDepth) {
        FpsState(device, RenderState::AlphaBlendEnable, 1);
        // The maximum keeps the larger value per channel, so overlapping particles with 3 and 7
        // leave 7 in either order. The alpha factors of zero and one keep the target's alpha as it
        // was.
        FpsState(device, RenderState::BlendOp, kFpsBlendOpMax);
        FpsState(device, RenderState::SrcBlend, kFpsBlendOne);
        FpsState(device, RenderState::DestBlend, kFpsBlendOne);
        FpsState(device, RenderState::SeparateAlphaBlendEnable, 1);
        FpsState(device, RenderState::BlendOpAlpha, kFpsBlendOpAdd);
        FpsState(device, RenderState::SrcBlendAlpha, kFpsBlendZero);
        FpsState(device, RenderState::DestBlendAlpha, kFpsBlendOne);
        return;
    }
    FpsState(device, RenderState::BlendOpAlpha, kFpsBlendOpAdd);
    // Smoke takes alpha away while fire builds it up: with a source alpha of 0.5, smoke halves the
    // target's alpha and fire adds 0.25 to it.
    if (kind_ == kSmoke) {
        FpsState(device, RenderState::SrcBlendAlpha, kFpsBlendZero);
        FpsState(device, RenderState::DestBlendAlpha, kFpsBlendInvSrcAlpha);
    } else {
        FpsState(device, RenderState::SrcBlendAlpha, kFpsBlendSrcAlpha);
        FpsState(device, RenderState::DestBlendAlpha, kFpsBlendOne);
    }
}

// Shared body of the three passes; value is the low-precision switch in the depth pass and the
// level in the standard pass. A batch whose material, spec or shaders can't be found is skipped
// and the rest are still drawn, so a result of 0 does not prove that anything was drawn.
uint32_t oxGfxFireParticleSet::DrawBatches(oxGfxPCDevice* device, const oxGfxCamera* camera,
                                           oxGfxFireMaterialMap& materials, Pass pass, uint32_t value,
                                           compat::gfx::IBaseTexture* passTexture,
                                           const oxGfxPipeline* pipelines) {
    if (!device || !device->Cache()) return 4;
    oxGfxPCCachedDevice& cache = *device->Cache();
    if (batches_.empty() || !vertexBuffers_[vertexIndex_] || !indexBuffer_) return 0;
    const FpsNames& names = FpsNamesOf();
    FpsState(*device, RenderState::StencilEnable, 0);
    FpsState(*device, RenderState::Lighting, 0);
    FpsState(*device, RenderState::AlphaBlendEnable, 1);
    FpsState(*device, RenderState::SeparateAlphaBlendEnable, 1);
    cache.SetStreamSourceCached(0, vertexBuffers_[vertexIndex_]->DeviceBuffer(), 0, sizeof(oxGfxFireVertex));
    cache.SetIndicesCached(indexBuffer_->DeviceBuffer());
    // Append has already moved the particles to world space, so a second world transform must not
    // be applied.
    device->SetWorld(kMat44Identity);
    const Quat orientation = camera ? QuatFromMat44(camera->world) : kQuatIdentity;
    // Signed and 64 bits wide, so that -1 for "nothing bound" can't clash with a sampler stage.
    int64_t boundStage = -1;
    for (const oxGfxFireBatch& batch : batches_) {
        oxGfxMaterial* material = materials.FindMaterial(batch.material);
        uint64_t* spec = materials.FindSpec(batch.material);
        if (!material || !spec) continue;
        // The options are written through the pointer into the map's spec and outlast the pass.
        // The colour pass therefore has to set noMRT_DepthMap back to 0 after a depth pass left it
        // at 1. The shader lookup below uses the spec's value, so it must follow these writes.
        switch (pass) {
            case Pass::kColour:
                SetSpecOption(*spec, names.noMrt, 1);
                SetSpecOption(*spec, names.noMrtDepth, 0);
                SetSpecOption(*spec, names.lowPrecision, 0);
                break;
            case Pass::kDepth:
                SetSpecOption(*spec, names.noMrt, 1);
                SetSpecOption(*spec, names.noMrtDepth, 1);
                SetSpecOption(*spec, names.lowPrecision, value);
                break;
            case Pass::kStandard:
                if (kind_ == kExtinguisher) {
                    SetSpecOption(*spec, names.haveFire, haveFire);
                    SetSpecOption(*spec, names.renderWithFire, renderWithFire);
                }
                break;
        }
        oxGfxPCShaderManager* shaders = g_GfxShaderManager;
        oxGfxResource* vs = nullptr;
        oxGfxResource* ps = nullptr;
        if (!shaders || shaders->GetShader(oxGfxHashcode(*spec), &vs, &ps, 0, material->shaderName) != 0)
            continue;
        // A null resource and one of the wrong type both come out as null here, so the next test
        // covers both.
        auto* vertex = dynamic_cast<oxGfxD3DVertexShader*>(vs);
        auto* pixel = dynamic_cast<oxGfxD3DPixelShader*>(ps);
        if (!vertex || !pixel || !vertex->DeviceShader() || !pixel->DeviceShader()) continue;
        SetSpriteOrientationConstants(material, vertex, pixel, orientation, &cache);
        // Set per batch, because blend states depend on the material's flags.
        SetStates(*device, *material, pass, value);
        device->SetShaders(vertex->DeviceShader(), pixel->DeviceShader(),
                           layout_ ? layout_->declaration : nullptr);
        oxGfxDrawContext draw;
        draw.material = material;
        draw.camera = camera;
        draw.passTexture = passTexture;
        // The scene's depths, read per pixel at the pixel's own place: point sampling, clamped edges.
        const oxGfxSamplerTable* samplers = pixel->SamplerTable();
        const oxGfxSamplerTable::Entry* depths =
            samplers ? samplers->FindSampler(names.scenePositions) : oxGfxSamplerTable::EmptyBinding();
        if (depths != oxGfxSamplerTable::EmptyBinding()) {
            device->SetTexture(depths->stage, passTexture);
            device->SetSamplerFilter(depths->stage, 1, 1, 0);
            device->SetSamplerAddress(depths->stage, 2, 2, 0);
            boundStage = depths->stage;
        }
        if (pass == Pass::kStandard) BindPassTextures(*device, samplers, pipelines);
        if (const oxGfxConstantTable* table = vertex->ConstantTable()) table->ApplyVertex(cache, &draw);
        if (const oxGfxConstantTable* table = pixel->ConstantTable()) table->ApplyPixel(cache, &draw);
        // The constants go through the cache, so they are flushed after both tables have been
        // applied and before the draw that reads them.
        cache.FlushShaderConstants();
        // batch.last is inclusive. A batch from 2 to 4 has 3 quads: 12 vertices from vertex 8, and
        // 6 triangles from index 24. The indices already count from the start of the buffer, so
        // the base vertex stays 0.
        const uint32_t count = batch.last - batch.first + 1;
        device->DrawIndexedPrimitive(kGfxPrimTriangleList, 0, 4 * batch.first, 4 * count, 6 * batch.first,
                                     2 * count);
    }
    // The scene's map is a render target of the next frame again: no sampler keeps it.
    if (boundStage >= 0) device->SetTexture(static_cast<uint32_t>(boundStage), nullptr);
    return 0;
}

uint32_t oxGfxFireParticleSet::ColourPass(oxGfxPCDevice* device, const oxGfxCamera* camera,
                                          oxGfxFireMaterialMap& materials,
                                          compat::gfx::IBaseTexture* scenePositions) {
    return DrawBatches(device, camera, materials, Pass::kColour, 0, scenePositions);
}

uint32_t oxGfxFireParticleSet::DepthPass(oxGfxPCDevice* device, const oxGfxCamera* camera,
                                         oxGfxFireMaterialMap& materials, bool lowPrecision) {
    // No scene texture is passed, so a shader that has the MRT0 sampler gets a null texture on it
    // in this pass.
    return DrawBatches(device, camera, materials, Pass::kDepth, lowPrecision ? 1 : 0);
}

uint32_t oxGfxFireParticleSet::StandardPass(oxGfxPCDevice* device, const oxGfxCamera* camera,
                                            oxGfxFireMaterialMap& materials, uint32_t level,
                                            const oxGfxPipeline* pipelines,
                                            compat::gfx::IBaseTexture* passTexture) {
    return DrawBatches(device, camera, materials, Pass::kStandard, level, passTexture, pipelines);
}

bool oxGfxFireParticleSet::BindPassTextures(oxGfxPCDevice& device, const oxGfxSamplerTable* samplers,
                                            const oxGfxPipeline* pipelines) const {
    if (kind_ != kExtinguisher || !haveFire || !samplers) return false;
    const oxGfxPipelineFire* fire = nullptr;
    // Stops at the first pipeline that carries the fire tag; the tag check is what makes the
    // static_cast valid.
    for (const oxGfxPipeline* p = pipelines; p && !fire; p = p->next)
        if (p->IsA(oxGfxPipelineFire::kTag)) fire = static_cast<const oxGfxPipelineFire*>(p);
    if (!fire) return false;
    const FpsNames& names = FpsNamesOf();
    const struct {
        oxGfxHashcode name;
        const oxGfxPCRenderTarget* map;
    } binds[2] = {{names.fireZMap, fire->PositionMapTarget()}, {names.fireColorMap, fire->FireMapTarget()}};
    for (const auto& bind : binds) {
        const oxGfxSamplerTable::Entry* entry = samplers->FindSampler(bind.name);
        if (entry == oxGfxSamplerTable::EmptyBinding()) continue;
        const oxGfxPCTexture* texture = bind.map ? bind.map->Texture() : nullptr;
        // A map without a texture clears the stage, so the shader does not read whatever was bound
        // there before.
        device.SetTexture(entry->stage, texture ? texture->DeviceTexture() : nullptr);
        device.SetSamplerFilter(entry->stage, 1, 1, 0);
        device.SetSamplerAddress(entry->stage, 0, 0, 0);
    }
    return false;
}
