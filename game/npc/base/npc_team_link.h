// What an NPC asks of the NPC team it belongs to: whether it may take a target, strike it or inspect
// something, and the news that its target changed. The team side answers (game/npc/teams); an NPC
// without a team decides alone.
//
// Threads: main thread only.
#pragma once

class CEntity;

class INpcTeamLink {
  public:
    virtual ~INpcTeamLink() = default;
    // Before the member takes the target.
    virtual bool CanTarget(CEntity& member, CEntity* target) = 0;
    // Before the member strikes its target: the team's answer to its attack request.
    virtual bool RequestAttack(CEntity& member) = 0;
    // Before the member inspects the thing.
    virtual bool CanInspect(CEntity& member, const CEntity* thing) = 0;
    // How many members take the target for theirs.
    virtual int32_t TargetCount(const CEntity* target) const {
        (void)target;
        return 0;
    }
    // The member's target changed (either may be null).
    virtual void UpdateTargetGroups(CEntity& member, CEntity* oldTarget, CEntity* newTarget) = 0;
    // The member has started dying (the team hears it as its member-died message).
    virtual void MemberDied(CEntity& member) { (void)member; }
    // The member has finished entering the world (the team hears it as 'TMSF').
    virtual void MemberSpawnFinished(CEntity& member) { (void)member; }
};
