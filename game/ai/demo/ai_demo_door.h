// The demo's AI door ("AIDD", `CAiDemoDoor`): an actor that owns a door path object on the path data's
// edge through a doorway. Its seeds name the edge (in the seed's frame, placed by "SeedEdgesMat") and the
// two side spots; "OpenAfter" is the game time from which the door counts as open for its user. The
// creatures that may open doors cross it one at a time; the others wait at the edge's near end.
//
// Threads: main thread; SyncWithAi only inside the hand-shake (the AI thread idle, the AI lock held).
#pragma once

#include <cstdint>

#include "game/ai/pathobjects/ai_path_objects.h"
#include "game/objects/actors/actor_entity.h"

class CZone;

class CAiDemoDoor final : public CActorEntity {
  public:
    static CEntityClassDesc s_ClassDesc;  // "AIDD"
    static constexpr int32_t kMaxSeeds = 4;
    static constexpr int32_t kMaxSeedEdges = 16;

    ~CAiDemoDoor() override;
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    void Manage() override;
    // The game's fields in, the door's state out; the state's changes are logged.
    bool SyncWithAi(void* aiObject) override;

    // Reads the seeds; a seed or edge count the door cannot hold leaves it without seeds (logged).
    void ReadSeeds(const oxXMBNode& node);
    // The sides through the bank's positions, the seeds placed; false, logged, when the door has no
    // usable seed or side.
    bool ResolveSeeds();

    CAiDoorPathObjectProxy* record = nullptr;  // in the bank's arena
    float radius = 1.0f;
    float openAfter = 0.0f;
    bool posted = false;
    bool openLogged = false;
    int32_t loggedState = -1;
    const void* loggedUser = nullptr;
    struct CSeedData {
        int32_t familyMask = 0;
        uint64_t sideA = 0, sideB = 0, validityZone = 0;
        Quat rotation = kQuatIdentity;
        Vec4 position{0, 0, 0, 1};
        int32_t edgeCount = 0;
        CAiSeedEdge edges[kMaxSeedEdges];
    };
    CSeedData seedData[kMaxSeeds];
    int32_t seedCount = 0;
    // Each seed's validity zone as the AI thread asks it (null zone: the seed has none).
    struct CZoneTest final : CAiSeedZone {
        const CZone* zone = nullptr;
        bool ContainsPoint(const Vec4& point) const override;
    };
    CZoneTest zoneTests[kMaxSeeds];
};

// Registers "AIDD".
void RegisterAiDemoDoorClasses();
