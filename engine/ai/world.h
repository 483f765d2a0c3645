// The AI middleware's world as the game sees it: stepped by a given duration from one thread while the
// others touch it only under their own lock. It keeps the world time, its entity and team lists (found
// by name), the callback told when the world removes an entity, and its services by class name. The world
// holds no navigation yet: its lists and services stay empty, and a step only advances the world time.
#pragma once

#include <cstdint>
#include <vector>

namespace Kaim {

// An object of the world's entity list.
class CEntity {
  public:
    virtual ~CEntity() = default;
    virtual const char* Name() const { return ""; }
};

// A team of the world's team list.
class CTeam {
  public:
    virtual ~CTeam() = default;
    virtual const char* Name() const { return ""; }
};

// Told when the world removes one of its entities, before the entity goes.
using EntityRemovalCallback = void (*)(CEntity* removed, void* user);

class CWorld {
  public:
    CWorld() = default;
    CWorld(const CWorld&) = delete;
    CWorld& operator=(const CWorld&) = delete;

    // Advances the world by `duration` seconds (0 while the game is paused: the world still runs its
    // step). A negative or non-finite duration counts as 0.
    void Step(float duration);
    // Empties the world; its clock, its step count and the removal callback stay.
    void Reset();

    double Time() const { return time_; }
    uint32_t StepCount() const { return steps_; }

    const std::vector<CEntity*>& Entities() const { return entities_; }
    const std::vector<CTeam*>& Teams() const { return teams_; }
    // The first entity or team of that name; null for none or a null name.
    CEntity* FindEntity(const char* name) const;
    CTeam* FindTeam(const char* name) const;

    // One callback at a time; null removes it.
    void SetEntityRemovalCallback(EntityRemovalCallback callback, void* user);
    EntityRemovalCallback RemovalCallback() const { return removal_; }

    // The world's service of that class; null when it has none (no service exists yet).
    void* FindService(const char* className) const;

  private:
    double time_ = 0.0;
    uint32_t steps_ = 0;
    std::vector<CEntity*> entities_;
    std::vector<CTeam*> teams_;
    EntityRemovalCallback removal_ = nullptr;
    void* removalUser_ = nullptr;
};

}  // namespace Kaim
