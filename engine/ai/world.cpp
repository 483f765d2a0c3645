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

void CWorld::AddEntity(CEntity* entity) {
    if (entity) entities_.push_back(entity);
}

void CWorld::RemoveEntity(CEntity* entity) {
    for (auto it = entities_.begin(); it != entities_.end(); ++it)
        if (*it == entity) {
            if (removal_) removal_(entity, removalUser_);
            entities_.erase(it);
            return;
        }
}

void CWorld::AddTeam(CTeam* team) {
    if (team) teams_.push_back(team);
}

void CWorld::SetEntityRemovalCallback(EntityRemovalCallback callback, void* user) {
    removal_ = callback;
    removalUser_ = callback ? user : nullptr;
}

void CWorld::AddEntityDefinition(const char* name, void* definition) {
    if (name && !FindDefinition(entityDefinitions_, name)) entityDefinitions_.push_back({name, definition});
}

void CWorld::AddTeamDefinition(const char* name, void* definition) {
    if (name && !FindDefinition(teamDefinitions_, name)) teamDefinitions_.push_back({name, definition});
}

void* CWorld::FindDefinition(const std::vector<Definition>& list, const char* name) {
    if (!name) return nullptr;
    for (const Definition& d : list)
        if (d.name == name) return d.object;
    return nullptr;
}

void* CWorld::FindEntityDefinition(const char* name) const {
    ++lookUps_;
    return FindDefinition(entityDefinitions_, name);
}

void* CWorld::FindTeamDefinition(const char* name) const {
    ++lookUps_;
    return FindDefinition(teamDefinitions_, name);
}

void* CWorld::FindService(const char* className) const {
    (void)className;
    return nullptr;
}

}  // namespace Kaim
