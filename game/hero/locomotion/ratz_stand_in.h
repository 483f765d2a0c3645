// The Playground's kick target ("ATMB", below "ANPC"): a plain character on a ragdoll that the hero's kick
// locks on as it does on a Ratz. Nothing else strikes it, so it looks for the hero's kick in his hit gauge,
// as a creature that sees a blow coming: a hit of the kick's mask whose box reaches its body throws it by its
// projection behaviour, pushed along the hero's kick. The Ratz itself ('ARTZ') is game/creatures/ratz's.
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
    static CEntityClassDesc s_ClassDesc;  // "ATMB", below "ANPC"

    void Manage() override;

    // Thrown by its projection behaviour with the push of the kick whose box reached it; false when it has
    // no projection behaviour or is already thrown or getting up.
    bool TakeKick(const Obb& kick, const Vec4& push);
};

// The kick target's class code.
constexpr uint32_t kKickTargetClassCode = 0x41544D42u;  // "ATMB"

// Registers "ATMB" (the hero's classes register it).
void RegisterRatzStandIn();
