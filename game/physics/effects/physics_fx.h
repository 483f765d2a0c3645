// Impact effects: when bodies hit or break, the game plays the effects that the "SFX_PHYSIC" table
// chooses by the surfaces' materials, the kind of event, the body's mass and the impact's intensity.
//
// Contacts reach the manager through the listener that entity controllers carry (OnContact); each one
// becomes a short-lived contact record (0.25 s, so later contacts of the same pair share its id) and a
// queued impact event. Breakages of links become kind 3 events (OnBreakage). Once a frame Update merges
// the queued events per id (the strongest of each kind wins), plays them (PlayImpact selects the
// composites of both sides and starts their effects) and keeps the playing effects on their bodies until
// they end. Every pool is fixed: 200 contact records, 1024 queued events, 128 players; what does not fit
// is dropped, counted and reported once a frame. Main thread only; effect instances are made and
// released under the resource lock because the effect library has its own thread.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/fx/fx_handle.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/math/mathlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/fx_slot_pool.h"
#include "game/objects/registry/manager.h"
#include "game/objects/resource.h"

class CEntity;
class CFxResource;
class CResourceBank;
struct oxPhysCollisionInfo;

// ---- The "SFX_PHYSIC" table ------------------------------------------------------------------------

struct CPhysicsFXCurvePoint {
    float x = 0.0f;  // "fX"
    float y = 0.0f;  // "fY"
};

struct CPhysicsFXLink {
    int32_t variable = 0;  // "nPhysicsVariableID"
    uint64_t target = 0;   // "TargetVariableHashcode": the 64-bit name of the effect variable
    std::vector<CPhysicsFXCurvePoint> points;

    // The curve at x: linear between the first pair of points that holds x, else the first point's
    // value before it, the last point's from it on; 1.0 without points.
    float Evaluate(float x) const;
};

struct CPhysicsFXComposite {
    uint64_t effect = 0;  // "FxHashcode" (full form) or the intensity group's "Fx" (short form)
    std::vector<CPhysicsFXLink> links;
    const CResourceBank* bank = nullptr;  // the bank the table was read in
    bool shortForm = false;
};

struct CPhysicsFXIntensityGroup {
    float low = 0.0f, high = 0.0f;  // "fLowIntensityRange", "fHighIntensityRange", both inclusive
    std::vector<CPhysicsFXComposite> composites;
};

struct CPhysicsFXMassGroup {
    float low = 0.0f, high = 0.0f;  // "fMassLowRange", "fMassHightRange", both inclusive
    std::vector<CPhysicsFXIntensityGroup> intensities;
};

struct CPhysicsFXEvent {
    int32_t kind = 0;  // "PhysicsEventId": 0 impact, 1 and 2 continuous contacts, 3 breakage
    std::vector<CPhysicsFXMassGroup> masses;
};

struct CPhysicsFXMaterial {
    int32_t material = 0;  // "MaterialID"
    std::vector<CPhysicsFXEvent> events;
};

class CPhysicsFXTable {
  public:
    // Reads "MaterialList" from the node, in the full form ("FxCompositeList" under each intensity
    // group) or the short form (one composite named by the group's "Fx"). Every intensity group read
    // lowers minIntensity to its low bound when that is smaller.
    void Load(const oxXMBNode& node, const CResourceBank* bank, bool shortForm, float& minIntensity);
    void Clear() { materials.clear(); }
    bool Empty() const { return materials.empty(); }
    // The composites of the first intensity group that matches, in data order: material records of the
    // material, their event records of the kind, their mass groups holding the mass, their intensity
    // groups holding the intensity. Null when none matches.
    const std::vector<CPhysicsFXComposite>* Select(int32_t material, int32_t kind, float mass,
                                                   float intensity) const;

    std::vector<CPhysicsFXMaterial> materials;
};

// An entity's own table ("MFTOverload" records, short form), named by its "MFTStandardOverload" (every
// impact) and "MFTFightOverload" (impacts that ask for it).
class CPhysicsFXResource final : public CResource {
  public:
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override { table.Clear(); }

    CPhysicsFXTable table;
};

// The "MFTOverload" bank type makes CPhysicsFXResource records; installed before the banks are built.
void InstallPhysicsFXBankType();
void RemovePhysicsFXBankType();
// The record of an id in the bank or its parents; null for id 0 or when none holds one.
const CPhysicsFXResource* FindPhysicsFXResource(const CResourceBank* bank, uint64_t id);

// ---- Events, contact records and players ---------------------------------------------------------------

// One body of an impact.
struct CPhysicsImpactSide {
    float mass = 0.0f;
    int32_t material = 0;
    Vec4 velocity{0, 0, 0, 0};  // the body's velocity at the contact point
    float speed = 0.0f;
    CEntity* entity = nullptr;      // the entity owning the body (null when none, or when it asks for none)
    CResourceBank* bank = nullptr;  // the bank the body came with (the entity's for a controller)
    CPhysicsHitOwner owner;
};

enum EPhysicsImpactKind : int32_t {
    kImpactKindImpact = 0,
    kImpactKindContact1 = 1,
    kImpactKindContact2 = 2,
    kImpactKindBreakage = 3,
};

struct CPhysicsImpactEvent {
    CPhysicsImpactSide sides[2];
    Vec4 position{0, 0, 0, 1};
    Vec4 normal{0, 1, 0, 1};
    float strength = 0.0f;
    int32_t kind = kImpactKindImpact;
    int32_t id = 0;
    double time = 0.0;  // physics time
    uint32_t step = 0;  // physics step number
    uint8_t fixedIntensity = 0;
    uint8_t useSecondTable = 0;
    float mass = 0.0f;  // for kinds 1 and 2
};

struct CPhysicsImpactContact {
    CPhysicsImpactEvent event;
    int32_t id = 0;
    bool inUse = false;
    float age = 0.0f;
    float scale = 0.5f;
    uint32_t permissions = 0;
};

enum EPhysicsFXPlayerFlags : uint32_t {
    kPlayerReusable = 0x1,
    kPlayerStarted = 0x2,
};

struct CPhysicsFXPlayerSide {
    bool active = false;
    CFxSlot slot;
    const std::vector<CPhysicsFXComposite>* composites = nullptr;
    float intensity = 0.0f;
    float value = 0.0f;
    CPhysicsHitOwner owner;
    CResourceBank* bank = nullptr;
    int32_t material = 0;
    Mat44 transform = kMat44Identity;
};

struct CPhysicsFXPlayer {
    CPhysicsImpactEvent event;
    CPhysicsFXPlayerSide sides[2];
    uint32_t flags = 0;  // EPhysicsFXPlayerFlags; 0: free
    double startTime = 0.0;
    int32_t index = 0;
};

struct CPhysicsFXMarker {
    uint8_t active = 0;
    uint8_t r = 0, g = 0, b = 0;
    float remaining = 0.0f;
    float size = 0.0f;
    Vec4 position{0, 0, 0, 1};
};

// ---- The manager -----------------------------------------------------------------------------------

class CPhysicsFXManager final : public CManagerInterface {
  public:
    static constexpr uint32_t kManagerId = 43;
    static constexpr int32_t kMaxContacts = 200;
    static constexpr int32_t kMaxEvents = 1024;
    static constexpr int32_t kMaxPlayers = 128;
    static constexpr int32_t kMaxMarkers = 128;
    // Where the impacts' own stream of random draws starts at each start of the game.
    static constexpr uint32_t kEffectRandSeed = 1;
    static constexpr int32_t kMaxMergedIds = 513;
    static constexpr int32_t kMaxMessages = 100;
    static constexpr float kContactLifetime = 0.25f;
    static constexpr float kRestingSpeed = 0.05f;
    static constexpr float kRestingMass = 100000.0f;
    static constexpr int32_t kBreakageId = 0x7FFFFFFF;
    // The retrigger values of a side without entity.
    static constexpr float kRetriggerInterval = 0.7f;
    static constexpr float kRetriggerRatio = 2.0f;

    CPhysicsFXManager();

    // ---- Manager slots: the table at engine start and from the main bank, the frame's flush (also
    // while no world runs), and what goes with an unloaded bank.
    void OnEngineStart() override { Init(); }
    void OnEngineTerm() override { Term(); }
    void OnBankLoaded(CResourceBank* bank) override;
    void OnBankUnloading(CResourceBank* bank) override;
    void Flush() override;
    void OnBankUnloaded(CResourceBank* bank) override;

    // Reads the global table when "EnablePhysicsMecaGenericsFX" is set and the main bank holds one.
    void Init();
    // Stops every player and clears the table.
    void Term();
    // Reads the global table from a tree holding "MaterialList" (full form); marks it loaded.
    void LoadGlobalTable(const oxXMBNode& node, const CResourceBank* bank);
    void ReleaseGlobalTable();
    bool TableLoaded() const { return tableLoaded_; }
    const CPhysicsFXTable& GlobalTable() const { return global_; }
    float MinIntensity() const { return minIntensity_; }
    // Every intensity group read lowers the minimum intensity to its low bound when that is smaller.
    void NoteMinIntensity(float low) { minIntensity_ = low < minIntensity_ ? low : minIntensity_; }

    // ---- Intake
    void OnContact(const oxPhysCollisionInfo& info);
    void OnBreakage(const oxPhysLinkEvent& event);
    // Appends an event to the queue; false (dropped and counted) when it is full.
    bool QueueEvent(const CPhysicsImpactEvent& event);
    // A new contact record for the event (the id of the pair's living record when there is one, else a
    // fresh one); null (dropped and counted) when all 200 are in use.
    CPhysicsImpactContact* AddContact(const CPhysicsImpactEvent& event, uint32_t permissions);
    // Copies the owner blocks into the event, then refreshes masses and entities.
    void UpdateEvent(CPhysicsImpactEvent& event, const CPhysicsHitOwner& a, const CPhysicsHitOwner& b);
    // The owner block copied, with a dynamic controller's rigid body looked up again by its name.
    static void InitEventKey(const CPhysicsHitOwner& source, CPhysicsHitOwner& out);
    // Queued events and players of the controller look their bodies up again by name.
    void RefreshControllerBodies(oxPhysController* controller);

    // ---- The frame
    void Update(float frameTime);
    // Selects and starts the effects of both sides; without keepId the event takes a fresh negative id.
    void PlayImpact(CPhysicsImpactEvent& event, bool keepId);

    // ---- State, for the tests and the debug view
    int32_t QueuedCount() const { return eventCount_; }
    const CPhysicsImpactEvent& Queued(int32_t i) const { return events_[i]; }
    int32_t ContactsInUse() const { return contactsUsed_; }
    const CPhysicsImpactContact& Contact(int32_t i) const { return contacts_[i]; }
    const CPhysicsFXPlayer& Player(int32_t i) const { return players_[i]; }
    int32_t PlayersInUse() const;
    // Sides started since the manager was made.
    uint32_t SidesPlayed() const { return sidesPlayed_; }
    uint32_t droppedBelowMinimum = 0;
    uint32_t contactsAccepted = 0;
    uint32_t selfContactsIgnored = 0;
    uint32_t otherEvents[2] = {};

    // Whether a bank is still loaded (the cluster bank manager's active banks unless replaced).
    bool (*isBankLoaded)(const CResourceBank* bank) = nullptr;
    // The effect resource a composite names (a search of the loaded banks unless replaced).
    const CFxResource* (*findEffect)(const CPhysicsFXComposite& composite) = nullptr;
    // Where physics time and step come from (the physics manager unless replaced).
    double (*physicsTime)() = nullptr;
    uint32_t (*physicsStep)() = nullptr;

  private:
    double Now() const;
    uint32_t StepNow() const;
    bool BankLoaded(const CResourceBank* bank) const;
    const std::vector<CPhysicsFXComposite>* SelectComposites(const CPhysicsImpactEvent& event, int side,
                                                             float intensity) const;
    void StartSide(CPhysicsFXPlayer& player, int side);
    void ApplyLinks(CPhysicsFXPlayerSide& side, const float (&variables)[2]);
    bool IsBlocked(const CPhysicsImpactEvent& event) const;
    bool IsBlockedBy(const CPhysicsFXPlayer& player, const CPhysicsImpactEvent& event, double now) const;
    // Sets a player's flags word and keeps the mask of players in use (flags not 0) with it.
    void SetPlayerFlags(CPhysicsFXPlayer& player, uint32_t flags);
    void StopPlayer(CPhysicsFXPlayer& player);
    void UpdatePlayers();
    void Merge();
    void RemoveQueued(int32_t id);
    void FreeContact(CPhysicsImpactContact& contact);
    void ReportDrops();

    CPhysicsFXTable global_;
    const CResourceBank* globalBank_ = nullptr;
    bool tableLoaded_ = false;
    float minIntensity_ = 1.0f;
    int32_t nextContactId_ = 0;
    int32_t nextImpactId_ = -1;
    uint32_t lastFlushStep_ = 0;
    uint32_t sidesPlayed_ = 0;
    // The generator state of the impacts' own stream of random draws (see PlayImpact).
    uint32_t effectRandState_ = kEffectRandSeed;
    uint32_t droppedContacts_ = 0, droppedEvents_ = 0, droppedPlayers_ = 0;

    CPhysicsImpactContact contacts_[kMaxContacts];
    int32_t contactsUsed_ = 0;
    CPhysicsImpactEvent events_[kMaxEvents];
    int32_t eventCount_ = 0;
    CPhysicsFXPlayer players_[kMaxPlayers];
    uint64_t usedPlayers_[kMaxPlayers / 64] = {};
    CPhysicsFXMarker markers_[kMaxMarkers];
};

extern CPhysicsFXManager g_PhysicsFXManager;

// The listener entity controllers carry (mask 0x3A): accepted contacts go to OnContact, broken links to
// OnBreakage; removed contact points and collision records are only counted.
class CPhysicsFXListener final : public oxPhysControllerListener {
  public:
    void OnContactPointAccepted(oxPhysCollisionInfo& info) override;
    void OnContactPointRemoved(oxPhysCollisionInfo& info) override;
    void OnContact(oxPhysCollisionInfo& info) override;
    void OnLinkBroken(const oxPhysLinkEvent& event) override;
    uint32_t GetEventMask() const override { return 0x3A; }
};

extern CPhysicsFXListener g_PhysicsFXListener;
