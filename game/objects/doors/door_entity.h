// "ADOR" (`CDoor`): the door entity, an actor whose leaves the characters open. It tells the AI world how
// characters get through it (`CDoorAiInfo`), and a blow harder than "AutoBreakLatchMinImpulse" on a latched
// leaf breaks the latch open (-1, the default, never; 0 any blow). While a character
// works one of its leaves, the door names him as its opener. A door may name the light lit while the hero
// is at it ("ActionAssociatedLight"); a cupboard names the light that shows its inside while it stands
// open ("Light"). A door whose leaf is an entity of its own ("Leaf": a cupboard's box with its leaf) turns
// that entity; otherwise the door entity is the leaf. Its "Openable" block describes its leaves (the actor's
// doors): their hinge and latch names, whether they start locked or open, and the noises they make
// ("NoiseOnMove", "NoiseOnOpen", "NoiseOnClose", "NoiseOnSlam"). The entity is drawn where its first leaf
// stands.
// Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/actors/actor_entity.h"
#include "game/objects/doors/door_ai_info.h"

class CDoor;
class IScriptLight;

// The door's link to the AI world (its door path object on its seed edge), installed at start-up by the
// library that knows the AI's doors; without one the door tells the AI world nothing.
class IDoorAiLink {
  public:
    virtual ~IDoorAiLink() = default;
    virtual void RegisterAiLink(CDoor& door) = 0;
    virtual void UnregisterAiLink(CDoor& door) = 0;
    // Each frame on the main thread.
    virtual void UpdateAiLink(CDoor& door) = 0;
    // Inside the hand-shake.
    virtual bool SyncAiLink(CDoor& door, void* aiObject) = 0;
};
void SetDoorAiLink(IDoorAiLink* link);
IDoorAiLink* DoorAiLink();

class CDoor : public CActorEntity {
  public:
    static CEntityClassDesc s_ClassDesc;

    // The AI link's record goes with the door.
    ~CDoor() override { UnregisterAiLink(); }
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    void Manage() override;
    void ClearRuntime() override;
    bool SyncWithAi(void* aiObject) override;
    // The door's AI link through the installed `IDoorAiLink` (nothing without one): made at Init, posted
    // and served each frame, gone at Term.
    void RegisterAiLink();
    void UnregisterAiLink();
    void UpdateAiLink();

    // The door's answers for a character of a category at a position (its first leaf read).
    bool CanCategoryBreak(int32_t category) const { return aiInfo.CanCategoryBreak(category); }
    bool IsPassableFor(int32_t category) const;
    // A blow on one of the door's bodies (its squared length over four components).
    void OnImpulse(uint64_t bodyId, float impulseSquared);
    static float SquaredImpulse(const Vec4& impulse) {
        return impulse.x * impulse.x + impulse.y * impulse.y + impulse.z * impulse.z + impulse.w * impulse.w;
    }
    CEntity* HandlingCharacter() const { return opener; }

    // Bit 16 of the query word: some leaf of the door is latched (kept each frame by Manage).
    static constexpr uint32_t kLatchedQueryBit = 1u << 16;
    static constexpr float kNoAutoBreak = -1.0f;

    CDoorAiInfo aiInfo;
    CEntity* testEntity = nullptr;                  // aiInfo's "TestRef" in the door's banks
    const CDoorPieceGroups* pieceGroups = nullptr;  // null: the door has no breakable body
    Vec4 centre{0, 0, 0, 1};
    float autoBreakLatchMinImpulse = kNoAutoBreak;  // squared when the data gives a positive value
    uint32_t queryCategory = 0;

    bool leafWasLatched = false;
    static constexpr float kNotPlaced = 1e30f;
    float placedAngle = kNotPlaced;  // the leaf angle the entity was last drawn at

    CEntity* opener = nullptr;  // the character handling the door
    uint64_t associatedLightId = 0;
    uint64_t lightId = 0;
    uint64_t leafId = 0;
    CEntity* leaf = nullptr;
    IScriptLight* associatedLight = nullptr;
    IScriptLight* light = nullptr;
    bool cupboardInUse = false;

    // The AI link's state: its record (owned by the link), whether it is posted, the user the AI world
    // reported last and its state on the door, and the character whose AI asked the door open.
    void* aiRecord = nullptr;
    bool aiPosted = false;
    const void* aiUser = nullptr;
    int32_t aiState = -1;
    uint8_t aiAttached = 0;
    CEntity* aiOpenRequest = nullptr;
};

// The name the door entity had before it told the AI world about itself.
using CDoorEntity = CDoor;

// Registers "ADOR" (once).
void RegisterDoorEntityClass();
