/*
 * Ties a set of burning grids to one entity and answers script queries about them. Init binds the
 * grid ids read by Load, Manage then updates the grids and folds their cell counts into two flags,
 * and PostUpdate and the display list decide what is shown. IsBurnt reads those flags, so it is as
 * fresh as the last Manage, while the percentages are worked out from the grids at each call. A
 * save keeps one burnt-out flag per grid id, and a restore burns out the flagged grids.
 * Registration wraps four script methods and keeps the earlier ones for other entities.
 */
#include "game/lighting/fire_system/fire_system.h"

#include <cstring>
#include <mutex>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/progress/chunk_stream.h"
#include "game/fire/fire_scheduling_lock.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_managers.h"
#include "game/script/proxies/entity_proxy_methods.h"
#include "game/script/script_args.h"

CEntityClassDesc CFireSystemEntity::s_ClassDesc = EntityClassDescOf<CFireSystemEntity>(
    MakeClassCode("_FIS"), &g_FireSystemManager, CFireSystemEntity::kKindFlag, &CEntity::s_ClassDesc);

namespace {

constexpr uint32_t kFireSystemSaveTag = ChunkTag("FXS");

// Stands in until a world is installed, so there is always one to ask; it finds nothing, and grids
// bound through it stay null.
CFireSystemWorld s_defaultFireSystemWorld;
CFireSystemWorld* s_fireSystemWorld = &s_defaultFireSystemWorld;

// The entity of a script value when its class carries the fire-system kind flag.
const CFireSystemEntity* FireSystemOf(const CEntity* entity) {
    // The kind flag is what makes the downcast valid; null and other kinds both give null, which
    // sends the query to AskOthers.
    return entity && (entity->KindMask() & CFireSystemEntity::kKindFlag)
               ? static_cast<const CFireSystemEntity*>(entity)
               : nullptr;
}

// The four fire queries are shared with actors and burnable props: a fire system answers its own, every
// other entity is handed to the method that held the name before (the entities' fire states answer there).
enum FireQuery { kIsBurning, kIsBurnt, kBurntPercentage, kBurningPercentage, kFireQueries };
// Indexed by FireQuery, like s_otherEntities and kFireQueryMethods; a query added or moved in one
// must be matched in the others.
constexpr const char* kFireQueryNames[kFireQueries] = {"IsBurning", "IsBurnt", "GetBurntPercentage",
                                                       "GetBurningPercentage"};
EntityMethodFunction s_otherEntities[kFireQueries] = {};

// Every name is in the proxy table, so a registration always finds a method to hand on.
int AskOthers(FireQuery query, CEntity* entity, lua_State* L) {
    return s_otherEntities[query] ? s_otherEntities[query](entity, L) : ScriptReturnNothing(L);
}

// Fire systems do not answer whether they are burning.
int ScriptIsBurning(CEntity* entity, lua_State* L) {
    if (FireSystemOf(entity)) return ScriptReturnBool(L, false);
    return AskOthers(kIsBurning, entity, L);
}

int ScriptIsBurnt(CEntity* entity, lua_State* L) {
    if (const CFireSystemEntity* fire = FireSystemOf(entity)) return ScriptReturnBool(L, fire->IsBurnt());
    return AskOthers(kIsBurnt, entity, L);
}

int ScriptGetBurntPercentage(CEntity* entity, lua_State* L) {
    if (const CFireSystemEntity* fire = FireSystemOf(entity))
        return ScriptReturnFloat(L, fire->GetBurntPercentage());
    return AskOthers(kBurntPercentage, entity, L);
}

int ScriptGetBurningPercentage(CEntity* entity, lua_State* L) {
    if (const CFireSystemEntity* fire = FireSystemOf(entity))
        return ScriptReturnFloat(L, fire->GetBurningPercentage());
    return AskOthers(kBurningPercentage, entity, L);
}

constexpr EntityMethodFunction kFireQueryMethods[kFireQueries] = {
    &ScriptIsBurning, &ScriptIsBurnt, &ScriptGetBurntPercentage, &ScriptGetBurningPercentage};

EntityMethodFunction CurrentProxyMethod(const char* name) {
    // The table ends at the entry whose name is null.
    for (const EntityMethod* m = EntityProxyMethods(); m->name; ++m)
        if (std::strcmp(m->name, name) == 0) return m->method;
    return nullptr;
}

}  // namespace

void SetFireSystemWorld(CFireSystemWorld* world) {
    s_fireSystemWorld = world ? world : &s_defaultFireSystemWorld;
}

CFireSystemWorld& FireSystemWorld() {
    return *s_fireSystemWorld;
}

void RegisterFireSystemClasses() {
    static bool registered = false;
    // Only the class registration is limited to the first call; the script methods are looked up
    // and set again each time.
    if (!registered) RegisterEntityClass(CFireSystemEntity::s_ClassDesc);
    registered = true;
    // Whatever holds a name now answers the other entities (an earlier call's own method is not taken).
    for (int q = 0; q < kFireQueries; ++q) {
        const EntityMethodFunction current = CurrentProxyMethod(kFireQueryNames[q]);
        // Without this test a second call would store our own method as the fallback, and
        // AskOthers would call it again without end for any entity that is not a fire system.
        if (current != kFireQueryMethods[q]) s_otherEntities[q] = current;
        SetEntityProxyMethod(kFireQueryNames[q], kFireQueryMethods[q]);
    }
}

CFireSystemEntity::~CFireSystemEntity() {
    grids = IdArray();
}

IBurningGrid* CFireSystemEntity::Grid(int32_t i) const {
    // An index out of range and an unresolved id both give null, so callers loop over the full
    // count and test each pointer.
    if (i < 0 || i >= grids.count) return nullptr;
    return static_cast<IBurningGrid*>(grids.items[i].object);
}

// ---- Life cycle -------------------------------------------------------------------------------------

void CFireSystemEntity::Load(CResourceBank* owner, const oxXMBNode& node) {
    CEntity::Load(owner, node);
    ReadResourceIdArray(grids, owner, node.GetChildByName("GridsFX"));
    displayProps = XmbReadInt(node, "DisplayProps", 0);
    portalCellId = ReadPropertyU64(node, "ConstraintPortalCell");
}

void CFireSystemEntity::ClearRuntime() {
    grids = IdArray();
    CEntity::ClearRuntime();
}

void CFireSystemEntity::Init() {
    CFireSystemWorld& world = FireSystemWorld();
    // Ids the world cannot find keep their place in the array with a null object, so the count
    // still includes them.
    BindIdArray(grids, [&](uint64_t id) -> void* { return world.FindGrid(bank, id); });
    for (int32_t i = 0; i < grids.count; ++i)
        if (IBurningGrid* grid = Grid(i)) grid->SetOwner(this);
    // An id of 0 means no portal cell and is not looked up.
    portalCell = portalCellId ? world.FindPortalCell(bank, portalCellId) : nullptr;
    CEntity::Init();
    allIntact = 1;
    allBurnt = 0;
}

void CFireSystemEntity::Term() {
    CEntity::Term();
    UnbindIdArray(grids);
    portalCell = nullptr;
}

void CFireSystemEntity::Reset() {
    for (int32_t i = 0; i < grids.count; ++i)
        if (IBurningGrid* grid = Grid(i)) grid->Reset();
    // Set by hand so that IsBurnt is already right before the next Manage recomputes the flags.
    allIntact = 1;
    allBurnt = 0;
    CEntity::Reset();
}

void CFireSystemEntity::UpdateSummary() {
    // Both start at 1 and a grid can only clear them, so with no bound grid both end as 1. A grid
    // of 10 cells with 4 burnt out and 6 intact clears both; with all 10 burnt out it clears only
    // intact.
    uint8_t intact = 1;
    uint8_t burnt = 1;
    for (int32_t i = 0; i < grids.count; ++i) {
        const IBurningGrid* grid = Grid(i);
        if (!grid) continue;
        if (grid->IntactCount() != grid->CellCount()) intact = 0;
        if (grid->BurntOutCount() != grid->CellCount()) burnt = 0;
    }
    allIntact = intact;
    allBurnt = burnt;
}

void CFireSystemEntity::Manage() {
    CEntity::Manage();
    for (int32_t i = 0; i < grids.count; ++i)
        if (IBurningGrid* grid = Grid(i)) grid->Update();
    // Runs after the grid updates so that the flags describe this frame's cells.
    UpdateSummary();
}

void CFireSystemEntity::PostUpdate() {
    CEntity::PostUpdate();
    for (int32_t i = 0; i < grids.count; ++i) {
        IBurningGrid* grid = Grid(i);
        if (!grid) continue;
        uint32_t bits = 0;
        // Only bit 0 counts: bits 6 hide the grid, bits 7 show it. A grid without display
        // properties is always shown.
        grid->SetShown(grid->DisplayBits(bits) ? uint8_t(bits & 1) : uint8_t(1));
    }
}

void CFireSystemEntity::AllowDefaultLists() {
    CEntity::AllowDefaultLists();
    // The list is held back here only when the entity has the cinematic-lists option and no
    // main-view cinematic is active.
    if (IsMainViewCinematicActive() || !(options & kEntityOptionCinematicLists)) AllowListC(kPostUpdateList);
}

bool CFireSystemEntity::JoinList(uint32_t k) {
    const bool joined = CEntity::JoinList(k);
    // Grids start displaying only if the base really joined the display list; a refused join, or
    // another list, leaves them alone. LeaveList mirrors this.
    if (joined && k == kDisplayList)
        for (int32_t i = 0; i < grids.count; ++i)
            if (IBurningGrid* grid = Grid(i)) grid->StartDisplay();
    return joined;
}

bool CFireSystemEntity::LeaveList(uint32_t k) {
    const bool left = CEntity::LeaveList(k);
    if (left && k == kDisplayList)
        for (int32_t i = 0; i < grids.count; ++i)
            if (IBurningGrid* grid = Grid(i)) grid->StopDisplay();
    return left;
}

// ---- Queries ----------------------------------------------------------------------------------------

float CFireSystemEntity::GetBurntPercentage() const {
    if (grids.count <= 0) return 0.0f;
    float sum = 0.0f;
    for (int32_t i = 0; i < grids.count; ++i) {
        const IBurningGrid* grid = Grid(i);
        // The cell test avoids a division by zero. A skipped grid adds 0 but still counts in the
        // mean: one grid with 5 of 10 cells burnt out beside an unresolved one gives 50 / 2 = 25.
        if (grid && grid->CellCount() > 0)
            sum += float(grid->BurntOutCount()) / float(grid->CellCount()) * 100.0f;
    }
    return sum / float(grids.count);
}

float CFireSystemEntity::GetBurningPercentage() const {
    if (grids.count <= 0) return 0.0f;
    float sum = 0.0f;
    for (int32_t i = 0; i < grids.count; ++i) {
        const IBurningGrid* grid = Grid(i);
        // Fuel used is what remains taken from 100: 6 left of 8 is 100 - 75 = 25. Grids with no
        // total fuel add 0 and still count in the divisor.
        if (grid && grid->TotalFuel() > 0.0f)
            sum += 100.0f - grid->RemainingFuel() / grid->TotalFuel() * 100.0f;
    }
    return sum / float(grids.count);
}

// ---- Save and restore -------------------------------------------------------------------------------

void CFireSystemEntity::SaveContext(CChunkWriter& stream) {
    CEntity::SaveContext(stream);
    if (stream.BeginChunk(kFireSystemSaveTag, kSaveVersion, true)) {
        // The payload is this count, then three words per grid: low id, high id, burnt-out flag.
        // Two grids take 1 + 6 = 7 words. RestoreContext reads the same order, so the two must
        // change together.
        stream.WriteWord(uint32_t(grids.count > 0 ? grids.count : 0));
        for (int32_t i = 0; i < grids.count; ++i) {
            const uint64_t id = grids.items[i].id;
            const IBurningGrid* grid = Grid(i);
            stream.WriteWord(uint32_t(id));
            stream.WriteWord(uint32_t(id >> 32));
            // An unresolved grid is still written, with flag 0, to keep the records in step with
            // the count.
            stream.WriteWord(grid && grid->BurntOutCount() == grid->CellCount() ? 1u : 0u);
        }
    }
    stream.EndChunk();
}

void CFireSystemEntity::RestoreContext(CChunkWriter& stream) {
    CEntity::RestoreContext(stream);
    const uint32_t* chunk =
        stream.FindTaggedChunk(nullptr, kFireSystemSaveTag, stream.CurrentChunk(), kSaveVersion);
    if (!chunk || !IsDataChunk(chunk)) return;
    CChunkReader payload = ChunkPayload(chunk);
    uint32_t count = 0;
    // Dividing the words left, rather than multiplying the count by 3, cannot overflow on a huge
    // count. A count of 2 with 5 words left gives 5 / 3 = 1 and is refused. Past this test the
    // reads in the loop cannot run short, so their results are not checked.
    if (!payload.ReadWord(count) || payload.Remaining() / 3 < count) {
        stream.RefuseChunk(chunk, "it does not hold the fire system's grid records");
        return;
    }
    // Taken once the payload is accepted and held over all the records, so the grids change as one
    // step for the scheduling thread.
    std::lock_guard<compat::CriticalSection> hold(FireSchedulingLock());
    for (uint32_t r = 0; r < count; ++r) {
        uint32_t lo = 0, hi = 0, flag = 0;
        payload.ReadWord(lo);
        payload.ReadWord(hi);
        payload.ReadWord(flag);
        // A partly burnt grid was saved as 0 and is left as it stands; its progress is not
        // restored.
        if (flag != 1) continue;
        // The high word is widened before the shift, as shifting a 32-bit value by 32 is
        // undefined. High 1 and low 2 give 0x100000002.
        const uint64_t id = uint64_t(hi) << 32 | lo;
        for (int32_t i = 0; i < grids.count; ++i) {
            // Matched by id, not by position, so a changed grid order still restores, and a record
            // whose id is no longer listed is ignored.
            if (grids.items[i].id != id) continue;
            if (IBurningGrid* grid = Grid(i)) grid->BurnOut();
            break;
        }
    }
}
