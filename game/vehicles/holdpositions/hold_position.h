// Hold positions: the seats and standing places of an actor that the hero or an NPC can take. A place is a
// "HoldPosition" record of its bank (where the character is, which animations it plays there by character
// category, the places it locks with it); an actor carries a set of them with the animation overloads and
// graphs of its occupants. Category 0 is always the hero; NPC categories are small positive integers the
// data chooses, and NPC lists are searched only for them. The records load and bind with their bank; the
// set is main thread only (its owner's load, set-up and end).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "game/npc/hotpoints/link_actions.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/actors/anim_ref.h"
#include "game/objects/resource.h"
#include "game/vehicles/holdpositions/hold_link_command.h"

class CEntity;
class CHoldPositionSet;
class CResourceBank;
class oxXMBNode;

// A placement: a rotation quaternion (x, y, z, w) and a position; identity and zero by default.
struct CHoldOffset {
    Vec4 rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 position = {0.0f, 0.0f, 0.0f, 0.0f};

    // "Rot" and "Pos" of the node; a node without data keeps the defaults.
    void Read(const oxXMBNode& node);
};

// The id every NPC category animation takes without an "AnimIdForGraph" of its own: that of
// "ANMID_CHR_VCL_GENERIC".
uint64_t GenericVehicleAnimGraphId();

// Reads the animation reference of `animKey` and, when the text of `graphKey` is there and not empty, gives
// it the id the animation graph selects it by (HashStringUpper64 of that text).
void ReadAnimWithGraphId(CAnimRef& ref, const oxXMBNode& node, const char* animKey, const char* graphKey);

// An animation that replaces, for the character that holds the place, the one of the same 64-bit id. The
// reference comes first: the records are found by their leading id.
struct COverloadedAnim {
    CAnimRef anim;
    CHoldOffset offset;

    // "Anim" and "OffsetWld".
    void Read(const oxXMBNode& node);
};

// The animations of one NPC category at a place or on a link: the animation, with a door, the try and the
// unlock, each with its offset.
struct CCategoryAnim {
    int32_t category = 0;
    CAnimRef anim, animWithDoor, animTry, animUnlock;
    CHoldOffset offset, offsetWithDoor, offsetTry, offsetUnlock;

    // "ForCategory", "Anim" (its id from "AnimIdForGraph", else the generic id; the three variants, read
    // only when present, take the same id) and the four offsets ("OffsetWld", "OffsetWldWithDoor",
    // "OffsetWldTry", "OffsetWldUnlock"; the last three only when present).
    void Read(const oxXMBNode& node);
    void Load(CResourceBank* bank);
    // Lets go of the four animations and clears their ids.
    void Unload();
};

// One NPC category's overloads and graphs.
struct CCategoryAnimOverloads {
    int32_t category = 0;
    std::vector<COverloadedAnim> overloads;
    uint64_t overloadedGraphId = 0;
    uint64_t positionsGraphId = 0;
    const void* overloadedGraph = nullptr;
    const void* positionsGraph = nullptr;

    // "ForCategory", "OverloadedAnims", "OverloadedAnimGraph" and "PositionsAnimGraph".
    void Read(const oxXMBNode& node);
};

class CHeroActionOffer;
class CHoldPosition;
struct CHoldInput;

// A move of a character into, out of or between hold positions: the condition under which the player may
// trigger it (a command of stick directions and buttons), its transition in four variants with their
// offsets, the NPC categories' transitions, the place it leads to, its camera and the door it concerns.
// Read with its bank, resolved at bind time; its user is the main thread's.
class CHoldLinkAction {
  public:
    virtual ~CHoldLinkAction() = default;
    // "Validity", "Props", "Command", the four transitions ("TransitionAnim…" with their "…IdForGraph"),
    // the four offsets ("OffsetWld…"), "NPCsTransitionAnims", "LinkTo", "Camera" and "OpenablePartIndex"
    // (-1 when absent).
    virtual void Load(CResourceBank* bank, const oxXMBNode& node);
    virtual void Clear();
    // Loads the animations, binds the target place (0: none) and the camera, gives props bit 0 when
    // neither bit 0 nor bit 1 is set and forgets the user.
    virtual void Resolve(CResourceBank* bank);
    // Ends the use first (the user let go), then lets go of the animations, the target and the camera.
    virtual void Unresolve();

    // Where the offset places a character: "OffsetWld" written with the owner at its data placement,
    // carried to where the owner is now (the identity orientation without an owner).
    Mat44 OffsetFrame(const CEntity* owner) const;

    CLinkCondition validity;  // "AllowedFor" bit 0: the hero
    uint32_t props = 0;
    CHoldLinkCommand command;
    CAnimRef transition, transitionWithDoor, transitionTry, transitionUnlock;
    CHoldOffset offset, offsetWithDoor, offsetTry, offsetUnlock;
    std::vector<CCategoryAnim> npcTransitions;
    uint64_t linkToId = 0;
    CHoldPosition* linkTo = nullptr;
    uint64_t cameraId = 0;
    CEntity* camera = nullptr;
    int32_t openablePartIndex = -1;
    CResourceBank* bank = nullptr;
    int32_t linkKind = 0;  // 1 an entry, 2 an exit to stand, 0 any other
    CEntity* user = nullptr;
};

// An entry into a place: the hero action that offers it ("Action") and the link it performs ("Link").
struct CHoldPositionEntry {
    CHoldPositionEntry() = default;
    CHoldPositionEntry(const CHoldPositionEntry&) = delete;
    CHoldPositionEntry& operator=(const CHoldPositionEntry&) = delete;
    ~CHoldPositionEntry() { Clear(); }
    void Load(CResourceBank* bank, const oxXMBNode& node);
    void Clear();
    void Resolve(CResourceBank* bank);
    void Unresolve();

    CHeroActionOffer* action = nullptr;  // null when the hero side made none
    CHoldLinkAction link;
};

// The first overload of that id in the hero's list (category 0) or in the list of the first NPC entry of
// the category; none for the id of all ones.
const COverloadedAnim* FindCategoryOverload(const std::vector<COverloadedAnim>& hero,
                                            const std::vector<CCategoryAnimOverloads>& npcs, int32_t category,
                                            uint64_t id);

// Why a place cannot be taken (the caller's reason slot keeps the last one written). The validity test
// writes its own codes 4 to 7 (too fast, tilted, kind refused, constraints), which pass through.
enum EHoldPositionReason : int32_t {
    kHoldNoCharacter = 1,  // no character, or nothing for its category
    kHoldOccupied = 2,     // the place or one locked with it is held by another character
    kHoldCommand = 3,      // the link action's command condition is not met
    kHoldNoRoom = 8,       // the character's shape does not fit, or the way out is blocked
};

// The places a recursive walk has seen, on the caller's stack: a full list or a place already in it ends
// that branch, so a lock list that holds itself, or two that hold each other, cannot recurse for ever.
class CHoldVisitList {
  public:
    static constexpr int32_t kCapacity = 64;
    bool Full() const { return count >= kCapacity; }
    bool Holds(const void* place) const;
    void Push(const void* place) { items[count++] = place; }
    void Pop() { --count; }

  private:
    int32_t count = 0;
    const void* items[kCapacity] = {};
};

enum : uint32_t {
    kHoldPropsSeat = 0x1,
    kHoldPropsStand = 0x2,
    kHoldPropsRoomCheck = 0x4,  // the character's shape must fit at the place
};

// A "HoldPosition" record of a bank.
class CHoldPosition : public CResource {
  public:
    // A new place lets go of any exit direction the player was still holding.
    CHoldPosition();
    // The record's fields from its item: its name and id, "Props", the stand, death and hit animations
    // (each with its "…IdForGraph" and its offset) with their NPC lists, the hero's and the NPCs'
    // overloads, "BodyToHitOnLanding", "BodyToBreakOnLanding", "Pos", "Camera",
    // "AdditionnalHoldPosToLock" and "InventoryExtraYaw".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override;
    // Loads every animation, binds the camera and the lock list, gives a place whose props name neither
    // a seat nor a standing place bit 0, and clears the run-time bytes.
    void Bind() override;
    // Clears the occupant and both run-time bytes, lets go of the animations and forgets the camera and
    // the lock list.
    void Unbind() override;

    // The hero's (category 0) animation or offset, else that of the first entry of the category in the
    // matching NPC list; null when there is none.
    const CAnimRef* GetStandAnim(int32_t category) const;
    const CHoldOffset* GetStandOffset(int32_t category) const;
    const CAnimRef* GetDeathAnim(int32_t category) const;
    const CHoldOffset* GetDeathOffset(int32_t category) const;
    const CAnimRef* GetHitAnim(int32_t category) const;
    const CHoldOffset* GetHitOffset(int32_t category) const;
    const COverloadedAnim* FindOverloadedAnim(int32_t category, uint64_t id) const;

    // ---- Occupancy and use (main thread only) ----
    // Makes the character the occupant (a change only when it is not already), with the secondary flag,
    // and every place of the lock list too with the secondary flag 1.
    void SetOccupant(CEntity* character, uint8_t secondary);
    // Only the occupant frees the place, and with it every place of the lock list.
    void ClearOccupant(CEntity* character);
    // Reason 1 without a character; else the place's "Validity" for the character's kind, handed the
    // character's body only while it is a pure dynamic one. A place without a validity is valid.
    bool CheckValidity(CEntity* character, int32_t kindIndex, int32_t* reason) const;
    // Room unless the place asks for the room check, the character stands on a character body and does not
    // hold the place; then its shape must be free at the place (layer 7, the hero's query flag 0x10000).
    bool CheckRoom(CEntity* character, CEntity* vehicle) const;
    // Room (else reason 8) and no other occupant (else reason 2) here and through the whole lock tree; every
    // locked place is tested even after a failure, and the last reason written stays.
    bool CheckLockChain(CEntity* character, CEntity* vehicle, CHoldVisitList& visited, int32_t* reason) const;
    bool CanBeUsedBy(CEntity* character, int32_t kindIndex, CEntity* vehicle, int32_t* reason) const;
    // The in-use byte; the character's body in layer 1 unless the place keeps its layer (bit 2); for the
    // hero the place's camera.
    void BeginUse(CEntity* character);
    // The in-use byte cleared; the hero's body back in layer 21, an NPC on a character body in the layer
    // the mode table gives; the hero's place camera let go.
    void EndUse(CEntity* character, const CHoldPositionSet* set);
    // "Pos" (in the level's frame at the owner's placement) carried to where the owner is now; zero
    // without an owner.
    Vec4 GetWorldPos(const CEntity* owner) const;

    std::unique_ptr<CLinkCondition> validity;  // "Validity"; null: no condition
    uint32_t props = 0;
    CAnimRef standAnim, deathAnim, hitAnim;
    CHoldOffset standOffset, deathOffset, hitOffset;
    std::vector<CCategoryAnim> npcStandAnims, npcDeathAnims, npcHitAnims;
    std::vector<COverloadedAnim> heroOverloads;
    std::vector<CCategoryAnimOverloads> npcOverloads;  // category and overloads only
    uint64_t bodyToHitOnLanding = 0;
    uint64_t bodyToBreakOnLanding = 0;
    Vec4 position = {0.0f, 0.0f, 0.0f, 0.0f};  // in the owner's frame
    uint64_t cameraId = 0;
    CEntity* camera = nullptr;
    std::vector<uint64_t> lockIds;
    std::vector<CHoldPosition*> locks;  // a null for an id no bank holds
    float inventoryExtraYaw = 0.0f;
    std::unique_ptr<CHoldPositionEntry> entryPoint;               // "EntryPoint"; null: none
    std::unique_ptr<CHoldLinkAction> exitToStand;                 // "ExitToStand"; null: none
    std::vector<std::unique_ptr<CHoldLinkAction>> possibleLinks;  // "PossibleLinks": moves to other places

    // ---- Link actions (main thread only) ----
    // Whether the character may take the link from this place now: the link's command holds for the
    // input (null: nothing held), the away flag and the direction toward `target`, else reason 3; then the
    // link's start test (its validity for the kind with the owner's body, speed tested; the target place
    // usable by the character; reach and ground).
    bool TryLinkAction(int32_t kindIndex, CHoldLinkAction& link, CEntity* character, const CHoldInput* input,
                       bool away, CEntity* owner, int32_t* reason, const CHoldPosition* target,
                       const Vec4& direction) const;
    // The stand exit tried with the input; when it does not pass and the reason is still 0, reason 1.
    bool TryExitToStand(int32_t kindIndex, CEntity* character, const CHoldInput* input, CEntity* owner,
                        int32_t* reason) const;
    // Where the stand exit puts a character: its offset carried with the owner, upright with the offset's
    // heading and down on the ground a ray finds (from a metre above it, ten long); false, reason 8, when
    // no ground is there or the place has no stand exit.
    bool FindStandExit(CEntity* owner, Mat44& out, int32_t* reason) const;
    // Whether the entry link may start for the hero toward its target: its validity for kind 0 (speed
    // tested, the owner's body) and the target usable by him.
    bool EntryAllowsHero(CEntity* hero, CEntity* owner, int32_t* reason) const;
    // Offers the entry point to the hero: when it allows him, its hero action's own tests (zone, reach,
    // angle) decide and hand him the offer. False when nothing was offered.
    bool OfferEntries(CEntity* owner) const;

    // Run time.
    CEntity* occupant = nullptr;
    uint8_t secondaryLock = 0;
    uint8_t inUse = 0;
};

// What an NPC's place choice asks of each place: false rejects it; it may add a preference to the score,
// which starts at 0 for each place.
using HoldPlaceFilter = bool (*)(const CHoldPosition& place, float* score, void* context);

// What the hero's own side does while he holds a place: `hold` every frame he sits (his locomotion kept
// still at the place, not falling, the game camera still following him), `release` once he is out.
// Installed at start-up; a member left null does nothing.
struct CHoldHeroHooks {
    void (*hold)(CEntity* hero, CEntity* holder) = nullptr;
    void (*release)(CEntity* hero) = nullptr;
};

// The hold positions an actor carries.
class CHoldPositionSet {
  public:
    static CHoldHeroHooks s_HeroHooks;

    // "HoldPositions" (the ids), "Camera", "OverloadedHeroAnims", "OverloadedHeroAnimGraph",
    // "PositionsHeroAnimGraph", "OverloadedNPCsAnims" and "GlobalOffset" of the set's node.
    void Read(const oxXMBNode& node);
    void Clear();
    // Binds the places (in the bank and its parents; an id none holds stays null and is skipped), the
    // camera, the graphs and the overloads' animations, for the owner.
    void Resolve(CResourceBank* bank, CEntity* ownerEntity);
    // Forgets the owner, the places (their count stays), the camera and the graphs, and lets go of the
    // overloads' animations.
    void Unresolve();

    // The hero's graph for category 0, else the first NPC entry's of the category; null when none.
    const void* GetOverloadedAnimGraph(int32_t category) const;
    const void* GetPositionsAnimGraph(int32_t category) const;
    const COverloadedAnim* FindOverloadedAnim(int32_t category, uint64_t id) const;
    // The places bound, nulls skipped.
    int32_t PlaceCount() const;
    // No place has an occupant.
    bool AreAllFree() const;
    // The place of that name (null: none).
    CHoldPosition* FindPlaceByName(const char* name) const;
    // With points as row vectors and T the owner's placement: (extra · T⁻¹) · (global offset · T⁻¹), each
    // factor left out when its offset is absent or the identity.
    Mat44 GetGlobalOffsetMatrix(const CHoldOffset* extra) const;

    // The place a character at the world position takes: the highest score (the filter's preference plus a
    // vanishing share of the distance, so that among equal preferences the farthest wins, and the later
    // place on a tie) among the places it can use; null when none.
    CHoldPosition* ChooseHoldPosition(const Vec4& position, int32_t kindIndex, CEntity* character,
                                      HoldPlaceFilter filter, void* filterContext) const;

    // ---- Riding (main thread only) ----
    // The link that makes a character ride a place: the place's use test for it, then the place occupied
    // and its use begun, the character carried to the place at once; false (the reason written) when the
    // place refuses it or is none of the set's.
    bool Seat(CHoldPosition& place, CEntity* character, int32_t kindIndex, int32_t* reason);
    // The use ended and the place freed, for its occupant only; false for another character.
    bool Unseat(CHoldPosition& place, CEntity* character);
    // Where a character rides the place: the owner's orientation at the place's world position.
    Mat44 LinkFrame(const CHoldPosition& place) const;
    // Every place in use carries its occupant to its link frame (a place held only through another's lock
    // list carries no one).
    void CarryOccupants();

    // ---- Entries and exits (main thread only) ----
    // The per-frame offers of the entry points to the hero (none while he holds a place of the set).
    void Manage();
    // Some entry point allows the hero now.
    bool CanHeroEnter() const;
    // The link of the place whose entry point is that hero action; null when none.
    CHoldLinkAction* FindEntryLinkAction(const CHeroActionOffer* entry) const;
    // The place the hero's entry takes him to: among the entry points that allow him, the one whose target
    // lies nearest him (the first on a tie); null when none does.
    CHoldPosition* ChooseHeroEntry(CEntity* hero) const;
    // The place the character holds and uses in the set; null when none.
    CHoldPosition* PlaceUsedBy(const CEntity* character) const;
    // The hero's change of seat by the possible links of the place he holds, in their order: toward a free
    // place the link's own test (its command with the input, its validity, the place usable) moves him
    // there; toward a place another character holds, the command and then the two-occupant test
    // (`CLinkAction::TestHeroAction` with the action, the other place's way back to his) exchange them,
    // the other seated at his place (only marked as its holder when it was only marked at its own). The
    // place he holds afterwards; null when no link passes (the reason of the last try written).
    CHoldPosition* ChangeHeroSeat(CEntity* hero, const CHoldInput& input, ILinkHeroAction& action,
                                  int32_t* reason);

    std::vector<uint64_t> placeIds;
    std::vector<CHoldPosition*> places;
    uint64_t cameraId = 0;
    CEntity* camera = nullptr;
    std::vector<COverloadedAnim> heroOverloads;
    uint64_t heroOverloadedGraphId = 0;
    uint64_t heroPositionsGraphId = 0;
    const void* heroOverloadedGraph = nullptr;
    const void* heroPositionsGraph = nullptr;
    std::vector<CCategoryAnimOverloads> npcOverloads;
    CHoldOffset globalOffset;
    CEntity* owner = nullptr;
};

// A place as the link actions' two-occupant tests see it: its occupant, locked while it is held only
// through another place's lock list, a category accepted when the place has a stand animation for it (the
// hero always), "Validity" as its link's conditions and the link actions the owner gives it.
class CHoldPositionSeat : public ILinkSeat {
  public:
    explicit CHoldPositionSeat(CHoldPosition& place, CLinkActionSet* actions = nullptr)
        : place_(place), actions_(actions) {}
    CEntity* Occupant() const override { return place_.occupant; }
    bool IsLocked() const override { return place_.secondaryLock != 0; }
    bool LinkAccepts(int32_t category) const override;
    const CLinkCondition* Condition() const override { return place_.validity.get(); }
    CLinkActionSet* Actions() const override { return actions_; }
    const void* Key() const override { return &place_; }

  private:
    CHoldPosition& place_;
    CLinkActionSet* actions_;
};

// The set of an actor's data: null when it has no "HoldPositions" node with an item (the actor then offers
// no place); else read from the node's first item.
std::unique_ptr<CHoldPositionSet> ReadHoldPositionSet(const oxXMBNode& actorData);

// A place's entry point, stand exit and possible links: read with the place, bound and let go with it.
void LoadHoldPositionLinks(CHoldPosition& place, CResourceBank* bank, const oxXMBNode& node);
void ClearHoldPositionLinks(CHoldPosition& place);
void BindHoldPositionLinks(CHoldPosition& place, CResourceBank* bank);
void UnbindHoldPositionLinks(CHoldPosition& place);

// The bank type "HoldPosition" (once per process).
void InstallHoldPositionBankType();
