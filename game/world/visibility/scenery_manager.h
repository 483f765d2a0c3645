// The static world's drawables and the two managers that cull and draw them: the "Scenery" and
// "StaticObject" records of a bank each put one scenery instance of their model into the portal world;
// g_PortalManager (id 29) culls the camera's view in pass 3, after the camera manager has built it, and
// g_SceneryManager (id 20) draws in pass 4 the records whose instance the cull marked. The game's 3-D scene
// keeps its instances from frame to frame, so drawing a record means showing its model's instances there
// and hiding them again when the record is no longer seen.
#pragma once

#include <cstdint>

#include "game/objects/registry/manager.h"
#include "game/objects/resource.h"
#include "game/resources/ref_lists.h"
#include "game/world/visibility/portals.h"

class CResourceTypeTable;
class oxGfxScene;
class oxGfxResource;

// Display props, box, constraint cell and model, read alike by both record kinds.
struct CSceneryDisplayKeys {
    uint32_t displayFlags = 0;
    Aabb box = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    uint64_t constraintId = 0;
    CPortalCell* constraint = nullptr;
    ResourceRefList model;
    oxGfxResource* display = nullptr;  // the model's render resource (an instance or a collection)

    void Read(CResourceBank* bank, const oxXMBNode& node);
    void Bind(CResourceBank* bank);
    void Unbind();
};

class CSceneryRecord : public CResource {
  public:
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override;
    void Bind() override;
    void Unbind() override;
    void Activate() override { Register(); }
    void Deactivate() override { Unregister(); }

    // Creates and places the instance (nothing without a display or with an instance already).
    void Register();
    void Unregister();

    CSceneryDisplayKeys keys;
    CSceneryInstance* instance = nullptr;
};

class CStaticObjectRecord : public CResource {
  public:
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override;
    void Bind() override;
    void Unbind() override;
    void Activate() override { Register(); }
    void Deactivate() override { Unregister(); }

    void Register();
    void Unregister();
    // Level i of each level-of-detail geometry of the model switches at (LODDistances[i] x multiplier)^2.
    void ApplyLodDistances(float multiplier);

    bool enabled = true;
    CSceneryDisplayKeys keys;
    Vec4 rotation = {0, 0, 0, 1};
    Vec4 position = {0, 0, 0, 1};
    Vec4 scale = {1, 1, 1, 0};
    const float* lodDistances = nullptr;  // in the bank's arena
    uint32_t lodCount = 0;
    // The "Transform" placed on the model: the first instance's node takes it as its local matrix once that
    // instance's hierarchy is loaded. True once it was applied.
    bool ApplyTransform();
    bool transformApplied = false;
    CSceneryInstance* instance = nullptr;
};

// A static object of a bank of the given kind is left out when the bank is a kind-3 bank, the record is
// present in both areas and sectors, and production mode is off.
bool StaticObjectDisabled(int32_t bankKind, bool presentInBoth, bool productionMode);
// The world matrix of a static object's "Transform": scale first, then the rotation, then the position.
Mat44 StaticObjectMatrix(const Vec4& rotation, const Vec4& position, const Vec4& scale);
// The switch distance of a level, stored squared.
inline float LodSwitchDistanceSq(float distance, float multiplier) {
    const float d = distance * multiplier;
    return d * d;
}

class CPortalManager final : public CManager {
  public:
    static constexpr uint32_t kManagerId = 29;
    CPortalManager();

    void OnEngineCreate() override;   // the arena and the pools, sized from [System]
    void OnEngineDestroy() override;  // given back
    void UpdatePass3() override;      // view 0's cull with the camera's volume

    // The sizes the next engine creation takes (the game's configuration sets them first).
    CPortalWorld::Limits limits;
    uint32_t cullCount = 0;
};

class CSceneryManager final : public CManager {
  public:
    static constexpr uint32_t kManagerId = 20;
    CSceneryManager();

    void OnEngineStart() override;
    void UpdatePass4() override;  // the main submission

    void AddSceneryTable(CResourceTypeTable* table);
    void RemoveSceneryTable(CResourceTypeTable* table);
    void AddStaticTable(CResourceTypeTable* table);
    void RemoveStaticTable(CResourceTypeTable* table);
    // Every static object of every active table takes its distances again.
    void ApplyLodDistances();

    // Shows or hides a record's model in the scene (the game's 3-D scene; none in tests).
    void ShowDisplay(oxGfxResource* display, bool show);

    oxGfxScene* scene = nullptr;
    float lodMultiplier = 1.0f;
    bool productionMode = true;
    // What the last submission drew: the visible systems, cells and "Scenery" records of view 0.
    uint32_t drawnSystems = 0, drawnCells = 0, drawnSceneries = 0, drawnStatics = 0;

  private:
    static constexpr uint32_t kMaxTables = 64;
    CResourceTypeTable* sceneryTables_[kMaxTables] = {};
    CResourceTypeTable* staticTables_[kMaxTables] = {};
    uint32_t sceneryCount_ = 0, staticCount_ = 0;
    const void* loggedCamera_ = nullptr;
};

extern CPortalManager g_PortalManager;
extern CSceneryManager g_SceneryManager;

// Draws the instance at most once a frame (view 0's submitted bit): false when it was submitted already,
// else whether it is to be drawn (cull mode 2 or seen by view 0's cull).
bool SubmitMain(CSceneryInstance& instance);

// The portal cell of the id in the bank's "PortalCell" table or its ancestors'; null for id 0 or none.
CPortalCell* FindBankPortalCell(const CResourceBank* bank, uint64_t id);

// A bounds record that grows by the boxes added to it; an invalid record takes the first box as it is.
struct CBoundsRecord {
    Aabb box = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    bool valid = false;
};
void AabbUnionInto(CBoundsRecord& target, const Aabb& box);

// What a light view draws into: each drawn instance is handed over, and its box is added to the bounds
// record when there is one.
class CViewTarget {
  public:
    virtual ~CViewTarget() = default;
    virtual void Draw(CSceneryInstance& instance) = 0;
    CBoundsRecord* bounds = nullptr;
};

// Draws for a light view every instance the view's last cull marked, once each (the view's submitted bit),
// leaving out those on the exclusion list (of instances; may be null): the marked containers, the view's
// unplaced and always-tested lists, then the marked cells of the marked systems. Returns how many were drawn.
uint32_t SubmitView(CPortalWorld& world, uint32_t view, CViewTarget& target, const PooledList* exclusion);

// The six bank tables of the static world.
void InstallVisibilityBankTypes();
void RemoveVisibilityBankTypes();
