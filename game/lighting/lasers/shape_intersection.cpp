/*
 * Loads, binds, updates and draws lasers that report whether something cuts them, either as one
 * beam between two points or as a comb of cells cast across a zone. Load reads values and ids from
 * the node, Bind turns the ids into pointers, builds the caster if the zone allows one, and links
 * the laser into a static list. UpdateAll and DrawAll walk that list through hooks set on the
 * scene manager, passing over lasers that are not in play. The blocked flag left by Update decides
 * where a single beam ends and is what the trigger world reads for scenario conditions.
 */
#include "game/lighting/lasers/shape_intersection.h"
#include "game/fire/fire_brush_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "engine/physics/queries/phys_query.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "engine/render/core/geometry/material.h"
#include "game/lighting/lights/light_entity.h"
#include "game/lighting/lights/light_params.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/finders.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/world/scenario/trigger_condition.h"
#include "game/world/scene/scene_manager.h"
#include "game/world/zones/zone.h"

namespace {

Vec4 ReadColour(const oxXMBNode& node, const char* key) {
    // Opaque black is the starting value, so an array shorter than four leaves the remaining
    // channels at it: [0.2, 0.4] reads as (0.2, 0.4, 0, 1). Items past the fourth are ignored.
    Vec4 out = {0, 0, 0, 1};
    const oxXMBNode child = node.GetChildByName(key);
    const int32_t n = child.IsArray() ? child.GetArraySize() : 0;
    for (int32_t i = 0; i < n && i < 4; ++i)
        (&out.x)[i] = child.GetArrayItem(i).GetFloat();
    return out;
}

// The bound materials of a reference list, in order.
oxGfxMaterial* BoundMaterial(const ResourceRefList& list, int32_t which) {
    const RefGroup* group = list.Group(kRefKindMaterial);
    for (int32_t i = 0; group && i < group->count; ++i) {
        auto* object = static_cast<oxGfxResource*>(group->items[i].object);
        // Entries with no object, or with one that is not a material, are passed over without
        // using up the index. With entries {unbound, A, B}, which = 0 gives A and which = 1 gives
        // B.
        if (!object || !object->IsA(oxGfxMaterial::kType)) continue;
        if (which-- == 0) return static_cast<oxGfxMaterial*>(object);
    }
    return nullptr;
}

// A named material the bank does not hold would leave the laser drawn with the display lists' default
// material: said once at binding rather than drawn wrong in silence.
void ReportUnboundMaterials(const char* name, const ResourceRefList& list) {
    // Only entries that carry an id but no object are reported; an entry with id 0 names nothing
    // and stays quiet.
    const RefGroup* group = list.Group(kRefKindMaterial);
    for (int32_t i = 0; group && i < group->count; ++i)
        if (group->items[i].id && !group->items[i].object)
            ObjectLog().Error("Laser %s: material %016llX not found\n", name,
                              static_cast<unsigned long long>(group->items[i].id));
}

Vec4 Translation(const CPositionChoice& position) {
    Mat44 m;
    position.GetMatrix(m);
    // Row 3 of the matrix holds the position. w is set to 1 so that the result is a point whatever
    // the matrix stored there.
    return {m.r[3].x, m.r[3].y, m.r[3].z, 1.0f};
}

}  // namespace

// ---- Descriptions -------------------------------------------------------------------------------------

void CLaserBeamDesc::Read(CResourceBank* bank, const oxXMBNode& node) {
    // The display material is only read as a reference here; its object is looked up in Bind, and
    // BuildCaster copies the pointer into the render block.
    colorFrom = ReadColour(node, "ColorFrom");
    colorTo = ReadColour(node, "ColorTo");
    radius = XmbReadFloat(node, "Radius", 0.01f);
    borderBottomTop = XmbReadFloat(node, "BorderBottomTop", 0.005f);
    borderFrom = XmbReadFloat(node, "BorderFrom", 0.1f);
    borderTo = XmbReadFloat(node, "BorderTo", 0.1f);
    uTiling = XmbReadFloat(node, "UTiling", 1.0f);
    vTiling = XmbReadFloat(node, "VTiling", 1.0f);
    ReadResourceRefList(displayMaterial, bank, node.GetChildByName("DisplayMaterial"));
}

void CLaserCombDesc::Read(CResourceBank* bank, const oxXMBNode& node) {
    colorFrom = ReadColour(node, "ColorFrom");
    colorTo = ReadColour(node, "ColorTo");
    borderHeight = XmbReadFloat(node, "BorderHeight", 0.1f);
    uOffset = XmbReadFloat(node, "UOffset", 0.0f);
    vOffset = XmbReadFloat(node, "VOffset", 0.0f);
    uTilesByMeter = XmbReadFloat(node, "UTilesByMeter", 1.0f);
    vTilesByMeter = XmbReadFloat(node, "VTilesByMeter", 1.0f);
    ReadResourceRefList(displayMaterial, bank, node.GetChildByName("DisplayMaterial"));
}

void CLaserLighting::Read(CResourceBank* bank, const oxXMBNode& node) {
    // The list is emptied before anything can return early, so a missing array or a full arena
    // leaves a null pointer with a count of 0, and loops over the lights do nothing.
    lights = nullptr;
    lightCount = 0;
    distributeAtBeginAndEnd = ReadPropertyBool(node, "DistributeAtBeginAndEnd", 1);
    lightBlendSpeed = XmbReadFloat(node, "LightBlendSpeed", 4.0f);
    const oxXMBNode array = node.GetChildByName("LightsData");
    const int32_t n = array.IsArray() ? array.GetArraySize() : 0;
    if (n <= 0) return;
    void* memory = ArenaAllocAligned(bank, sizeof(CLaserLight) * size_t(n), alignof(CLaserLight));
    if (!memory) {
        ObjectLog().Error("Laser lights: no room for %d lights in the bank's arena; none are placed\n", n);
        return;
    }
    lights = static_cast<CLaserLight*>(memory);
    for (int32_t i = 0; i < n; ++i) {
        const oxXMBNode item = array.GetArrayItem(i);
        // Arena memory is raw, so each light is constructed in place before its fields are set.
        CLaserLight* light = new (&lights[i]) CLaserLight();
        light->lightId = ReadPropertyU64(item, "Light");
        light->keepEditorYOffset = ReadPropertyBool(item, "KeepEditorYOffset", 0);
    }
    // The count is published last, once every element exists.
    lightCount = n;
}

// Packs x into the lowest byte and w into the highest, cutting fractions off. (1, 0.5, 0, 1) gives
// bytes 255, 127, 0, 255, which is 0xFF007FFF.
uint32_t LaserColourBytes(const Vec4& colour) {
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const float v = (&colour.x)[i] * 255.0f;
        // Out of range or not a number: the nearest byte, 0 for NaN.
        const uint32_t byte = v >= 255.0f ? 255u : (v > 0.0f ? uint32_t(v) : 0u);
        out |= byte << (8 * i);
    }
    return out;
}

// ---- The lights' arithmetic ---------------------------------------------------------------------------

float LaserLightPlace(int32_t i, int32_t n, bool distributeAtBeginAndEnd) {
    // Gives light i of n its place as a fraction from 0 to 1. For three lights the spread that
    // includes both ends gives 0, 0.5 and 1; the other puts each light in the middle of an equal
    // share, at 1/6, 1/2 and 5/6.
    if (n <= 0) return 0.0f;
    // A single light would divide 0 by 0 here, so it is put at the beginning instead.
    if (distributeAtBeginAndEnd) return n == 1 ? 0.0f : float(i) / float(n - 1);
    return (float(i) + 0.5f) / float(n);
}

// Tells how much of the stretch from a to b the ray covers before it is stopped. An unblocked ray
// covers it whole; one stopped at reach 3 over the stretch 2 to 6 covers (3 - 2) / (6 - 2) = 0.25.
float LaserCellCoverage(bool blocked, float reach, float a, float b) {
    if (!blocked) return 1.0f;
    // This test comes before the one for the far end, so a stretch of no length counts as
    // uncovered when the ray stops exactly on it and as covered when the ray goes past.
    if (reach <= a) return 0.0f;
    if (reach >= b || a == b) return 1.0f;
    return (reach - a) / (b - a);
}

// Moves current towards target by at most step and stops on it: from 0.9 towards 1.0 with a step
// of 0.25 the result is 1.0, not 1.15. A result below zero becomes zero, even if the target itself
// is negative.
float LaserBlendIntensity(float current, float target, float step) {
    float next = current;
    if (current < target)
        next = std::min(current + step, target);
    else if (current > target)
        next = std::max(current - step, target);
    return next < 0.0f ? 0.0f : next;
}

// ---- The resource -------------------------------------------------------------------------------------

CShapeIntersection* CShapeIntersection::s_bound = nullptr;

CShapeIntersection::~CShapeIntersection() {
    // Leaves the static list first, so that UpdateAll and DrawAll cannot reach a destroyed laser.
    Unlink();
    if (caster) {
        caster->ReleaseQuery();
        // The caster was built with placement new in the bank's arena, so its destructor is called
        // by hand and delete must not be used. Its query is released before that, here and
        // wherever else a caster is dropped.
        caster->~CLaserCaster();
        caster = nullptr;
    }
}

void CShapeIntersection::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    start.Read(owner, node.GetChildByName("StartTransform"));
    end.Read(owner, node.GetChildByName("EndTransform"));
    // Each description is replaced by a fresh one before reading, so nothing from an earlier load
    // stays in it.
    beam = CLaserBeamDesc{};
    beam.Read(owner, node.GetChildByName("LaserDescData"));
    volumeId = ReadPropertyU64(node, "Volume");
    maxNumCastsPerFrame = XmbReadInt(node, "MaxNumCastsPerFrame", 1);
    numSubDivsVertical = XmbReadInt(node, "NumSubDivsVertical", 1);
    numSubDivsHorizontal = XmbReadInt(node, "NumSubDivsHorizontal", 1);
    combDesc = CLaserCombDesc{};
    combDesc.Read(owner, node.GetChildByName("DynamicCombData"));
    lighting = CLaserLighting{};
    lighting.Read(owner, node.GetChildByName("LightingData"));
    // Only the chapter ids are kept at load; Bind fills validIn with the entities they name.
    validInIds.clear();
    validIn.clear();
    const oxXMBNode chapters = node.GetChildByName("Validity").GetChildByName("ValidInChapters");
    for (int32_t i = 0; chapters.IsArray() && i < chapters.GetArraySize(); ++i)
        validInIds.push_back(chapters.GetArrayItem(i).GetUInt64());
    // A caster left from an earlier binding was built from the old values, so it is dropped;
    // BuildCaster makes the next one during Bind.
    if (caster) {
        caster->ReleaseQuery();
        caster->~CLaserCaster();
    }
    caster = nullptr;
    Reset();
}

void CShapeIntersection::Clear() {
    start.Release();
    end.Release();
    ClearResourceRefList(beam.displayMaterial);
    ClearResourceRefList(combDesc.displayMaterial);
    lighting.lights = nullptr;  // the arena keeps the memory
    lighting.lightCount = 0;
}

// Turns the loaded ids into pointers. Materials, lights and volume have to be resolved before
// BuildCaster, which copies material pointers and picks the caster from the volume. Linking comes
// last, so the static list receives the laser only when it is ready to update and draw.
void CShapeIntersection::Bind() {
    start.Resolve(bank);
    end.Resolve(bank);
    ResolveRefListBasicKinds(beam.displayMaterial, bank);
    ReportUnboundMaterials(name, beam.displayMaterial);
    for (int32_t i = 0; i < lighting.lightCount; ++i) {
        CLaserLight& l = lighting.lights[i];
        // The cast also gives null when the id belongs to an entity that is not a light, so that
        // case is reported in the same way as a missing one.
        l.light = l.lightId ? dynamic_cast<CLightEntity*>(FindEntity(bank, l.lightId)) : nullptr;
        l.targetIntensity = 0.0f;
        if (!l.light) {
            if (l.lightId)
                ObjectLog().Error("Laser %s: light %016llX not found; its place stays empty\n", name,
                                  static_cast<unsigned long long>(l.lightId));
            l.baseIntensity = 0.0f;
            l.editorPosition = {0, 0, 0, 0};
            // The element stays in the array with a null light, so the indices and the count of
            // the other lights do not shift.
            continue;
        }
        // The light's own params are preferred, with dataParams as the fallback. Intensity and
        // position are captured as they stand at binding; with neither set of params the base
        // intensity is 0.
        const CLightParams* params = l.light->params ? l.light->params : l.light->dataParams;
        l.baseIntensity = params ? params->intensity : 0.0f;
        l.editorPosition = l.light->worldMatrix.r[3];
    }
    volume = volumeId ? FindZone(bank, volumeId) : nullptr;
    if (volumeId && !volume)
        ObjectLog().Error("Laser %s: volume %016llX not found; it is a single beam\n", name,
                          static_cast<unsigned long long>(volumeId));
    ResolveRefListBasicKinds(combDesc.displayMaterial, bank);
    ReportUnboundMaterials(name, combDesc.displayMaterial);
    validIn.clear();
    for (uint64_t id : validInIds) {
        const auto* chapter = id ? dynamic_cast<const CEntity*>(FindEntity(bank, id)) : nullptr;
        if (!chapter)
            ObjectLog().Error("Laser %s: chapter %016llX not found; the laser plays in no chapter it names\n",
                              name, static_cast<unsigned long long>(id));
        // A chapter that was not found is stored as null, which keeps validIn in step with
        // validInIds.
        validIn.push_back(chapter);
    }
    BuildCaster();
    Link();
}

bool CShapeIntersection::InPlay() const {
    // The test is on the ids, not on the resolved entities. A laser that names no chapter is in
    // play everywhere, while one whose named chapters were all not found is never in play.
    if (validInIds.empty()) return true;
    for (const CEntity* chapter : validIn)
        if (chapter && EntityWorld().IsChapterActive(*chapter)) return true;
    return false;
}

// Undoes Bind: the laser leaves the list first, then the caster goes and every pointer borrowed
// from the bank is dropped. Ids and loaded values stay, so Bind can run again.
void CShapeIntersection::Unbind() {
    Unlink();
    if (caster) {
        caster->ReleaseQuery();
        caster->~CLaserCaster();  // the arena keeps the memory
        caster = nullptr;
    }
    start.Unresolve();
    end.Unresolve();
    UnbindRefListBasicKinds(beam.displayMaterial);
    UnbindRefListBasicKinds(combDesc.displayMaterial);
    for (int32_t i = 0; i < lighting.lightCount; ++i)
        lighting.lights[i].light = nullptr;
    volume = nullptr;
    // The beam block holds its own copy of the material pointer, which unbinding the reference
    // list does not clear.
    beamBlock.material = nullptr;
    validIn.clear();
}

void CShapeIntersection::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    // -1 means that no unbroken run of true answers is under way.
    cycleStart = -1;
    blocked = 0;
    debugDraw = 0;
}

// Chooses between comb and single beam. A box gets the grid caster and a shape that is neither box
// nor sphere gets the ring caster. No volume, a sphere, a full arena or a failed Build all leave
// caster null, and the laser becomes a single beam.
void CShapeIntersection::BuildCaster() {
    if (caster) {
        caster->ReleaseQuery();
        caster->~CLaserCaster();
        caster = nullptr;
    }
    if (volume && volume->inclusiveCount > 0) {
        // Only the first inclusive shape of the zone picks the type of caster.
        const ZoneVolume& shape = volume->inclusive[0];
        void* memory = nullptr;
        if (shape.IsBox()) {
            memory = ArenaAllocAligned(bank, sizeof(CLaserGridCaster), alignof(CLaserGridCaster));
            if (memory) caster = new (memory) CLaserGridCaster();
        } else if (!shape.IsSphere()) {
            memory = ArenaAllocAligned(bank, sizeof(CLaserRingCaster), alignof(CLaserRingCaster));
            if (memory) caster = new (memory) CLaserRingCaster();
        } else {
            ObjectLog().Error("Laser %s: a sphere volume cannot be divided into cells; it is a single beam\n",
                              name);
        }
        if (!memory && !shape.IsSphere())
            ObjectLog().Error("Laser %s: no room for its caster in the bank's arena; it is a single beam\n",
                              name);
        // A caster that fails to build is fully torn down and set to null, since the rest of the
        // class takes a non-null caster to mean a working comb.
        if (caster && !caster->Build(bank, *volume, shape, numSubDivsVertical, numSubDivsHorizontal)) {
            caster->ReleaseQuery();
            caster->~CLaserCaster();
            caster = nullptr;
            ObjectLog().Error("Laser %s: its cells could not be built; it is a single beam\n", name);
        }
        if (caster) {
            // The caster is given the address of this laser's lighting member, so the laser has to
            // outlive it.
            caster->SetLighting(&lighting);
            caster->cursor = 0;
        }
    }
    // Single beam: everything that drawing needs is copied into a block held by the laser itself,
    // with no arena memory used.
    if (!caster) {
        beamBlock = CLaserBeamBlock{};
        beamBlock.radius = beam.radius;
        beamBlock.borderBottomTop = beam.borderBottomTop;
        beamBlock.borderFrom = beam.borderFrom;
        beamBlock.borderTo = beam.borderTo;
        beamBlock.uTiling = beam.uTiling;
        beamBlock.vTiling = beam.vTiling;
        beamBlock.color0 = LaserColourBytes(beam.colorFrom);
        beamBlock.color1 = LaserColourBytes(beam.colorTo);
        beamBlock.material = BoundMaterial(beam.displayMaterial, 0);
        beamBlock.mode = CStripRenderBlock::kModeVTilingByLength | CStripRenderBlock::kModeUTilingByWidth;
        return;
    }
    CLaserCombBlock& comb = caster->comb;
    comb.color0 = LaserColourBytes(combDesc.colorFrom);
    comb.color1 = LaserColourBytes(combDesc.colorTo);
    comb.borderHeight = combDesc.borderHeight;
    comb.uOffset = combDesc.uOffset;
    comb.vOffset = combDesc.vOffset;
    comb.uTilesByMeter = combDesc.uTilesByMeter;
    comb.vTilesByMeter = combDesc.vTilesByMeter;
    // The clamp comes before the conversion to unsigned, where a negative count would turn into a
    // huge one. The upper end keeps the count within the block's column limit.
    comb.columnCount = uint32_t(std::clamp(numSubDivsHorizontal, 0, int32_t(CLaserCombBlock::kMaxColumns)));
    comb.material = BoundMaterial(combDesc.displayMaterial, 0);
    // The second bound material of the same list is the spark material; it is null if the list has
    // fewer than two.
    comb.sparkMaterial = BoundMaterial(combDesc.displayMaterial, 1);
    // Across the bands: the curtain's own second axis, which is the world's up for an upright zone.
    comb.up = caster->frame.r[1];
    // The axis is a direction, so it carries no w.
    comb.up.w = 0.0f;
}

void CShapeIntersection::Update(float frameTime) {
    ZORVA_ASSERT_MAIN_THREAD();
    const uint8_t before = blocked;
    if (caster && volume && volume->inclusiveCount > 0) {
        // Casts are spread over updates: 12 cells at one cast per update need 12 updates for a
        // full round. A limit of 0 or less casts nothing and leaves blocked as it was.
        const int32_t n = std::min(caster->cellCount, maxNumCastsPerFrame);
        for (int32_t k = 0; k < n; ++k) {
            const bool answer = caster->CastCell(debugDraw != 0);
            // One false answer frees the whole comb at once and ends the run, so the next true
            // answer starts a new round.
            if (!answer) {
                cycleStart = -1;
                blocked = 0;
            } else if (cycleStart == -1) {
                // The round ends at the cell just before the one that started it, wrapping at
                // zero. With 4 cells and a first true answer at cell 2, cycleStart is 1; cells 3,
                // 0 and 1 must also answer true, and blocked is set at cell 1.
                cycleStart = caster->cursor > 0 ? caster->cursor - 1 : caster->cellCount - 1;
            } else if (caster->cursor == cycleStart) {
                blocked = 1;
            }
            if (++caster->cursor >= caster->cellCount) caster->cursor = 0;
        }
        // Runs once per update however many cells were cast, so the blend follows frameTime and
        // not the cast limit.
        caster->UpdateLights(frameTime);
    } else if (!caster) {
        const Vec4 a = Translation(start), b = Translation(end);
        const Vec4 d = {b.x - a.x, b.y - a.y, b.z - a.z, 0.0f};
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        CQueryResult result;
        bool hit = false;
        // Start and end on the same spot, or a length that is not finite, give no usable
        // direction. The cast is skipped, and the beam counts as free.
        if (length > 0.00001f && std::isfinite(length)) {
            CPhysicsRay ray;
            ray.origin = a;
            ray.direction = {d.x / length, d.y / length, d.z / length, 0.0f};
            ray.length = length;
            hit = ray.Cast(&result, nullptr);
        }
        blocked = hit ? 1 : 0;
        // Written only on a hit; Draw reads it only while blocked is set.
        if (hit) hitPoint = result.position;
    }
    // Logs changes of state only, not every update.
    if (blocked != before) ObjectLog().Message("Laser %s: %s\n", name, blocked ? "blocked" : "free");
}

void CShapeIntersection::Draw(CGenericDisplayList& batch, const Mat44& camera) {
    if (caster) {
        caster->Draw(batch, numSubDivsVertical, numSubDivsHorizontal);
        return;
    }
    // A cut beam ends where it is cut.
    DrawLaserBeam(batch, camera, Translation(start), blocked ? hitPoint : Translation(end), beamBlock);
}

void CShapeIntersection::SetDebugDraw(bool flag) {
    debugDraw = flag ? 1 : 0;
    // Switching the flag on draws once straight away. After that the flag reaches the caster
    // through CastCell in Update.
    if (debugDraw && caster && volume && volume->inclusiveCount > 0) caster->DebugDraw();
}

void CShapeIntersection::Link() {
    // Makes a repeated Bind harmless: linking a node twice would make it point to itself and the
    // walks would never end.
    if (linked_) return;
    prevBound_ = nullptr;
    // New lasers go in at the head, so the walks visit the latest bound first.
    nextBound_ = s_bound;
    if (s_bound) s_bound->prevBound_ = this;
    s_bound = this;
    linked_ = true;
}

void CShapeIntersection::Unlink() {
    if (!linked_) return;
    // With no previous node this laser is the head, so the head itself has to move on.
    if (prevBound_)
        prevBound_->nextBound_ = nextBound_;
    else
        s_bound = nextBound_;
    if (nextBound_) nextBound_->prevBound_ = prevBound_;
    prevBound_ = nextBound_ = nullptr;
    linked_ = false;
}

void CShapeIntersection::UpdateAll(float frameTime) {
    ZORVA_ASSERT_MAIN_THREAD();
    // A laser out of play is not updated, so it keeps the blocked value of its last update.
    for (CShapeIntersection* laser = s_bound; laser; laser = laser->nextBound_)
        if (laser->InPlay()) laser->Update(frameTime);
}

void CShapeIntersection::DrawAll(CGenericDisplayList& batch, const Mat44& camera) {
    for (CShapeIntersection* laser = s_bound; laser; laser = laser->nextBound_)
        if (laser->InPlay()) laser->Draw(batch, camera);
}

// ---- The bank table and the scenario's answers ---------------------------------------------------------

namespace {

class CShapeIntersectionTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    CResource* Create(CResourceBank* bank, const oxXMBNode&, int32_t) override {
        void* memory = ArenaAllocAligned(bank, sizeof(CShapeIntersection), alignof(CShapeIntersection));
        // Only constructs the object, in arena memory; the node is not read here. A full arena
        // gives null.
        return memory ? new (memory) CShapeIntersection : nullptr;
    }
    // The arena keeps the memory: only the destructor runs.
    void DestroyObject(CResource* object) override {
        if (object) object->~CResource();
    }
};

std::unique_ptr<CResourceTypeTable> MakeShapeIntersectionTable(const char* name) {
    return std::make_unique<CShapeIntersectionTable>(name);
}

class CLaserTriggerWorld final : public CTriggerWorld {
  public:
    // The zone conditions of the hero look for him.
    CEntity* Hero() override { return g_Hero; }
    const void* FindShapeIntersection(CResourceBank* bank, uint64_t id) override {
        constexpr size_t kTable = size_t(TypeTableIndex("ShapeIntersection"));
        // Id 0 finds nothing. The pointer becomes untyped as a CShapeIntersection pointer, and
        // ShapeIntersects casts back to that same type, so it must be handed only pointers
        // obtained here.
        return id ? dynamic_cast<CShapeIntersection*>(CResourceBank::FindTypeObject(bank, kTable, id))
                  : nullptr;
    }
    bool ShapeIntersects(const void* shape) override {
        return shape && static_cast<const CShapeIntersection*>(shape)->blocked != 0;
    }
    // A box query is a fire probe whose first shape block is the box; the probe's id is the ticket.
    int32_t SubmitFireBoxQuery(const Vec4& min, const Vec4& max) override {
        uint32_t box[8];
        const float corners[8] = {min.x, min.y, min.z, min.w, max.x, max.y, max.z, max.w};
        // The floats are copied bit for bit into the 32-bit words, not converted: words 0 to 3
        // hold min and 4 to 7 hold max.
        std::memcpy(box, corners, sizeof(box));
        const uint32_t none[8] = {};
        uint32_t id = 0;
        g_FireBrushManager.AddFireProbe(box, none, kMat44Identity, id, 0);
        // Clearing the top bit keeps the ticket from being negative.
        return int32_t(id & 0x7FFFFFFFu);
    }
    bool FetchFireBoxQuery(int32_t ticket, bool& hit) override {
        uint8_t found = 0;
        Vec4 position;
        float power = 0.0f;
        // False means there is no result to give, and hit is left untouched. The probe's position
        // and power are fetched because the call asks for them, then dropped.
        if (!g_FireBrushManager.GetFireProbeResult(uint32_t(ticket), found, position, power)) return false;
        hit = found != 0;
        return true;
    }
};

// Has static lifetime because SetTriggerWorld is given its address.
CLaserTriggerWorld s_triggerWorld;

void UpdateLasers(float frameTime) {
    CShapeIntersection::UpdateAll(frameTime);
}

void DrawLasers(CGenericDisplayList& batch, const Mat44& camera) {
    CShapeIntersection::DrawAll(batch, camera);
}

}  // namespace

// Registers the table maker under the same type name that FindShapeIntersection looks up, then
// connects the trigger world and the two scene hooks.
void InstallShapeIntersectionBankType() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterTypeTableMaker("ShapeIntersection", MakeShapeIntersectionTable);
    SetTriggerWorld(&s_triggerWorld);
    g_SceneManager.updateLasers = &UpdateLasers;
    g_SceneManager.drawLasers = &DrawLasers;
}

void RemoveShapeIntersectionBankType() {
    RegisterTypeTableMaker("ShapeIntersection", nullptr);
    // The trigger world is cleared only if it is still this one, so a world set by other code
    // since then stays in place.
    if (&TriggerWorld() == &s_triggerWorld) SetTriggerWorld(nullptr);
    g_SceneManager.updateLasers = nullptr;
    g_SceneManager.drawLasers = nullptr;
}
