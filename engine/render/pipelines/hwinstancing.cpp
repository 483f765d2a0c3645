/*
 * Draws the plants of a multiple instance with one hardware-instanced call, reading the per-plant
 * data from a vertex buffer that all records share. AddPrimitive turns a primitive into a record
 * with its own material copy, a region of the buffer and a display list joining the geometry's
 * stream to the instance stream; RemovePrimitive undoes this. Render packs the visible plants to
 * the front of their regions, then draws the records. Regions stay in buffer order and a record's
 * block is the index of its region, so each insert or erase renumbers the records. Init must run
 * first: without the buffer, AddPrimitive declines.
 */
#include "engine/render/pipelines/hwinstancing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "compat/gfx/types.h"
#include "engine/platform/contract.h"
#include "engine/platform/math/halffloat.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/primitive.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/initparams.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/vegetation.h"
#include "engine/render/shaders/constants.h"

using compat::gfx::RenderState;

namespace {

// AddPrimitive uses this both to ask whether the shader has the kind and to fetch it, so the two
// calls must keep sharing one value.
constexpr uint32_t kHwiPipelineKind = 6;
// Tested against the flags of the material copy; when set, the copy's spec gets the alpha test
// option.
constexpr uint32_t kHwiMaterialAlphaTest = 1u << 20;
constexpr uint32_t kHwiDynamic = 0x200;  // usage: dynamic
constexpr uint32_t kHwiWriteOnly = 8;
constexpr uint32_t kHwiFillSolid = 3;
constexpr float kHwiInvPi = 0.31830987f;

struct HwiNames {
    oxGfxHashcode bufferName = oxGfxHashcode::FromString("HW Instancing VB");
    oxGfxHashcode data = oxGfxHashcode::FromString("gHWIData");
    oxGfxHashcode useMatrix = oxGfxHashcode::FromString("UseMatrix");
    oxGfxHashcode useColor = oxGfxHashcode::FromString("UseColor");
    oxGfxHashcode useDisplacement = oxGfxHashcode::FromString("UseDisplacement");
    oxGfxHashcode useToufLighting = oxGfxHashcode::FromString("UseToufLighting");
};
// The hashes are made on the first call, not during static initialisation, and are then shared by
// all callers.
const HwiNames& HwiNamesOnce() {
    static const HwiNames names;
    return names;
}

uint16_t HwiHalf(float value) {
    return FloatToHalfFast(value);
}

// Without a spec manager the option is silently left unset.
void HwiSetOption(uint64_t& spec, oxGfxHashcode option, uint32_t value) {
    if (g_GfxSpecManager) g_GfxSpecManager->SetSpecValue(spec, option.value, value);
}

void HwiSetState(oxGfxPCCachedDevice& cache, RenderState state, uint32_t value) {
    cache.SetD3DRenderStateCached(state, value);
}

}  // namespace

// ---- The instance stream --------------------------------------------------------------------------------

oxGfxInstanceLayout oxGfxInstanceLayout::FromFlags(uint8_t flags) {
    // Elements are packed in a fixed order with no padding, so the stride follows from the flags:
    // matrix alone gives 16 + 8 = 24 bytes, matrix and colour 28, all three 32. kUseToufLighting
    // adds no element; it is just a shader option. Flags with none of the three give a stride of
    // 0, which callers have to allow for.
    oxGfxInstanceLayout layout;
    uint32_t offset = 0;
    // Records the running offset in the slot before advancing it. Slots of absent elements are not
    // touched here, and the writer recognises those by kAbsent. The usage index passed (1, 2, 5 or
    // 6) is part of the vertex declaration and must match what the vertex shader reads.
    auto add = [&](uint32_t& slot, uint32_t type, uint32_t usageIndex, uint32_t bytes) {
        slot = offset;
        layout.elements.Append(MakeVertexElement(type, 0, 3, usageIndex, offset));
        offset += bytes;
    };
    if (flags & kUseMatrix) {
        add(layout.position, 3, 1, 16);
        add(layout.orientation, 17, 2, 8);
    }
    if (flags & kUseColor) add(layout.colour, 4, 5, 4);
    if (flags & kUseDisplacement) add(layout.displacement, 16, 6, 4);
    layout.stride = offset;
    return layout;
}

// Writes one plant at out, which must have room for layout.stride bytes. The four floats of extra
// are used as displacement (0 and 1), the w of the position (2) and the colour factor (3). A null
// extra means no displacement and factors of 1. Every copy goes through memcpy, so out needs no
// alignment.
void oxGfxWriteInstance(const oxGfxInstanceLayout& layout, const oxGfxMultipleInstanceData& plant,
                        const float* extra, const float origin[3], uint8_t* out) {
    static const float kNoExtra[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    if (!extra) extra = kNoExtra;
    if (layout.position != oxGfxInstanceLayout::kAbsent) {
        // The stored half-float position is relative to the instance's origin; the sum is made in
        // full floats, so a distant origin does not cost the plant its precision in half format.
        const float p[4] = {HalfToFloat(plant.posX) + origin[0], HalfToFloat(plant.posY) + origin[1],
                            HalfToFloat(plant.posZ) + origin[2], extra[2]};
        std::memcpy(out + layout.position, p, sizeof(p));
    }
    if (layout.orientation != oxGfxInstanceLayout::kAbsent) {
        // The rotation is multiplied by 1/pi before packing: an angle of pi is stored as 1.0 and
        // -pi/2 as -0.5.
        const uint16_t o[4] = {HwiHalf(plant.upX), HwiHalf(plant.upY), HwiHalf(plant.upZ),
                               HwiHalf(plant.rotation * kHwiInvPi)};
        std::memcpy(out + layout.orientation, o, sizeof(o));
    }
    if (layout.colour != oxGfxInstanceLayout::kAbsent) {
        // With a factor of 0.5 a channel of 101 gives 50.5 and is stored as 50; with 1.5 a channel
        // of 200 gives 300 and is stored as 255. The range is checked before the cast because
        // converting an out-of-range float to uint8_t is undefined.
        auto scaled = [&](uint8_t c) -> uint8_t {
            const float v = static_cast<float>(c) * extra[3];
            // Truncated and clamped; a negative or NaN factor gives 0.
            if (!(v > 0.0f)) return 0;
            return v >= 255.0f ? 255 : static_cast<uint8_t>(v);
        };
        uint8_t* c = out + layout.colour;
        // The bytes go out in the order blue, green, red, which is how a D3D colour lies in
        // memory. The fourth byte carries the shadow value and is not scaled by the factor.
        c[0] = scaled(plant.colorB);
        c[1] = scaled(plant.colorG);
        c[2] = scaled(plant.colorR);
        c[3] = plant.shadow;
    }
    if (layout.displacement != oxGfxInstanceLayout::kAbsent) {
        const uint16_t d[2] = {HwiHalf(extra[0]), HwiHalf(extra[1])};
        std::memcpy(out + layout.displacement, d, sizeof(d));
    }
}

// ---- The sub-pipeline -----------------------------------------------------------------------------------

oxGfxGenericPipelineHardwareInstancing::oxGfxGenericPipelineHardwareInstancing() {
    records_.reserve(kRecordPoolSize);
    regions_.reserve(32);
}

oxGfxGenericPipelineHardwareInstancing::~oxGfxGenericPipelineHardwareInstancing() {
    Terminate();
}

// An explicitly set device wins over the library's. The result may be null, which Render checks.
oxGfxPCDevice* oxGfxGenericPipelineHardwareInstancing::Device() const {
    if (device_) return device_;
    oxGfxGenericLib* lib = g_GfxGenericLib;
    return lib ? lib->deviceWrapper : nullptr;
}

// Returns 0 even when the manager or the buffer is missing; the effect shows later, when
// BuildStream finds no buffer and AddPrimitive declines. As the flag is set first, another Init
// does nothing until Terminate has cleared it.
uint32_t oxGfxGenericPipelineHardwareInstancing::Init() {
    if (initialised_) return 0;
    initialised_ = 1;
    pool_.SetCapacity(kRecordPoolSize);
    // A capacity that is already set is kept, also across Terminate and a new Init. Without
    // settings it falls back to 35000 instances.
    if (capacity_ == 0) {
        const oxGfxInitParams* settings = GetGfxConfig();
        capacity_ = settings ? settings->maxMultipleInstances : 35000;
    }
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (!manager) return 0;
    oxGfxResource* found = nullptr;
    // The buffer is looked up by name before it is created, so sub-pipelines in the default
    // context share one. A resource of another type under that name fails the cast below and
    // leaves buffer_ null.
    if (!manager->LookupResource(HwiNamesOnce().bufferName, &found, kGfxDefaultContext, false))
        found = manager->CreateNamedResource(HwiNamesOnce().bufferName, kGfxDefaultContext,
                                             oxGfxPCVertexBuffer::kType);
    buffer_ = dynamic_cast<oxGfxPCVertexBuffer*>(found);
    if (!buffer_) return 0;
    // This reference is the one Terminate gives back.
    buffer_->AddRef();
    // The buffer is sized once: a second sub-pipeline finds it made.
    if (!buffer_->DeviceBuffer()) {
        // Multiplied in 64 bits so that a large instance count cannot wrap round and pass the
        // length check as a small size.
        const uint64_t bytes = uint64_t{capacity_} * kInstanceBytes;
        if (bytes == 0 || bytes > oxGfxPCVertexBuffer::kMaxLength ||
            buffer_->Create(static_cast<uint32_t>(bytes), kHwiDynamic | kHwiWriteOnly, 0) != 0)
            oxGfxLogPrintf(kGfxLogError, "HW Instancing VB: a buffer of %u instances could not be made",
                           capacity_);
    }
    buffer_->SetStateBits(kGfxResourceLoaded);
    buffer_->Blocks().reserve(32);
    return 0;
}

// Gives back what the record owns, the display list and the material copy, and then the record
// itself. Fields are emptied before the release, and partly built records are fine because null
// members are skipped. The caller must already have taken the record out of records_ and map_, or
// drop those straight afterwards.
void oxGfxGenericPipelineHardwareInstancing::ReleaseRecord(oxGfxMultiplePrimitive* record) {
    if (!record) return;
    record->vertexShader = nullptr;
    record->pixelShader = nullptr;
    if (oxGfxGenericDisplayList* list = std::exchange(record->displayList, nullptr)) list->Release();
    if (oxGfxMaterial* material = std::exchange(record->material, nullptr))
        oxGfxMaterialPool::Release(material);
    pool_.Release(record);
}

// May run twice, as it does when the destructor follows an explicit call: the second pass finds no
// records and a null buffer.
uint32_t oxGfxGenericPipelineHardwareInstancing::Terminate() {
    for (oxGfxMultiplePrimitive* record : records_)
        ReleaseRecord(record);
    records_.clear();
    pool_.Reset();
    map_.clear();
    regions_.clear();
    blockCount_ = usedEnd_ = 0;
    if (buffer_) {
        buffer_->Blocks().clear();
        ReleaseGfxResource(std::exchange(buffer_, nullptr));
    }
    initialised_ = 0;
    return 0;
}

const oxGfxGenericPipelineHardwareInstancing::oxGfxMultiplePrimitive*
oxGfxGenericPipelineHardwareInstancing::Find(const oxGfxMultipleInstance* instance) const {
    auto found = map_.find(instance);
    return found == map_.end() ? nullptr : found->second;
}

// A linear search that relies on block numbers being unique. Null when no record has that block.
oxGfxGenericPipelineHardwareInstancing::oxGfxMultiplePrimitive*
oxGfxGenericPipelineHardwareInstancing::RecordAtBlock(uint32_t block) const {
    for (oxGfxMultiplePrimitive* record : records_)
        if (record->block == block) return record;
    return nullptr;
}

uint32_t oxGfxGenericPipelineHardwareInstancing::AddPrimitive(oxGfxPipelinePrimitive* primitive) {
    if (!primitive || !primitive->IsKind(oxGfxPipelinePrimitive::kGeometry) || !primitive->material)
        return kGfxPrimitiveDeclined;
    auto* instance = dynamic_cast<oxGfxMultipleInstance*>(primitive->instance);
    // An instance is the key of map_, so it can have one record at most; a further primitive of
    // the same instance is declined.
    if (!instance || map_.count(instance)) return kGfxPrimitiveDeclined;
    auto* sub = static_cast<oxGfxGenericPrimitive*>(
        static_cast<oxGfxPipelinePrimitiveGeometry*>(primitive)->subGeometry);
    oxGfxPCShaderManager* shaders = g_GfxShaderManager;
    const oxGfxMaterial& source = *primitive->material;
    if (!sub || !sub->vertexBuffer || !sub->displayList || !shaders) return kGfxPrimitiveDeclined;
    if (!shaders->HasShader(source.shaderName) ||
        !shaders->HasPipelineKind(source.shaderName, kHwiPipelineKind))
        return kGfxPrimitiveDeclined;
    oxGfxMultiplePrimitive* record = pool_.Allocate();
    if (!record) return kGfxPrimitiveDeclined;
    oxGfxMaterial* copy = oxGfxMaterialPool::Acquire();
    if (!copy) {
        pool_.Release(record);
        return kGfxPrimitiveDeclined;
    }
    // The options set below change the spec and so the choice of shader. They go into a private
    // copy because the source material stays in use by the primitive.
    copy->CopyFrom(&source);
    // A provisional number just past the last region. Compact may look records up by block while
    // this one is being placed, and the number keeps it from being mistaken for a record that
    // already has a region.
    record->block = blockCount_;
    record->instance = instance;
    record->material = copy;
    record->geometry = sub;
    std::memcpy(record->centre, sub->sphereCenter, sizeof(sub->sphereCenter));
    record->centre[3] = 0.0f;
    record->radius = sub->sphereRadius;
    record->radiusSquared = sub->sphereRadius * sub->sphereRadius;
    record->level = primitive->level;

    // The copy's options: the geometry's streams, the material's tint and alpha test, the stream flags.
    sub->ComputeVertexSpecs(copy->spec);
    // Any channel off 1 by 0.00001 or more counts, alpha included: a diffuse of (1, 1, 1, 0.5) is
    // tinted. A plain white one keeps the spec without the modulate option.
    const bool tinted =
        std::fabs(copy->diffuse[0] - 1.0f) >= 0.00001f || std::fabs(copy->diffuse[1] - 1.0f) >= 0.00001f ||
        std::fabs(copy->diffuse[2] - 1.0f) >= 0.00001f || std::fabs(copy->diffuse[3] - 1.0f) >= 0.00001f;
    if (tinted) SetBuiltinSpecValue(copy->spec, oxGfxSpecKeyRegistry::kUseModulateDiffuse, 1);
    if (copy->flags & kHwiMaterialAlphaTest)
        SetBuiltinSpecValue(copy->spec, oxGfxSpecKeyRegistry::kUseAlphaTest, 1);
    const uint8_t flags = instance->instancingFlags;
    const HwiNames& names = HwiNamesOnce();
    if (flags & oxGfxInstanceLayout::kUseMatrix) HwiSetOption(copy->spec, names.useMatrix, 1);
    if (flags & oxGfxInstanceLayout::kUseColor) HwiSetOption(copy->spec, names.useColor, 1);
    if (flags & oxGfxInstanceLayout::kUseDisplacement) HwiSetOption(copy->spec, names.useDisplacement, 1);
    if (flags & oxGfxInstanceLayout::kUseToufLighting) HwiSetOption(copy->spec, names.useToufLighting, 1);
    if (g_GfxSpecManager && g_GfxSpecKeyRegistry)
        record->skinned =
            g_GfxSpecManager->GetSpecValue(
                copy->spec, g_GfxSpecKeyRegistry->Hash(oxGfxSpecKeyRegistry::kUseSkinning).value) > 0;

    records_.push_back(record);
    // On failure BuildStream has added no region and left the display list null, so dropping the
    // record undoes everything.
    if (!BuildStream(*record)) {
        records_.pop_back();
        ReleaseRecord(record);
        return kGfxPrimitiveDeclined;
    }
    // The entry has to exist before the shaders are fetched, because the failure path below uses
    // RemovePrimitive, which finds the record through map_ and then frees its region and renumbers
    // the others.
    map_[instance] = record;
    oxGfxResource* vertex = nullptr;
    oxGfxResource* pixel = nullptr;
    if (shaders->GetShader(oxGfxHashcode(copy->spec), &vertex, &pixel, kHwiPipelineKind, copy->shaderName) !=
            0 ||
        !vertex || !pixel) {
        primitive->handler = this;
        RemovePrimitive(primitive);
        primitive->handler = nullptr;
        return kGfxPrimitiveDeclined;
    }
    record->vertexShader = vertex;
    record->pixelShader = pixel;
    return kGfxPrimitiveTaken;
}

// Finds room for size bytes by first fit: the space before the first region, the gaps between
// regions, the tail, and at last compaction. Yields the byte offset and the index at which the
// caller must insert the region. With regions at 100..300 and 500..600 in a buffer of 1000, a size
// of 80 gets offset 0, index 0; 200 gets offset 300, index 1; 350 gets offset 600, index 2.
bool oxGfxGenericPipelineHardwareInstancing::PlaceRegion(uint32_t size, uint32_t& offset,
                                                         uint32_t& position) {
    const uint32_t capacity = buffer_ ? buffer_->length : 0;
    // A stream larger than the whole buffer never fits: nothing may be written behind its end.
    if (size > capacity) return false;
    if (regions_.empty()) {
        // With no regions left usedEnd_ is 0, as RemovePrimitive and Terminate reset it, so the
        // first region starts the buffer.
        offset = usedEnd_;
        position = 0;
        usedEnd_ = offset + size;
        return true;
    }
    if (regions_.front().offset >= size) {
        offset = 0;
        position = 0;
        return true;
    }
    // Sums the free space in front of the last region. The tail is not part of it, since Compact
    // gathers just the gaps.
    uint32_t freeBetween = regions_.front().offset;
    for (size_t i = 0; i + 1 < regions_.size(); ++i) {
        const uint32_t end = regions_[i].offset + regions_[i].size;
        const uint32_t gap = regions_[i + 1].offset - end;
        if (gap >= size) {
            offset = end;
            position = static_cast<uint32_t>(i + 1);
            return true;
        }
        freeBetween += gap;
    }
    // usedEnd_ is the end of the last region, so the subtraction gives the tail. It moves only
    // when a region is added or removed at the end.
    if (capacity - usedEnd_ >= size) {
        offset = usedEnd_;
        position = static_cast<uint32_t>(regions_.size());
        usedEnd_ += size;
        return true;
    }
    if (freeBetween < size) return false;
    Compact(size, offset, position);
    return true;
}

// With regions at 100..300 and 500..600 and a size of 250, the first moves to 0..200; the gap of
// 200 brings the total to 300, which is enough, so the second stays and the new region goes to
// offset 200, index 1. PlaceRegion has checked that the gaps suffice, so the loop breaks at the
// last region at the latest.
void oxGfxGenericPipelineHardwareInstancing::Compact(uint32_t size, uint32_t& end, uint32_t& position) {
    ++compactions_;
    // Regions move down by the free space gathered in front of them, keeping their order, until the space
    // gathered is enough for the new region, which then goes behind the last region moved.
    std::vector<uint32_t> moved;
    uint32_t total = regions_.front().offset;
    uint32_t previousEnd = regions_.front().offset + regions_.front().size;  // where it ended before
    if (total > 0) {
        regions_.front().offset = 0;
        moved.push_back(0);
    }
    size_t last = 0;
    for (size_t i = 1; i < regions_.size(); ++i) {
        const uint32_t gap = regions_[i].offset - previousEnd;
        // Keeps the end from before the move. Taking it from the shifted region would count the
        // space already gathered a second time: in the example 500 - 200 = 300 instead of 200.
        previousEnd = regions_[i].offset + regions_[i].size;
        total += gap;
        if (total >= size) break;
        if (total > 0) {
            regions_[i].offset -= total;
            moved.push_back(static_cast<uint32_t>(i));
        }
        last = i;
    }
    end = regions_[last].offset + regions_[last].size;
    position = static_cast<uint32_t>(last + 1);
    if (position == regions_.size()) usedEnd_ = end + size;
    // Rewriting waits until all offsets are final, since WriteAll reads them from regions_. The
    // data is made afresh from the plants and not copied within the buffer, so overlap of old and
    // new places does not matter. Block numbers still match here because the new region is not
    // inserted yet.
    for (uint32_t block : moved)
        if (oxGfxMultiplePrimitive* record = RecordAtBlock(block)) WriteAll(*record);
}

// Fills the region with all plants in their own order and resets the slot-to-plant table in
// Values() to match, so slot i holds plant i until Render packs the visible ones. An empty region
// is left alone.
void oxGfxGenericPipelineHardwareInstancing::WriteAll(const oxGfxMultiplePrimitive& record) {
    oxGfxMultipleInstance& m = *record.instance;
    const Region& region = regions_[record.block];
    void* data = nullptr;
    if (!buffer_ || region.size == 0 || buffer_->LockRange(&data, region.offset, region.size, 0) != 0) return;
    const uint32_t n =
        m.PlantCount() < m.Plants().size() ? m.PlantCount() : static_cast<uint32_t>(m.Plants().size());
    std::vector<uint32_t>& order = m.Values();
    if (order.size() < n) order.resize(n);
    // Current() ^ 1 picks the side of the pair that is not current. Render and DrawRecord take
    // their counts and values from the same side.
    const auto& extra = m.Animation(m.Current() ^ 1);
    auto* out = static_cast<uint8_t*>(data);
    for (uint32_t i = 0; i < n; ++i) {
        order[i] = i;
        oxGfxWriteInstance(record.layout, m.Plants()[i], i < extra.size() ? extra[i].data() : nullptr,
                           m.Origin(), out + size_t{i} * record.layout.stride);
    }
    buffer_->Commit();
}

bool oxGfxGenericPipelineHardwareInstancing::BuildStream(oxGfxMultiplePrimitive& record) {
    oxGfxMultipleInstance& m = *record.instance;
    record.layout = oxGfxInstanceLayout::FromFlags(m.instancingFlags);
    // The 64-bit product catches streams past 32 bits: a stride of 32 with 134217728 plants is
    // exactly 2^32 and would otherwise become 0.
    const uint64_t size64 = uint64_t{record.layout.stride} * m.PlantCount();
    if (!buffer_ || !g_GfxVertexDeclarations || size64 > 0xFFFFFFFFu) return false;
    const uint32_t size = static_cast<uint32_t>(size64);
    // Stream 0 is the geometry's own vertex layout, stream 1 the instance layout; DrawRecord binds
    // the buffers to the same numbers.
    oxGfxStreamDecl streams[2];
    if (record.geometry->displayList->blocks[0]) streams[0] = *record.geometry->displayList->blocks[0];
    streams[1] = record.layout.elements;
    oxGfxGenericDisplayList* list = g_GfxVertexDeclarations->CreateDisplayList(streams, 2);
    if (!list) return false;
    record.displayList = list;  // made with the record's count

    uint32_t offset = 0, position = 0;
    // The display list is made before the region is claimed, so giving up here needs no change to
    // the region list.
    if (!PlaceRegion(size, offset, position)) {
        list->Release();
        record.displayList = nullptr;
        return false;
    }
    // Records at or behind the insertion point move up by one: inserting at 1 among blocks 0, 1, 2
    // turns 1 into 2 and 2 into 3. This must follow PlaceRegion, whose compaction still looks
    // records up by their old numbers.
    for (oxGfxMultiplePrimitive* other : records_)
        if (other != &record && other->block >= position) ++other->block;
    regions_.insert(regions_.begin() + position, Region{offset, size});
    record.block = position;
    ++blockCount_;
    // The buffer's own block list mirrors the regions in buffer order.
    std::vector<oxGfxPCVertexBuffer::Block>& blocks = buffer_->Blocks();
    blocks.clear();
    for (size_t i = 0; i < regions_.size(); ++i) {
        oxGfxMultiplePrimitive* owner = &record;
        if (i != position) owner = RecordAtBlock(static_cast<uint32_t>(i));
        blocks.push_back({regions_[i].offset, owner ? owner->layout.stride : 0,
                          owner ? owner->layout.elements : oxGfxStreamDecl{}});
    }
    // Must come after the region is inserted and the block set, as the write target is read from
    // regions_[record.block].
    WriteAll(record);
    return true;
}

bool oxGfxGenericPipelineHardwareInstancing::RemovePrimitive(oxGfxPipelinePrimitive* primitive) {
    if (!primitive) return false;
    auto* instance = dynamic_cast<oxGfxMultipleInstance*>(primitive->instance);
    if (!instance) return false;
    auto found = map_.find(instance);
    oxGfxMultiplePrimitive* record = found == map_.end() ? nullptr : found->second;
    if (!record) {
        oxGfxLogPrintf(kGfxLogError, "can't find a multiple instance from the hardware instancing pipeline");
        return false;
    }
    // Read before the release, because the record goes back to the pool and may not be used
    // afterwards.
    const uint32_t block = record->block;
    map_.erase(found);
    records_.erase(std::find(records_.begin(), records_.end(), record));
    ReleaseRecord(record);
    --blockCount_;
    if (block < regions_.size()) {
        // Worked out before the erase, while the previous region still sits at block - 1. Removing
        // 500..600 behind 100..300 brings usedEnd_ back to 300. Removing a region further forward
        // leaves a gap that PlaceRegion can fill later.
        if (block + 1 == regions_.size())
            usedEnd_ = block == 0 ? 0 : regions_[block - 1].offset + regions_[block - 1].size;
        regions_.erase(regions_.begin() + block);
        if (buffer_ && block < buffer_->Blocks().size())
            buffer_->Blocks().erase(buffer_->Blocks().begin() + block);
    }
    // Closes the hole in the numbering so that blocks match the indices in regions_ again.
    for (oxGfxMultiplePrimitive* other : records_)
        if (other->block > block) --other->block;
    if (records_.empty()) {
        blockCount_ = usedEnd_ = 0;
        regions_.clear();
        if (buffer_) buffer_->Blocks().clear();
    }
    return true;
}

// Returns 0 when all went well or nothing is visible, 1 when the device or buffer is missing, the
// lock fails or a record could not be drawn.
uint32_t oxGfxGenericPipelineHardwareInstancing::Render(oxGfxViewContext& context) {
    ZORVA_ASSERT_RENDER_THREAD();
    if (!HasWork()) return 0;
    oxGfxPCDevice* device = Device();
    oxGfxPCCachedDevice* cache = device ? device->Cache() : nullptr;
    if (!cache || !buffer_) return 1;

    // The span the visible plants of every record cover.
    uint32_t spanBegin = 0xFFFFFFFFu, spanEnd = 0;
    // One lock covers all records. With a stride of 32, 10 visible plants at offset 0 and 5 at
    // offset 3200, the span is 0..3360. Without visible plants the begin stays above the end and
    // Render leaves before locking.
    for (const oxGfxMultiplePrimitive* record : records_) {
        oxGfxMultipleInstance& m = *record->instance;
        const uint32_t visible = std::min(m.Counter(m.Current() ^ 1), m.PlantCount());
        if (visible == 0 || record->block >= regions_.size()) continue;
        const uint32_t begin = regions_[record->block].offset;
        spanBegin = std::min(spanBegin, begin);
        spanEnd = std::max(spanEnd, begin + record->layout.stride * visible);
    }
    if (spanBegin >= spanEnd) return 0;
    void* data = nullptr;
    if (buffer_->LockRange(&data, spanBegin, spanEnd - spanBegin, 0) != 0) return 1;
    // Plants are written at offsets counted from the start of the buffer, so the base is the
    // shadow's start and not the pointer the lock returned for the span.
    uint8_t* shadow = const_cast<uint8_t*>(buffer_->Shadow());
    const std::vector<uint64_t>* list =
        visibility_ ? visibility_
                    : (g_GfxMultipleInstanceManager ? &g_GfxMultipleInstanceManager->BackList() : nullptr);
    // The next free slot of each instance. It outlives a single list entry, so an instance listed
    // twice with 3 and 2 plants fills slots 0 to 2 and then 3 to 4.
    std::map<const oxGfxMultipleInstance*, uint32_t> written;
    if (list) {
        const std::vector<uint64_t>& words = *list;
        size_t i = 0;
        // The list is a run of entries, each an instance pointer, a count and that many plant
        // indices, closed by kEnd. For {P, 3, 7, 2, 9, kEnd} the first pass reads indices 2 to 4
        // and moves i to 5.
        while (i < words.size() && words[i] != oxGfxMultipleInstanceManager::kEnd) {
            const auto* key =
                reinterpret_cast<const oxGfxMultipleInstance*>(static_cast<uintptr_t>(words[i]));
            const uint64_t count = i + 1 < words.size() ? words[i + 1] : 0;
            const size_t first = i + 2;
            // Advanced before the lookup, so skipping an unknown instance still makes progress.
            // The count is cut to the words left, and the inner min keeps the subtraction from
            // wrapping when the list ends inside an entry.
            i = first + std::min<uint64_t>(count, words.size() - std::min(words.size(), first));
            // The pointer from the list serves just as a key here; an instance without a record is
            // skipped without being dereferenced.
            auto found = map_.find(key);
            if (found == map_.end()) continue;
            oxGfxMultiplePrimitive& record = *found->second;
            oxGfxMultipleInstance& m = *record.instance;
            const Region& region = regions_[record.block];
            // The slot limit keeps writes inside the record's region, whatever count the list
            // gives. A stride of 0 yields no slots and avoids the division.
            const uint32_t slots = record.layout.stride ? region.size / record.layout.stride : 0;
            const auto& extra = m.Animation(m.Current() ^ 1);
            uint32_t& slot = written[key];
            for (size_t k = first; k < i && slot < slots; ++k) {
                const uint64_t plant = words[k];
                if (plant >= m.Plants().size()) continue;
                if (plant < m.Values().size()) m.Values()[slot] = static_cast<uint32_t>(plant);
                oxGfxWriteInstance(record.layout, m.Plants()[plant],
                                   plant < extra.size() ? extra[plant].data() : nullptr, m.Origin(),
                                   shadow + region.offset + size_t{slot} * record.layout.stride);
                ++slot;
            }
        }
    }
    buffer_->Commit();

    bool ok = true;
    for (oxGfxMultiplePrimitive* record : records_)
        ok &= DrawRecord(*device, *record, context.camera);
    // The frequencies are device state: left set, later ordinary draws would still be treated as
    // instanced. Resetting here also covers the paths on which DrawRecord returns early.
    cache->SetStreamSourceFreq(0, 1);
    cache->SetStreamSourceFreq(1, 1);
    return ok ? 0 : 1;
}

// Draws the first visible slots of the record's region, which Render has just packed, so it must
// run after the commit. Nothing visible counts as success; a missing shader, display list,
// material or vertex buffer counts as failure.
bool oxGfxGenericPipelineHardwareInstancing::DrawRecord(oxGfxPCDevice& device, oxGfxMultiplePrimitive& record,
                                                        const oxGfxCamera* camera) {
    oxGfxMultipleInstance& m = *record.instance;
    const uint32_t visible = std::min(m.Counter(m.Current() ^ 1), m.PlantCount());
    if (visible == 0) return true;
    oxGfxPCCachedDevice& cache = *device.Cache();
    auto* vertex = dynamic_cast<oxGfxD3DVertexShader*>(record.vertexShader);
    auto* pixel = dynamic_cast<oxGfxD3DPixelShader*>(record.pixelShader);
    if (!vertex || !pixel || !record.displayList || !record.material) return false;
    SetupMaterialBlendStates(cache, record.material->flags);
    // Set after the blend states so that it has the last word; the material's alpha test was made
    // a shader option in AddPrimitive.
    HwiSetState(cache, RenderState::AlphaTestEnable, 0);
    device.SetWorld(m.node ? m.node->World(0) : kMat44Identity);
    // The shaders' named parameters (the transforms of the view, the material's values), then the
    // instancing's own.
    oxGfxDrawContext draw;
    draw.material = record.material;
    draw.camera = camera;
    draw.instance = &m;
    if (const oxGfxConstantTable* table = vertex->ConstantTable()) table->ApplyVertex(cache, &draw);
    if (const oxGfxConstantTable* table = pixel->ConstantTable()) table->ApplyPixel(cache, &draw);
    if (const oxGfxConstantTable* table = vertex->ConstantTable())
        if (const auto* entry = table->Find(HwiNamesOnce().data); entry && entry->registerCount >= 1) {
            // One register: x is the grass far visibility (50 without settings), y the grass scale
            // range (20), z and w are 0. It is written after the table's own values, so these stay
            // in force.
            const oxGfxInitParams* settings = GetGfxConfig();
            const float values[4] = {static_cast<float>(settings ? settings->grassFarVisibility : 50),
                                     static_cast<float>(settings ? settings->grassScaleRange : 20), 0.0f,
                                     0.0f};
            cache.SetVertexShaderConstants(entry->firstRegister, values, 1);
        }
    device.SetShaders(vertex->DeviceShader(), pixel->DeviceShader(), record.displayList->declaration);
    // The material's textures on the pixel shader's samplers.
    if (const oxGfxSamplerTable* samplers = pixel->SamplerTable())
        samplers->ForEach([&](const oxGfxSamplerTable::Entry& entry) {
            // A sampler with no texture in the material keeps whatever is bound to its stage.
            oxGfxTextureMap::Node* node = record.material->textures.Find(entry.name);
            if (node == oxGfxTextureMap::End() || !node->value.texture) return;
            device.SetTexture(entry.stage, node->value.texture->DeviceTexture());
            device.ApplySamplerWord(entry.stage, node->value.samplerWord);
        });
    const oxGfxGenericPrimitive& geometry = *record.geometry;
    // Stream 0 is repeated once per visible plant, while stream 1 below steps by one element for
    // each repeat. So 10 visible plants draw the geometry 10 times, each with the next slot.
    cache.SetStreamSourceFreq(0, compat::gfx::kStreamSourceIndexedData | visible);
    const bool streamBound = geometry.vertexBuffer && geometry.vertexBuffer->DeviceBuffer();
    geometry.BindStreams(cache);
    cache.SetStreamSourceFreq(1, compat::gfx::kStreamSourceInstanceData | 1);
    // The byte offset makes the record's first slot element 0 of the stream, so no start instance
    // is needed.
    cache.SetStreamSourceCached(1, buffer_->DeviceBuffer(), regions_[record.block].offset,
                                record.layout.stride);
    if (!streamBound) return false;
    // The indices are the owning geometry's.
    if (const auto* owner = dynamic_cast<const oxGfxGenericGeometry*>(geometry.owner))
        owner->BindIndexBuffer(&cache);
    HwiSetState(cache, RenderState::FillMode, kHwiFillSolid);
    // Has to stay behind the last constant set and ahead of the draw, so that the draw sees this
    // record's values.
    cache.FlushShaderConstants();
    geometry.Draw(cache);
    return true;
}
