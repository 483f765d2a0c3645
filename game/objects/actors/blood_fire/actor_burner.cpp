/*
 * Keeps the fire state of an actor as a list of burnable brushes, and counts per light pool how
 * many lights the burners may want. Load reads the data and makes the brushes, Init binds them and
 * reserves the lights, and Update steps them and folds their cell counters into the actor's flags.
 * Term undoes Init but keeps the brushes, which Clear releases. The percentage and on-fire queries
 * read the brushes' counters at the call, not the flags of the last Update.
 */
#include "game/objects/actors/blood_fire/actor_burner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity_world.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"

namespace {

// Must be set before Load; while it is null, burners load their settings but get no brushes.
BurnableBrushMaker g_BrushMaker = nullptr;
// Shared by all burners, so the demands on one pool add up across actors.
CFireLightTable g_FireLightTable;
constexpr size_t kAudioFirePresetTable = static_cast<size_t>(TypeTableIndex("AudioFirePreset"));
constexpr int32_t kLightDemandPerBrush = 48;

// 30 burnt cells of 120 give 25. A brush without cells gives 0 instead of dividing by zero.
float BurntShare(const CBurnCounters& c) {
    return c.total > 0 ? float(c.burnt) / float(c.total) * 100.0f : 0.0f;
}

// 100 - level / reference level x 100; a brush without a reference level has no burning share.
float BurningShare(const CBurnCounters& c) {
    // A level of 30 against a reference of 120 gives 75. The result is not clamped: a level above
    // the reference gives a negative share.
    return c.referenceLevel != 0.0f ? 100.0f - c.level / c.referenceLevel * 100.0f : 0.0f;
}

int32_t OnFireCells(const CBurnCounters& c) {
    return c.growing + c.burning + c.dying;
}

}  // namespace

void SetBurnableBrushMaker(BurnableBrushMaker maker) {
    g_BrushMaker = maker;
}

CFireLightTable& FireLightTable() {
    return g_FireLightTable;
}

CFireLightNodePool::~CFireLightNodePool() {
    // Only reports nodes that were not given back; their memory goes with the blocks.
    if (inUse_ > 0) std::fprintf(stderr, "----->LEAK %s\n", typeName_);
}

void* CFireLightNodePool::Take(size_t bytes) {
    // The first request fixes the node size for good; later ones may be smaller but not larger. A
    // node holds at least a pointer, since a free node stores the link to the next one in its
    // first bytes.
    if (nodeBytes_ == 0) nodeBytes_ = std::max(bytes, sizeof(void*));
    if (bytes > nodeBytes_) return nullptr;
    void* node = free_;
    if (node) {
        std::memcpy(&free_, node, sizeof(void*));
    } else {
        // Reached only when the free list is empty. Earlier blocks stay where they are, so nodes
        // already handed out keep their addresses.
        if (blocks_.empty() || usedInLast_ == lastCapacity_) {
            // The next block doubles the last one.
            lastCapacity_ = nextCapacity_;
            nextCapacity_ *= 2;
            blocks_.push_back(std::make_unique<unsigned char[]>(lastCapacity_ * nodeBytes_));
            usedInLast_ = 0;
        }
        node = blocks_.back().get() + usedInLast_++ * nodeBytes_;
    }
    ++inUse_;
    return node;
}

// The link overwrites the node's first bytes, so its contents must be finished with. The node
// given last is the first to be taken again.
void CFireLightNodePool::Give(void* node) {
    if (!node) return;
    std::memcpy(node, &free_, sizeof(void*));
    free_ = node;
    --inUse_;
}

void CFireLightTable::Reserve(uint64_t omniLightPool, int32_t demand) {
    // One search serves both cases: it finds the entry or the place where the new one is inserted.
    // Pool id 0 is not special, so burners without a pool share one entry.
    const auto it = map_.lower_bound(omniLightPool);
    if (it != map_.end() && it->first == omniLightPool) {
        ++it->second.users;
        it->second.demand += demand;
        return;
    }
    map_.emplace_hint(it, omniLightPool, CFireLightEntry{omniLightPool, 1, demand});
}

// Expects the same demand that was reserved. With users of 48 and 96 the entry holds 144;
// releasing the 48 leaves 96 and one user, and the last release removes the entry.
void CFireLightTable::Release(uint64_t omniLightPool, int32_t demand) {
    const auto it = map_.find(omniLightPool);
    if (it == map_.end()) return;
    // The demand goes with its user, so that a burner made again does not count twice.
    it->second.demand -= demand;
    if (--it->second.users <= 0) map_.erase(it);
}

// The pointer is valid only until the last user of the pool releases it.
const CFireLightEntry* CFireLightTable::Find(uint64_t omniLightPool) const {
    const auto it = map_.find(omniLightPool);
    return it == map_.end() ? nullptr : &it->second;
}

void CActorBurner::Load(CResourceBank* bank, const oxXMBNode& node) {
    static const char* const kFx[4] = {"DefaultFireFxIncrease", "DefaultFireFxBurning", "DefaultFireFxCore",
                                       "DefaultFireFxDecrease"};
    for (int i = 0; i < 4; ++i)
        defaultFireFx[i] = ReadPropertyU64(node, kFx[i]);
    qualityIncrease = XmbReadFloat(node, "QualityIncrease", 150.0f);
    qualityBurning = XmbReadFloat(node, "QualityBurning", 200.0f);
    qualityDecrease = XmbReadFloat(node, "QualityDecrease", 250.0f);
    audioFirePreset = ReadPropertyU64(node, "AudioFirePreset");
    const oxXMBNode light = node.GetChildByName("LightParams");
    omniLightPool = ReadPropertyU64(light, "OmniLightPool");
    spotLightPool = ReadPropertyU64(light, "SpotLightPool");
    const oxXMBNode vib = node.GetChildByName("Vibrations");
    vibration.type = XmbReadInt(vib, "Type", 1);
    vibration.intensity = XmbReadFloat(vib, "Intensity", 1.0f);
    vibration.delayActive = XmbReadFloat(vib, "DelayActive", 0.5f);
    vibration.delayRampIn = XmbReadFloat(vib, "DelayRampIn", 0.0f);
    vibration.delayRampOut = XmbReadFloat(vib, "DelayRampOut", 0.0f);
    burnerFlags = int32_t(XmbReadFirstIntDefault(node.GetChildByName("Flags"), 0));
    const oxXMBNode type = node.GetChildByName("burnertype");
    burnerType = int32_t(XmbReadFirstIntDefault(type.GetChildByName("if"), 0));
    // Stands before the early return, so loading again drops the old brushes even when the new
    // data bring none.
    Clear();
    if (burnerType != 2 || !g_BrushMaker) return;
    const oxXMBNode list = type.GetChildByName("then").GetChildByName("Burners");
    // A null from the maker is skipped, which lets every loop over the brushes go without a null
    // test.
    for (int32_t i = 0; i < list.GetArraySize(); ++i)
        if (IBurnableBrush* brush = g_BrushMaker(bank, list.GetArrayItem(i))) brushes.push_back(brush);
}

void CActorBurner::Init(CActorEntity& actor, CResourceBank* bank) {
    ZORVA_ASSERT_MAIN_THREAD();
    owner = &actor;
    allIntact = true;
    allBurnt = false;
    ignited = false;
    CBehaviorWorld& entities = BehaviorWorld();
    omniLightPoolEntity = omniLightPool ? entities.FindEntity(bank, omniLightPool) : nullptr;
    spotLightPoolEntity = spotLightPool ? entities.FindEntity(bank, spotLightPool) : nullptr;
    if (!brushes.empty()) {
        CEntityWorld& world = EntityWorld();
        for (int i = 0; i < 4; ++i)
            fireFx[i] = defaultFireFx[i] ? world.FindFxResource(actor.bank, defaultFireFx[i]) : nullptr;
        audioPreset = audioFirePreset
                          ? CResourceBank::FindTypeObject(bank, kAudioFirePresetTable, audioFirePreset)
                          : nullptr;
        // All brushes are resolved before the first is registered, so a failure has nothing to
        // unregister. Every brush is then detached, including those not yet reached.
        for (IBurnableBrush* brush : brushes) {
            brush->SetBurner(this);
            if (brush->Resolve(bank)) continue;
            // One brush that cannot burn keeps the whole actor from burning.
            for (IBurnableBrush* other : brushes)
                other->Detach();
            Clear();
            // Leaves before the reservation below: a burner that lost its brushes this way asks
            // for no lights.
            return;
        }
        for (IBurnableBrush* brush : brushes)
            brush->Register();
    }
    // A second Init keeps the one reservation.
    if (lightDemand_ >= 0) return;
    // Three brushes reserve 144. A burner without brushes reserves 0 but still counts as a user,
    // so zero is a valid reservation and only a negative value means none.
    lightDemand_ = kLightDemandPerBrush * static_cast<int32_t>(brushes.size());
    g_FireLightTable.Reserve(omniLightPool, lightDemand_);
}

void CActorBurner::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Uses the stored demand, not the current number of brushes, so that exactly the reserved
    // amount goes back. The pool id must still be the one Init used, so Term has to come before
    // another Load.
    if (lightDemand_ >= 0) g_FireLightTable.Release(omniLightPool, lightDemand_);
    // Keeps a second Term from releasing twice and lets the next Init reserve again.
    lightDemand_ = -1;
    for (const CFxResource*& fx : fireFx)
        fx = nullptr;
    audioPreset = nullptr;
    omniLightPoolEntity = spotLightPoolEntity = nullptr;
    // The brushes stay in the list, so a later Init can bind them again without a new Load.
    for (IBurnableBrush* brush : brushes) {
        brush->Unregister();
        brush->Detach();
    }
    owner = nullptr;
}

// Releases in the reverse order of making. It neither unregisters nor detaches, so a bound burner
// needs Term first.
void CActorBurner::Clear() {
    for (auto it = brushes.rbegin(); it != brushes.rend(); ++it)
        (*it)->Release();
    brushes.clear();
}

// Bindings, the light reservation and burningEnabled stay as they are.
void CActorBurner::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    allIntact = true;
    allBurnt = false;
    ignited = false;
    for (IBurnableBrush* brush : brushes)
        brush->Reset();
}

void CActorBurner::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Remembered before the loop, so that ignited is true only for the update in which the actor
    // stops being intact.
    const bool wasIntact = allIntact;
    bool intact = true, burnt = true;
    for (IBurnableBrush* brush : brushes) {
        // Stepped before its counters are read, so the flags describe this frame. The step stands
        // outside the conditions below, which could otherwise skip it.
        brush->Step();
        const CBurnCounters c = brush->Counters();
        intact = intact && c.intact == c.total;
        burnt = burnt && c.burnt == c.total;
    }
    allIntact = intact;
    // Nothing to burn is not burnt out.
    allBurnt = burnt && !brushes.empty();
    ignited = wasIntact && !allIntact;
}

void CActorBurner::EnableBurning() {
    burningEnabled = true;
    for (IBurnableBrush* brush : brushes)
        brush->SetBurningEnabled(true);
}

void CActorBurner::DisableBurning() {
    burningEnabled = false;
    for (IBurnableBrush* brush : brushes)
        brush->SetBurningEnabled(false);
}

// Id 0 names no mesh. When several brushes share a mesh, the first in the list answers for it.
const IBurnableBrush* CActorBurner::FindMeshBrush(uint64_t meshId) const {
    if (meshId == 0) return nullptr;
    for (const IBurnableBrush* brush : brushes)
        if (brush->MeshId() == meshId) return brush;
    return nullptr;
}

bool CActorBurner::IsMeshIntact(uint64_t meshId) const {
    const IBurnableBrush* brush = FindMeshBrush(meshId);
    // An unknown mesh counts as intact and, in IsMeshBurntOut, as not burnt.
    if (!brush) return true;
    const CBurnCounters c = brush->Counters();
    return c.intact == c.total;
}

bool CActorBurner::IsMeshBurntOut(uint64_t meshId) const {
    const IBurnableBrush* brush = FindMeshBrush(meshId);
    if (!brush) return false;
    const CBurnCounters c = brush->Counters();
    return c.burnt == c.total;
}

// Unlike the mesh queries this looks at every brush of the part, and one cell on fire is enough.
bool CActorBurner::IsBodyPartBurning(uint64_t partId) const {
    for (const IBurnableBrush* brush : brushes)
        if (brush->BodyPartId() == partId && OnFireCells(brush->Counters()) > 0) return true;
    return false;
}

bool CActorBurner::IsOnFire() const {
    for (const IBurnableBrush* brush : brushes)
        if (OnFireCells(brush->Counters()) > 0) return true;
    return false;
}

// The plain mean over brushes, whatever their size: one with 10 cells all burnt and one with 90
// unburnt give 50, not 10.
float CActorBurner::GetBurntPercentage() const {
    if (brushes.empty()) return 0.0f;
    float sum = 0.0f;
    for (const IBurnableBrush* brush : brushes)
        sum += BurntShare(brush->Counters());
    return sum / float(brushes.size());
}

// A brush without a reference level adds 0 but still counts in the divisor: shares of 75 and 0
// give 37.5.
float CActorBurner::GetBurningPercentage() const {
    if (brushes.empty()) return 0.0f;
    float sum = 0.0f;
    for (const IBurnableBrush* brush : brushes)
        sum += BurningShare(brush->Counters());
    return sum / float(brushes.size());
}

// Weighted by cells, unlike the two means above: 10 of 10 cells on fire in one brush and 0 of 90
// in another give 10.
float CActorBurner::GetOnFirePercentage() const {
    int64_t onFire = 0, total = 0;
    for (const IBurnableBrush* brush : brushes) {
        const CBurnCounters c = brush->Counters();
        onFire += OnFireCells(c);
        total += c.total;
    }
    return total > 0 ? float(onFire) * 100.0f / float(total) : 0.0f;
}

float CActorBurner::GetMeshBurntPercentage(uint64_t meshId) const {
    const IBurnableBrush* brush = FindMeshBrush(meshId);
    // The 0 for an unknown mesh looks the same as that of a known one with nothing burnt.
    return brush ? BurntShare(brush->Counters()) : 0.0f;
}

float CActorBurner::GetMeshBurningPercentage(uint64_t meshId) const {
    const IBurnableBrush* brush = FindMeshBrush(meshId);
    return brush ? BurningShare(brush->Counters()) : 0.0f;
}

float CActorBurner::GetBrushBurningPercentage(const IBurnableBrush& brush) {
    return BurningShare(brush.Counters());
}
