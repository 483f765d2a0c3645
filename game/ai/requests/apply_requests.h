// Applying the requests: the AI step's first work carries out every request of the AI-side buffer against
// the AI world, table by table in a fixed order, so that one step may create an object and put it to use
// and the later of two opposite requests about one object in a frame wins (a deactivation, disabling or
// removal clears the same object's earlier activations, enablings or additions of that frame).
//
// Threads: the AI thread inside its step, under the AI lock (tests: any one thread).
#pragma once

#include <cstdint>

#include "game/ai/proxies/ai_proxy.h"
#include "game/ai/requests/request_buffer.h"

class CEntity;
class CAiObjectList;

namespace Kaim {
class CMetaClass;
class CTeam;
}  // namespace Kaim

// A game team's record in the requests: the AI team the game side uses and the one the AI step made, the
// team's game entity, its definition, name and room for members.
struct CAiTeamProxy : CAiExchange {
    void* agent = nullptr;
    void* current = nullptr;
    CEntity* ownerEntity = nullptr;
    const char* definitionName = nullptr;
    const char* teamName = nullptr;
    uint32_t memberCapacity = 0;
};

// A game entity's path object in the requests: the AI path object the game side uses and the one the AI
// step made, the owner, the path object's class and its path-data family.
struct CAiPathObjectProxy : CAiExchange {
    void* agent = nullptr;
    void* current = nullptr;
    CEntity* owner = nullptr;
    const Kaim::CMetaClass* pathObjectClass = nullptr;
    int32_t family = 0;
};

// What the requests are carried out on: the AI world and its services. Each operation is the
// middleware's; the defaults do nothing (and answer null, false or 0).
class CAiRequestTarget {
  public:
    virtual ~CAiRequestTarget() = default;
    virtual void RetirePathData(const CAiPathDataRetire& request) { (void)request; }
    virtual void AnnouncePathData(const CAiPathDataAnnounce& request) { (void)request; }
    virtual void RemoveMember(void* aiEntity, void* aiTeam) { (void)aiEntity, (void)aiTeam; }
    virtual void SetTeamActive(void* aiTeam, bool active) { (void)aiTeam, (void)active; }
    virtual void DestroyTeam(void* aiTeam) { (void)aiTeam; }
    // The new AI team of the record (its owner word set), or null.
    virtual void* CreateTeam(const CAiTeamProxy& record) {
        (void)record;
        return nullptr;
    }
    virtual bool InWorld(void* aiEntity) {
        (void)aiEntity;
        return false;
    }
    virtual void AddToWorld(void* aiEntity) { (void)aiEntity; }
    virtual void RemoveFromWorld(void* aiEntity) { (void)aiEntity; }
    virtual void DestroyEntity(void* aiEntity) { (void)aiEntity; }
    // The new AI entity of the game AI entity, or null.
    virtual void* CreateEntity(CAiEntity& entity) {
        (void)entity;
        return nullptr;
    }
    virtual void AddMember(void* aiEntity, void* aiTeam) { (void)aiEntity, (void)aiTeam; }
    virtual void DestroyPathObject(void* pathObject) { (void)pathObject; }
    // The new AI path object of the record (its owner set and reset), or null.
    virtual void* CreatePathObject(const CAiPathObjectProxy& record) {
        (void)record;
        return nullptr;
    }
    virtual void RealiseStimulus(const AiStimulusRecord& record) { (void)record; }
    virtual void RealiseImpactStimulus(const AiStimulusRecord& record) { (void)record; }
    // The querying AI entity's obstacle mask (0 for an entity that is no base entity).
    virtual uint32_t ObstacleMask(void* aiEntity) {
        (void)aiEntity;
        return 0;
    }
    virtual bool CanGoSegment(const CAiQuerySegment& segment, void* aiEntity, uint32_t flags) {
        (void)segment, (void)aiEntity, (void)flags;
        return true;
    }
    virtual bool CanStandAt(const float point[3], float radius, void* aiEntity, uint32_t flags) {
        (void)point, (void)radius, (void)aiEntity, (void)flags;
        return true;
    }
    virtual void UnmarkPosition(const CAiMarkedPosition& position) { (void)position; }
    virtual void MarkPosition(const CAiMarkedPosition& position) { (void)position; }
};

// Carries out the buffer's requests in order: path data (17, 16), team leaves (19), team disablings (12),
// team destructions (15) and creations (14), enablings (10), entity deactivations (2), destructions (5),
// creations (4), activations (0), team joins (18), path-object removals (8) and additions (6), stimuli
// (20, 21), segment queries (22 with 23), unmarked then marked positions (25, 24). `parked` holds the AI
// entities out of the world, `inactiveTeams` the AI teams switched off. The counts stay; the query headers
// keep the result bytes written here; cleared entries become null.
void ApplyRequests(CAiRequestBuffer& buffer, CAiRequestTarget& target, CAiObjectList& parked,
                   CAiObjectList& inactiveTeams);
