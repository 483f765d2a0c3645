// The AI middleware's world as the game sees it: stepped by a given duration from one thread while the
// others touch it only under their own lock. It keeps the world time, its entity and team lists (found
// by name), the callback told when the world removes an entity, and its services by class name. The world
// holds no navigation yet: its lists and services stay empty, and a step only advances the world time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Kaim {

// An object of the world's entity list. The game's classes answer the two hand-shake calls; the
// middleware's own ignore them.
class CEntity {
  public:
    virtual ~CEntity() = default;
    virtual const char* Name() const { return ""; }
    // A game entity was removed during the frame (the game's entity, opaque to the world).
    virtual void OnGameEntityRemoved(void* gameEntity) { (void)gameEntity; }
    // The hand-shake's exchange with the game object the entity mirrors.
    virtual void SyncWithGame() {}
};

// A team of the world's team list; only an active team takes part in the hand-shake.
class CTeam {
  public:
    virtual ~CTeam() = default;
    virtual const char* Name() const { return ""; }
    virtual void OnGameEntityRemoved(void* gameEntity) { (void)gameEntity; }
    virtual void SyncWithGame() {}
    uint8_t active = 0;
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
    // Entities and teams join the lists at the end and leave them by pointer; the world does not own them.
    void AddEntity(CEntity* entity);
    void RemoveEntity(CEntity* entity);
    void AddTeam(CTeam* team);
    const std::vector<CTeam*>& Teams() const { return teams_; }
    // The first entity or team of that name; null for none or a null name.
    CEntity* FindEntity(const char* name) const;
    CTeam* FindTeam(const char* name) const;

    // One callback at a time; null removes it.
    void SetEntityRemovalCallback(EntityRemovalCallback callback, void* user);
    EntityRemovalCallback RemovalCallback() const { return removal_; }

    // The definitions the world is made from, by exact name: entity and team definitions. A name given
    // twice keeps the first; null for a name the world does not know (none is known yet).
    void AddEntityDefinition(const char* name, void* definition);
    void AddTeamDefinition(const char* name, void* definition);
    void* FindEntityDefinition(const char* name) const;
    void* FindTeamDefinition(const char* name) const;
    // How many look-ups the definitions have answered (both kinds).
    uint32_t DefinitionLookUps() const { return lookUps_; }

    // The world's service of that class; null when it has none (no service exists yet).
    void* FindService(const char* className) const;

  private:
    double time_ = 0.0;
    uint32_t steps_ = 0;
    std::vector<CEntity*> entities_;
    std::vector<CTeam*> teams_;
    struct Definition {
        std::string name;
        void* object;
    };
    static void* FindDefinition(const std::vector<Definition>& list, const char* name);
    std::vector<Definition> entityDefinitions_;
    std::vector<Definition> teamDefinitions_;
    mutable uint32_t lookUps_ = 0;
    EntityRemovalCallback removal_ = nullptr;
    void* removalUser_ = nullptr;
};

}  // namespace Kaim
