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
#include "game/objects/actors/actor_entity.h"
#include "game/objects/resource.h"

class CEntity;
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

// The first overload of that id in the hero's list (category 0) or in the list of the first NPC entry of
// the category; none for the id of all ones.
const COverloadedAnim* FindCategoryOverload(const std::vector<COverloadedAnim>& hero,
                                            const std::vector<CCategoryAnimOverloads>& npcs, int32_t category,
                                            uint64_t id);

enum : uint32_t {
    kHoldPropsSeat = 0x1,
    kHoldPropsStand = 0x2,
    kHoldPropsRoomCheck = 0x4,  // the character's shape must fit at the place
};

// A "HoldPosition" record of a bank.
class CHoldPosition : public CResource {
  public:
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
    // Run time.
    CEntity* occupant = nullptr;
    uint8_t secondaryLock = 0;
    uint8_t inUse = 0;
};

// The hold positions an actor carries.
class CHoldPositionSet {
  public:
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

// The set of an actor's data: null when it has no "HoldPositions" node with an item (the actor then offers
// no place); else read from the node's first item.
std::unique_ptr<CHoldPositionSet> ReadHoldPositionSet(const oxXMBNode& actorData);

// The bank type "HoldPosition" (once per process).
void InstallHoldPositionBankType();
