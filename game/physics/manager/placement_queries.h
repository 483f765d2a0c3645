// The game's placement questions on top of the shape queries: whether an entity's collision volume can
// move from one frame to another, where a shape must go to leave what it penetrates, and which bank a
// body came from.
#pragma once

#include <cstdint>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/math/mathlib.h"

class CEntity;
class CResourceBank;

// The caller's options of a placement query.
struct CPhysPlacementOptions {
    float minBlockingSize = 0.0f;  // 0: a body of any size blocks
    uint8_t useBodyNames = 0;
    float minPenetration = 0.0f;  // 0: any contact blocks
    uint8_t groundTest = 0;       // ground the volume stands on or can step onto does not block
};

// 1 when nothing blocks the entity's volume swept from `from` to `to`, 0 when something does. An entity
// without a physics controller, or whose controller has no volume to sweep, is never free. With reportAll
// every hit is judged rather than stopping at the first that blocks, and a blocking vehicle's root body goes
// into the ignore list of the moving character's controller.
uint8_t PhysPrimitiveOverlapQuery(CEntity* entity, const Mat44& from, const Mat44& to, uint32_t layer,
                                  uint32_t filterInfo, CPhysicsFlagFilter* filter,
                                  const CPhysPlacementOptions& options, uint8_t reportAll);

// The penetration solver's contacts: at most this many, and normals this close count as one plane.
constexpr int32_t kPenetrationMaxContacts = 1024;
constexpr float kPenetrationSameNormal = 0.99f;

// The solver planes of a set of contacts (position, normal, signed distance as the queries report them)
// seen from the query's origin: the first contact as it is, each further one turned to face the origin
// and kept when no kept plane has nearly its normal; a shallow penetration p becomes the plane's offset
// -p, a deeper one (beyond 0.05) a plane at offset 0 moving out at p x the sub-step rate. The two
// priority-2 planes that hold the point vertically come last.
std::vector<kit::SurfaceConstraint> BuildPenetrationPlanes(const CQueryResult* hits, int32_t count,
                                                           const Vec4& origin, float subStepRate);

// Writes the position nearest to the frame's translation at which the shape penetrates nothing; writes
// nothing when the shape touches nothing there.
void PhysResolvePenetration(kit::Shape* shape, const Mat44& frame, uint32_t layer,
                            const CPhysicsHitFilter* filter, Vec4& out);

// The bank whose data the body came from: its package's bank, or for a height-map sector body its
// sector's; null otherwise.
CResourceBank* PhysGetBodyBank(const kit::WorldObject* body);
