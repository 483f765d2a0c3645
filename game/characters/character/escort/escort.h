// The escort formation of a character: the leader component ("CompLeader", CEscortLeader) keeps a frame
// anchored on the leader, its followers (the escort behaviours add and remove them), one post per follower
// sorted by angle around him, and one pattern per number of followers that places each post relative to
// him, with random variations of place and aim while he stands. The followed component ("CompFollowed",
// CEscortFollowed) lists the leaders that follow its character. The formation holds 32 posts: a 33rd
// follower is refused (logged), and a follower count without a pattern gives no post (its target is the
// leader's position). Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "engine/platform/xmb/xmb_node.h"

class CCharacter;
class CEntity;
class CResourceBank;

// What the escort asks of the layers above it: a position resource looked up by id through a bank and its
// ancestors, the local matrix of such a resource, and the object (a seat, an entity) an NPC's running
// behaviour guards when the behaviour is of the given class (null: none). Null functions find nothing.
struct CEscortHooks {
    const void* (*findPosition)(CResourceBank* bank, uint64_t id) = nullptr;
    bool (*positionMatrix)(const void* position, Mat44& out) = nullptr;
    const void* (*guardedObject)(const CEntity& npc, uint32_t behaviorCode) = nullptr;
};
CEscortHooks& EscortHooks();

// One place of a pattern.
struct CEscortPosition {
    void Read(CResourceBank* bank, const oxXMBNode& node);

    uint64_t m_Position = 0;         // "EscortPos": the position resource's id, kept
    const void* m_Object = nullptr;  // the resource it names once resolved (null: not found)
    float m_NoVelDistToRun = 10.0f;  // "LeaderNoVelDistToRun"
    float m_NoVelMaxSpeed = 1.39f;   // "LeaderNoVelMaxSpeed": up to this leader speed he counts as standing
    float m_VarPosMinDist = 0.0f;    // "VariationPosMinDist"
    float m_VarPosMaxDist = 0.0f;    // "VariationPosMaxDist"
    float m_VarPosRadius = 0.0f;     // "VariationPosRadius"
    float m_VarPosMinTime = 0.0f;    // "VariationPosMinTime"
    float m_VarPosMaxTime = 0.0f;    // "VariationPosMaxTime"
    float m_VarAimMinAngle = 0.0f;   // "VariationAimMinAngle", read in degrees, radians
    float m_VarAimMaxAngle = 0.0f;   // "VariationAimMaxAngle"
    float m_VarAimMinTime = 0.0f;    // "VariationAimMinTime"
    float m_VarAimMaxTime = 0.0f;    // "VariationAimMaxTime"
    uint8_t m_VarAimUseLeader = 0;   // "VariationAimUseLeader"
    float m_VarAimUseLeaderFrequency = 0.0f;  // "VariationAimUseLeaderFrequency"
};

// The places for one number of followers, from the bank's arena.
struct CEscortPattern {
    // "PatternFor": the array of places (none when it is no array or the arena has no room).
    void Read(CResourceBank* bank, const oxXMBNode& node);

    int32_t m_Count = 0;
    int32_t m_Capacity = 0;
    CEscortPosition* m_Positions = nullptr;
};

class CEscortLeader {
  public:
    static constexpr int32_t kPosts = 32;

    // "Patterns" (each element's "PatternFor"), "EscortDistance", "EscortCenterMinDiff".
    void Read(CResourceBank* bank, const oxXMBNode& node);
    // The places resolved through the bank chain; the formation reset on the leader.
    void Init(CResourceBank* bank, CCharacter* owner);
    // Every place's resolved object forgotten.
    void Term();
    // The patterns and the followers dropped.
    void Release();

    // A follower joins at the end of the list (false, logged, for a 33rd; false for one already in it).
    bool AddFollower(CEntity* follower);
    bool RemoveFollower(const CEntity* follower);

    // The frame follows the leader while he moves, freezes when he stops and jumps to him once he is more
    // than m_EscortCenterMinDiff from its origin.
    void UpdateFrame();
    // Posts by angle around the formation's forward axis, smallest first, list order on equal angles.
    void AssignPosts();
    // The place and the facing of a post.
    void ComputeTarget(int32_t post, Vec4& position, Vec4& direction);

    // The post an entity holds (-1: none).
    int32_t PostOf(const CEntity* entity) const;
    // The post's place values, -1 for an entity in no post.
    float GetNoVelDistToRun(const CEntity* follower) const;
    float GetNoVelMaxSpeed(const CEntity* follower) const;
    // Every NPC follower whose behaviour block has flag 0 sits in the leader's vehicle.
    bool AreFollowersInSameVehicle(const CCharacter& leader) const;
    // Some NPC follower runs a guard behaviour ("NPGE") on the entity.
    bool IsFollowerGuarding(const void* object) const;

    // The place a post of the current pattern uses (null: no pattern for this many followers, or no such
    // post).
    const CEscortPosition* PostPosition(int32_t post) const;

    Mat44 m_Frame = kMat44Identity;
    float m_EscortDistance = 5.0f;
    float m_EscortCenterMinDiff = 3.0f;
    uint8_t m_Moving = 1;
    float m_AnchorTime = -10.0f;
    CEntity* m_Followers[kPosts] = {};
    int32_t m_FollowerCount = 0;
    CCharacter* m_Owner = nullptr;
    int32_t m_Mode = 0;
    CEntity* m_PostFollower[kPosts] = {};
    float m_PostPosTime[kPosts] = {};
    float m_PostAimTime[kPosts] = {};
    float m_PostVarDist[kPosts] = {};
    float m_PostVarRadius[kPosts] = {};
    float m_PostVarAngle[kPosts] = {};
    float m_PostAim[kPosts] = {};
    int32_t m_PatternCount = 0;
    int32_t m_PatternCapacity = 0;
    CEscortPattern* m_Patterns = nullptr;

  private:
    float LeaderSpeed() const;
    Vec4 LeaderPosition() const;
};

class CEscortFollowed {
  public:
    static constexpr int32_t kLeaders = 32;

    // "MaxFollowers".
    void Read(CResourceBank* bank, const oxXMBNode& node);
    void Init(CCharacter* owner) { m_Owner = owner; }
    void Term() { m_Owner = nullptr; }
    void Release() { m_LeaderCount = 0; }

    bool AddLeader(CEntity* leader);
    bool RemoveLeader(const CEntity* leader);
    // Every NPC leader whose behaviour block has flag 0 sits in the owner's vehicle.
    bool AreLeadersInSameVehicle(const CCharacter& owner) const;
    // Some NPC leader runs a follow behaviour ("NPCF") on the entity.
    bool IsLeaderGuarding(const void* object) const;

    int32_t m_MaxFollowers = -1;
    CEntity* m_Leaders[kLeaders] = {};
    int32_t m_LeaderCount = 0;
    CCharacter* m_Owner = nullptr;
};
