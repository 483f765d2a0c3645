// Swarms spawned on a ShaderZ swarm's surface by other entities: each has a centre that moves by the steering
// vector its user writes every frame and, while the centre is over one of the surface's elements, a target
// marker there that the swarm's creatures chase, so the surface shows the swarm where it goes. A swarm off
// the surface has no marker (the surface cannot show it there) and gets one again when it comes back. The
// manager belongs to one CShaderZSystem and is reached through any of its elements; it keeps its swarms in a
// fixed table inside the system, so a handle stays readable for the system's life. Main thread.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CBoid;
class CShaderZBoid;
class CShaderZElement;
class CShaderZFlock;

struct CShaderZSwarm {
    Vec4 steering = {0, 0, 0, 0};  // the centre's velocity, written by the swarm's user
    Vec4 centre = {0, 0, 0, 1};
    CShaderZBoid* marker = nullptr;  // null off the surface, or once the flock has dropped it
    CShaderZElement* element = nullptr;
    int32_t markerKind = 0;
    float markerLifetime = -1.0f;
    float markerPower = 1.0f;
    bool dropped = false;  // the flock removed its marker (it expired): none is made again
    bool used = false;
};

class CShaderZSwarmManager {
  public:
    static constexpr int32_t kMaxSwarms = 8;

    explicit CShaderZSwarmManager(CShaderZFlock& flock) : flock_(flock) {}
    virtual ~CShaderZSwarmManager() = default;
    CShaderZSwarmManager(const CShaderZSwarmManager&) = delete;
    CShaderZSwarmManager& operator=(const CShaderZSwarmManager&) = delete;

    // A swarm centred on the position, its marker of the kind (with its lifetime and power) and as many
    // creatures spawned there on the element's flock when the position is over the surface. Null (logged)
    // without an element of this manager's swarm or when the table is full; a swarm whose marker the flock
    // refuses still moves, unmarked.
    CShaderZSwarm* SpawnShaderZSwarm(const Vec4& position, int32_t creatures, CShaderZElement* element,
                                     int32_t markerKind, float lifetime, float power);
    // Its marker leaves the flock and its slot is free again; false for a handle this manager does not
    // hold (already released, or another manager's).
    virtual bool ReleaseSwarm(CShaderZSwarm* swarm);
    // Before the flock's step: every centre moves by its steering; over the surface its marker stands there
    // at rest (made when it has none), off the surface it has none.
    void Update(float dt);
    // The flock is removing the boid: no swarm keeps it as its marker.
    void ForgetMarker(const CBoid* boid);
    void ReleaseAll();
    int32_t Count() const;

  private:
    bool OverSurface(const Vec4& point) const;
    void PlaceMarker(CShaderZSwarm& swarm);

    CShaderZFlock& flock_;
    CShaderZSwarm swarms_[kMaxSwarms];
};
