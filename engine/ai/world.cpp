#include "engine/ai/world.h"

#include <cmath>
#include <cstring>

namespace Kaim {

void CWorld::Step(float duration) {
    if (std::isfinite(duration) && duration > 0.0f) time_ += duration;
    ++steps_;
}

void CWorld::Reset() {
    // The world's clock runs on through a reset, as its timed tasks count from it; what lives in the world
    // goes (nothing lives in it yet).
    entities_.clear();
    teams_.clear();
}

CEntity* CWorld::FindEntity(const char* name) const {
    if (!name) return nullptr;
    for (CEntity* entity : entities_)
        if (std::strcmp(entity->Name(), name) == 0) return entity;
    return nullptr;
}

CTeam* CWorld::FindTeam(const char* name) const {
    if (!name) return nullptr;
    for (CTeam* team : teams_)
        if (std::strcmp(team->Name(), name) == 0) return team;
    return nullptr;
}

void CWorld::SetEntityRemovalCallback(EntityRemovalCallback callback, void* user) {
    removal_ = callback;
    removalUser_ = callback ? user : nullptr;
}

void* CWorld::FindService(const char* className) const {
    (void)className;
    return nullptr;
}

}  // namespace Kaim
