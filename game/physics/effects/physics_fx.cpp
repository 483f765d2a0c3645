/*
 * Turns collision and link-break reports into playing effects. Reports that pass the permission
 * tests go into fixed arrays of contacts and events; Update then merges the queue to the strongest
 * event per id and starts, continues or drops each result. A player plays the composites chosen
 * for the event's two sides, from an entity's own table or the global one. It points into those
 * tables, so it has to stop before its table goes. One id ties a contact's records, events and
 * player together.
 */
#include "game/physics/effects/physics_fx.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>

#include "compat/sys/sync.h"
#include "engine/fx/effects/fx_types.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/kit/phys_events.h"
#include "engine/physics/oxphys.h"
#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/strings/name_hash.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/manager/ai_manager.h"
#include "game/core/config/game_config.h"
#include "game/objects/entities/entity.h"
#include "game/objects/fx_resource.h"
#include "game/objects/weak_ref.h"
#include "game/physics/data/body_bank.h"
#include "game/physics/manager/physics_manager.h"
#include "game/resources/banks/cluster_bank_manager.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"

CPhysicsFXManager g_PhysicsFXManager;
CPhysicsFXListener g_PhysicsFXListener;

namespace {

// Draws of the calling thread come from another stream while it lives; that stream's state is kept for the
// next time, and the thread's own is given back.
class ScopedRandStream {
  public:
    // The outer state is taken in the initialiser list, before the body reseeds the thread; taken
    // later, it would be this stream's own seed and the thread's draws would be lost.
    explicit ScopedRandStream(uint32_t& state) : state_(state), outer_(Rand15State()) { SeedRand15(state_); }
    ~ScopedRandStream() {
        state_ = Rand15State();
        SeedRand15(outer_);
    }
    // A copy would restore twice: the second destructor would store the thread's own state into
    // state_ as if it were this stream's.
    ScopedRandStream(const ScopedRandStream&) = delete;
    ScopedRandStream& operator=(const ScopedRandStream&) = delete;

  private:
    uint32_t& state_;
    const uint32_t outer_;
};

constexpr uint32_t kEntityNoImpactFx = 0x80;  // the entity's state word: no effects through PlayImpact
// Tested on both entities together, so one side with this bit is enough to refuse a contact or a
// breakage.
constexpr uint32_t kPhysicsNoContactFx = 0x4;
// Lets through contacts between two bodies of one controller, which OnContact otherwise ignores.
constexpr uint32_t kPhysicsSelfContactFx = 0x100;
constexpr float kKind0BlocksContactsFor = 0.5f;

// ---- Reading the table ---------------------------------------------------------------------------

// A 64-bit name kept either in the key itself or in its "Value" child.
uint64_t ReadName(const oxXMBNode& node, const char* key) {
    // The "Value" child wins where there is one. A key with neither that child nor a plain value
    // gives 0, which FindEffectInBanks takes as no effect.
    const oxXMBNode child = node.GetChildByName(key);
    if (child.FindChild("Value") >= 0) return ReadPropertyU64(child, "Value");
    return child.HasValue() && !child.IsArray() ? child.GetUInt64() : 0;
}

template <class Item, class Read>
void ReadList(const oxXMBNode& node, const char* key, std::vector<Item>& out, Read read) {
    const oxXMBNode array = node.GetChildByName(key);
    const int32_t count = array.GetArraySize();
    out.clear();
    // Tested before the cast to size_t, where a negative count would turn into a huge size. The
    // list was cleared above, so nothing of an earlier load stays.
    if (count <= 0) return;
    out.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        read(array.GetArrayItem(i), out[static_cast<size_t>(i)]);
}

// Every physics variable index other than 0 and 1 reads 0.
float Variable(const float (&variables)[2], int32_t index) {
    return index >= 0 && index < 2 ? variables[index] : 0.0f;
}

float VectorLength(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

kit::Body* AsBody(kit::WorldObject* object) {
    return object && object->GetKind() == kit::WorldObject::Kind::kBody ? static_cast<kit::Body*>(object)
                                                                        : nullptr;
}

CEntity* EntityOf(const oxPhysController* controller) {
    return controller ? static_cast<CEntity*>(controller->ownerEntity) : nullptr;
}

// Gives null both for a controller that does not pass type 0 and for one that passes but is of
// another class, so callers need to test only the result.
oxPhysControllerPureDyn* Dynamic(oxPhysController* controller) {
    return PhysControllerPassesType(controller, 0) ? dynamic_cast<oxPhysControllerPureDyn*>(controller)
                                                   : nullptr;
}

// Banks going away (load states 11 to 15) take no part in impact effects.
bool IsBankOfTypes11To15(const CResourceBank* bank) {
    return bank && bank->IsUnloading();
}

// The bank of a side: the entity's for a controller, else the bank the body came with.
CResourceBank* SideBank(const CPhysicsHitOwner& owner, const CEntity* entity) {
    if (owner.controller) {
        // A controller without an entity gives no bank, even if its body came with one; OnContact
        // and OnBreakage then fill in the body's bank themselves.
        const CEntity* e = entity ? entity : EntityOf(owner.controller);
        return e ? e->bank : nullptr;
    }
    return owner.rigidBody ? FindPhysicsBodyBank(owner.rigidBody) : nullptr;
}

// Where the side's effect stands: the named body of a dynamic controller, else the rigid body.
bool SideTransform(const CPhysicsHitOwner& owner, Mat44& out) {
    // On false, out is untouched. StartSide then stays with the identity matrix, and UpdatePlayers
    // with the last transform it had.
    if (oxPhysControllerPureDyn* pure = Dynamic(owner.controller)) {
        pure->GetBodyTransform(out, owner.bodyHash);
        return true;
    }
    if (owner.rigidBody) {
        out = PhysFromKit(owner.rigidBody->GetTransform());
        return true;
    }
    return false;
}

Vec4 PointVelocity(kit::Body* body, const Vec4& point) {
    return body ? PhysFromKit(body->GetPointVelocity(PhysToKit(point)), 0) : Vec4{0, 0, 0, 0};
}

float ImpactFactor(int32_t material) {
    const int entry = CPhysicsMaterialTable::EntryOf(static_cast<uint32_t>(material));
    return g_PhysicsManager.materialTable.Entry(entry).impactFactor;
}

// Bit 0: contacts may make effects; bits 1 to 3: some side's entity has 0x8, 0x10 or 0x100.
uint32_t Permissions(const CEntity* a, const CEntity* b) {
    // A missing entity counts as flags 0, so two plain world bodies give 1. One side with 0x8 and
    // the other with 0x10 give 1 + 2 + 4 = 7.
    uint32_t word = 0;
    const uint32_t fa = a ? a->physicsFlags : 0, fb = b ? b->physicsFlags : 0;
    if (!((fa | fb) & kPhysicsNoContactFx)) word |= 1;
    if ((fa | fb) & 0x8) word |= 2;
    if ((fa | fb) & 0x10) word |= 4;
    if ((fa | fb) & 0x100) word |= 8;
    return word;
}

const char* SideName(const CPhysicsImpactSide& side) {
    if (side.entity && side.entity->name && side.entity->name[0]) return side.entity->name;
    return "a body of the world";
}

// The effect parameter a 64-bit variable name stands for, among the float parameters of every type.
bool ResolveVariable(uint64_t name, uint32_t& typeId, uint32_t& index) {
    const struct {
        const oxFxParameterTable* table;
        uint32_t typeId;
    } types[] = {{&oxFxParticles::s_Parameters, oxFxParticles::s_Type.typeId},
                 {&oxFxSound::s_Parameters, oxFxSound::s_Type.typeId}};
    // The data names a variable by hash only, so the parameter names are hashed one by one until
    // one agrees. Particles are searched first and win if both types have the name.
    for (const auto& type : types) {
        for (uint32_t i = 0; i < type.table->count; ++i) {
            const oxFxParameterDesc& desc = type.table->entries[i];
            if (HashNameCrc64(desc.name, static_cast<int32_t>(std::strlen(desc.name)), false) != name)
                continue;
            typeId = type.typeId;
            index = desc.index;
            return true;
        }
    }
    return false;
}

const CFxResource* FindFxIn(const CResourceBank* bank, uint64_t name) {
    // The table index is looked up on the first call and kept for the later ones.
    static const int32_t kFxTable = TypeTableIndex("Fx");
    return static_cast<const CFxResource*>(
        CResourceBank::FindTypeObject(bank, static_cast<size_t>(kFxTable), name));
}

const CFxResource* FindEffectInBanks(const CPhysicsFXComposite& composite) {
    if (!composite.effect) return nullptr;
    // An entity table's composite looks in its own bank and then up through the parents, and does
    // not fall back to the active banks. The others take the first active bank that has the
    // effect.
    if (composite.shortForm && composite.bank) {
        for (const CResourceBank* b = composite.bank; b; b = b->Parent())
            if (const CFxResource* fx = FindFxIn(b, composite.effect)) return fx;
        return nullptr;
    }
    for (int32_t i = 0; i < g_ClusterBankManager.ActiveCount(); ++i)
        if (const CFxResource* fx = FindFxIn(g_ClusterBankManager.ActiveBank(i), composite.effect)) return fx;
    return nullptr;
}

bool BankIsActive(const CResourceBank* bank) {
    // The bank is read here before it is looked for among the active ones, so the pointer must
    // still be good. OnBankUnloaded stops the players that refer to a bank that goes.
    if (!bank || bank->IsUnloading()) return false;
    for (int32_t i = 0; i < g_ClusterBankManager.ActiveCount(); ++i)
        if (g_ClusterBankManager.ActiveBank(i) == bank) return true;
    return false;
}

// Without the display switch, the particles of a playing composite are kept hidden.
void HideParticles(const oxFxHandle& handle) {
    oxFxFx* fx = handle.Get();
    // An effect that is no composite is left as it is. UpdatePlayers calls this again on later
    // updates, so particles that join the composite afterwards are hidden too.
    if (!fx || fx->GetTypeId() != oxFxComposite::s_Type.typeId) return;
    oxFxIterator it;
    for (oxFxIterator::Begin(it, fx, oxFxParticles::s_Type.typeId); it.Valid(); oxFxIterator::Next(it))
        it.node->Hide();
}

void ReleaseSlot(CFxSlot& slot) {
    // The lock covers the stop, the release and the id together, the same lock StartSide takes to
    // fill a slot. Release also runs for a handle that is not valid; only Stop needs a valid one.
    compat::ScopedLock hold(ResourceLock());
    if (slot.handle.IsValid()) slot.handle.Stop();
    slot.handle.Release();
    slot.id = -1;
}

}  // namespace

// ---- Table -------------------------------------------------------------------------------------------

float CPhysicsFXLink::Evaluate(float x) const {
    // Linear between neighbouring points and flat outside them: with (0, 0) and (10, 1), x = 5
    // gives 0.5, x = -1 gives 0 and x = 12 gives 1. A link without points gives 1.0.
    if (points.empty()) return 1.0f;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const CPhysicsFXCurvePoint& p = points[i];
        const CPhysicsFXCurvePoint& q = points[i + 1];
        // The half-open test also keeps the division valid, since p.x <= x < q.x means q.x - p.x
        // is above 0. Two points with the same x are passed over and form a step.
        if (p.x <= x && x < q.x) return p.y + (x - p.x) * (q.y - p.y) / (q.x - p.x);
    }
    if (x < points.front().x) return points.front().y;
    if (x >= points.back().x) return points.back().y;
    // A NaN x fails all the comparisons above and ends here.
    return 1.0f;
}

// shortForm picks how an intensity group is read: a single "Fx" name that becomes one composite,
// or a full list with links. minIntensity is only ever lowered, so the caller's starting value is
// its upper limit. The bank pointer is stored in the composites, so the bank has to outlive the
// table.
void CPhysicsFXTable::Load(const oxXMBNode& node, const CResourceBank* bank, bool shortForm,
                           float& minIntensity) {
    Clear();
    auto readComposite = [bank](const oxXMBNode& item, CPhysicsFXComposite& c) {
        c.effect = ReadName(item, "FxHashcode");
        c.bank = bank;
        ReadList(item, "PhysicLinkList", c.links, [](const oxXMBNode& li, CPhysicsFXLink& link) {
            link.variable = XmbReadInt(li, "nPhysicsVariableID", 0);
            link.target = ReadName(li, "TargetVariableHashcode");
            ReadList(li, "CurvePointList", link.points, [](const oxXMBNode& pi, CPhysicsFXCurvePoint& p) {
                p.x = XmbReadFloat(pi, "fX", 0.0f);
                p.y = XmbReadFloat(pi, "fY", 0.0f);
            });
        });
    };
    auto readIntensity = [&](const oxXMBNode& item, CPhysicsFXIntensityGroup& g) {
        g.low = XmbReadFloat(item, "fLowIntensityRange", 0.0f);
        g.high = XmbReadFloat(item, "fHighIntensityRange", 0.0f);
        // The lowest bound of the groups becomes the floor below which OnContact can drop a
        // contact without looking into a table.
        minIntensity = std::min(minIntensity, g.low);
        if (shortForm) {
            CPhysicsFXComposite c;
            c.effect = ReadPropertyU64(item, "Fx");
            c.bank = bank;
            c.shortForm = true;
            g.composites.push_back(std::move(c));
        } else {
            ReadList(item, "FxCompositeList", g.composites, readComposite);
        }
    };
    ReadList(node, "MaterialList", materials, [&](const oxXMBNode& mi, CPhysicsFXMaterial& m) {
        m.material = XmbReadInt(mi, "MaterialID", 0);
        ReadList(mi, "PhysicsEventsList", m.events, [&](const oxXMBNode& ei, CPhysicsFXEvent& e) {
            e.kind = XmbReadInt(ei, "PhysicsEventId", 0);
            ReadList(ei, "MassGroupList", e.masses, [&](const oxXMBNode& gi, CPhysicsFXMassGroup& g) {
                g.low = XmbReadFloat(gi, "fMassLowRange", 0.0f);
                g.high = XmbReadFloat(gi, "fMassHightRange", 0.0f);
                ReadList(gi, "IntensityGroupList", g.intensities, readIntensity);
            });
        });
    });
}

const std::vector<CPhysicsFXComposite>* CPhysicsFXTable::Select(int32_t material, int32_t kind, float mass,
                                                                float intensity) const {
    // The first fit in table order wins, with both ends of a range included: of mass groups 1 to 5
    // and 5 to 9, a mass of 5 tries the first one first. If no intensity group there fits, the
    // search goes on with the later groups, events and materials. The returned pointer leads into
    // this table and dies with Clear or Load.
    for (const CPhysicsFXMaterial& m : materials) {
        if (m.material != material) continue;
        for (const CPhysicsFXEvent& e : m.events) {
            if (e.kind != kind) continue;
            for (const CPhysicsFXMassGroup& g : e.masses) {
                if (!(g.low <= mass && mass <= g.high)) continue;
                for (const CPhysicsFXIntensityGroup& i : g.intensities)
                    if (i.low <= intensity && intensity <= i.high) return &i.composites;
            }
        }
    }
    return nullptr;
}

// ---- Entity tables ----------------------------------------------------------------------------------------

void CPhysicsFXResource::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    // Load only lowers this, so a table whose groups all begin above 1.0 still reports 1.0.
    float minimum = 1.0f;
    table.Load(node, owner, true, minimum);
    g_PhysicsFXManager.NoteMinIntensity(minimum);
}

namespace {

class CPhysicsFXResourceTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    CResource* Create(CResourceBank*, const oxXMBNode&, int32_t) override { return new CPhysicsFXResource; }
};

std::unique_ptr<CResourceTypeTable> MakePhysicsFXResourceTable(const char* name) {
    return std::make_unique<CPhysicsFXResourceTable>(name);
}

}  // namespace

void InstallPhysicsFXBankType() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterTypeTableMaker("MFTOverload", MakePhysicsFXResourceTable);
}

// Removal is a registration of a null maker under the same name.
void RemovePhysicsFXBankType() {
    RegisterTypeTableMaker("MFTOverload", nullptr);
}

const CPhysicsFXResource* FindPhysicsFXResource(const CResourceBank* bank, uint64_t id) {
    static const int32_t kTable = TypeTableIndex("MFTOverload");
    // An id of 0 means no table; SelectComposites passes it when the second table is not asked
    // for. Otherwise the nearest bank up the parent chain that has the id decides.
    if (!id) return nullptr;
    for (const CResourceBank* b = bank; b; b = b->Parent())
        if (CResource* r = CResourceBank::FindTypeObject(b, static_cast<size_t>(kTable), id))
            return static_cast<const CPhysicsFXResource*>(r);
    return nullptr;
}

// ---- Manager ------------------------------------------------------------------------------------------

CPhysicsFXManager::CPhysicsFXManager() : CManagerInterface(kManagerId, "PhysicsFX", true) {
    // SetPlayerFlags finds a player's bit by this index, so it must equal the place in the array.
    for (int32_t i = 0; i < kMaxPlayers; ++i)
        players_[i].index = i;
}

double CPhysicsFXManager::Now() const {
    // Player start times, the entities' last effect times and the ages in IsBlockedBy all use this
    // one clock. Switching between the hook and the physics manager while players run would mix
    // two time scales.
    return physicsTime ? physicsTime() : g_PhysicsManager.simulatedTime;
}

uint32_t CPhysicsFXManager::StepNow() const {
    return physicsStep ? physicsStep() : static_cast<uint32_t>(g_PhysicsManager.subStepCounter);
}

bool CPhysicsFXManager::BankLoaded(const CResourceBank* bank) const {
    return isBankLoaded ? isBankLoaded(bank) : BankIsActive(bank);
}

int32_t CPhysicsFXManager::PlayersInUse() const {
    int32_t n = 0;
    for (const CPhysicsFXPlayer& p : players_)
        n += p.flags != 0;
    return n;
}

void CPhysicsFXManager::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!g_GameConfig.Audio.EnablePhysicsMecaGenericsFX || tableLoaded_) return;
    // If the root bank is not there yet, nothing is loaded here, and OnBankLoaded can still take
    // the table when that bank arrives.
    if (CResourceBank* main = g_ClusterBankManager.FindRootBank()) OnBankLoaded(main);
}

void CPhysicsFXManager::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Stops the players first, so the contacts below can simply be marked unused without
    // FreeContact looking for players of theirs. The random stream goes back to its seed, so a new
    // start repeats the same draws.
    ReleaseGlobalTable();
    effectRandState_ = kEffectRandSeed;
    contactsUsed_ = 0;
    for (CPhysicsImpactContact& c : contacts_)
        c.inUse = false;
    eventCount_ = 0;
}

void CPhysicsFXManager::OnBankLoaded(CResourceBank* bank) {
    // The main bank holds the table (no audio manager's bank yet).
    if (!bank || bank->Parent() || tableLoaded_ || !g_GameConfig.Audio.EnablePhysicsMecaGenericsFX) return;
    const oxXMBNode node = bank->mainTree.GetChildByName("SFX_PHYSIC");
    // Leaves tableLoaded_ false, so a later call with a bank that has no parent can still supply
    // the table.
    if (node.GetChildCount() <= 0) return;
    LoadGlobalTable(node, bank);
}

void CPhysicsFXManager::OnBankUnloading(CResourceBank* bank) {
    if (bank && bank == globalBank_) ReleaseGlobalTable();
}

void CPhysicsFXManager::LoadGlobalTable(const oxXMBNode& node, const CResourceBank* bank) {
    global_.Load(node, bank, false, minIntensity_);
    globalBank_ = bank;
    tableLoaded_ = true;
    g_oxPhys.Message("Physics FX: \"SFX_PHYSIC\" read, %d materials, minimum intensity %.2f\n",
                     static_cast<int>(global_.materials.size()), static_cast<double>(minIntensity_));
}

void CPhysicsFXManager::ReleaseGlobalTable() {
    // The players' sides point at composite lists inside global_, which Clear would leave
    // dangling. Players that took their composites from an entity's table are stopped as well.
    for (CPhysicsFXPlayer& p : players_)
        if (p.flags) StopPlayer(p);
    global_.Clear();
    globalBank_ = nullptr;
    tableLoaded_ = false;
}

// ---- Intake ---------------------------------------------------------------------------------------------

bool CPhysicsFXManager::QueueEvent(const CPhysicsImpactEvent& event) {
    // A full queue keeps what it has and refuses the newcomer; ReportDrops logs the count.
    if (eventCount_ >= kMaxEvents) {
        ++droppedEvents_;
        return false;
    }
    events_[eventCount_++] = event;
    return true;
}

CPhysicsImpactContact* CPhysicsFXManager::AddContact(const CPhysicsImpactEvent& event, uint32_t permissions) {
    if (contactsUsed_ >= kMaxContacts) {
        ++droppedContacts_;
        return nullptr;
    }
    const kit::Body* a = event.sides[0].owner.rigidBody;
    const kit::Body* b = event.sides[1].owner.rigidBody;
    int32_t id = -1;
    CPhysicsImpactContact* free = nullptr;
    for (CPhysicsImpactContact& c : contacts_) {
        if (!c.inUse) {
            if (!free) free = &c;
            continue;
        }
        const kit::Body* ca = c.event.sides[0].owner.rigidBody;
        const kit::Body* cb = c.event.sides[1].owner.rigidBody;
        // Two contacts of the same pair of bodies share an id whichever way round they come: if
        // bodies A and B have id 7, a report of B and A gets 7 too, though in a record of its own.
        // Merge and the players go by that id. The (a || b) test keeps contacts without a body on
        // either side from matching one another.
        if (id < 0 && (a || b) && ((ca == a && cb == b) || (ca == b && cb == a))) id = c.id;
    }
    if (!free) {
        ++droppedContacts_;
        return nullptr;
    }
    if (id < 0) {
        id = nextContactId_;
        // Wraps to 0 after 0x7FFFFFFE rather than overflow: a negative id would read as "none
        // found" in the search above.
        nextContactId_ = nextContactId_ == 0x7FFFFFFE ? 0 : nextContactId_ + 1;
    }
    *free = CPhysicsImpactContact{};
    free->event = event;
    free->id = id;
    free->inUse = true;
    free->permissions = permissions;
    ++contactsUsed_;
    return free;
}

void CPhysicsFXManager::InitEventKey(const CPhysicsHitOwner& source, CPhysicsHitOwner& out) {
    out = source;
    oxPhysControllerPureDyn* pure = Dynamic(source.controller);
    if (!pure || !pure->system) return;
    // source and out may be one and the same block, as in RefreshControllerBodies. The surface is
    // set aside first because the lookup by piece hash writes into out.
    const uint32_t surface = out.surface;
    ResolvePhysBodyByHash(source.controller, source.bodyHash, out, nullptr);
    out.surface = surface;
}

void CPhysicsFXManager::UpdateEvent(CPhysicsImpactEvent& event, const CPhysicsHitOwner& a,
                                    const CPhysicsHitOwner& b) {
    // Fills in each side's owner, mass, bank and entity and nothing else; material, velocity,
    // kind, strength and time are the caller's to set.
    ZORVA_ASSERT_MAIN_THREAD();
    const CPhysicsHitOwner* owners[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        CPhysicsImpactSide& side = event.sides[i];
        InitEventKey(*owners[i], side.owner);
        side.entity = nullptr;
        oxPhysController* c = side.owner.controller;
        oxPhysControllerPureDyn* pure = Dynamic(c);
        side.mass = pure ? pure->GetBodyValue(side.owner.bodyHash, 2) : 0.0f;
        CEntity* entity = EntityOf(c);
        side.bank = SideBank(side.owner, entity);
        // An entity barred from effects is left out of the event: its own tables are not asked and
        // its last effect time is not set. The bank found through it above stays.
        if (entity && !(entity->stateFlags & kEntityNoImpactFx)) side.entity = entity;
    }
    // A side without a dynamic controller has no mass of its own and takes the other's: masses 0
    // and 12 become 12 and 12, and two zeros stay 0.
    const float larger = std::max(event.sides[0].mass, event.sides[1].mass);
    for (CPhysicsImpactSide& side : event.sides)
        if (side.mass == 0.0f) side.mass = larger;
}

void CPhysicsFXManager::OnContact(const oxPhysCollisionInfo& info) {
    CResourceBank* banks[2] = {FindPhysicsBodyBank(info.object), FindPhysicsBodyBank(info.other)};
    if (!banks[0] || !banks[1]) return;
    if (IsBankOfTypes11To15(banks[0]) || IsBankOfTypes11To15(banks[1])) return;
    const float strength = std::fabs(info.projectedVelocity);
    if (strength < minIntensity_) {
        ++droppedBelowMinimum;
        return;
    }
    oxPhysController* controllers[2] = {GetPhysControllerOfObject(info.object),
                                        GetPhysControllerOfObject(info.other)};
    CEntity* entities[2] = {EntityOf(controllers[0]), EntityOf(controllers[1])};
    const double now = Now();
    // The gap must be larger than the entity's minimum. With a last effect at 2.0 and a minimum of
    // 0.5, a contact at 2.5 is still refused and one at 2.6 passes. One entity that is too early
    // refuses the contact for both.
    for (const CEntity* e : entities)
        if (e && !(now - e->lastImpactFxTime > e->minTimeToPlayAnotherHitFxForEntity)) return;
    // Both objects belong to one controller, such as two pieces of the same object, and count only
    // if the entity has asked for it.
    if (controllers[0] && controllers[0] == controllers[1]) {
        if (!entities[0] || !(entities[0]->physicsFlags & kPhysicsSelfContactFx)) {
            ++selfContactsIgnored;
            return;
        }
    }
    const uint32_t permissions = Permissions(entities[0], entities[1]);
    if (!(permissions & 1)) return;

    CPhysicsImpactEvent event;
    CPhysicsHitOwner owners[2];
    ResolveCollidableOwner(info.object, 0, info.position, owners[0]);
    ResolveCollidableOwner(info.other, 0, info.position, owners[1]);
    // Without a controller the owner block names the body itself.
    if (!owners[0].rigidBody) owners[0].rigidBody = AsBody(info.object);
    if (!owners[1].rigidBody) owners[1].rigidBody = AsBody(info.other);
    event.sides[0].owner = owners[0];
    event.sides[1].owner = owners[1];
    event.position = info.position;
    event.normal = info.normal;
    // The record comes before the rest of the event because it supplies the id that ties the two
    // together. The finished event is copied back into the record further down. With the pool full
    // there is neither record nor event.
    CPhysicsImpactContact* contact = AddContact(event, permissions);
    if (!contact) return;
    ++contactsAccepted;
    // Both materials come packed in one word, the first object's in the low half: 0x00050003 gives
    // 3 and 5.
    event.sides[0].material = static_cast<int32_t>(info.materialIds & 0xFFFF);
    event.sides[1].material = static_cast<int32_t>(info.materialIds >> 16);
    UpdateEvent(event, owners[0], owners[1]);
    for (int i = 0; i < 2; ++i) {
        if (!event.sides[i].bank) event.sides[i].bank = banks[i];
        event.sides[i].velocity = PointVelocity(AsBody(i == 0 ? info.object : info.other), info.position);
        event.sides[i].speed = VectorLength(event.sides[i].velocity);
    }
    event.strength = strength;
    event.kind = kImpactKindImpact;
    event.id = contact->id;
    event.time = now;
    event.step = StepNow();
    contact->event = event;
    QueueEvent(event);
}

void CPhysicsFXManager::RefreshControllerBodies(oxPhysController* controller) {
    if (!controller) return;
    // Queued events and running players name a body, and after a break the piece they mean may
    // belong to another one. The piece hash stays, so InitEventKey finds the body again by it.
    auto refresh = [controller](CPhysicsHitOwner& owner) {
        if (owner.controller == controller) InitEventKey(owner, owner);
    };
    for (int32_t i = 0; i < eventCount_; ++i)
        for (CPhysicsImpactSide& side : events_[i].sides)
            refresh(side.owner);
    for (CPhysicsFXPlayer& p : players_) {
        if (!p.flags) continue;
        for (CPhysicsImpactSide& side : p.event.sides)
            refresh(side.owner);
        for (CPhysicsFXPlayerSide& side : p.sides)
            refresh(side.owner);
    }
}

void CPhysicsFXManager::OnBreakage(const oxPhysLinkEvent& link) {
    kit::Constraint* constraint = link.constraint;
    if (!constraint) return;
    kit::Body* bodies[2] = {constraint->GetBodyA(), constraint->GetBodyB()};
    oxPhysController* controller = GetPhysControllerOfObject(bodies[0]);
    // Comes before the tests below, because events and players of this controller need their
    // bodies looked up again even if this break makes no event.
    RefreshControllerBodies(controller);
    if (!bodies[0] || !bodies[1]) return;
    const CEntity* entities[2] = {EntityOf(GetPhysControllerOfObject(bodies[0])),
                                  EntityOf(GetPhysControllerOfObject(bodies[1]))};
    if (!(Permissions(entities[0], entities[1]) & 1)) return;

    CPhysicsImpactEvent event;
    CPhysicsHitOwner owners[2];
    for (int i = 0; i < 2; ++i) {
        ResolveCollidableOwner(bodies[i], 0, Vec4{0, 0, 0, 1}, owners[i]);
        if (!owners[i].rigidBody) owners[i].rigidBody = bodies[i];
    }
    UpdateEvent(event, owners[0], owners[1]);
    event.kind = kImpactKindBreakage;
    // Breakages share this one id, so Merge has to pass them through singly; choosing the
    // strongest per id would leave just one.
    event.id = kBreakageId;
    event.strength = std::fabs(link.threshold);
    event.normal = Vec4{0, 1, 0, 1};
    // The two pieces the link joins: their surfaces' materials, the midpoint of their places.
    Vec4 sum{0, 0, 0, 0};
    for (int i = 0; i < 2; ++i) {
        const kit::Shape* shape = bodies[i]->GetShape();
        event.sides[i].material =
            shape ? CPhysicsMaterialTable::GetMaterialId(static_cast<uint32_t>(shape->userData)) : 0;
        const Vec4 p = PhysFromKit(bodies[i]->GetTransform().rows[3], 1);
        sum = Vec4{sum.x + p.x, sum.y + p.y, sum.z + p.z, 0};
    }
    event.position = Vec4{sum.x * 0.5f, sum.y * 0.5f, sum.z * 0.5f, 1};
    event.time = Now();
    event.step = StepNow();
    for (int i = 0; i < 2; ++i)
        if (!event.sides[i].bank) event.sides[i].bank = FindPhysicsBodyBank(bodies[i]);
    // One side without a bank, or with a bank that is going away, drops the whole breakage.
    for (const CPhysicsImpactSide& side : event.sides)
        if (!side.bank || IsBankOfTypes11To15(side.bank)) return;
    QueueEvent(event);
}

// ---- Playing ----------------------------------------------------------------------------------------------

const std::vector<CPhysicsFXComposite>* CPhysicsFXManager::SelectComposites(const CPhysicsImpactEvent& event,
                                                                            int side, float intensity) const {
    // The entity's second table when the event asks for it, its first, then the global table.
    const CPhysicsImpactSide& s = event.sides[side];
    if (const CEntity* e = s.entity) {
        // The order is the order of preference. A table without a fitting row lets the search go
        // on, so an entity's table needs only the rows that differ from the global one. A fitting
        // row ends the search even if its effect cannot be found later; the global row does not
        // step in.
        const uint64_t ids[2] = {event.useSecondTable ? e->fightHitFxOverload : 0, e->standardHitFxOverload};
        for (uint64_t id : ids)
            if (const CPhysicsFXResource* own = FindPhysicsFXResource(e->bank, id))
                if (const auto* found = own->table.Select(s.material, event.kind, s.mass, intensity))
                    return found;
    }
    if (!tableLoaded_) return nullptr;
    return global_.Select(s.material, event.kind, s.mass, intensity);
}

// Changes the event it is given: the masses of the sides, and the id unless keepId is set. Update
// sets keepId, so later events of the same contact can find the player. The player is claimed only
// once a side has composites, so the returns before that leave it free.
void CPhysicsFXManager::PlayImpact(CPhysicsImpactEvent& event, bool keepId) {
    // The effects an impact starts draw their random values from a stream of their own. Which impacts start
    // effects, and in which frame, hangs on when earlier effects ended, and their sounds end by the audio
    // output's clock: the draws of everything else in the frame must not move with them.
    ScopedRandStream stream(effectRandState_);
    for (const CPhysicsImpactSide& side : event.sides) {
        if (side.entity && (side.entity->stateFlags & kEntityNoImpactFx)) return;
        if (!side.entity && (!side.bank || IsBankOfTypes11To15(side.bank))) return;
    }
    if (!keepId) {
        event.id = nextImpactId_;
        // Counts down and goes back to -1 after -0x7FFFFFFF, before the value could overflow.
        nextImpactId_ = nextImpactId_ == -0x7FFFFFFF ? -1 : nextImpactId_ - 1;
    }
    if (!tableLoaded_) return;
    CPhysicsFXPlayer* player = nullptr;
    for (CPhysicsFXPlayer& p : players_)
        if (p.flags == 0) {
            player = &p;
            break;
        }
    if (!player) {
        ++droppedPlayers_;
        return;
    }
    bool found = false;
    for (int i = 0; i < 2; ++i) {
        CPhysicsImpactSide& side = event.sides[i];
        const CPhysicsImpactSide& other = event.sides[1 - i];
        // The factor comes from what the side struck, not from the side's own material.
        const float factor = ImpactFactor(other.material);
        float intensity;
        if (event.fixedIntensity) {
            intensity = 1.0f;
        } else if (event.kind == kImpactKindImpact) {
            // A strength of 0 gives no intensity rather than a division by zero.
            const float speed = side.speed <= kRestingSpeed ? other.speed : side.speed;
            // A side at rest borrows the other's speed: with strength 4, the other at speed 6 and
            // a factor of 0.5, it gets 6 / 4 * 0.5 = 0.75.
            intensity = event.strength > 0.0f ? speed / event.strength * factor : 0.0f;
            // Must come before SelectComposites below, so that a side at rest is placed in a mass
            // group by the body that struck it.
            if (side.speed <= kRestingSpeed) side.mass = other.mass + kRestingMass;
        } else if (event.kind == kImpactKindBreakage) {
            intensity = 1.0f;
        } else {
            intensity = factor;
            // Contact kinds use the one mass that Merge took from the faster body, for both sides.
            side.mass = event.mass;
        }
        CPhysicsFXPlayerSide& ps = player->sides[i];
        ps.composites = SelectComposites(event, i, intensity);
        ps.intensity = intensity;
        ps.material = side.material;
        if (ps.composites && !ps.composites->empty()) {
            ps.owner = side.owner;
            ps.bank = side.bank;
            found = true;
        } else {
            // An empty list counts as none, so StartSide can take the first composite without a
            // test.
            ps.composites = nullptr;
        }
    }
    if (!found) return;
    uint32_t flags = 0;
    // A reusable player can be carried on by later contact events with its id. Breakages and
    // events of fixed intensity play once and are not carried on.
    if (event.kind != kImpactKindBreakage && !event.fixedIntensity) flags |= kPlayerReusable;
    SetPlayerFlags(*player, flags);
    player->event = event;
    bool started = false;
    for (int i = 0; i < 2; ++i) {
        if (!player->sides[i].composites) continue;
        StartSide(*player, i);
        if (player->sides[i].active) started = true;
    }
    if (!started) {
        // No side found its effect, so the player goes back at once; no entity is stamped and the
        // AI is told nothing.
        SetPlayerFlags(*player, 0);
        return;
    }
    SetPlayerFlags(*player, player->flags | kPlayerStarted);
    player->startTime = Now();
    // OnContact measures the wait before an entity's next contact from this time.
    for (const CPhysicsImpactSide& side : event.sides)
        if (side.entity) side.entity->lastImpactFxTime = player->startTime;
    // The AI hears the impact.
    CAiImpact impact;
    for (int i = 0; i < 2; ++i) {
        impact.speed[i] = event.sides[i].speed;
        impact.massFactor[i] = ImpactFactor(event.sides[i].material);
        impact.owner[i] = event.sides[i].entity;
    }
    impact.point = event.position;
    impact.second = event.normal;
    impact.intensity = event.strength;
    CAiManager::AddImpactStimulus(impact);
}

void CPhysicsFXManager::StartSide(CPhysicsFXPlayer& player, int i) {
    CPhysicsFXPlayerSide& side = player.sides[i];
    side.active = false;
    // Only the first composite's effect goes into the slot; ApplyLinks, though, reads the links of
    // the whole list. The list must not be empty, which PlayImpact sees to.
    const CPhysicsFXComposite& first = side.composites->front();
    const CFxResource* effect = findEffect ? findEffect(first) : FindEffectInBanks(first);
    if (!effect) return;
    {
        compat::ScopedLock hold(ResourceLock());
        side.slot.SetParameter(effect);
    }
    side.transform = kMat44Identity;
    Mat44 m;
    if (SideTransform(side.owner, m)) side.transform = m;
    if (side.slot.handle.IsValid()) {
        float matrix[16];
        std::memcpy(matrix, &side.transform, sizeof matrix);
        // The matrix is set before Start, so the effect begins at the body's place and does not
        // jump there on a later update.
        side.slot.handle.SetWorldMatrix(matrix);
        side.slot.handle.Start(0.0f);
    }
    side.active = true;
    // Variable 0 is strength times intensity. For an impact the strength cancels out: with
    // strength 4 and intensity 0.75 it is 3, the speed of 6 times the factor of 0.5. Variable 1 is
    // a constant 1.
    const float variables[2] = {player.event.strength * side.intensity, 1.0f};
    ApplyLinks(side, variables);
    ++sidesPlayed_;
    g_oxPhys.Message("Physics FX: kind %d id %d plays %016llX on %s\n", player.event.kind, player.event.id,
                     static_cast<unsigned long long>(first.effect), SideName(player.event.sides[i]));
}

void CPhysicsFXManager::ApplyLinks(CPhysicsFXPlayerSide& side, const float (&variables)[2]) {
    if (!side.composites) return;
    side.value = variables[0];
    struct Message {
        uint64_t effect, variable;
        float value;
    } messages[kMaxMessages];
    int32_t count = 0;
    for (const CPhysicsFXComposite& c : *side.composites)
        for (const CPhysicsFXLink& link : c.links) {
            // Leaves only the inner loop, but count stays at the limit, so the later composites
            // add nothing either. Links beyond kMaxMessages are ignored in table order.
            if (count >= kMaxMessages) break;
            messages[count++] = {c.effect, link.target, link.Evaluate(Variable(variables, link.variable))};
        }
    // Links without an effect name move to the front and go out before those that name one. Being
    // stable, the partition keeps table order within both groups.
    std::stable_partition(messages, messages + count, [](const Message& m) { return m.effect == 0; });
    oxFxFx* fx = side.slot.handle.Get();
    if (!fx || count == 0) return;
    oxFxMessage<float> records[kMaxMessages];
    oxFxMessageBase* pointers[kMaxMessages];
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t typeId = 0, index = 0;
        // A name that fits no float parameter is skipped, and n rather than count numbers the
        // records, so the array sent has no gaps.
        if (!ResolveVariable(messages[i].variable, typeId, index)) continue;
        records[n] = oxFxMessage<float>(0, typeId, index, messages[i].value);
        pointers[n] = &records[n];
        ++n;
    }
    if (n > 0) fx->SendMessages(pointers, static_cast<uint32_t>(n));
}

// Also the way to free a player: the slots are released before the flags become 0, because a
// player with flags 0 is open to the next PlayImpact.
void CPhysicsFXManager::StopPlayer(CPhysicsFXPlayer& player) {
    for (CPhysicsFXPlayerSide& side : player.sides) {
        ReleaseSlot(side.slot);
        side.active = false;
        side.composites = nullptr;
    }
    SetPlayerFlags(player, 0);
}

void CPhysicsFXManager::SetPlayerFlags(CPhysicsFXPlayer& player, uint32_t flags) {
    // Flags must be changed through here, since IsBlocked visits only players whose bit is set.
    // The bit follows whether the flags are nonzero; index 65 is bit 1 of word 1.
    player.flags = flags;
    const uint64_t bit = uint64_t{1} << (player.index & 63);
    uint64_t& word = usedPlayers_[player.index >> 6];
    word = flags ? word | bit : word & ~bit;
}

bool CPhysicsFXManager::IsBlocked(const CPhysicsImpactEvent& event) const {
    const double now = Now();
    // Clearing the lowest set bit each round visits only players in use: a word of binary 1010
    // gives players 1 and 3. kMaxPlayers has to be a multiple of 64, or the players after the last
    // full word would be missed.
    for (int32_t w = 0; w < kMaxPlayers / 64; ++w)
        for (uint64_t used = usedPlayers_[w]; used; used &= used - 1) {
            const CPhysicsFXPlayer& p = players_[w * 64 + std::countr_zero(used)];
            if (IsBlockedBy(p, event, now)) return true;
        }
    return false;
}

bool CPhysicsFXManager::IsBlockedBy(const CPhysicsFXPlayer& p, const CPhysicsImpactEvent& event,
                                    double now) const {
    if (!p.flags || p.event.id != event.id) return false;
    const double age = now - p.startTime;
    const bool started = (p.flags & kPlayerStarted) != 0;
    const bool contactKind = event.kind == kImpactKindContact1 || event.kind == kImpactKindContact2;
    // Across kinds just one case blocks: a young impact holds back the contact kinds with its id,
    // so at age 0.3 they wait and at 0.5 they may start.
    if (p.event.kind != event.kind)
        return p.event.kind == kImpactKindImpact && contactKind && age < kKind0BlocksContactsFor;
    // A contact effect of the same kind blocks for as long as it plays, whatever the strengths.
    if (contactKind) return started;
    if (event.kind != kImpactKindImpact || !started) return false;
    // The retrigger interval and ratio: the smaller of the entities' values, the defaults without any.
    float interval = kRetriggerInterval, ratio = kRetriggerRatio;
    bool any = false;
    for (const CPhysicsImpactSide& side : p.event.sides) {
        if (!side.entity) continue;
        const float i = side.entity->minTimeToAddAnotherHitFx;
        const float r = side.entity->intensityFactorToAddAnotherHitFx;
        // The first entity's value replaces the default even when it is larger; only a second
        // entity is compared with the first. The default is therefore no upper limit.
        interval = any ? std::min(interval, i) : i;
        ratio = any ? std::min(ratio, r) : r;
        any = true;
    }
    // Within the interval a new impact must beat the running one by the ratio: against strength 4
    // and a ratio of 1.5 it needs more than 6. Past the interval any strength gets through.
    return age <= interval && !(event.strength > p.event.strength * ratio);
}

// ---- The frame --------------------------------------------------------------------------------------

void CPhysicsFXManager::Flush() {
    // Runs every frame, while a world runs or not.
    Update(g_PhysicsManager.FrameTime());
}

// Cuts the queue to at most two events per id, the strongest impact and the strongest contact of
// either contact kind, then appends the breakages. The ids keep the order in which they first
// came. Speeds and masses are then worked out from the bodies as they are now.
void CPhysicsFXManager::Merge() {
    int32_t ids[kMaxMergedIds];
    int32_t best0[kMaxMergedIds], best12[kMaxMergedIds];
    int32_t idCount = 0;
    // The collected ids by hash (open addressing, at most a quarter full): slot index or -1.
    constexpr uint32_t kHashBits = 11;
    constexpr uint32_t kHashMask = (1u << kHashBits) - 1;
    int16_t byHash[1u << kHashBits];
    std::fill(std::begin(byHash), std::end(byHash), int16_t{-1});
    for (int32_t i = 0; i < eventCount_; ++i) {
        const CPhysicsImpactEvent& e = events_[i];
        if (e.kind == kImpactKindBreakage) continue;
        // The top 11 bits of the product pick one of 2048 slots. A slot taken by another id sends
        // the search on to the next one, round the end by the mask; the free slots make sure it
        // stops.
        uint32_t h = (static_cast<uint32_t>(e.id) * 2654435761u) >> (32 - kHashBits);
        while (byHash[h] >= 0 && ids[byHash[h]] != e.id)
            h = (h + 1) & kHashMask;
        int32_t slot = byHash[h];
        if (slot < 0) {
            // With the id list full a new id is lost, while events of known ids still compete
            // below.
            if (idCount >= kMaxMergedIds) continue;
            slot = idCount++;
            byHash[h] = static_cast<int16_t>(slot);
            ids[slot] = e.id;
            best0[slot] = best12[slot] = -1;
        }
        int32_t& best = e.kind == kImpactKindImpact ? best0[slot] : best12[slot];
        // Only an index is kept, and a tie leaves the earlier event: strengths 2, 5, 5 choose the
        // second. An id with no strength above 0 keeps -1 and yields nothing.
        if (e.strength > 0.0f && (best < 0 || e.strength > events_[best].strength)) best = i;
    }
    // A buffer apart from events_ is needed because the picks are read from events_ in another
    // order than they are written. Being static, it allows one Merge at a time, which suits
    // Update's main-thread rule.
    static CPhysicsImpactEvent kept[kMaxEvents];
    int32_t keptCount = 0;
    for (int32_t k = 0; k < idCount && keptCount < kMaxEvents; ++k) {
        if (best0[k] >= 0) kept[keptCount++] = events_[best0[k]];
        if (best12[k] >= 0 && keptCount < kMaxEvents) kept[keptCount++] = events_[best12[k]];
    }
    for (int32_t i = 0; i < eventCount_ && keptCount < kMaxEvents; ++i)
        if (events_[i].kind == kImpactKindBreakage) kept[keptCount++] = events_[i];
    for (int32_t i = 0; i < keptCount; ++i) {
        CPhysicsImpactEvent& e = kept[i];
        float linear[2] = {};
        for (int s = 0; s < 2; ++s) {
            CPhysicsImpactSide& side = e.sides[s];
            kit::Body* body = side.owner.rigidBody;
            if (e.kind == kImpactKindImpact) {
                // An impact's speeds are taken anew at the contact point, so the body pointers
                // must still be good at the flush; RefreshControllerBodies keeps them so across a
                // break.
                side.velocity = PointVelocity(body, e.position);
                side.speed = VectorLength(side.velocity);
            } else {
                side.speed = e.strength;
            }
            if (body && (!side.owner.controller || Dynamic(side.owner.controller)))
                linear[s] = VectorLength(PhysFromKit(body->GetLinearVelocity(), 0));
        }
        // The faster side gives the mass, and a tie gives side 1's. A side whose controller is not
        // dynamic, or which has no body, counts as speed 0.
        e.mass = linear[0] > linear[1] ? e.sides[0].mass : e.sides[1].mass;
    }
    std::copy(kept, kept + keptCount, events_);
    eventCount_ = keptCount;
}

void CPhysicsFXManager::RemoveQueued(int32_t id) {
    // Closes the gaps in place and keeps the order, which Update needs to find the newest step at
    // the end of the queue.
    int32_t n = 0;
    for (int32_t i = 0; i < eventCount_; ++i)
        if (events_[i].id != id) events_[n++] = events_[i];
    eventCount_ = n;
}

void CPhysicsFXManager::FreeContact(CPhysicsImpactContact& contact) {
    contact.inUse = false;
    --contactsUsed_;
    for (CPhysicsFXPlayer& p : players_) {
        if (!p.flags || p.event.id != contact.id) continue;
        // The id's record is gone, so no later event may carry this player on. A contact effect,
        // which lives by its contact, is stopped below, while an impact plays to its end.
        SetPlayerFlags(p, p.flags & ~kPlayerReusable);
        if (p.event.kind == kImpactKindContact1 || p.event.kind == kImpactKindContact2) StopPlayer(p);
    }
    RemoveQueued(contact.id);
}

void CPhysicsFXManager::Update(float frameTime) {
    ZORVA_ASSERT_MAIN_THREAD();
    // The newest step's events wait for the next flush: that step may not have delivered them all.
    static CPhysicsImpactEvent held[kMaxMergedIds];
    int32_t heldCount = 0;
    // With steps 5, 5, 6 queued, the event of step 6 is held and the others play. If nothing newer
    // has come by the next flush, the last step equals lastFlushStep_ and the held event plays
    // then, so an event is held back only once.
    if (eventCount_ > 0 && events_[eventCount_ - 1].step != lastFlushStep_) {
        const uint32_t newest = events_[eventCount_ - 1].step;
        int32_t first = eventCount_ - 1;
        while (first > 0 && events_[first - 1].step == newest)
            --first;
        // The held array has room for kMaxMergedIds events. If the newest step has more, its
        // earliest ones go into this flush instead.
        first = std::max(first, eventCount_ - kMaxMergedIds);
        heldCount = eventCount_ - first;
        std::copy(events_ + first, events_ + eventCount_, held);
        eventCount_ = first;
        lastFlushStep_ = newest;
    }

    Merge();
    const int32_t count = eventCount_;
    for (int32_t i = 0; i < count; ++i) {
        CPhysicsImpactEvent& e = events_[i];
        // Events from the queue play with a computed intensity and without the entity's second
        // table.
        e.fixedIntensity = 0;
        e.useSecondTable = 0;
        if (e.kind == kImpactKindImpact) {
            if (!IsBlocked(e)) PlayImpact(e, true);
        } else if (e.kind == kImpactKindContact1 || e.kind == kImpactKindContact2) {
            bool continued = false;
            for (CPhysicsFXPlayer& p : players_) {
                if (!(p.flags & kPlayerReusable) || p.event.id != e.id) continue;
                if (p.event.kind == e.kind) {
                    // The running player takes over the new event, and the sides still playing
                    // move to the new point and get new link values; nothing is started again.
                    p.event = e;
                    // Variable 0 is the bare strength here, without the side's intensity that
                    // StartSide multiplies in.
                    const float variables[2] = {std::fabs(e.strength), 1.0f};
                    for (CPhysicsFXPlayerSide& side : p.sides) {
                        if (!side.active) continue;
                        side.transform.r[3] = e.position;
                        float matrix[16];
                        std::memcpy(matrix, &side.transform, sizeof matrix);
                        side.slot.handle.SetWorldMatrix(matrix);
                        ApplyLinks(side, variables);
                    }
                    continued = true;
                } else if (p.event.kind != kImpactKindImpact) {
                    // The contact has changed from one contact kind to the other: the old effect
                    // ends, and the event may start a player of its own below. A player of the
                    // impact kind is left to play out.
                    StopPlayer(p);
                }
            }
            if (!continued && !IsBlocked(e)) PlayImpact(e, true);
        } else {
            // Breakages skip IsBlocked. They share an id, and two in one flush should not be
            // weighed against each other.
            PlayImpact(e, true);
        }
    }
    // Emptied only after the loop, which works on references into events_. The held events then go
    // back in first, ahead of whatever the next steps add, so the steps stay in order.
    eventCount_ = 0;
    for (int32_t i = 0; i < heldCount; ++i)
        QueueEvent(held[i]);

    // The count ends the scan early once no record is in use; FreeContact lowers it as it goes.
    for (int32_t i = 0; i < kMaxContacts && contactsUsed_ > 0; ++i) {
        CPhysicsImpactContact& c = contacts_[i];
        if (!c.inUse) continue;
        c.age += frameTime;
        if (c.age > kContactLifetime) FreeContact(c);
    }
    for (CPhysicsFXMarker& m : markers_) {
        if (!m.active) continue;
        // The test comes before the subtraction, so a marker goes out one update after its time
        // has run below 0: 0.1 left and a frame of 0.2 give -0.1, and the next update turns it
        // off.
        if (m.remaining < 0.0f)
            m.active = 0;
        else
            m.remaining -= frameTime;
    }
    if (g_GameConfig.Audio.EnablePhysicsMecaGenericsFX && tableLoaded_) UpdatePlayers();
    ReportDrops();
}

void CPhysicsFXManager::UpdatePlayers() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (CPhysicsFXPlayer& p : players_) {
        if (!p.flags) continue;
        for (CPhysicsFXPlayerSide& side : p.sides) {
            if (!side.active) continue;
            // Comes first in the loop, so a side whose bank is no longer loaded is released before
            // its body or handle is used again.
            if (!BankLoaded(side.bank)) {
                ReleaseSlot(side.slot);
                side.active = false;
                continue;
            }
            Mat44 m;
            if (SideTransform(side.owner, m)) side.transform = m;
            // The effect has ended by itself; its slot is freed even if the other side still
            // plays.
            if (!side.slot.handle.IsActive()) {
                ReleaseSlot(side.slot);
                side.active = false;
                continue;
            }
            float matrix[16];
            std::memcpy(matrix, &side.transform, sizeof matrix);
            side.slot.handle.SetWorldMatrix(matrix);
            if (!g_GameConfig.Audio.EnablePhysicsMecaGenericsFXDisplay) HideParticles(side.slot.handle);
        }
        if (p.sides[0].active || p.sides[1].active) continue;
        // Without this flag the player no longer blocks events of its own kind, so a contact that
        // goes on after its effect has ended can start a new one.
        SetPlayerFlags(p, p.flags & ~kPlayerStarted);
        // Nothing plays and no contact record can continue it: the player is free again.
        bool live = false;
        for (const CPhysicsImpactContact& c : contacts_)
            if (c.inUse && c.id == p.event.id) live = true;
        if (!live) StopPlayer(p);
    }
}

void CPhysicsFXManager::ReportDrops() {
    if (droppedContacts_ || droppedEvents_ || droppedPlayers_)
        g_oxPhys.Message("Physics FX: pools full, dropped %u contacts, %u events, %u players\n",
                         droppedContacts_, droppedEvents_, droppedPlayers_);
    // Reset after the report, so a log line covers only the drops since the previous update.
    droppedContacts_ = droppedEvents_ = droppedPlayers_ = 0;
}

void CPhysicsFXManager::OnBankUnloaded(CResourceBank* bank) {
    if (!bank) return;
    auto touches = [bank](const CPhysicsImpactEvent& e) {
        for (const CPhysicsImpactSide& side : e.sides)
            if (side.bank == bank || (side.entity && side.entity->bank == bank)) return true;
        return false;
    };
    for (CPhysicsFXPlayer& p : players_) {
        if (!p.flags) continue;
        // The sides of a player hold banks of their own, copied when it started, so they are
        // tested besides its event.
        if (touches(p.event) || p.sides[0].bank == bank || p.sides[1].bank == bank) StopPlayer(p);
    }
    int32_t n = 0;
    for (int32_t i = 0; i < eventCount_; ++i)
        if (!touches(events_[i])) events_[n++] = events_[i];
    eventCount_ = n;
    for (CPhysicsImpactContact& c : contacts_)
        if (c.inUse && touches(c.event)) {
            // FreeContact is not needed: the players and queued events that refer to this bank
            // were dealt with above.
            c.inUse = false;
            --contactsUsed_;
        }
}

// ---- Listener -------------------------------------------------------------------------------------------

void CPhysicsFXListener::OnContactPointAccepted(oxPhysCollisionInfo& info) {
    // Only accepted contact points make effects; the removal and plain contact callbacks below
    // just count.
    g_PhysicsFXManager.OnContact(info);
}

void CPhysicsFXListener::OnContactPointRemoved(oxPhysCollisionInfo&) {
    ++g_PhysicsFXManager.otherEvents[0];
}

void CPhysicsFXListener::OnContact(oxPhysCollisionInfo&) {
    ++g_PhysicsFXManager.otherEvents[1];
}

void CPhysicsFXListener::OnLinkBroken(const oxPhysLinkEvent& event) {
    g_PhysicsFXManager.OnBreakage(event);
}
