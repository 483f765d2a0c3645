/*
 * Runs a swarm entity made of grid elements that share one flock, one world box and one creature
 * budget. Load reads settings and ids; Init turns the ids into objects, joins the element boxes
 * and works out the budget from them. Each frame Manage gathers targets and lights, regrows
 * creatures and steps the flock, and PostUpdate then advances the power field and draws it if the
 * swarm is visible. Joining the update list seeds the creatures and leaving it removes them. Reset
 * restores the starting state with the same elements, while Term also cuts the links to them.
 */
#include "game/lighting/shaderz/shaderz_system.h"

#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/lighting/lights/light_entity.h"
#include "game/lighting/shaderz_element.h"
#include "game/objects/hashes.h"
#include "game/objects/pooled_list.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/resources/banks/finders.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/world/scenery.h"

CShaderZSystemManager g_ShaderZSystemManager;

CEntityClassDesc CShaderZSystem::s_ClassDesc = EntityClassDescOf<CShaderZSystem>(
    MakeClassCode("_SHA"), &g_ShaderZSystemManager, 0x100, &CEntity::s_ClassDesc);

namespace {

CShaderZWorld s_defaultShaderZWorld;
// Points at the default world until another is set, so ShaderZWorld() has an object to return at
// any time. A world that is set is not owned here and must outlive its use.
CShaderZWorld* s_shaderZWorld = &s_defaultShaderZWorld;

constexpr float kShzMaxFloat = 3.4028235e38f;

// The first item of an int array, 0 without one.
uint32_t ShzFirstFlag(const oxXMBNode& node) {
    return node.GetArraySize() > 0 ? uint32_t(node.GetArrayItem(0).GetInt32()) : 0;
}

// Adds up the squared gap on each axis, 0 where the point lies within the box's range. A point at
// x 3 beside a box ending at x 1 gives 4 when the other axes are inside.
float ShzSquaredDistanceToBox(const Vec4& p, const Aabb& box) {
    float sum = 0.0f;
    const float v[3] = {p.x, p.y, p.z};
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    for (int i = 0; i < 3; ++i) {
        const float d = v[i] < lo[i] ? lo[i] - v[i] : (v[i] > hi[i] ? v[i] - hi[i] : 0.0f);
        sum += d * d;
    }
    return sum;
}

// The grid edge a side of the element's area lies on, from the way its normal points into the grid: 0 the
// first row, 1 the first column, 2 the last row, 3 the last column.
int32_t GridEdgeOfSide(const CShaderZElement& element, const CBoidAreaSide& side) {
    const Vec4 normal = {side.plane.nx, side.plane.ny, side.plane.nz, 0.0f};
    const float alongColumns = Vec4DotXYZ(normal, element.rowAxis);  // towards higher columns
    const float alongRows = Vec4DotXYZ(normal, element.defaultT2);   // towards higher rows
    // The stronger component decides, and a tie counts as a row edge. A normal with 0.8 along the
    // rows and -0.6 along the columns gives 0, the first row.
    if (std::fabs(alongRows) >= std::fabs(alongColumns)) return alongRows >= 0.0f ? 0 : 2;
    return alongColumns >= 0.0f ? 1 : 3;
}

}  // namespace

void SetShaderZWorld(CShaderZWorld* world) {
    ZORVA_ASSERT_MAIN_THREAD();
    s_shaderZWorld = world ? world : &s_defaultShaderZWorld;
}

CShaderZWorld& ShaderZWorld() {
    return *s_shaderZWorld;
}

void CShaderZSystemManager::OnEngineQuit() {
    // Walks the update list, so a swarm that is not on it goes unreported.
    for (const PooledListNode* node = ClientList(CShaderZSystem::kUpdateList).head; node; node = node->next) {
        auto* swarm = dynamic_cast<CShaderZSystem*>(static_cast<CManagerClient*>(node->object));
        if (!swarm) continue;
        ObjectLog().Message("ShaderZ %s: %d creatures, strongest %.2f at game end\n", swarm->name,
                            swarm->flock.creatureCount, double(swarm->strongestPower));
    }
    CManager::OnEngineQuit();
}

void RegisterShaderZClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    // Later calls return here, so the class is registered once.
    if (registered) return;
    registered = true;
    RegisterEntityClass(CShaderZSystem::s_ClassDesc);
}

CShaderZSystem::CShaderZSystem() {
    for (CShaderZLightInfluence& node : influencePool_)
        node = CShaderZLightInfluence();
}

CShaderZSystem::~CShaderZSystem() {
    ReleaseInfluences();
}

// ---- Life cycle -------------------------------------------------------------------------------------

void CShaderZSystem::Load(CResourceBank* owner, const oxXMBNode& node) {
    CEntity::Load(owner, node);
    // Only ids are read at this point; Init looks up the objects once the bank can be searched.
    ReadResourceIdArray(elementIds, owner, node.GetChildByName("ShaderZ"));
    portalCellId = ReadPropertyU64(node, "ConstraintPortalCell");
    boidsDensity = XmbReadFloat(node, "BoidsDensity", 1.0f);
    regenerationFrequency = XmbReadFloat(node, "RegenerationFrequency", 3.0f);
    timeToWaitWhenDead = XmbReadFloat(node, "TimeToWaitForRegeneratingWhenDead", 10.0f);
    rippleAmplitude = XmbReadFloat(node, "RippleAmplitude", 5.0f);
    rippleFrequency = XmbReadFloat(node, "RippleFrequency", 1.0f);
    waveAmplitude = XmbReadFloat(node, "WaveAmplitude", 5.0f);
    waveFrequency = XmbReadFloat(node, "WaveFrequency", 1.0f);
    distToDetectTarget = XmbReadFloat(node, "DistToDetectTarget", 3.0f);
    minPowerToCatchTarget = XmbReadFloat(node, "MinPowerToCatchTarget", 0.1f);
    perturbationLifeTime = XmbReadFloat(node, "PerturbationLifeTime", 10.0f);
    angleToInflictDamage = XmbReadFloat(node, "AngleValueUsedToInflictDamage", 1.5707964f);
    timeToWaitBeforeAttacking = XmbReadFloat(node, "TimeToWaitBeforeAttacking", 10.0f);
    fireLightFactor = XmbReadFloat(node, "FireLightZFactor", 1.0f);
    fireLightExponent = XmbReadInt(node, "FireLightZExponent", 1);
    lampFactor = XmbReadFloat(node, "MagliteLightZFactor", 1.0f);
    lampExponent = XmbReadInt(node, "MagliteLightZExponent", 1);
    // The bits come from the first item of an array. Manage tests kNoRegeneration among them each
    // frame.
    flags = ShzFirstFlag(node.GetChildByName("Flags"));
    updatePowerSpeed = XmbReadFloat(node, "UpdatePowerSpeed", 5.0f);
    // Emptied first because the loop appends, and a second Load would otherwise double the list.
    lights.clear();
    const oxXMBNode lightArray = node.GetChildByName("LightZ");
    for (uint32_t i = 0; i < uint32_t(lightArray.GetArraySize()); ++i) {
        const oxXMBNode record = lightArray.GetArrayItem(i);
        LightEntry entry;
        entry.id = ReadPropertyU64(record, "Light");
        entry.factor = XmbReadFloat(record, "EffectFactor", 1.0f);
        entry.exponent = XmbReadInt(record, "EffectExponent", 1);
        lights.push_back(entry);
    }
    // The predator and repulse distances in this config do not last: ComputeBudget replaces them
    // from the density when that is positive and the box is not flat on every axis.
    config.Read(node.GetChildByName("BoidConfig"));
    zPowerToDie = XmbReadFloat(node, "ZPowerToDie", 1.0f);
    attract.Load(owner, node.GetChildByName("SoundAttract"));
    repulse.Load(owner, node.GetChildByName("SoundRepulse"));
    ReadResourceRefList(material, owner, node.GetChildByName("Material"));
    perturbationToScrollFactor = XmbReadFloat(node, "PerturbationToScrollFactor", 4.0f);
    powerToTouch = XmbReadFloat(node, "PowerToTouchShaderZ", 0.0f);
}

void CShaderZSystem::ClearRuntime() {
    ClearResourceRefList(material);
    elementIds = IdArray();
    lights.clear();
    CEntity::ClearRuntime();
}

CShaderZElement* CShaderZSystem::PlaneElement() const {
    for (int32_t i = 0; i < elementIds.count; ++i)
        if (CShaderZElement* element = Element(i)) return element;
    return nullptr;
}

// The filter the element loops rely on: an index out of range, an item Init left unbound and an
// unusable element all give null, so callers test the result and move on.
CShaderZElement* CShaderZSystem::Element(int32_t i) const {
    if (i < 0 || i >= elementIds.count) return nullptr;
    auto* element = static_cast<CShaderZElement*>(elementIds.items[i].object);
    return element && element->IsUsable() ? element : nullptr;
}

void CShaderZSystem::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity::Init();
    constexpr size_t kElementTable = size_t(TypeTableIndex("ShaderZElement"));
    for (int32_t i = 0; i < elementIds.count; ++i) {
        IdItem& item = elementIds.items[i];
        auto* element =
            item.id
                ? static_cast<CShaderZElement*>(CResourceBank::FindTypeObject(bank, kElementTable, item.id))
                : nullptr;
        // Cleared now and set again only for an element that is usable after its Init, so a
        // missing or failed one reads as absent through Element().
        item.object = nullptr;
        if (!element) {
            ObjectLog().Error("ShaderZ %s: element %016llX not found; it is left out\n", name,
                              static_cast<unsigned long long>(item.id));
            continue;
        }
        // Linked before the element's own Init, so the link is already in place while that runs.
        element->system = this;
        if (!element->IsUsable()) element->Init();
        if (element->IsUsable()) item.object = element;
    }
    portalCell = portalCellId ? ShaderZWorld().FindPortalCell(bank, portalCellId) : nullptr;
    if (portalCellId && !portalCell)
        ObjectLog().Error("ShaderZ %s: portal cell %016llX not found; placed where its box lies\n", name,
                          static_cast<unsigned long long>(portalCellId));
    for (LightEntry& entry : lights)
        entry.light = dynamic_cast<CEntity*>(FindEntity(bank, entry.id));
    ApplyStateRule();
    bool first = true;
    for (int32_t i = 0; i < elementIds.count; ++i) {
        const CShaderZElement* element = Element(i);
        if (!element) continue;
        // The first box is copied, not merged, or the earlier contents of box would count in the
        // union. With no usable element, box keeps what it had.
        if (first) {
            box = element->worldBox;
            first = false;
            continue;
        }
        const Aabb& b = element->worldBox;
        box.min = {std::fmin(box.min.x, b.min.x), std::fmin(box.min.y, b.min.y),
                   std::fmin(box.min.z, b.min.z), 1};
        box.max = {std::fmax(box.max.x, b.max.x), std::fmax(box.max.y, b.max.y),
                   std::fmax(box.max.z, b.max.z), 1};
    }
    // The budget, the shares and the force distances are in place before the flock is initialised
    // with this system. The box must be complete by now, since they are derived from it.
    ComputeBudget();
    boxCentre = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                 (box.min.z + box.max.z) * 0.5f, 1};
    boxHalf = {(box.max.x - box.min.x) * 0.5f, (box.max.y - box.min.y) * 0.5f, (box.max.z - box.min.z) * 0.5f,
               1};
    flock.Init(this);
    ResolveRefListBasicKinds(material, bank);
    attract.Resolve(bank);
    repulse.Resolve(bank);
    attract.SetVolume(0.0f);
    repulse.SetVolume(0.0f);
    timeSinceSplit = 0.0f;
    meanAgitation = 0.0f;
    regenerationAllowed = true;
    // Repeating this with the same box and elements gives the same budget, as the repulse distance
    // is worked out afresh from the density before it is used.
    ComputeBudget();
    FindOpenSides();
    ReleaseTouchRecords();
    ReleaseInfluences();
}

void CShaderZSystem::ApplyStateRule() {
    // The entity's own rule (its option bit 0x2 is its saved state); a swarm has no body whose state bit
    // this rule could touch.
    if (options & kEntityOptionSaved)
        stateFlags |= kEntitySaved;
    else
        stateFlags &= ~kEntitySaved;
}

void CShaderZSystem::Respawn() {
    CEntity::Respawn();
    // Applied after the base class, so this rule has the last word on the saved bit.
    ApplyStateRule();
}

void CShaderZSystem::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The elements go back to their start first, so the budget and the open sides further down are
    // computed from reset elements.
    for (int32_t i = 0; i < elementIds.count; ++i)
        if (CShaderZElement* element = Element(i)) element->Reset();
    CEntity::Reset();
    ReleaseTouchRecords();
    // Comes before the swarms are released: ForgetBoid takes each removed marker out of its swarm
    // slot, so ReleaseAll is not left holding a boid that is gone.
    RemoveMarkers();
    // Their users forget their handles in their own Reset.
    swarms.ReleaseAll();
    flock.firstValue = 100.0f;
    attract.SetVolume(0.0f);
    repulse.SetVolume(0.0f);
    timeSinceSplit = 0.0f;
    meanAgitation = 0.0f;
    regenerationAllowed = true;
    ComputeBudget();
    FindOpenSides();
    ReleaseInfluences();
}

void CShaderZSystem::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    UnbindRefListBasicKinds(material);
    for (int32_t i = 0; i < elementIds.count; ++i) {
        if (CShaderZElement* element = Element(i)) {
            element->Term();
            element->system = nullptr;
        }
        // With the items blanked, Element() gives null for all of them. ForgetBoid, reached by the
        // removals below, then no longer walks the cells of elements that have ended.
        elementIds.items[i] = IdItem{0, nullptr};
    }
    portalCellId = 0;
    portalCell = nullptr;
    // The entries are blanked but the list keeps its length; Load and ClearRuntime are what empty
    // it.
    for (LightEntry& entry : lights)
        entry = LightEntry();
    ReleaseTouchRecords();
    RemoveMarkers();
    swarms.ReleaseAll();
    // Cleared only after the markers and swarms are released. From here the swarm manager finds no
    // system behind the flock.
    flock.owner = nullptr;
    flock.RemoveAll();
    flock.firstValue = 100.0f;
    flock.DestroyPool();
    ReleaseInfluences();
    npcCandidates.Clear();
    attract.Forget();
    repulse.Forget();
    CEntity::Term();
}

void CShaderZSystem::RemoveMarkers() {
    // The tail is read again on each pass, so the loop ends only because Remove unlinks the boid
    // it is given.
    while (flock.tail)
        flock.Remove(flock.tail);
}

void CShaderZSystem::AllowDefaultLists() {
    CEntity::AllowDefaultLists();
    AllowListC(kDisplayList);
}

bool CShaderZSystem::JoinList(uint32_t k) {
    const bool joined = CEntity::JoinList(k);
    // A join the base class refuses must neither seed creatures nor take a display instance.
    if (!joined) return joined;
    if (k == kUpdateList) {
        seeded = 0;
        int32_t usable = 0;
        for (int32_t i = 0; i < elementIds.count; ++i) {
            if (CShaderZElement* element = Element(i)) {
                // Each join seeds again. That does not pile up creatures, because LeaveList
                // empties the flock.
                seeded += element->SeedCreatures();
                ++usable;
            }
        }
        ObjectLog().Message("ShaderZ %s: %d elements, budget %d, %d seeded\n", name, usable, budget, seeded);
    }
    // The test on displayInstance keeps a swarm from taking a second one while it still holds the
    // first.
    if (k == kDisplayList && !displayInstance) {
        // Found by the cull through the swarm box, in the swarm's cell when it names one.
        const Vec4 extent = {boxHalf.x, boxHalf.y, boxHalf.z, 0.0f};
        // The radius is the box's half diagonal, so the sphere encloses the box: half sizes 3, 4
        // and 0 give 5.
        const Sphere sphere = {boxCentre, std::sqrt(Vec4DotXYZ(extent, extent))};
        displayInstance = ShaderZWorld().PlaceDisplayInstance(*this, sphere, box, portalCell);
        if (!displayInstance)
            ObjectLog().Error("ShaderZ %s: no scenery instance left; it is not drawn\n", name);
    }
    return joined;
}

bool CShaderZSystem::LeaveList(uint32_t k) {
    const bool left = CEntity::LeaveList(k);
    if (left && k == kUpdateList)
        for (int32_t i = 0; i < elementIds.count; ++i)
            if (Element(i)) flock.RemoveAll();
    if (left && k == kDisplayList && displayInstance) {
        // The instance goes back to the world and the pointer is cleared, which lets a later join
        // place a new one.
        ShaderZWorld().ReleaseDisplayInstance(displayInstance);
        displayInstance = nullptr;
    }
    return left;
}

bool CShaderZSystem::DisplayVisible() const {
    // Bit 0 of the instance's visible field is the answer; a swarm without an instance counts as
    // not visible.
    return displayInstance && (displayInstance->visible & 1) != 0;
}

// ---- Budget, sides, elements ------------------------------------------------------------------------

void CShaderZSystem::ComputeBudget() {
    // Returning here also keeps the divisions by the density further down from meeting zero. The
    // elements' shares and the distances keep their previous values.
    if (boidsDensity <= 0.0f) {
        budget = 0;
        return;
    }
    const float extent[3] = {box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
    int n = 0;
    for (float e : extent)
        if (e > 0.0f) ++n;
    if (n > 0) {
        // The side of a square or cube that holds one creature at this density. Density 4 on a
        // flat box gives (1/4)^(1/2) = 0.5, hence a predator distance of 0.5, its square 0.25 and
        // a repulse distance of 1.
        const float s = std::pow(1.0f / boidsDensity, 1.0f / float(n));
        config.predatorForceDist = s;
        config.predatorForceDistSq = s * s;
        config.repulseForceDist = 2.0f * s;
    }
    const float reach = config.repulseForceDist;
    float total = 0.0f;
    int32_t elements = 0;
    int64_t cellsTotal = 0;
    for (int32_t i = 0; i < elementIds.count; ++i) {
        const CShaderZElement* element = Element(i);
        if (!element) continue;
        const Aabb& b = element->worldBox;
        const float e[3] = {b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z};
        float a = 1.0f;
        for (float side : e)
            if (side > 0.0f) a *= side >= reach ? side : reach;
        total += a;
        ++elements;
        cellsTotal += int64_t(element->columns) * element->rows;
    }
    // A total of 10 at density 4 asks for 10 x 4 x 1.5 = 60 creatures.
    const float wanted = total * boidsDensity * 1.5f;
    // A budget past what an int holds is no budget a flock can reach: it is capped.
    budget = wanted >= 2.0e9f ? 2000000000 : int32_t(wanted);
    for (int32_t i = 0; i < elementIds.count; ++i)
        if (CShaderZElement* element = Element(i)) {
            // The element being handled was counted above, so the divisor is at least 1. Shares
            // are equal whatever the elements' sizes: 60 over two elements is 30 each.
            const float share = wanted / float(elements);
            element->share = share >= 2.0e9f ? 2000000000 : int32_t(share);
        }
    // With fewer grid cells than creatures the repulse distance becomes 2 / density, 0.5 at
    // density 4. Otherwise the config gets the cells per creature: 200 cells for 60 creatures is
    // about 3.33. A budget of 0 is kept out of that division.
    if (cellsTotal < budget)
        config.repulseForceDist = 2.0f / boidsDensity;
    else if (budget > 0)
        config.factorNumberPoints = float(cellsTotal) / float(budget);
}

// Finds the borders that two elements share and frees those sides on both, leaving the outer ones.
// Marking and freeing are separate passes: each side of a pair is marked while its counterpart
// still exists, and freeing during the search would leave the second side nothing to match.
void CShaderZSystem::FindOpenSides() {
    for (int32_t a = 0; a < elementIds.count; ++a) {
        CShaderZElement* first = Element(a);
        if (!first) continue;
        for (int32_t b = 0; b < elementIds.count; ++b) {
            CShaderZElement* second = Element(b);
            if (!second || a == b) continue;
            for (CBoidAreaSide* s = first->area.sideHead; s; s = s->older)
                for (CBoidAreaSide* t = second->area.sideHead; t; t = t->older) {
                    bool coincide = true;
                    for (const Vec4& p : s->points) {
                        bool found = false;
                        for (const Vec4& q : t->points)
                            if (CompareVector4Tolerance(p, q, 0.001f) == 0) found = true;
                        if (!found) coincide = false;
                    }
                    if (coincide) s->inUse = 0;
                }
        }
    }
    for (int32_t i = 0; i < elementIds.count; ++i) {
        CShaderZElement* element = Element(i);
        if (!element) continue;
        CBoidArea& area = element->area;
        for (CBoidAreaSide* side = area.sideHead; side;) {
            // Read before FreeSide, after which the side's own link can no longer be relied on.
            CBoidAreaSide* older = side->older;
            if (!side->inUse) {
                // The list holds four grid edges at most. Further shared sides are still freed but
                // not recorded.
                if (area.neighbourCount < 4)
                    area.neighbours[area.neighbourCount++] = GridEdgeOfSide(*element, *side);
                area.FreeSide(side);
            }
            side = older;
        }
    }
}

CShaderZElement* CShaderZSystem::FindElementAt(const Vec4& point) const {
    for (int32_t i = 0; i < elementIds.count; ++i) {
        CShaderZElement* element = Element(i);
        if (!element) continue;
        // The world box is a quick rejection test. A rotated element fills only part of it, so the
        // point is then checked in the element's own space. Both boxes get 1 unit of height above
        // and below, so a point slightly off the surface still counts.
        Aabb world = element->worldBox;
        world.min.y -= 1.0f;
        world.max.y += 1.0f;
        if (!PointInAabb(point, world)) continue;
        Aabb local = element->localBox;
        local.min.y -= 1.0f;
        local.max.y += 1.0f;
        if (PointInAabb(MatrixTransformPoint(Vec4{point.x, point.y, point.z, 1.0f}, element->worldToLocal),
                        local))
            return element;
    }
    return nullptr;
}

CShaderZElement* CShaderZSystem::FindElementNear(const Vec4& point) const {
    // Inside the swarm's box only an element whose world box holds the point will do, and a point
    // in a gap between elements gets null. Outside it, the nearest element is returned however far
    // away it is.
    if (PointInAabb(point, box)) {
        for (int32_t i = 0; i < elementIds.count; ++i) {
            CShaderZElement* element = Element(i);
            if (element && PointInAabb(point, element->worldBox)) return element;
        }
        return nullptr;
    }
    CShaderZElement* nearest = nullptr;
    float best = kShzMaxFloat;
    for (int32_t i = 0; i < elementIds.count; ++i) {
        CShaderZElement* element = Element(i);
        if (!element) continue;
        const float d = ShzSquaredDistanceToBox(point, element->worldBox);
        // The test for no candidate yet makes the first usable element count whatever its
        // distance; on a tie the earlier one stays.
        if (!nearest || d < best) {
            nearest = element;
            best = d;
        }
    }
    return nearest;
}

CBoidArea* CShaderZSystem::FindAreaNear(const Vec4& point) {
    CShaderZElement* element = FindElementNear(point);
    return element ? &element->area : nullptr;
}

void CShaderZSystem::ForgetBoid(CBoid* boid) {
    // A boid about to go may be named by a swarm, a touch record or a grid cell, and each place
    // has to drop its pointer before the boid is gone.
    swarms.ForgetMarker(boid);
    if (boid->kind == kBoidTarget)
        for (CShaderZTouchRecord* record = recordHead; record; record = record->next)
            if (record->marker == boid) record->marker = nullptr;
    // A light marker a cell still names is forgotten by that cell.
    for (int32_t i = 0; i < elementIds.count; ++i) {
        CShaderZElement* element = Element(i);
        if (!element) continue;
        // Visits every cell of every usable element, so the cost of each removal grows with the
        // grids.
        for (int32_t c = 0; c < element->columns * element->rows; ++c)
            if (element->cells[c].lightMarker == boid) element->cells[c].lightMarker = nullptr;
    }
}

// ---- Lights -----------------------------------------------------------------------------------------

void CShaderZSystem::ReleaseInfluences() {
    // Nodes come from a fixed pool, so nothing is freed. Setting the count to 0 makes AddInfluence
    // start again from the first node.
    influenceHead = influenceTail = nullptr;
    influenceCount = 0;
}

bool CShaderZSystem::AddInfluence(CEntity* light, float factor, int32_t exponent) {
    if (influenceCount >= kMaxInfluences) {
        // Logged at most once a frame; Manage clears the flag at the start of the next.
        if (!influenceOverflowLogged_)
            ObjectLog().Error("ShaderZ %s: more than %u lights this frame; the others are left out\n", name,
                              kMaxInfluences);
        influenceOverflowLogged_ = true;
        return false;
    }
    CShaderZLightInfluence& node = influencePool_[influenceCount++];
    // Wipes the links and values the node kept from its last use before it joins the list.
    node = CShaderZLightInfluence();
    node.light = light;
    node.factor = factor;
    node.exponent = exponent;
    node.prev = influenceTail;
    if (influenceTail)
        influenceTail->next = &node;
    else
        influenceHead = &node;
    influenceTail = &node;
    return true;
}

// Rebuilds the frame's light list from nothing, in an order that matters when the pool runs out:
// the swarm's own lights come first, then the fire lights, and the hero's lamp last.
void CShaderZSystem::RebuildLightInfluences() {
    ReleaseInfluences();
    CShaderZWorld& world = ShaderZWorld();
    CEntity* hero = world.Hero();
    // A dead hero leaves the list empty, so no light acts on the swarm at all. With no hero, the
    // other lights still count and only the lamp is missing.
    if (hero && world.IsDead(*hero)) return;
    for (const LightEntry& entry : lights)
        AddInfluence(entry.light, entry.factor, entry.exponent);
    // Burning lights: the light manager's clients flagged as fire lights.
    for (const PooledListNode* node = g_LightManager.ClientList(3).head; node; node = node->next) {
        auto* light = dynamic_cast<CLightEntity*>(static_cast<CManagerClient*>(node->object));
        if (!light || !light->on) continue;
        if (!(light->lightProps & 0x200)) continue;  // a light the fire code made
        AddInfluence(light, fireLightFactor, fireLightExponent);
    }
    if (hero)
        if (CEntity* lamp = world.HeroLamp()) AddInfluence(lamp, lampFactor, lampExponent);
}

// ---- The frame --------------------------------------------------------------------------------------

void CShaderZSystem::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    const float dt = GameFrameTime();
    // A frame without time changes nothing, so the countdowns also stand still.
    if (dt == 0.0f) return;
    CEntity::Manage();
    // Allowed afresh each frame. Anything that withdraws it, such as kNoRegeneration below, has to
    // do so before Regenerate reads it.
    regenerationAllowed = true;
    influenceOverflowLogged_ = false;
    recordOverflowLogged_ = false;
    // The NPCs near which the swarm may be: the actor manager's NPCs of this frame.
    npcCandidates.Clear();
    for (const PooledListNode* node = g_ActorManager.ClientList(3).head; node; node = node->next) {
        auto* actor = dynamic_cast<CEntity*>(static_cast<CManagerClient*>(node->object));
        if (actor && actor->IsKindOf(MakeClassCode("ANPC"))) npcCandidates.Add(actor);
    }
    // Cleared ahead of detection so that DropUntouchedRecords can tell the records renewed this
    // frame from those left behind.
    for (CShaderZTouchRecord* record = recordHead; record; record = record->next)
        record->touched = 0;
    RebuildLightInfluences();
    repulse.Advance(repulseTimer, dt);
    // Both peaks are gathered again every frame. Vertices are scaled by strongestDisplayed, and
    // PowerByte copes with it being 0.
    strongestPower = 0.0f;
    strongestDisplayed = 0.0f;
    CEntity* hero = ShaderZWorld().Hero();
    for (int32_t i = 0; i < elementIds.count; ++i)
        if (CShaderZElement* element = Element(i)) {
            if (hero) element->DetectTarget(*hero, true);
            for (const PooledListNode* node = npcCandidates.head; node; node = node->next)
                element->DetectTarget(*static_cast<CEntity*>(node->object), false);
            // Needs this frame's light list, which is why the influences are rebuilt before this
            // loop.
            element->MeasureLights(influenceHead);
        }
    // The ripples and the wave age once a frame, however many elements the swarm has.
    StepPerturbations(dt);
    if (flags & kNoRegeneration) regenerationAllowed = false;
    DropUntouchedRecords();
    Regenerate(dt);
    SetBoidReferencePoint(boxCentre);
    // The spawned swarms' markers stand where their users steered them before the creatures chase them.
    swarms.Update(dt);
    flock.Update(dt);
}

void CShaderZSystem::PostUpdate() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The field advances and the surface is drawn only while the cull sees the swarm.
    if (!DisplayVisible()) {
        verticesDrawn = 0;
        return;
    }
    CEntity::PostUpdate();
    flock.Draw();
    const float dt = GameFrameTime();
    float agitation = 0.0f;
    int32_t counted = 0;
    for (int32_t i = 0; i < elementIds.count; ++i)
        if (CShaderZElement* element = Element(i)) {
            element->UpdatePower(dt);
            agitation += element->meanDeviation;
            ++counted;
        }
    // The average covers the whole swarm: deviations of 0.2 and 0.4 give 0.3. Drawing waits for a
    // second loop because every vertex carries this mean and the swarm's strongest displayed
    // power, which must be final before the first element is written.
    if (counted) meanAgitation = agitation / float(counted);
    CGenericDisplayList* batch = ShaderZWorld().SurfaceBatch();
    verticesDrawn = 0;
    for (int32_t i = 0; i < elementIds.count; ++i)
        if (CShaderZElement* element = Element(i)) {
            element->ComputeGridSize();
            // Must come before Draw, which copies each cell's tangents into its vertices. It runs
            // even when there is no batch to draw into.
            element->UpdateTangentFrames(element->columns, element->rows);
            if (batch) verticesDrawn += element->Draw(*batch, element->columns, element->rows, dt);
        }
}

void CShaderZSystem::Regenerate(float dt) {
    if (regenerationAllowed && flock.creatureCount < budget) {
        // The dead flag lets the countdown start once; without it the wait would restart on every
        // frame with no creatures.
        if (flock.creatureCount == 0 && !dead) {
            dead = true;
            regrowCountdown = timeToWaitWhenDead;
            ObjectLog().Message("ShaderZ %s: dead, regrowing in %.1f s\n", name, double(regrowCountdown));
        }
        // The first test guards the division. A frequency of 3 lets a split come due after a
        // little over 0.33 s.
        if (regenerationFrequency > 0.0f && timeSinceSplit > 1.0f / regenerationFrequency) {
            const float wanted = dt * regenerationFrequency;
            // One to 1000 splits in a frame: 0.02 s at frequency 3 asks for 0.06 and gets 1, while
            // a 1 s frame gets 3.
            const int32_t k = wanted < 1.0f ? 1 : (wanted > 1000.0f ? 1000 : int32_t(wanted));
            for (int32_t n = 0; n < k; ++n) {
                CShaderZBoid* best = nullptr;
                float bestValue = 0.0f;
                for (CShaderZBoid* b = flock.creatureHead; b; b = b->listNext) {
                    if (b->kind != kBoidCreature || b->state != kBoidLive) continue;
                    // The live creature with the highest product of power and crowd ratio is
                    // split. The list is searched again for each split, since the one before has
                    // changed the flock.
                    const float value = b->power * b->crowdRatio;
                    if (!best || value > bestValue) {
                        best = b;
                        bestValue = value;
                    }
                }
                if (best) {
                    const int32_t before = flock.creatureCount;
                    flock.SplitCreature(best);
                    // A split that adds no creature ends the loop. The timer is not reset, so the
                    // next frame may try again at once.
                    if (flock.creatureCount == before) break;
                    timeSinceSplit = 0.0f;
                    continue;
                }
                // Reached when no live creature is left to split. Once the wait is over, each
                // usable element is asked for one creature at the centre of the swarm's box.
                if (regrowCountdown < 0.0f) {
                    for (int32_t i = 0; i < elementIds.count; ++i)
                        if (CShaderZElement* element = Element(i))
                            element->SpawnBoid(kBoidCreature, boxCentre, -1.0f, config.maxIntensity);
                    if (dead) ObjectLog().Message("ShaderZ %s: regrown\n", name);
                    // Cleared whether or not the spawns succeeded. If the flock is still empty on
                    // the next call, the swarm is declared dead again and a full new wait begins.
                    dead = false;
                }
                break;
            }
        }
    }
    if (timeSinceSplit >= 0.0f) timeSinceSplit += dt;
    // Runs down while the swarm is dead even in frames where regeneration is not allowed, so the
    // wait may already be over when it is allowed again.
    if (dead) regrowCountdown -= dt;
}
