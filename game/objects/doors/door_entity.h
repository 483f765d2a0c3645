// "ADOR" (`CDoorEntity`): the door entity, an actor whose leaves the characters open. While a character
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

class IScriptLight;

class CDoorEntity : public CActorEntity {
  public:
    static CEntityClassDesc s_ClassDesc;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    void Manage() override;

    bool leafWasLatched = false;
    static constexpr float kNotPlaced = 1e30f;
    float placedAngle = kNotPlaced;  // the leaf angle the entity was last drawn at

    CEntity* opener = nullptr;
    uint64_t associatedLightId = 0;
    uint64_t lightId = 0;
    uint64_t leafId = 0;
    CEntity* leaf = nullptr;
    IScriptLight* associatedLight = nullptr;
    IScriptLight* light = nullptr;
    bool cupboardInUse = false;
};

// Registers "ADOR" (once).
void RegisterDoorEntityClass();
