// The AI middleware's world as the game sees it: made from the definition tree (its global values, its
// global services made by class, its time manager and the definitions it later makes entities, brains
// and teams from), stepped by a given duration from one thread while the others touch it only under
// their own lock. It keeps the world time, its entity and team lists (found by name), the callback told
// when the world removes an entity, and its services found by class.
//
// Threads: made on the main thread; then stepped by one thread (the AI thread under the game's AI lock).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ai/objects.h"
#include "engine/ai/time_manager.h"

namespace Kaim {

class CWorldDefinition;

// Told when the world removes one of its entities, before the entity goes.
using EntityRemovalCallback = void (*)(CEntity* removed, void* user);

class CWorld : public CAllocated {
  public:
    CWorld() = default;
    ~CWorld();
    CWorld(const CWorld&) = delete;
    CWorld& operator=(const CWorld&) = delete;

    // Makes the world from the definition, which must outlive it: the root's OneMeter, MaxEntity, MaxTeam
    // and Tpf; the definitions of entities, brains, agents, services and teams by name; the time manager
    // from TimeMgt; then each service of GlobalServices in order, made by its class, initialised and
    // given its definition's leaves. False, with the reason logged, when a value is missing or wrong, a
    // global service cannot be made or refuses a parameter, or the world was made before.
    bool Create(const CWorldDefinition& definition);
    bool Created() const { return created_; }

    // Advances the world by `duration` seconds (0 while the game is paused: the world still runs its
    // step): the time manager begins a step, each service updates, then each entity in list order updates
    // and its brain thinks; the world time then grows by the duration. A negative or non-finite duration
    // counts as 0.
    void Step(float duration);
    // Empties the world of its entities and teams (those it made are deleted); its clock, its step count,
    // its services and the removal callback stay.
    void Reset();

    double Time() const { return time_; }
    uint32_t StepCount() const { return steps_; }
    float OneMeter() const { return oneMeter_; }
    int32_t MaxEntity() const { return maxEntity_; }
    int32_t MaxTeam() const { return maxTeam_; }
    int32_t Tpf() const { return tpf_; }
    CTimeManager& TimeManager() { return timeManager_; }
    const CTimeManager& TimeManager() const { return timeManager_; }

    // An entity of the named definition: its class, its action class, its brain with its service and
    // agents (each by the class its definition names) and its profile; added to the world's list and
    // owned by the world. Null, with the reason logged, for an unknown definition or class, a class
    // without factory or a full world (MaxEntity).
    CEntity* CreateEntity(const char* definitionName, const char* name, void* user);
    // A team of the named definition, with room for `capacity` members; null as for an entity (MaxTeam).
    CTeam* CreateTeam(const char* definitionName, const char* name, uint32_t capacity);
    // Removes an entity from the list (telling the removal callback) and deletes it when the world made
    // it.
    void DestroyEntity(CEntity* entity);

    const TVector<CEntity*>& Entities() const { return entities_; }
    // Entities and teams join the lists at the end and leave them by pointer; the world does not own
    // those given to it.
    void AddEntity(CEntity* entity);
    void RemoveEntity(CEntity* entity);
    void AddTeam(CTeam* team);
    const TVector<CTeam*>& Teams() const { return teams_; }
    // True while the world keeps the entity it made (until DestroyEntity or Reset deletes it).
    bool Owns(const CEntity* entity) const;
    // The first entity or team of that name; null for none or a null name.
    CEntity* FindEntity(const char* name) const;
    CTeam* FindTeam(const char* name) const;

    // One callback at a time; null removes it.
    void SetEntityRemovalCallback(EntityRemovalCallback callback, void* user);
    EntityRemovalCallback RemovalCallback() const { return removal_; }

    // What the game keeps with its world (its pool of free-standing stimulus entities); the world never
    // reads it.
    void* host = nullptr;

    // The definitions the world is made from, by exact name. A name given twice keeps the first; null for a
    // name the world does not know. A made world holds its definition elements here.
    void AddEntityDefinition(const char* name, void* definition);
    void AddTeamDefinition(const char* name, void* definition);
    void* FindEntityDefinition(const char* name) const;
    void* FindTeamDefinition(const char* name) const;
    // How many look-ups the definitions have answered (both kinds).
    uint32_t DefinitionLookUps() const { return lookUps_; }
    int32_t EntityDefinitionCount() const { return static_cast<int32_t>(entityDefinitions_.size()); }
    int32_t TeamDefinitionCount() const { return static_cast<int32_t>(teamDefinitions_.size()); }
    int32_t BrainDefinitionCount() const { return static_cast<int32_t>(brainDefinitions_.size()); }
    int32_t AgentDefinitionCount() const { return static_cast<int32_t>(agentDefinitions_.size()); }
    int32_t ServiceDefinitionCount() const { return static_cast<int32_t>(serviceDefinitions_.size()); }

    // The first of the world's services whose class is, or derives from, the metaclass; null for none.
    CWorldService* FindService(const CMetaClass* metaClass) const;
    // The same by the name of a world-service class.
    CWorldService* FindService(const char* className) const;
    int32_t ServiceCount() const { return static_cast<int32_t>(services_.size()); }
    CWorldService* Service(int32_t index) const {
        return index >= 0 && index < ServiceCount() ? services_[static_cast<size_t>(index)].get() : nullptr;
    }

  private:
    struct Definition {
        TString name;
        void* object;
        bool element;  // an element of the world's definition tree
    };
    static void* FindDefinition(const TVector<Definition>& list, const char* name);
    static const CWorldDefinition* FindElement(const TVector<Definition>& list, const char* name);
    bool MakeGlobalService(const CWorldDefinition& leaf);
    std::unique_ptr<CBrain> MakeBrain(const CWorldDefinition& definition, CEntity& entity);

    bool created_ = false;
    double time_ = 0.0;
    uint32_t steps_ = 0;
    float oneMeter_ = 1.0f;
    int32_t maxEntity_ = 0;
    int32_t maxTeam_ = 0;
    int32_t tpf_ = 0;
    CTimeManager timeManager_;
    TVector<std::unique_ptr<CWorldService>> services_;
    TVector<CEntity*> entities_;
    TVector<CTeam*> teams_;
    TVector<std::unique_ptr<CEntity>> ownEntities_;
    TVector<std::unique_ptr<CTeam>> ownTeams_;
    TVector<Definition> entityDefinitions_;
    TVector<Definition> teamDefinitions_;
    TVector<Definition> brainDefinitions_;
    TVector<Definition> agentDefinitions_;
    TVector<Definition> serviceDefinitions_;
    mutable uint32_t lookUps_ = 0;
    EntityRemovalCallback removal_ = nullptr;
    void* removalUser_ = nullptr;
};

// Makes an object of the class with the arguments; null when the class has none or no factory (logged
// once per class: "AI class %s has no factory") or when the factory fails.
void* CreateByClass(const CMetaClass* metaClass, const CFactoryArgs& args);

}  // namespace Kaim
