/*
 * Turns a burning mesh from a resource bank into a part of an actor that heats, burns, weakens and
 * breaks. A part reads its settings and takes a fire brush in Load, binds the brush to the mesh's
 * vertices in Attach (one fire element per vertex), and clears its state in Reset. From then on
 * Step reads the brush's current write buffer once per call and derives the transform, breakage,
 * boxes, burn ratio and ash request from it, in that order. Register and Unregister put the brush
 * in and out of the fire simulation; Release ends the part. Effects on physics, sound, time and
 * logging go through one shared set of hooks.
 */
#include "game/fire/burnable_part.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/fire/fire_elements.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/registry/object_banks.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/resources/decal_records.h"

namespace {

// Shared by all parts. Each use tests the pointer it needs first, so an unset hook skips its step,
// and an unset clock or frame step counts as zero time.
CBurnablePartHooks g_PartHooks;
// The break thresholds' own stream of the seeded generator, so that parts drawing them leave the other
// users' draws as they were.
uint32_t g_BreakStream = 1;

// Swaps the shared generator over to the break stream, draws once, stores the advanced stream and
// puts the other users' state back. Both the save and the restore are needed, since the generator
// has a single state. The draw is scaled so that 32767 gives 1, which makes the upper end
// reachable.
float DrawUnit() {
    const uint32_t theirs = Rand15State();
    SeedRand15(g_BreakStream);
    const float unit = float(Rand15()) * (1.0f / 32767.0f);
    g_BreakStream = Rand15State();
    SeedRand15(theirs);
    return unit;
}
// The name must match the one given to RegisterTypeTableMaker below, or lookups would search
// another table.
constexpr size_t kMeshTable = static_cast<size_t>(TypeTableIndex("BurningMesh"));

void Log(const char* format, const char* name) {
    if (!g_PartHooks.log) return;
    char line[256];
    std::snprintf(line, sizeof(line), format, name);
    g_PartHooks.log(line);
}

// Returns a pointer into the node's own data, not a copy. A node of another type or without data
// gives null and a count of 0, so callers can test either.
const float* FloatArray(const oxXMBNode& node, int32_t& count) {
    const uint8_t* data = node.GetType() == kXmbFloat ? WordArrayData(node) : nullptr;
    count = data ? WordArrayCount(node) : 0;
    return reinterpret_cast<const float*>(data);
}

// A missing corner is the origin with W 1, so it still works as a point.
Vec4 ReadCorner(const oxXMBNode& node) {
    if (node.GetChildCount() <= 0) return {0, 0, 0, 1};
    return {XmbReadFloat(node, "X", 0.0f), XmbReadFloat(node, "Y", 0.0f), XmbReadFloat(node, "Z", 0.0f),
            XmbReadFloat(node, "W", 1.0f)};
}

class CBurningMeshTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    // Null when the arena has no room. The object is built in arena memory, so it must never be
    // deleted; DestroyObject below is its counterpart.
    CResource* Create(CResourceBank* bank, const oxXMBNode&, int32_t) override {
        void* memory = ArenaAllocAligned(bank, sizeof(CBurningMesh), alignof(CBurningMesh));
        return memory ? new (memory) CBurningMesh : nullptr;
    }
    // The arena keeps the memory: only the destructor runs.
    void DestroyObject(CResource* object) override {
        if (object) object->~CResource();
    }
};

std::unique_ptr<CResourceTypeTable> MakeBurningMeshTable(const char* name) {
    return std::make_unique<CBurningMeshTable>(name);
}

}  // namespace

// ---- The burning mesh -------------------------------------------------------------------------------

void CBurningMesh::Load(CResourceBank* owner, const oxXMBNode& node) {
    // Members are cleared before reading, so an array that is absent or cannot be allocated stays
    // null with a count of 0 and does not keep values from an earlier load.
    ReadNameAndHash(owner, node);
    Clear();
    int32_t n = 0;
    // Four floats make a vertex and a remainder is dropped: 10 floats give 2 vertices.
    const float* v = FloatArray(node.GetChildByName("vertices_"), n);
    if (v && n >= 4) {
        // The vertices are read as four-float points; the arena copy keeps them aligned.
        const int32_t count = n / 4;
        void* memory = ArenaAllocAligned(owner, sizeof(Vec4) * size_t(count), alignof(Vec4));
        if (memory) {
            std::memcpy(memory, v, sizeof(Vec4) * size_t(count));
            vertices = static_cast<const Vec4*>(memory);
            vertexCount = count;
        }
    }
    const oxXMBNode tris = node.GetChildByName("indices");
    const int32_t triCount = ArrayElementCount(tris);
    if (triCount > 0) {
        // Three 32-bit indices per triangle, 12 bytes in all.
        auto* out = static_cast<uint32_t*>(ArenaAllocAligned(owner, 12 * size_t(triCount), 4));
        if (out) {
            // Zeroed first because an entry with fewer than three values is skipped below. It then
            // stays as triangle 0, 0, 0, and the later triangles keep their positions.
            std::memset(out, 0, 12 * size_t(triCount));
            for (int32_t t = 0; t < triCount; ++t) {
                const oxXMBNode entry = tris.GetArrayItem(t);
                // The three values may sit in a child of the entry or be the entry itself; both
                // layouts are accepted.
                const oxXMBNode values = entry.GetChildCount() > 0 ? entry.GetChild(0) : entry;
                if (values.GetArraySize() < 3) continue;
                for (int32_t k = 0; k < 3; ++k)
                    out[t * 3 + k] = uint32_t(values.GetArrayItem(k).GetInt32());
            }
            indices = out;
            triangleCount = triCount;
        }
    }
    // Links are pairs of words, hence the halved count. They and the modifiers below point
    // straight into the loaded node data, which has to outlive the mesh.
    const oxXMBNode conn = node.GetChildByName("verticesconnectivity");
    if (const uint8_t* data = WordArrayData(conn)) {
        links = reinterpret_cast<const uint32_t*>(data);
        linkCount = WordArrayCount(conn) / 2;
    }
    const char* const kModifiers[3] = {"MaxPowerModifier", "InflammabilityModifier", "FuelQuantityModifier"};
    for (int32_t k = 0; k < 3; ++k)
        modifiers[k] = FloatArray(node.GetChildByName(kModifiers[k]), modifierCounts[k]);
    const oxXMBNode aabb = node.GetChildByName("AABBox");
    box[0] = ReadCorner(aabb.GetChildByName("min"));
    box[1] = ReadCorner(aabb.GetChildByName("max"));
    currentNode = ReadPropertyU64(node, "currentnode");
}

// Only forgets the pointers; the memory belongs to the arena or to the node data.
void CBurningMesh::Clear() {
    vertices = nullptr;
    vertexCount = 0;
    indices = nullptr;
    triangleCount = 0;
    links = nullptr;
    linkCount = 0;
    for (int32_t k = 0; k < 3; ++k)
        modifiers[k] = nullptr, modifierCounts[k] = 0;
}

void InstallBurningMeshBankType() {
    RegisterTypeTableMaker("BurningMesh", MakeBurningMeshTable);
}

void RemoveBurningMeshBankType() {
    RegisterTypeTableMaker("BurningMesh", nullptr);
}

// Id 0 means no mesh. The cast also turns an object of another type into null.
const CBurningMesh* FindBurningMesh(const CResourceBank* bank, uint64_t id) {
    if (id == 0) return nullptr;
    return dynamic_cast<const CBurningMesh*>(CResourceBank::FindTypeObject(bank, kMeshTable, id));
}

void SetBurnablePartHooks(const CBurnablePartHooks& hooks) {
    g_PartHooks = hooks;
}

const CBurnablePartHooks& BurnablePartHooks() {
    return g_PartHooks;
}

// ---- The part ---------------------------------------------------------------------------------------

CActorEntity* CBurnablePart::Actor() const {
    return burner ? burner->owner : nullptr;
}

// Reads settings only; the mesh and the actor are bound later by Resolve or Attach. The one way to
// fail is to get no fire brush, so a failed part holds nothing that must be given back.
bool CBurnablePart::Load(CResourceBank* bank, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    (void)bank;
    burner = nullptr;
    followedNode = nullptr;
    bodyHash = 0;
    elementCount = 0;
    const oxXMBNode flagNode = node.GetChildByName("Flags");
    // Only the first item of the array is used; a missing or empty array means no flags.
    flags = flagNode.IsArray() && flagNode.GetArraySize() > 0 ? uint32_t(flagNode.GetArrayItem(0).GetUInt64())
                                                              : 0u;
    meshId = ReadPropertyU64(node, "refMesh");
    nodeId = ReadPropertyU64(node, "NodeToFollow");
    breakMin = XmbReadFloat(node, "BreakPercentageMin", 50.0f);
    breakMax = XmbReadFloat(node, "BreakPercentageMax", 100.0f);
    // Stored as a fraction, unlike the break limits, which stay in percent: the default 50 becomes
    // 0.5.
    constraintLoss = XmbReadFloat(node, "MechaConstraintPercentageLoss", 50.0f) * 0.01f;
    boxScale = XmbReadFloat(node, "LogicalBBoxScaling", 1.0f);
    boxScaleHandled = XmbReadFloat(node, "LogicalBBoxScalingWhenHandled", 2.0f);
    ReadFireMaterialParams(node.GetChildByName("BrushParams"), material);
    brush = FireBrushHost().AllocFireBrushState();
    ReadDisplayParams(node);
    if (!brush) {
        Log("ERROR Burnable part %s: no fire brush\n", meshId ? "of the actor" : "without a mesh");
        return false;
    }
    // The brush gets its own copy of the material, so the part's copy is not what the simulation
    // reads.
    std::memcpy(brush->material, material, sizeof(material));
    return true;
}

void CBurnablePart::ReadDisplayParams(const oxXMBNode& node) {
    const oxXMBNode renderer = node.GetChildByName("RendererParams");
    static const char* const kFx[4] = {"FireFxIncrease", "FireFxBurning", "FireFxCore", "FireFxDecrease"};
    for (int32_t i = 0; i < 4; ++i)
        fxIds[i] = ReadPropertyU64(renderer, kFx[i]);
    qualities[0] = XmbReadFloat(renderer, "QualityIncrease", 0.0f);
    qualities[1] = XmbReadFloat(renderer, "QualityBurning", 0.0f);
    qualities[2] = XmbReadFloat(renderer, "QualityDecrease", 0.0f);
    const oxXMBNode decals = node.GetChildByName("DecalsParams");
    ashCount = XmbReadInt(decals, "NumberOfAshesDecalsToGenerate", 0);
    ashTime = XmbReadFloat(decals, "TimeToGenerateAllAshesDecals", 8.0f);
    ++attachment.changes;
}

// A part without a mesh id, or whose mesh is not found, passes null on and Attach answers false.
bool CBurnablePart::Resolve(CResourceBank* bank, CActorBurner* owner) {
    return Attach(bank, meshId ? FindBurningMesh(bank, meshId) : nullptr, owner);
}

// Needs a brush from Load, a mesh with at least one vertex and a burner that has an owner. Some
// members are already set when a later check fails, so a part that got false must not be taken as
// attached.
bool CBurnablePart::Attach(CResourceBank* bank, const CBurningMesh* found, CActorBurner* owner) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!brush) return false;
    mesh = found;
    if (!mesh) return false;
    burner = owner;
    if (!burner || !burner->owner) return false;
    if (mesh->vertexCount <= 0) return false;
    elementCount = mesh->vertexCount;
    // The elements are allocated on the first attach and kept for later ones, as arena memory is
    // not given back singly. The constructors must run by hand because the arena hands out raw
    // memory.
    if (!elements) {
        elements =
            ArenaAllocAligned(bank, sizeof(CFireElement) * size_t(elementCount), alignof(CFireElement));
        if (!elements) return false;
        for (int32_t i = 0; i < elementCount; ++i)
            new (static_cast<CFireElement*>(elements) + i) CFireElement();
    }
    // Cells and positions run in parallel: cell i burns at vertex i. The brush refers to the
    // mesh's arrays without copying them, so the mesh has to outlive its use by the brush.
    brush->cellCount = elementCount;
    brush->cells = elements;
    brush->cellPositions = const_cast<Vec4*>(mesh->vertices);
    brush->connectivity = mesh->links;
    brush->linkCount = mesh->linkCount;
    brush->kind = 2;
    brush->kindWord = 1;
    // Way back from the brush to this part; Detach and Release clear it so that the brush never
    // points at a part that has let go.
    brush->owner = this;
    followedNode = nullptr;
    // Zero stands for no body. The constraint, breaking and handled-by-hero steps test for it and
    // are skipped.
    bodyHash = 0;
    // The crates and props of this game follow their actor's own matrix; a body of the actor's physics
    // is named by NodeToFollow.
    if (burner->owner->body) bodyHash = nodeId;
    for (int32_t i = 0; i < 4; ++i) {
        fx[i] = fxIds[i] ? EntityWorld().FindFxResource(bank, fxIds[i]) : nullptr;
        emitters[i].Init(8, mesh->box, CFireFxInstance::kNoZones, false, 0, 0, false);
        // The part's own effect wins; without one the burner's effect for the same phase is used.
        emitters[i].effect = fx[i] ? fx[i] : burner->fireFx[i];
    }
    Reset();
    return true;
}

// Puts an attached part back to its starting state, with a new break threshold. Does nothing
// before a mesh is attached, because the boxes and modifiers come from it.
void CBurnablePart::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!brush || !mesh) return;
    transformChanged = 1;
    handled = 1;
    // Bit 64 is carried over from the brush while the other bits are built anew, so Reset can set
    // that bit but does not clear it.
    uint32_t effect = brush->effectFlags & 64u;
    if (flags & kBurnEffect2) effect |= 4u;
    if (flags & kBurnEffect0) effect |= 1u;
    if (flags & kBurnEffect1) effect |= 2u;
    const uint32_t modifierFlags[3] = {kBurnMaxPowerModifier, kBurnInflammabilityModifier, kBurnFuelModifier};
    for (int32_t k = 0; k < 3; ++k) {
        brush->modifiers[k] = nullptr;
        // A modifier array is used only when it has exactly one value per element, since it is
        // indexed like the elements. The three kinds set bits 8, 16 and 32.
        if ((flags & modifierFlags[k]) && mesh->modifiers[k] && mesh->modifierCounts[k] == elementCount) {
            effect |= 8u << k;
            brush->modifiers[k] = mesh->modifiers[k];
        }
    }
    const CActorEntity* actor = Actor();
    if (actor && (actor->stateFlags & kEntityPooled)) effect |= 64u;
    brush->effectFlags = effect;
    float lo = breakMin, hi = breakMax;
    // The limits may be given in either order in the data.
    if (lo > hi) std::swap(lo, hi);
    // With the default limits 50 and 100, a draw of 0.5 gives a threshold of 75 percent.
    breakThreshold = lo + DrawUnit() * (hi - lo);
    broken = 0;
    loggedBreak = false;
    sinceLog = 0.0f;
    const bool ignited = (flags & kBurnStartIgnited) != 0;
    ResetBrushBuffer(*brush, 1, ignited, false, false);
    ResetBrushBuffer(*brush, 0, ignited, false, false);
    // A brush from the pool may still hold this matrix from an earlier owner: each buffer gets its boxes
    // whether or not the transform changed.
    for (int32_t side = 0; side < 2; ++side) {
        // The matrix must be written before the box, which is computed from it. The flag is then
        // forced, since UpdateTransform clears it when the buffer already holds this matrix.
        // Flipping the sequence twice fills both buffers and leaves it at its starting value.
        UpdateTransform();
        transformChanged = 1;
        UpdateLogicalBox();
        brush->sequence ^= 1u;
    }
    // Zero means the fade has not begun; UpdateBurnDisplay sets the start time.
    fadeStart = 0.0f;
    ashGenerate = 0;
    ashTarget = 0;
    ashGenerated = 0;
    ashElapsed = 0.0f;
    emitterState = 0;
    for (CFireFxInstance& e : emitters) {
        e.ResetZones();
        e.Release();
    }
    // Minus one is the ratio for a part that is not burning, as in UpdateBurnDisplay.
    attachment.ratio = -1.0f;
}

// Compares the actor's matrix with the one held in the write buffer, not with last step's, because
// the two buffers are filled in turn. Without an actor the part stands at the identity.
void CBurnablePart::UpdateTransform() {
    const CActorEntity* actor = Actor();
    if (!brush) return;
    const Mat44 world = actor ? actor->worldMatrix : kMat44Identity;
    CFireBrushState::Buffer& b = WriteBuffer();
    bool changed = false;
    for (int32_t r = 0; r < 4 && !changed; ++r)
        for (int32_t c = 0; c < 4; ++c)
            if (std::fabs((&world.r[r].x)[c] - (&b.matrix.r[r].x)[c]) > 0.00001f) {
                changed = true;
                break;
            }
    transformChanged = changed ? 1 : 0;
    b.matrix = world;
    // The inverse is recomputed only on a change; otherwise the one kept in this buffer still
    // fits.
    if (changed) b.inverse = Mat44InverseRigid(world);
}

// Weakens the constraints while the part burns and breaks them once. After the break it returns at
// once until Reset clears the flag.
void CBurnablePart::UpdateBreakage() {
    if (broken || !brush || elementCount <= 0) return;
    const CFireBrushState::Buffer& b = WriteBuffer();
    // Percent of fuel used: with 50 left of 200 this is 75. A brush without fuel counts as
    // unburnt, which also avoids a division by zero.
    const float burntFuel = brush->totalFuel > 0.0f ? 100.0f - b.fuel / brush->totalFuel * 100.0f : 0.0f;
    bool breaks = false;
    // The fuel test takes precedence when both flags are set. It needs to pass the threshold,
    // while the burnt-out test is met on reaching it: 6 of 8 elements burnt out meets 75.
    if (flags & kBurnBreakOnFuel)
        breaks = burntFuel > breakThreshold;
    else if (flags & kBurnBreakOnBurntOut)
        breaks = float(b.burntOut) / float(elementCount) * 100.0f >= breakThreshold;
    CActorEntity* actor = Actor();
    // Applies only between the first element catching fire and the last one burning out. With 75
    // percent burnt and a loss of 0.5 the strength is 1 - 0.375 = 0.625.
    if (b.intact != elementCount && b.burntOut != elementCount && (flags & kBurnWeakenConstraints) && actor &&
        actor->body && bodyHash != 0 && g_PartHooks.setConstraintStrength)
        g_PartHooks.setConstraintStrength(*actor, bodyHash, 1.0f - burntFuel * 0.01f * constraintLoss);
    if (!breaks) return;
    // Set even when there is no body to break, because the ash decals and the log depend on it.
    broken = 1;
    if (actor && actor->body && bodyHash != 0 && g_PartHooks.breakConstraints)
        g_PartHooks.breakConstraints(*actor, bodyHash);
}

// Rebuilds the part's boxes when it moved or when the hero took or let go of it. Must follow
// UpdateTransform in the same step, as it uses that matrix and change flag.
void CBurnablePart::UpdateLogicalBox() {
    if (!brush || !mesh) return;
    const CActorEntity* actor = Actor();
    float scale = boxScale;
    const bool now = actor && actor->body && bodyHash != 0 && g_PartHooks.handledByHero &&
                     g_PartHooks.handledByHero(*actor, bodyHash);
    const bool handledChanged = (handled != 0) != now;
    handled = now ? 1 : 0;
    CFireBrushState::Buffer& b = WriteBuffer();
    if (now) {
        scale = boxScaleHandled;
        b.zoneFlags |= 2u;
    } else {
        b.zoneFlags &= ~2u;
    }
    if (transformChanged || handledChanged) {
        // The box is scaled about its centre: x from 0 to 2 at scale 2 becomes -1 to 3.
        const Vec4 c = {0.5f * (mesh->box[0].x + mesh->box[1].x), 0.5f * (mesh->box[0].y + mesh->box[1].y),
                        0.5f * (mesh->box[0].z + mesh->box[1].z), 1.0f};
        const Vec4 h = {0.5f * (mesh->box[1].x - mesh->box[0].x) * scale,
                        0.5f * (mesh->box[1].y - mesh->box[0].y) * scale,
                        0.5f * (mesh->box[1].z - mesh->box[0].z) * scale, 0.0f};
        b.localBox[0] = {c.x - h.x, c.y - h.y, c.z - h.z, 1.0f};
        b.localBox[1] = {c.x + h.x, c.y + h.y, c.z + h.z, 1.0f};
        Vec4 lo = {}, hi = {};
        // The bits of i pick the corner: 5 takes the largest x, the smallest y and the largest z.
        // All eight are transformed because a turned box can have its world extremes at any of
        // them.
        for (int32_t i = 0; i < 8; ++i) {
            const Vec4 corner = {(i & 1) ? b.localBox[1].x : b.localBox[0].x,
                                 (i & 2) ? b.localBox[1].y : b.localBox[0].y,
                                 (i & 4) ? b.localBox[1].z : b.localBox[0].z, 1.0f};
            const Vec4 p = MatrixTransformPoint(corner, b.matrix);
            // The first corner seeds both limits; starting from zero would stretch the box to the
            // world origin.
            if (i == 0) lo = hi = p;
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z), 1.0f};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z), 1.0f};
        }
        // Raises only the top of the world box, by a material value; the local box stays as
        // scaled.
        hi.y += brush->material[9];
        b.worldBox[0] = lo;
        b.worldBox[1] = hi;
    }
    // Set on each call, even when the boxes were left as they were.
    b.changed = 1;
}

// Publishes how far the part has burnt and how far it has faded. Only runs for parts with one of
// the two ratio flags; the fuel ratio wins when both are set.
void CBurnablePart::UpdateBurnDisplay() {
    if (!(flags & (kBurnRatioFromFuel | kBurnRatioFromBurntOut)) || !brush || elementCount <= 0) return;
    const CFireBrushState::Buffer& b = WriteBuffer();
    float ratio =
        (flags & kBurnRatioFromFuel)
            ? (brush->totalFuel > 0.0f ? (100.0f - b.fuel / brush->totalFuel * 100.0f) * 0.01f : 0.0f)
            : float(b.burntOut) / float(elementCount);
    // Zero becomes -1, so an untouched part differs from one that has just begun to burn.
    if (!(ratio > 0.0f)) ratio = -1.0f;
    float fade = 1.0f;
    if (float(b.burntOut) / float(elementCount) * 100.0f > 0.95f) {
        const float clock = g_PartHooks.clock ? g_PartHooks.clock() : 0.0f;
        // The start time is kept from the first pass through here, so the fade does not restart
        // each step. With no clock hook the time stays 0 and the fade stays at 1.
        if (!(fadeStart > 0.0f)) fadeStart = clock;
        const float elapsed = clock - fadeStart;
        // Falls linearly from 1 to 0 over 8 units of the clock: after 2 it is 0.75.
        fade = elapsed < 8.0f ? 1.0f - elapsed * 0.125f : 0.0f;
    }
    attachment.fade = fade;
    attachment.ratio = ratio;
    attachment.Publish();
}

// Works out how many ash decals are due since the break and asks for more when fewer exist. It
// does not advance ashGenerated itself.
void CBurnablePart::UpdateAshDecals() {
    ashGenerate = 0;
    ashTarget = 0;
    if (!(flags & kBurnAshAfterBreak) || ashGenerated >= ashCount || !broken) return;
    if (ashCount > 0 && ashTime > 0.0f) {
        // Truncated to whole decals: with 4 decals over a time of 8, an elapsed 5 gives 2.5, so 2
        // are due.
        ashTarget = int32_t(ashElapsed / ashTime * float(ashCount));
        ashGenerate = ashTarget > ashGenerated ? 1 : 0;
    }
    // Added after the target is computed, so the first call after the break starts from time 0.
    ashElapsed += g_PartHooks.frameStep ? g_PartHooks.frameStep() : 0.0f;
}

// An index outside 0 to 3 is ignored.
void CBurnablePart::ResetEmitterZones(int32_t index, uint32_t count) {
    if (index >= 0 && index < 4) emitters[index].ResetZonesForCount(count);
}

// Reports each emitter's sound zones as boxes in the world, at most 30 per emitter. It reads the
// matrix UpdateTransform stored, and Step does not call it.
void CBurnablePart::UpdateEmitterSounds() {
    if (!burner || !burner->audioPreset || !g_PartHooks.reportFireSound || !brush) return;
    const Mat44& world = WriteBuffer().matrix;
    CFireSoundBox boxes[30];
    for (const CFireFxInstance& e : emitters) {
        const int32_t n = e.FeedSoundZones(boxes, 30);
        for (int32_t i = 0; i < n; ++i) {
            // The zone's axes are the part's own, turned as the part is.
            Mat44 box = kMat44Zero;
            // Each row carries an axis at the box's full length: a half extent of 1.5 scales the
            // row by 3.
            box.r[0] = Vec4Scale(world.r[0], 2.0f * boxes[i].halfExtents.x);
            box.r[1] = Vec4Scale(world.r[1], 2.0f * boxes[i].halfExtents.y);
            box.r[2] = Vec4Scale(world.r[2], 2.0f * boxes[i].halfExtents.z);
            box.r[3] = MatrixTransformPoint(boxes[i].centre, world);
            box.r[3].w = 1.0f;
            g_PartHooks.reportFireSound(box, burner->audioPreset);
        }
    }
}

// The ids are cleared too, so a later Attach falls back on the burner's effects unless
// ReadDisplayParams has read ids again.
void CBurnablePart::Unresolve() {
    for (int32_t i = 0; i < 4; ++i) {
        fxIds[i] = 0;
        fx[i] = nullptr;
        emitters[i].Unbind();
    }
}

// The order matters: breakage runs before the ash decals so that they see a break in the same
// step, and the box needs the new transform. Everything after the updates is logging only.
void CBurnablePart::Step() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!brush || !mesh || !burner) return;
    UpdateTransform();
    UpdateBreakage();
    UpdateLogicalBox();
    UpdateBurnDisplay();
    UpdateAshDecals();
    if (!g_PartHooks.logBurners || !g_PartHooks.logBurners() || !g_PartHooks.log) return;
    const CActorEntity* actor = Actor();
    const char* name = actor && actor->name ? actor->name : "";
    char line[256];
    if (broken && !loggedBreak) {
        loggedBreak = true;
        std::snprintf(line, sizeof(line), "Burner %s: broken\n", name);
        g_PartHooks.log(line);
    }
    // Time gathers only while logging is on; one summary line is written per half unit of it.
    sinceLog += g_PartHooks.frameStep ? g_PartHooks.frameStep() : 0.0f;
    if (sinceLog < 0.5f) return;
    sinceLog = 0.0f;
    const CFireBrushState::Buffer& b = WriteBuffer();
    uint32_t zones = 0;
    for (const CFireFxInstance& e : emitters)
        zones += e.ZoneCount();
    std::snprintf(line, sizeof(line), "Burner %s: %d of %d burning, %d burnt out, ratio %.2f, zones %u\n",
                  name, int32_t(b.heating + b.burning + b.cooling), elementCount, b.burntOut,
                  double(attachment.ratio), zones);
    g_PartHooks.log(line);
}

// Keeps the host's answer, so a refused brush can be offered again by a later call. A second call
// while registered does nothing.
void CBurnablePart::Register() {
    if (!brush || !mesh || registered) return;
    registered = FireBrushHost().QueueBrushAdd(brush);
}

void CBurnablePart::Unregister() {
    if (!brush || !registered) return;
    FireBrushHost().UnregisterBrush(brush, true);
    registered = false;
}

// Lets go of mesh, effects and burner but keeps the brush and the element array, so the part can
// be attached again. Without a mesh, Step, Reset and Register return at once.
void CBurnablePart::Detach() {
    Unregister();
    if (brush) brush->owner = nullptr;
    mesh = nullptr;
    Unresolve();
    burner = nullptr;
}

// Unregister comes first because it needs the brush pointer, and the brush must leave the
// simulation before it is freed. The destructor is called by hand, since the arena owns the
// memory; the part must not be touched afterwards.
void CBurnablePart::Release() {
    Unregister();
    if (brush) {
        brush->owner = nullptr;
        FireBrushHost().FreeFireBrushState(brush);
        brush = nullptr;
    }
    this->~CBurnablePart();
}

// Without a brush the default counters are returned. After Detach the part reports all its
// elements as intact, whatever the buffer holds.
CBurnCounters CBurnablePart::Counters() const {
    CBurnCounters c;
    if (!brush) return c;
    const CFireBrushState::Buffer& b = WriteBuffer();
    c.total = elementCount;
    c.intact = mesh ? b.intact : elementCount;
    c.growing = int32_t(b.heating);
    c.burning = int32_t(b.burning);
    c.dying = int32_t(b.cooling);
    c.burnt = b.burntOut;
    c.level = b.fuel;
    c.referenceLevel = brush->totalFuel;
    return c;
}

// Null when there is no memory or no brush. A failed part is destroyed but its memory stays with
// the arena; a returned one ends with Release.
IBurnableBrush* MakeBurnablePart(CResourceBank* bank, const oxXMBNode& item) {
    void* memory = ArenaAllocAligned(bank, sizeof(CBurnablePart), alignof(CBurnablePart));
    if (!memory) return nullptr;
    auto* part = new (memory) CBurnablePart();
    if (!part->Load(bank, item)) {
        part->~CBurnablePart();
        return nullptr;
    }
    return part;
}

void InstallBurnableParts() {
    // Restarting the stream makes the break thresholds drawn after each installation follow the
    // same sequence.
    g_BreakStream = 1;
    InstallBurningMeshBankType();
    SetBurnableBrushMaker(&MakeBurnablePart);
}

// Undoes the installation in reverse: no new parts are made once the mesh type is withdrawn.
void RemoveBurnableParts() {
    SetBurnableBrushMaker(nullptr);
    RemoveBurningMeshBankType();
}
