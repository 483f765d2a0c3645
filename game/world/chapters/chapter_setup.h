// Chapter setups: for one chapter, how entities of the level are set up when that chapter is played (their
// options, the behaviour they begin with, where they begin, a conditional custom set-up), and possibly the
// chapter's objective. A setup registers itself with its chapter when its bank activates; the chapter and
// the entities look their entries up through the chapter.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/resource.h"
#include "game/world/scene/position.h"

class CBehavior;
class CChapter;
class CEntity;
struct CChapterObjective;

struct CEntitySetup {
    static constexpr uint32_t kReactivateAlways = 0x2;

    uint64_t entityId = 0;  // "Entity"
    CEntity* entity = nullptr;
    uint32_t options = 0;          // "Options", element 0
    uint64_t beginBehaviorId = 0;  // "BeginBehavior"
    CBehavior* beginBehavior = nullptr;
    // "BeginPosition": an absolute position, only when the node has children.
    bool hasBeginPosition = false;
    CPositionAbsolute beginPosition;
    int32_t customSetupKind = 0;  // "CustomSetup"'s "if"
    bool hasCustomSetup = false;
    // Kind 5 (`CCustomSetupEntryStream`): the container the scenario music starts at, from "EntryStream".
    CCustomSetup customSetup;
    // What the entity's activation reads: the options, the begin behaviour and the begin placement.
    Mat44 beginMatrix = kMat44Identity;
    CChapterEntry entry;
};

class CChapterSetup final : public CResource {
  public:
    ~CChapterSetup() override;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override;
    void Bind() override;
    void Unbind() override;
    // Registration with the chapter, and its undoing.
    void Activate() override;
    void Deactivate() override;

    // Orders every NPC whose set-up is a guard's (kind 1) to guard ('EGRD', its flag 0), whichever bank it
    // lives in; each order is logged. Run when the chapter is unlocked, or at registration with an
    // unlocked chapter.
    void OrderGuards();

    // This setup's entry for the entity; null when it has none.
    const CEntitySetup* Find(const CEntity& target) const;

    uint64_t chapterId = 0;  // "ForChapter"
    CChapter* chapter = nullptr;
    CEntitySetup* entitySetups = nullptr;  // "EntitySetups", from the bank's arena
    uint32_t entitySetupCount = 0;
    CChapterObjective* objective = nullptr;  // "Objective"
    bool registered = false;
};

// Reads a "CustomSetup" node: its kind from "if" and the keys of that kind from "then" (kind 1:
// "GuardingBehavior", "FirstGuardDone" (false), "Vehicle"; kind 5: "EntryStream"). Nothing else is kept.
void ReadCustomSetup(const oxXMBNode& node, CCustomSetup& out);

// What a setup asks of the game when it registers with an unlocked chapter: whether the switch that made
// the current chapter current had its first flag set. Null installs the default (false).
void SetChapterSwitchFirstFlag(bool (*query)());

void InstallChapterSetupBankType();
void RemoveChapterSetupBankType();
