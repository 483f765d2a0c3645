/*
 * Moves a small table of swarm centres over a ShaderZ surface and keeps a flock boid at each
 * centre that lies on it. Update drives this every frame, while ForgetMarker carries news the
 * other way, from the flock to the slots. A marker is therefore detached from its slot before the
 * manager removes it, so that its own removals are not taken for the flock's.
 */
#include "game/lighting/shaderz/shaderz_swarms.h"

#include "game/effects/boids/shaderz_flock.h"
#include "game/lighting/shaderz/shaderz_system.h"
#include "game/lighting/shaderz_element.h"
#include "game/objects/registry/object_host.h"

CShaderZSwarmManager* CShaderZElement::SwarmManager() const {
    // The manager lives inside the system, so an element reaches one only while it is linked to a
    // system.
    return system ? &system->swarms : nullptr;
}

CShaderZSwarm* CShaderZSwarmManager::SpawnShaderZSwarm(const Vec4& position, int32_t creatures,
                                                       CShaderZElement* element, int32_t markerKind,
                                                       float lifetime, float power) {
    // Comparing flock addresses shows whether the element belongs to the system this manager is
    // part of.
    if (!element || !element->system || &element->system->flock != &flock_) {
        ObjectLog().Error("ShaderZ swarms: no element of this swarm to spawn on\n");
        return nullptr;
    }
    CShaderZSwarm* swarm = nullptr;
    for (CShaderZSwarm& s : swarms_)
        if (!s.used) {
            swarm = &s;
            break;
        }
    if (!swarm) {
        ObjectLog().Error("ShaderZ %s: all %d swarms are taken; no swarm spawned\n", element->system->name,
                          kMaxSwarms);
        return nullptr;
    }
    *swarm = CShaderZSwarm();
    swarm->used = true;
    swarm->element = element;
    swarm->centre = {position.x, position.y, position.z, 1.0f};
    swarm->markerKind = markerKind;
    swarm->markerLifetime = lifetime;
    swarm->markerPower = power;
    // A swarm started off the surface gets no creatures later either, because Update makes only
    // its marker.
    if (!OverSurface(swarm->centre)) return swarm;
    PlaceMarker(*swarm);
    if (!swarm->marker)
        ObjectLog().Error("ShaderZ %s: the flock refused a swarm's marker; its creatures do not follow it\n",
                          element->system->name);
    for (int32_t i = 0; i < creatures; ++i)
        if (!element->SpawnBoid(kBoidCreature, swarm->centre, lifetime, power)) break;
    return swarm;
}

bool CShaderZSwarmManager::OverSurface(const Vec4& point) const {
    // Term clears the flock's owner, after which every point counts as off the surface.
    const auto* system = dynamic_cast<const CShaderZSystem*>(flock_.owner);
    return system && system->FindElementAt(point) != nullptr;
}

void CShaderZSwarmManager::PlaceMarker(CShaderZSwarm& swarm) {
    if (!swarm.marker && !swarm.dropped)
        swarm.marker =
            swarm.element->SpawnBoid(swarm.markerKind, swarm.centre, swarm.markerLifetime, swarm.markerPower);
    if (!swarm.marker) return;
    swarm.marker->position = swarm.centre;
    swarm.marker->velocity = kVec4Zero;
}

bool CShaderZSwarmManager::ReleaseSwarm(CShaderZSwarm* swarm) {
    // A pointer outside this table is rejected before it is read.
    if (!swarm || swarm < swarms_ || swarm >= swarms_ + kMaxSwarms || !swarm->used) return false;
    CShaderZBoid* marker = swarm->marker;
    *swarm = CShaderZSwarm();
    if (marker) flock_.Remove(marker);
    return true;
}

void CShaderZSwarmManager::Update(float dt) {
    for (CShaderZSwarm& s : swarms_) {
        if (!s.used) continue;
        // The steering's w is replaced by 0 so the centre stays a point with w 1.
        s.centre = Vec4Add(s.centre, Vec4Scale({s.steering.x, s.steering.y, s.steering.z, 0.0f}, dt));
        if (OverSurface(s.centre)) {
            PlaceMarker(s);
        } else if (CShaderZBoid* marker = s.marker) {
            // Cleared first, so ForgetMarker finds no match and does not set dropped, which would
            // keep PlaceMarker from making a new marker when the swarm returns.
            s.marker = nullptr;
            flock_.Remove(marker);
        }
    }
}

void CShaderZSwarmManager::ForgetMarker(const CBoid* boid) {
    for (CShaderZSwarm& s : swarms_)
        if (s.used && s.marker == boid) {
            s.marker = nullptr;
            s.dropped = true;
        }
}

void CShaderZSwarmManager::ReleaseAll() {
    for (CShaderZSwarm& s : swarms_)
        if (s.used) ReleaseSwarm(&s);
}

int32_t CShaderZSwarmManager::Count() const {
    int32_t n = 0;
    for (const CShaderZSwarm& s : swarms_)
        n += s.used ? 1 : 0;
    return n;
}
