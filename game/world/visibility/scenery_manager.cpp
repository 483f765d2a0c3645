/*
 * Turns the banks' scenery and static-object records into instances of the portal world, then
 * turns each cull's result into show and hide commands for the render scene. Loading reads a
 * record's keys, binding resolves its model and constraint cell, and registering takes a pooled
 * instance and places it by the record's box. The portal manager culls view 0 in pass 3; the
 * scenery manager reads the resulting bits in pass 4 through the tables that listed themselves on
 * activation, so the two passes must keep that order. Other views are drawn by a separate walk
 * over containers, unplaced instances and visible cells, and share the per-instance submitted bits
 * with the main view.
 */
#include "game/world/visibility/scenery_manager.h"

#include "game/world/visibility/height_maps.h"
#include "game/world/visibility/vegetation.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "engine/render/core/geometry/lod.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/scene/collection.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/instance.h"
#include "engine/render/scene/scene.h"
#include "game/camera/camera.h"
#include "game/camera/camera_manager.h"
#include "game/core/config/game_config.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/resources/display_instances.h"

CPortalManager g_PortalManager;
CSceneryManager g_SceneryManager;

namespace {

// The casts to CPortalCell below rest on this index, so the name must stay the one under which the
// cell table is installed.
constexpr int32_t kCellTableIndex = TypeTableIndex("PortalCell");

Aabb ReadBox(const oxXMBNode& node) {
    Aabb box = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    const oxXMBNode min = node.GetChildByName("min"), max = node.GetChildByName("max");
    // Only x, y and z are read, by stepping from the address of x, which needs the three floats to
    // lie next to each other. The w of both corners keeps its initial 1.
    for (int i = 0; i < 3; ++i) {
        (&box.min.x)[i] = min.GetArrayItem(i).GetFloat();
        (&box.max.x)[i] = max.GetArrayItem(i).GetFloat();
    }
    return box;
}

// The record's sphere: the box's, a hundredth larger.
Sphere BoxSphere(const Aabb& box) {
    // A radius of 10 becomes 10.1. The centre's w is set to 1, whatever the conversion returned.
    const BoundingSphere s = AabbToBoundingSphere(box);
    return {{s.centre.x, s.centre.y, s.centre.z, 1.0f}, s.radius * 1.01f};
}

// The render instances a model resource stands for: itself, or a collection's instance members.
template <class Visit>
void ForEachModelInstance(oxGfxResource* display, Visit visit) {
    // A model that did not bind gives no visits, so callers may pass a null display.
    if (!display) return;
    if (display->IsType(kGfxInstanceType)) {
        visit(static_cast<oxGfxInstance*>(display));
    } else if (display->IsA(kGfxCollectionType) || display->IsA(kGfxInstanceGroupType)) {
        // Only direct members are visited: a collection inside the collection is not descended
        // into.
        for (oxGfxResource* member : static_cast<oxGfxCollection*>(display)->Entries())
            if (member && member->IsType(kGfxInstanceType)) visit(static_cast<oxGfxInstance*>(member));
    }
}

// Supplies creation and destruction for one record class. Objects are made with new and deleted
// through the base pointer, which requires CResource to have a virtual destructor.
template <class Record>
class CRecordTable : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    CResource* Create(CResourceBank*, const oxXMBNode&, int32_t) override { return new Record; }
    void DestroyObject(CResource* object) override { delete object; }
};

class CSceneryTable final : public CRecordTable<CSceneryRecord> {
  public:
    using CRecordTable::CRecordTable;
    // The base activates first and the table is listed afterwards; Deactivate goes the opposite
    // way, so the manager's list never names a table that its base has already deactivated. An
    // empty table is not listed, which leaves the per-frame loops nothing to skip.
    void Activate(CResourceBank* bank) override {
        CResourceTypeTable::Activate(bank);
        if (Count() > 0) g_SceneryManager.AddSceneryTable(this);
    }
    void Deactivate(CResourceBank* bank) override {
        g_SceneryManager.RemoveSceneryTable(this);
        CResourceTypeTable::Deactivate(bank);
    }
};

class CStaticTable final : public CRecordTable<CStaticObjectRecord> {
  public:
    using CRecordTable::CRecordTable;
    void Activate(CResourceBank* bank) override {
        CResourceTypeTable::Activate(bank);
        if (Count() > 0) g_SceneryManager.AddStaticTable(this);
    }
    void Deactivate(CResourceBank* bank) override {
        g_SceneryManager.RemoveStaticTable(this);
        CResourceTypeTable::Deactivate(bank);
    }
};

// Each instantiation has the plain signature that the type-table registration takes, so a table
// class can be passed there as a function.
template <class Table>
std::unique_ptr<CResourceTypeTable> MakeTable(const char* name) {
    return std::make_unique<Table>(name);
}

// Closes the gap while keeping the order: removing A from A, B, C leaves B, C, null and a count of
// 2. A table that was never listed, such as one with no records, changes nothing and gives false.
bool RemoveTable(CResourceTypeTable** tables, uint32_t& count, CResourceTypeTable* table) {
    for (uint32_t i = 0; i < count; ++i)
        if (tables[i] == table) {
            for (uint32_t k = i + 1; k < count; ++k)
                tables[k - 1] = tables[k];
            tables[--count] = nullptr;
            return true;
        }
    return false;
}

}  // namespace

// ---- Records ---------------------------------------------------------------------------------------------

void CSceneryDisplayKeys::Read(CResourceBank* bank, const oxXMBNode& node) {
    const oxXMBNode props = node.GetChildByName("DisplayProps");
    // A missing or empty "DisplayProps" gives flags of 0.
    displayFlags = props.GetArraySize() > 0 ? props.GetArrayItem(0).GetUInt32() : 0;
    box = ReadBox(node.GetChildByName("AABBox"));
    constraintId = IdChild(node, "ConstraintPortalCell");
    ReadResourceRefList(model, bank, node.GetChildByName("Model"));
}

void CSceneryDisplayKeys::Bind(CResourceBank* bank) {
    constraint =
        static_cast<CPortalCell*>(CResourceBank::FindTypeObject(bank, size_t(kCellTableIndex), constraintId));
    display = nullptr;
    if (RefGroup* group = model.Group(kRefKindModel)) {
        BindRefGroup(*group, bank);
        // The loop ends at the first reference that resolved, and that object becomes the display.
        // If none did, display stays null and Register does nothing until a later bind finds one.
        for (int32_t i = 0; i < group->count && !display; ++i)
            display = static_cast<oxGfxResource*>(group->items[i].object);
    }
}

// Wipes the group's items as well as the two pointers, so the record holds on to nothing of the
// model. Unregister has to come before this: it needs display to hide what is still shown.
void CSceneryDisplayKeys::Unbind() {
    if (RefGroup* group = model.Group(kRefKindModel))
        for (int32_t i = 0; i < group->count; ++i)
            group->items[i] = {0, nullptr};
    display = nullptr;
    constraint = nullptr;
}

void CSceneryRecord::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    keys.Read(owner, node);
}

void CSceneryRecord::Clear() {
    ClearResourceRefList(keys.model);
}

void CSceneryRecord::Bind() {
    keys.Bind(bank);
}

void CSceneryRecord::Unbind() {
    keys.Unbind();
}

void CSceneryRecord::Register() {
    // Makes a repeated call harmless: a record holds at most one instance. When the pool is full
    // the pointer stays null, so a later call tries again.
    if (!keys.display || instance) return;
    CPortalWorld& world = PortalWorld();
    instance = world.Allocate(this, keys.displayFlags, 1, keys.display);
    if (!instance) return;
    // With a constraint cell the instance is registered there; with none, the centre of the sphere
    // decides the cell.
    world.Place(*instance, BoxSphere(keys.box), keys.box, keys.constraint);
}

void CSceneryRecord::Unregister() {
    if (!instance) return;
    // The hide command goes out first, while both the shown flag and the display are still at
    // hand. Release then takes the instance out of its places, and only after that may Free return
    // it to the pool.
    if (instance->shown) g_SceneryManager.ShowDisplay(keys.display, false);
    PortalWorld().Release(*instance);
    PortalWorld().Free(instance);
    instance = nullptr;
}

// All three conditions must hold: kind 3 with presentInBoth set is disabled outside production
// mode, but the same object stays enabled in production mode, as does an object of any other kind.
bool StaticObjectDisabled(int32_t bankKind, bool presentInBoth, bool productionMode) {
    return bankKind == 3 && presentInBoth && !productionMode;
}

void CStaticObjectRecord::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    const bool presentInBoth = ReadPropertyBool(node, "PresentInBothAreasAndSectors", 1) != 0;
    // The banks here carry no area or sector kind: every bank counts as kind 0.
    enabled = !StaticObjectDisabled(0, presentInBoth, g_SceneryManager.productionMode);
    // A disabled record reads nothing further, which is why the other methods test enabled before
    // they touch the keys or the distances.
    if (!enabled) return;
    const oxXMBNode transform = node.GetChildByName("Transform");
    // Missing parts fall back to no rotation, the origin and a scale of one.
    rotation = ReadArrayVector(transform.GetChildByName("Rot"), {0, 0, 0, 1});
    position = ReadArrayVector(transform.GetChildByName("Pos"), {0, 0, 0, 1});
    scale = ReadArrayVector(transform.GetChildByName("Scale"), {1, 1, 1, 0});
    keys.Read(owner, node);
    const oxXMBNode lods = node.GetChildByName("LODDistances");
    const int32_t n = WordArrayCount(lods);
    // The distances live in the bank's arena, so Clear merely drops the pointer and must not
    // delete it. With no array, or no arena memory, lodCount is 0 and the LOD step is skipped.
    auto* distances =
        n > 0 ? static_cast<float*>(ObjectBanks().ArenaAlloc(owner, sizeof(float) * size_t(n))) : nullptr;
    lodCount = distances ? uint32_t(n) : 0;
    for (uint32_t i = 0; i < lodCount; ++i)
        distances[i] = lods.GetArrayItem(int32_t(i)).GetFloat();
    lodDistances = distances;
}

void CStaticObjectRecord::Clear() {
    if (!enabled) return;
    ClearResourceRefList(keys.model);
    lodDistances = nullptr;
    lodCount = 0;
}

void CStaticObjectRecord::Bind() {
    if (!enabled) return;
    keys.Bind(bank);
    // The bind may have brought in a different model, so the placement has to be applied anew.
    // Either step below may find the model not ready yet; Register repeats both.
    transformApplied = false;
    ApplyTransform();
    ApplyLodDistances(g_SceneryManager.lodMultiplier);
}

CPortalCell* FindBankPortalCell(const CResourceBank* bank, uint64_t id) {
    // Id 0 stands for no cell and is answered without a lookup.
    if (!bank || id == 0) return nullptr;
    return static_cast<CPortalCell*>(CResourceBank::FindTypeObject(bank, size_t(kCellTableIndex), id));
}

// The w components passed in are not used: a scale read as (2, 2, 2, 0) enters the matrix as (2,
// 2, 2, 1), and the position likewise gets a w of 1.
Mat44 StaticObjectMatrix(const Vec4& rotation, const Vec4& position, const Vec4& scale) {
    const Mat44 rotated = MatrixFromQuatPos(Vec4AsQuat(rotation), {position.x, position.y, position.z, 1.0f});
    return Mat44Mul(Mat44SetScale({scale.x, scale.y, scale.z, 1.0f}), rotated);
}

bool CStaticObjectRecord::ApplyTransform() {
    // Returns the flag itself: true when the placement was already applied, false when the record
    // is disabled or has no display.
    if (transformApplied || !enabled || !keys.display) return transformApplied;
    // Only the first instance receives the matrix; where it belongs to a hierarchy, the update
    // from the root carries the placement to the rest.
    oxGfxInstance* first = nullptr;
    ForEachModelInstance(keys.display, [&](oxGfxInstance* sub) {
        if (!first) first = sub;
    });
    oxGfxResourceManager* manager = g_GfxResourceManager;
    // Stays an empty lock when there is no resource manager. Otherwise it is held until the
    // function returns, covering both the matrix and the hierarchy update.
    std::unique_lock<oxGfxMutex> hold;
    if (manager) hold = std::unique_lock<oxGfxMutex>(manager->LoadLock());
    // Any result but 0 leaves transformApplied false, so the next call tries again. The instance's
    // node is read only after success.
    if (SetInstanceLocalMatrix(first, StaticObjectMatrix(rotation, position, scale)) != 0) return false;
    // The hierarchy recomputes its world matrices below the root.
    if (oxGfxHierarchy* hierarchy = first->node->link[1].hierarchy) hierarchy->UpdateFromRoot(1);
    transformApplied = true;
    return true;
}

void CStaticObjectRecord::Unbind() {
    if (enabled) keys.Unbind();
}

// The stored distances are never altered; the multiplier is applied to them afresh on each call,
// so repeated calls do not compound.
void CStaticObjectRecord::ApplyLodDistances(float multiplier) {
    if (!enabled || !keys.display || lodCount == 0) return;
    oxGfxResourceManager* manager = g_GfxResourceManager;
    std::unique_lock<oxGfxMutex> hold;
    if (manager) hold = std::unique_lock<oxGfxMutex>(manager->LoadLock());
    ForEachModelInstance(keys.display, [&](oxGfxInstance* sub) {
        oxGfxResource* geometry = sub->geometry;
        // Geometry that is no LOD or is still loading is passed over and keeps its own distances
        // until a later call finds it loaded.
        if (!geometry || !geometry->IsA(oxGfxGenericLod::kType) || !geometry->IsLoaded()) return;
        auto* lod = static_cast<oxGfxGenericLod*>(geometry);
        // Stops at the shorter of the two: three distances on a model with two levels set two, and
        // levels beyond the record's distances are left alone.
        for (uint32_t i = 0; i < lodCount && i < lod->LevelCount(); ++i)
            lod->SetPopDistance(i, LodSwitchDistanceSq(lodDistances[i], multiplier));
    });
}

void CStaticObjectRecord::Register() {
    if (!enabled || !keys.display || instance) return;
    CPortalWorld& world = PortalWorld();
    // A model still loading at bind time takes its placement now.
    ApplyTransform();
    instance = world.Allocate(this, keys.displayFlags, 3, keys.display);
    if (!instance) return;
    // The box is handed over as read from the bank; the record's transform is not applied to it
    // here.
    world.Place(*instance, BoxSphere(keys.box), keys.box, keys.constraint);
    ApplyLodDistances(g_SceneryManager.lodMultiplier);
}

void CStaticObjectRecord::Unregister() {
    if (!enabled || !instance) return;
    if (instance->shown) g_SceneryManager.ShowDisplay(keys.display, false);
    PortalWorld().Release(*instance);
    PortalWorld().Free(instance);
    instance = nullptr;
}

// ---- Managers --------------------------------------------------------------------------------------------

bool SubmitMain(CSceneryInstance& instance) {
    // Bit 0 belongs to view 0 and is set even when the instance turns out not to be visible. True
    // therefore comes at most once until the bit is cleared, and SubmitView for view 0 skips an
    // instance already marked here.
    if (instance.submitted & 1) return false;
    instance.submitted |= 1;
    return instance.IsVisible();
}

void AabbUnionInto(CBoundsRecord& target, const Aabb& box) {
    // The first box is copied whole because the target's box means nothing until valid is set.
    // After that it only grows: x from -1 to 2 joined with 0 to 5 gives -1 to 5, while the
    // target's w is kept.
    if (!target.valid) {
        target.box = box;
        target.valid = true;
        return;
    }
    target.box.min = {std::min(target.box.min.x, box.min.x), std::min(target.box.min.y, box.min.y),
                      std::min(target.box.min.z, box.min.z), target.box.min.w};
    target.box.max = {std::max(target.box.max.x, box.max.x), std::max(target.box.max.y, box.max.y),
                      std::max(target.box.max.z, box.max.z), target.box.max.w};
}

// Draws every instance visible in one view and returns how many were drawn. The view number
// indexes the per-view arrays and picks the bit, so view 2 tests bit value 4; numbers past the
// last view draw nothing.
uint32_t SubmitView(CPortalWorld& world, uint32_t view, CViewTarget& target, const PooledList* exclusion) {
    if (view >= kPortalViews) return 0;
    const uint8_t bit = uint8_t(1u << view);
    uint32_t drawn = 0;
    // A linear search, run for each candidate that passes the bit tests, so a long exclusion list
    // costs time in proportion.
    auto excluded = [exclusion](const CSceneryInstance* instance) {
        if (!exclusion) return false;
        for (const PooledListNode* n = exclusion->head; n; n = n->next)
            if (n->object == instance) return true;
        return false;
    };
    auto submitList = [&](const PooledList& list) {
        for (const PooledListNode* n = list.head; n; n = n->next) {
            auto& instance = *static_cast<CSceneryInstance*>(n->object);
            // An instance may be registered in several cells and so turn up in several lists; the
            // submitted bit lets only the first one draw it. The exclusion search stands last
            // because it is the costly test, and an excluded instance does not get the bit.
            if (!(instance.visible & bit) || (instance.submitted & bit) || excluded(&instance)) continue;
            instance.submitted |= bit;
            target.Draw(instance);
            if (target.bounds) AabbUnionInto(*target.bounds, instance.box);
            ++drawn;
        }
    };
    // The containers marked for the view, depth first.
    struct ContainerWalk {
        uint32_t view;
        uint8_t bit;
        decltype(submitList)& submit;
        void Walk(CVisibilityContainer* node) {
            for (; node; node = node->nextSibling) {
                // The count includes the descendants, so 0 rules out the whole subtree. A node
                // without the view's bit also hides its children from the walk.
                if (node->counts[view] == 0 || !(node->visible & bit)) continue;
                submit(node->lists[view]);
                Walk(node->firstChild);
            }
        }
    } containers{view, bit, submitList};
    containers.Walk(world.FirstRoot());
    CPortalWorld::View& record = world.ViewRecord(view);
    // These instances sit in no visible cell that could vouch for them, so only their own visible
    // bit decides.
    submitList(record.unplaced);
    submitList(record.always);
    for (CPortalSystem* system = world.Systems().head; system; system = system->listNext) {
        if (!(system->visible & bit)) continue;
        for (uint32_t i = 0; i < system->cellCount; ++i) {
            // Tolerates a system whose cell array is absent or has empty entries.
            const CPortalCell* cell = system->cells ? system->cells[i] : nullptr;
            if (cell && (cell->visible & bit)) submitList(cell->lists[view]);
        }
    }
    return drawn;
}

CPortalManager::CPortalManager() : CManager(kManagerId, "g_PortalManager") {}

void CPortalManager::OnEngineCreate() {
    const auto& system = g_GameConfig.System;
    // Negative settings become 0 before the conversion; cast directly, -1 would ask for 4294967295
    // entries.
    limits.planes = uint32_t(system.MaxPortalFrustumPlanes > 0 ? system.MaxPortalFrustumPlanes : 0);
    limits.instances = uint32_t(system.MaxVisibilityTestObjects > 0 ? system.MaxVisibilityTestObjects : 0);
    limits.registrations = uint32_t(system.MaxPortalLocations > 0 ? system.MaxPortalLocations : 0);
    limits.containers = uint32_t(system.MaxVisibilityContainers > 0 ? system.MaxVisibilityContainers : 0);
    if (!PortalWorld().Create(limits))
        ObjectLog().Error("g_PortalManager: no memory for %u planes, %u instances and %u places\n",
                          limits.planes, limits.instances, limits.registrations);
    // Must be set before static objects load and bind: Load reads the production mode and Bind
    // reads the multiplier.
    g_SceneryManager.lodMultiplier = g_GameConfig.System.LodDistanceMultiplicator;
    g_SceneryManager.productionMode = g_GameConfig.Streaming.UseStaticObjectsProductionMode;
}

void CPortalManager::OnEngineDestroy() {
    PortalWorld().Destroy();
}

void CPortalManager::UpdatePass3() {
    CManager::UpdatePass3();
    // The camera manager (id 28) has built this frame's volume in the same pass.
    CPortalWorld& world = PortalWorld();
    // Without a world or a camera no cull runs: the visible bits keep their last values and
    // cullCount stands still.
    if (!world.Created() || !g_CameraManager.CurrentCamera()) return;
    // The location is kept in the view record between frames, so each cull starts looking from the
    // cell where the previous one found the camera.
    world.CullView(0, g_CameraManager.Frustum(), world.ViewRecord(0).location, false);
    ++cullCount;
}

CSceneryManager::CSceneryManager() : CManager(kManagerId, "g_SceneryManager") {}

void CSceneryManager::OnEngineStart() {
    // Lets the first settled camera after a start be logged, even if it is the one logged before.
    loggedCamera_ = nullptr;
}

void CSceneryManager::AddSceneryTable(CResourceTypeTable* table) {
    // A table beyond the limit is not listed, and UpdatePass4 then does not reach its records.
    if (sceneryCount_ < kMaxTables) sceneryTables_[sceneryCount_++] = table;
}

void CSceneryManager::RemoveSceneryTable(CResourceTypeTable* table) {
    RemoveTable(sceneryTables_, sceneryCount_, table);
}

void CSceneryManager::AddStaticTable(CResourceTypeTable* table) {
    if (staticCount_ < kMaxTables) staticTables_[staticCount_++] = table;
}

void CSceneryManager::RemoveStaticTable(CResourceTypeTable* table) {
    RemoveTable(staticTables_, staticCount_, table);
}

// Brings the listed static objects up to date with the current lodMultiplier. Empty slots in a
// table are skipped.
void CSceneryManager::ApplyLodDistances() {
    for (uint32_t t = 0; t < staticCount_; ++t)
        for (int32_t i = 0; i < staticTables_[t]->Count(); ++i)
            if (auto* record = static_cast<CStaticObjectRecord*>(staticTables_[t]->Objects()[i]))
                record->ApplyLodDistances(lodMultiplier);
}

// Only posts the commands; the instance's shown flag is left to the caller, which must keep it in
// step.
void CSceneryManager::ShowDisplay(oxGfxResource* display, bool show) {
    if (!scene) return;
    ForEachModelInstance(display, [&](oxGfxInstance* instance) {
        PostSceneCommand(scene, show ? kGfxSceneShow : kGfxSceneHide, instance);
    });
}

void CSceneryManager::UpdatePass4() {
    CManager::UpdatePass4();
    // Commands are posted only when the state changes: an instance that stays visible for 100
    // frames costs one show command. The return value says whether it is drawn now, not whether it
    // changed, so the counters cover every drawn record.
    auto submit = [this](CSceneryInstance* instance) {
        if (!instance) return false;
        SubmitMain(*instance);
        const bool draw = instance->IsVisible() && instance->displayObject;
        if (draw != (instance->shown != 0)) {
            ShowDisplay(static_cast<oxGfxResource*>(instance->displayObject), draw);
            instance->shown = draw ? 1 : 0;
        }
        return draw;
    };
    drawnSceneries = drawnStatics = 0;
    for (uint32_t t = 0; t < sceneryCount_; ++t)
        for (int32_t i = 0; i < sceneryTables_[t]->Count(); ++i)
            if (auto* record = static_cast<CSceneryRecord*>(sceneryTables_[t]->Objects()[i]))
                drawnSceneries += submit(record->instance) ? 1 : 0;
    for (uint32_t t = 0; t < staticCount_; ++t)
        for (int32_t i = 0; i < staticTables_[t]->Count(); ++i)
            if (auto* record = static_cast<CStaticObjectRecord*>(staticTables_[t]->Objects()[i]))
                drawnStatics += submit(record->instance) ? 1 : 0;
    // Counted from the bits of view 0, so these figures describe the main camera's cull alone.
    drawnSystems = drawnCells = 0;
    for (const CPortalSystem* s = PortalWorld().Systems().head; s; s = s->listNext) {
        if (!(s->visible & 1)) continue;
        ++drawnSystems;
        for (uint32_t i = 0; i < s->cellCount; ++i)
            if (s->cells && s->cells[i] && (s->cells[i]->visible & 1)) ++drawnCells;
    }
    // Once a new camera has become the only view (its transition over), what its cull let through.
    const CCamera* camera = g_CameraManager.CurrentCamera();
    // Waits for at least one finished cull, as the counts would otherwise describe nothing.
    // Remembering the camera keeps the message to one per change of camera.
    if (camera && camera != loggedCamera_ && g_CameraManager.QueueLength() <= 1 &&
        g_PortalManager.cullCount > 0) {
        loggedCamera_ = camera;
        ObjectLog().Message("Portal cull: %u systems, %u cells, %u sceneries visible\n", drawnSystems,
                            drawnCells, drawnSceneries);
    }
}

void InstallPortalBankTypes() {
    RegisterTypeTableMaker("Occluder", MakeTable<CRecordTable<COccluder>>);
    RegisterTypeTableMaker("PortalCell", MakeTable<CRecordTable<CPortalCell>>);
    RegisterTypeTableMaker("Portal", MakeTable<CRecordTable<CPortal>>);
    RegisterTypeTableMaker("PortalSystem", MakeTable<CRecordTable<CPortalSystem>>);
}

void RemovePortalBankTypes() {
    // A null maker takes the place of the installed one, so the names here must match those in
    // InstallPortalBankTypes.
    for (const char* type : {"Occluder", "PortalCell", "Portal", "PortalSystem"})
        RegisterTypeTableMaker(type, nullptr);
}

void InstallVisibilityBankTypes() {
    InstallPortalBankTypes();
    RegisterTypeTableMaker("Scenery", MakeTable<CSceneryTable>);
    RegisterTypeTableMaker("StaticObject", MakeTable<CStaticTable>);
    InstallHeightMapBankType();
    InstallGrassBankType();
}

// Must mirror InstallVisibilityBankTypes: a type added there needs its removal here.
void RemoveVisibilityBankTypes() {
    RegisterTypeTableMaker("Scenery", nullptr);
    RegisterTypeTableMaker("StaticObject", nullptr);
    RemoveHeightMapBankType();
    RemoveGrassBankType();
    RemovePortalBankTypes();
}
