// The demo's AI team ("AIDT", `CAiDemoTeam`): a team of demo walkers that look for free spots around the
// hero. It posts its team record, switches the team on and adds its walkers; at each hand-shake it aims
// the team's two searches at the hero along the camera's view (one outside the view cone, one inside)
// and sends each walker to what its search found once the spot moved over 1 m.
//
// Threads: main thread; SyncWithAi only inside the hand-shake (the AI thread idle, the AI lock held).
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/ai/requests/apply_requests.h"
#include "game/objects/actors/actor_entity.h"

class CAiDemoWalker;
class CZorvaAiTeam;

class CAiDemoTeam final : public CActorEntity {
  public:
    static CEntityClassDesc s_ClassDesc;  // "AIDT"
    static constexpr int32_t kMaxMembers = 2;
    // A found spot becomes its walker's goal once it is this far from the last one given.
    static constexpr float kMoveOver = 1.0f;
    static constexpr float kSearchMin = 3.0f;
    static constexpr float kSearchMax = 8.0f;
    static constexpr float kSearchRadius = 1.0f;
    static constexpr float kConeAngle = 90.0f;

    ~CAiDemoTeam() override;
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    void Manage() override;
    // Fills both searches and reads what they found; member i takes search i's spot.
    bool SyncWithAi(void* aiObject) override;

    // The view's axis along the ground (the hero's front without a view), unit length.
    static Vec4 GroundAxis(const Vec4& view, const Vec4& fallback);
    // Fills the team's searches about `center` along `axis`, then gives each member a spot of its search
    // that moved over kMoveOver (logged).
    void Exchange(CZorvaAiTeam& team, const Vec4& center, const Vec4& axis);

    CAiTeamProxy* record = nullptr;  // in the bank's arena
    char definitionName[64] = "ZorvaAiTeam";
    int32_t alignment = 0;
    uint64_t memberIds[kMaxMembers] = {};
    int32_t memberCount = 0;
    CAiDemoWalker* members[kMaxMembers] = {};
    bool joined[kMaxMembers] = {};
    bool wantJoin[kMaxMembers] = {};
    Vec4 given[kMaxMembers] = {};
    bool hasGiven[kMaxMembers] = {};
    bool posted = false;
};

// Registers "AIDT".
void RegisterAiDemoTeamClasses();
