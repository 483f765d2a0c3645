// The small creatures the hero's kick is for, while their own entity does not exist: an actor of the
// creature classes ("ANPC", and "ARTZ" below it) is a plain character. Nothing else strikes it, so it looks
// for the hero's kick in his hit gauge, as a creature that sees a blow coming: a hit of the kick's mask whose
// box reaches its body throws it by its projection behaviour, pushed along the hero's kick.
#pragma once

#include <cstdint>

#include "engine/platform/math/geometry.h"
#include "game/characters/character/character.h"

class CFightInfoList;

// The kick bit of a hit gauge's kinds (a hard kick adds 0x200).
constexpr uint32_t kKickHitKind = 0x80;

// Whether the box reaches the sphere.
bool ObbReachesSphere(const Obb& box, const Sphere& sphere);
// The creature's body: upright over its feet, this high, this thick.
constexpr float kRatzBodyHeight = 1.5f;
constexpr float kRatzBodyRadius = 0.35f;
// The first hit of the kick's kind in the gauge whose box reaches the body standing on `feet`; null when
// none does.
const Obb* FindKickReaching(const CFightInfoList& gauge, const Vec4& feet);

class CRatzStandIn : public CCharacter {
  public:
    static CEntityClassDesc
        s_NpcClassDesc;                   // "ANPC", below the character; not registered (the NPC base's is)
    static CEntityClassDesc s_ClassDesc;  // "ARTZ", below "ANPC"

    void Manage() override;

    // Thrown by its projection behaviour with the push of the kick whose box reached it; false when it has
    // no projection behaviour or is already thrown or getting up.
    bool TakeKick(const Obb& kick, const Vec4& push);
};

// Registers "ARTZ" (the hero's classes register it).
void RegisterRatzStandIn();
