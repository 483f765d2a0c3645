// Gameplay tips: the "TipsStack" resources of the banks, each an ordered list of tips with a trigger, the
// conditions under which the stack makes sense and, for each tip, what counts it as learned; and
// g_TipsStackManager (manager 9, stopped while the game is paused), which shows at most one stack at a time
// in the tip popup, moves on when the player has done what the tip asks, hides a tip while it makes no
// sense and keeps the signatures of the completed stacks in the progress. What the tips ask of the hero, his
// hands and inventory and of the progress goes through CTipsStackManager::Hooks; the popup through
// ITipsPopup. Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/registry/manager.h"
#include "game/objects/resource.h"
#include "game/script/script_proxies.h"

class CChunkWriter;
class CEntity;
class CZone;
class CBehavior;
class CResourceTypeTable;
class oxLogChannel;

// The popup the tips are shown in, as the stacks drive it.
class ITipsPopup {
  public:
    virtual ~ITipsPopup() = default;
    virtual void ShowTip(int32_t padAnim, uint64_t text, float maxDisplay, float blockingAfter) = 0;
    virtual void CloseTip() = 0;
    // The popup's state has come back to closed.
    virtual bool IsTipClosed() const = 0;
    // The game is held by the popup's blocking mode.
    virtual bool PausesGame() const = 0;
};

// A context mask: bit n is the hero's context n (0 to 59).
using TipContextMask = uint64_t;

struct TipRecord {
    int32_t padAnim = 0;
    uint64_t text = 0;
    float maxDisplayDuration = 0.0f;
    float becomesBlockingAfterDuration = -1.0f;
    uint64_t targetId = 0;
    CEntity* target = nullptr;
    int32_t tipProps = 0;  // bit 0: validated once its popup closed by itself
    uint64_t validationEntityId = 0;
    CEntity* validationEntity = nullptr;
    uint64_t validateWhenEntityInZoneId = 0;
    CZone* validateWhenEntityInZone = nullptr;
    int32_t validateWithAction = -1;
    int32_t validateWithCustomAction = 0;
    int32_t handlingTestOctan = 0;  // low 25 bits
    int32_t handlingTestInput = 0;  // low 25 bits
    float validateWithCustomActionDuration = 0.0f;
    int32_t validateInContext = -1;
    TipContextMask validateWhenAllContextsValid = 0;
    int32_t validateOutOfContext = -1;
    float validateContextDuration = 0.0f;
    uint64_t validationZoneId = 0;
    CZone* validationZone = nullptr;
    uint64_t hideOutsideZoneId = 0;
    CZone* hideOutsideZone = nullptr;
    TipContextMask hideOutOfContexts = 0;
    TipContextMask hideInContexts = 0;
    // Run time.
    float accumulatedTime = 0.0f;
    uint8_t wasBlocking = 0;
};

enum ETipsStackProps : int32_t {
    kTipsRestart = 0x01,
    kTipsSharedCompletion = 0x02,
    kTipsExplicitTrigger = 0x04,
    kTipsKeepTriggered = 0x08,
    kTipsLoop = 0x10,
};

class CTipsStack : public CResource, public IScriptTipsStack {
  public:
    static constexpr int32_t kSignatureWords = 256;
    static constexpr uint32_t kTableTag = 0x545053;  // "TPS"
    static constexpr uint32_t kStackTag = 0x544950;  // "TIP"
    static constexpr uint8_t kChunkVersion = 1;

    CTipsStack() = default;
    ~CTipsStack() override;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override;
    void Bind() override;
    void Unbind() override;
    void Activate() override;
    void Deactivate() override;
    void Reset();
    void Queue();
    // Out of the manager's active list (StopCurrent first when it is the current stack).
    void Unqueue();

    bool IsFinished() const { return currentTip >= tipCount; }
    TipRecord* CurrentTip() const { return IsFinished() || currentTip < 0 ? nullptr : &tips[currentTip]; }
    // The stack's signature from its trigger, contexts, targets' kinds and tips, over at most 256 words.
    uint64_t ComputeSignature() const;
    // Finished: the index at the tip count and out of the active list.
    void Finish();

    // IScriptTipsStack.
    int32_t TipCount() const override { return tipCount; }
    int32_t CurrentTipIndex() const override { return currentTip; }
    bool IsCurrentTipsStack() const override;
    bool SetCurrentTipIndex(int32_t index) override;
    bool Trigger(bool force) override;
    void Complete() override { Finish(); }

    int32_t stackProps = 0;
    uint64_t triggerEntityId = 0;
    CEntity* triggerEntity = nullptr;
    uint64_t triggerZoneId = 0;
    CZone* triggerZone = nullptr;
    int32_t triggerWithAction = -1;
    int32_t triggerWithCustomAction = 0;
    uint64_t validInZoneId = 0;
    CZone* validInZone = nullptr;
    TipContextMask validInContexts = 0;
    TipContextMask validWhenAllContextsValid = 0;
    TipContextMask invalidInContexts = 0;
    uint64_t objectInHandIds[2] = {};
    CEntity* objectInHand[2] = {};
    uint64_t objectInInventoryIds[2] = {};
    CEntity* objectInInventory[2] = {};
    float validDurationBeforeTrigger = 0.0f;
    uint64_t defaultTargetId = 0;
    CEntity* defaultTarget = nullptr;
    TipRecord* tips = nullptr;
    int32_t tipCount = 0;
    uint64_t completionEntityId = 0;
    CEntity* completionEntity = nullptr;
    uint64_t completionBehaviorId = 0;
    CBehavior* completionBehavior = nullptr;
    uint64_t* validateStackIds = nullptr;
    CTipsStack** validateStacks = nullptr;
    int32_t validateStackCount = 0;

    // Run time.
    uint64_t signature = 0;
    int32_t currentTip = 0;
    float triggerTimer = 0.0f;
    uint8_t triggered = 0;
    uint8_t actionSeen = 0;
    bool queued = false;
    CTipsStack* prev = nullptr;
    CTipsStack* next = nullptr;

  private:
    bool ownsArrays_ = false;
};

class CTipsStackManager final : public CManagerInterface {
  public:
    static constexpr uint32_t kManagerId = 9;
    enum EDisplay : uint32_t { kNothing = 0, kShown = 1, kHidden = 2, kClosing = 3 };

    // What the tips ask of the game; a hook left empty answers as for a game without a hero (no stack is
    // valid), 0 for the frame time, and keeps no completed signature.
    struct Hooks {
        CEntity* (*hero)() = nullptr;
        bool (*isInContext)(int32_t context, float duration) = nullptr;
        bool (*isOutOfContext)(int32_t context, float duration) = nullptr;
        // The hero condition of a custom action tested every frame (1, 2, 4, 6, 9, 12, 18).
        bool (*customActionHolds)(int32_t action, const TipRecord& tip, CEntity* target) = nullptr;
        // One of the hero's hand slots holds the object; the hero has an inventory holding it.
        bool (*holdsInHand)(const CEntity* object) = nullptr;
        bool (*hasInventory)() = nullptr;
        bool (*inventoryHolds)(const CEntity* object) = nullptr;
        // Both are inventory objects of the same object id.
        bool (*sameObject)(const CEntity* expected, const CEntity* actual) = nullptr;
        // The entity is an inventory object (only objects are compared by object id).
        bool (*isObject)(const CEntity* entity) = nullptr;
        float (*frameSeconds)() = nullptr;  // the game's frame time
        bool (*hasCompleted)(uint64_t signature) = nullptr;
        void (*addCompleted)(uint64_t signature) = nullptr;
        bool (*tipsEnabled)() = nullptr;  // empty: enabled
    };

    CTipsStackManager() : CManagerInterface(kManagerId, "g_TipsStackManager") {}

    void UpdatePass3() override { Update(); }
    void OnEngineQuit() override;  // the world reset

    void Update();
    void ShowCurrentTip();
    void StopCurrent();
    void SignalAction(CEntity* entity, int32_t action);
    void SignalAll(CEntity* entity, int32_t customAction);

    bool IsStackValid(const CTipsStack& stack) const;
    bool IsTipShowable(const TipRecord& tip) const;
    bool IsTipValidated(CTipsStack& stack, TipRecord& tip, bool silent);
    bool AdvanceIfValidated(CTipsStack& stack);
    void SkipValidated(CTipsStack& stack);
    bool ShouldTrigger(CTipsStack& stack, bool mayTrigger);
    void OnTriggered(CTipsStack& stack);
    // The stack becomes current and is shown.
    void MakeCurrent(CTipsStack& stack);
    // The new current tip after a change of index: shown when the popup is closed, else the popup closes.
    void ShowOrClose();

    void Append(CTipsStack& stack);
    void Remove(CTipsStack& stack);
    bool Matches(const CEntity* expected, const CEntity* actual) const;
    bool Completed(uint64_t signature) const { return hooks.hasCompleted && hooks.hasCompleted(signature); }

    CTipsStack* head = nullptr;
    CTipsStack* tail = nullptr;
    CTipsStack* current = nullptr;
    uint32_t display = kNothing;
    Hooks hooks;
    ITipsPopup* popup = nullptr;
    oxLogChannel* log = nullptr;  // where a stack shown and a stack completed are told

  private:
    void EndShowing(CTipsStack& stack);
    void OpenPopup(TipRecord& tip);
    bool PopupClosed() const { return !popup || popup->IsTipClosed(); }
    bool AllOf(TipContextMask mask, float duration) const;
    bool AnyOf(TipContextMask mask) const;
    bool HeroIn(const CZone* zone) const;
};

extern CTipsStackManager g_TipsStackManager;

// The "TipsStack" type of the banks; its stacks' finished states in 'TPS' (one 'TIP' per stack: its id,
// low word first, and 1 when finished).
void InstallTipsStackBankType();
void RemoveTipsStackBankType();
// The table's save and restore, for the type's table and its tests.
void SaveTipsStacks(const CResourceTypeTable& table, CChunkWriter& stream);
void RestoreTipsStacks(const CResourceTypeTable& table, CChunkWriter& stream);
