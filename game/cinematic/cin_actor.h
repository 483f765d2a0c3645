// Cinematic actor resources (bank type "CinActor"): for one actor entity, the animations that cinematics
// play on it (its cinematic tracks, its ordinary tracks) and, per behaviour, the animations that replace the
// behaviour's own. The resource attaches itself to its actor when its bank activates; the actor looks its
// animations up through it by name id.
#pragma once

#include <cstdint>
#include <vector>

#include "game/objects/actors/actor_entity.h"
#include "game/objects/actors/actor_facial.h"
#include "game/objects/resource.h"

class CBehavior;
class CEntity;

struct CCinOverloadedBehavior {
    uint64_t behaviorId = 0;  // "ForBehavior"
    CBehavior* behavior = nullptr;
    CAnimRef* anims = nullptr;  // "OverloadedAnims", from the bank's arena
    uint32_t animCount = 0;
};

class CCinActor final : public CResource, public CCinematicActorTracks {
  public:
    ~CCinActor() override;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override;
    void Bind() override;
    void Unbind() override;
    // Attachment to the actor, and its undoing.
    void Activate() override;
    void Deactivate() override;

    const CAnimTrackPair* FindAnim(uint64_t nameId) const override;
    // Whether the reference is one of the overloaded animation lists' entries (by address).
    bool OwnsOverloadedAnim(const CAnimRef* ref) const;

    uint64_t actorId = 0;  // "actor"
    CEntity* actor = nullptr;
    std::vector<CAnimTrackPair> cinematicTracks;  // "CinAnimTracks"
    std::vector<CAnimTrackPair> ordinaryTracks;   // "AnimTracks", only when the node has the key
    bool hasOrdinaryTracks = false;
    CCinOverloadedBehavior* overloads = nullptr;  // "OverloadedBehaviorsResources", from the bank's arena
    uint32_t overloadCount = 0;
    bool attached = false;

    // ---- Facial animation
    // "FaceFxTrks": the facial-animation tracks, bound with the resource.
    const CFacialTrackRef* FindFacialTrack(const char* name) const override;
    std::vector<CFacialTrackRef> faceTracks;
    // ---- end of facial animation
};

// The entity a cinematic actor without its own actor attaches to when it has ordinary tracks (the hero);
// null installs the default, which has none.
void SetCinActorDefaultActor(CEntity* (*hero)());

void InstallCinActorBankType();
void RemoveCinActorBankType();
