// The spawners' two questions to the physics world: which bodies stand on a spawn spot (a sphere overlap
// for the actor's collision layer), and whether there is ground under an actor (a sphere cast down that
// leaves out the bodies of one bank, so that a bank about to go no longer counts as ground).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "game/world/spawners/actor_pool_spawner.h"

class CEntity;
class CResourceBank;

// The filter word of the spot query. Its layer field gives way to the actor's layer; its bit 31 would have
// the world's filter refuse every body, so the query keeps the layer alone.
constexpr uint32_t kSpawnSpotFilterWord = 0x80000010;
// A spot or an actor without a box is asked about with a sphere of this radius, not a point.
constexpr float kSpawnQueryMinRadius = 0.01f;

// The bodies a sphere of the layer meets, other than the actor's own and the height-map ground: a dynamic
// body is a hit (pushable unless its controller says otherwise, with its box diagonal squared); a body of
// the static kind sets staticHit. Nothing without a physics world.
void QuerySpawnSpot(const CEntity& actor, const Vec4& centre, float radius, uint32_t layer,
                    std::vector<CSpawnSpotHit>& hits, bool& staticHit);

// Whether a sphere of the layer swept from the centre down by the depth meets anything other than the
// actor's own bodies and the bodies of the ignored bank (what it touches where it starts counts). False
// without a physics world.
bool SpawnGroundBelow(const CEntity* actor, const Vec4& centre, float radius, float depth, uint32_t layer,
                      const CResourceBank* ignored);
