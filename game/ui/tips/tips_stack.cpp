/*
 * Loads stacks of gameplay tips from a resource bank and shows them through a popup, one stack at
 * a time. An activated stack waits in the manager's linked list. Each Update first advances or
 * stops the current stack, then picks the first waiting stack whose trigger and validity
 * conditions have held long enough, and last brings the popup into step through the display state.
 * Signals from the game only mark timers and flags, which the next Update reads. Bind has to run
 * before Activate, because signatures and conditions use the resolved pointers. Saving keeps just
 * whether a stack is finished.
 */
#include "game/ui/tips/tips_stack.h"

#include <memory>

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/strings/name_hash.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/progress/chunk_stream.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/entities/entity.h"
#include "game/objects/registry/class_registry.h"
#include "game/resources/banks/finders.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/world/zones/zone.h"

CTipsStackManager g_TipsStackManager;

namespace {

const size_t kTipsTable = size_t(TypeTableIndex("TipsStack"));

// A context mask: two 32-bit words, low word first (a single 64-bit value is taken as it is).
TipContextMask ReadMask(const oxXMBNode& node, const char* key) {
    const oxXMBNode child = node.GetChildByName(key);
    // A missing key gives 0, which the callers treat as no condition.
    if (!child.HasValue()) return 0;
    if (!child.IsArray()) return child.GetUInt64();
    const int32_t count = child.GetArraySize();
    uint64_t mask = 0;
    if (count > 0) mask |= child.GetArrayItem(0).GetUInt32();
    // The cast comes before the shift, since shifting a 32-bit value by 32 is undefined. Items 5
    // and 1 give 0x100000005; items past the second are ignored.
    if (count > 1) mask |= uint64_t(child.GetArrayItem(1).GetUInt32()) << 32;
    return mask;
}

int32_t ReadInt(const oxXMBNode& node, const char* key, int32_t fallback) {
    return XmbReadInt(node, key, fallback);
}

CEntity* BindEntity(CResourceBank* bank, uint64_t id) {
    // Id 0 means nothing was named and skips the search. A resource that is not an entity also
    // ends as null.
    return id ? dynamic_cast<CEntity*>(FindEntity(bank, id)) : nullptr;
}

CZone* BindZone(CResourceBank* bank, uint64_t id) {
    return FindZone(bank, id);
}

uint32_t KindOf(const CEntity* entity) {
    return entity && entity->classDesc ? entity->classDesc->code : 0;
}

// A fixed buffer of signature words: words beyond its end are dropped.
struct SignatureWords {
    uint32_t words[CTipsStack::kSignatureWords] = {};
    int32_t count = 0;
    void Add(uint32_t word) {
        if (count < CTipsStack::kSignatureWords) words[count++] = word;
    }
    void AddMask(TipContextMask mask) {
        Add(uint32_t(mask));
        Add(uint32_t(mask >> 32));
    }
};

}  // namespace

// ---- The stack ------------------------------------------------------------------------------------------

CTipsStack::~CTipsStack() {
    // The manager holds plain pointers, so a dying stack must leave both the current slot and the
    // list. Clearing current directly bypasses StopCurrent, so no restart or completion step runs
    // on an object being destroyed.
    if (queued && g_TipsStackManager.current == this) g_TipsStackManager.current = nullptr;
    if (queued) g_TipsStackManager.Remove(*this);
    CTipsStack::Clear();
}

// Reads ids and settings only; the pointers behind the ids stay unresolved until Bind.
void CTipsStack::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    stackProps = ReadInt(node, "StackProps", 0);
    triggerEntityId = ReadPropertyU64(node, "TriggerEntity");
    triggerZoneId = ReadPropertyU64(node, "TriggerWhenEntityInZone");
    triggerWithAction = ReadInt(node, "TriggerWithAction", -1);
    triggerWithCustomAction = ReadInt(node, "TriggerWithCustomAction", 0);
    validInZoneId = ReadPropertyU64(node, "ValidInZone");
    validWhenAllContextsValid = ReadMask(node, "ValidWhenAllContextsValid");
    // The all-contexts bits are merged into the any-context mask. With ValidInContexts 0x1 and
    // ValidWhenAllContextsValid 0x6 this gives 0x7: once contexts 1 and 2 both hold, the
    // any-context test passes too, so context 0 is not needed as well.
    validInContexts = ReadMask(node, "ValidInContexts") | validWhenAllContextsValid;
    invalidInContexts = ReadMask(node, "InvalidInContexts");
    objectInHandIds[0] = ReadPropertyU64(node, "ValidWhenObjectInHand");
    objectInHandIds[1] = ReadPropertyU64(node, "ValidWhenSecondObjectInHand");
    objectInInventoryIds[0] = ReadPropertyU64(node, "ValidWhenObjectInInventory");
    objectInInventoryIds[1] = ReadPropertyU64(node, "ValidWhenSecondObjectInInventory");
    validDurationBeforeTrigger = XmbReadFloat(node, "ValidDurationBeforeTrigger", 0.0f);
    defaultTargetId = ReadPropertyU64(node, "DefaultTarget");
    completionEntityId = ReadPropertyU64(node, "EntityToSetBehaviorAtCompletion");
    completionBehaviorId = ReadPropertyU64(node, "BehaviorToSetAtCompletion");

    // Releases the arrays of an earlier Load before new ones are allocated, and leaves the counts
    // at 0 when the node has no lists.
    Clear();
    const oxXMBNode list = node.GetChildByName("Tips");
    const int32_t count = list.IsArray() ? list.GetArraySize() : 0;
    if (count > 0) {
        tips = new TipRecord[size_t(count)];
        tipCount = count;
    }
    for (int32_t i = 0; i < count; ++i) {
        const oxXMBNode item = list.GetArrayItem(i);
        TipRecord& tip = tips[i];
        tip.padAnim = ReadInt(item, "PadAnim", 0);
        tip.text = ReadPropertyU64(item, "Text");
        tip.maxDisplayDuration = XmbReadFloat(item, "MaxDisplayDuration", 0.0f);
        // Unlike the other durations this defaults to -1, the same value OpenPopup passes for a
        // tip that must not block again.
        tip.becomesBlockingAfterDuration = XmbReadFloat(item, "BecomesBlockingAfterDuration", -1.0f);
        tip.targetId = ReadPropertyU64(item, "Target");
        tip.tipProps = ReadInt(item, "TipProps", 0);
        tip.validationEntityId = ReadPropertyU64(item, "ValidationEntity");
        tip.validateWhenEntityInZoneId = ReadPropertyU64(item, "ValidateWhenEntityInZone");
        tip.validateWithAction = ReadInt(item, "ValidateWithAction", -1);
        tip.validateWithCustomAction = ReadInt(item, "ValidateWithCustomAction", 0);
        // Keeps the low 25 bits.
        tip.handlingTestOctan = ReadInt(item, "HandlingTestOctan", 0) & 0x1FFFFFF;
        tip.handlingTestInput = ReadInt(item, "HandlingTestInput", 0) & 0x1FFFFFF;
        tip.validateWithCustomActionDuration = XmbReadFloat(item, "ValidateWithCustomActionDuration", 0.0f);
        tip.validateInContext = ReadInt(item, "ValidateInContext", -1);
        tip.validateWhenAllContextsValid = ReadMask(item, "ValidateWhenAllContextsValid");
        tip.validateOutOfContext = ReadInt(item, "ValidateOutOfContext", -1);
        tip.validateContextDuration = XmbReadFloat(item, "ValidateContextDuration", 0.0f);
        tip.validationZoneId = ReadPropertyU64(item, "ValidationZone");
        tip.hideOutsideZoneId = ReadPropertyU64(item, "HideOusideZone");
        tip.hideOutOfContexts = ReadMask(item, "HideOutOfContexts");
        tip.hideInContexts = ReadMask(item, "HideInContexts");
    }
    const oxXMBNode ids = node.GetChildByName("ValidateTipsStacksWhenTriggered");
    const int32_t idCount = ids.IsArray() ? ids.GetArraySize() : 0;
    if (idCount > 0) {
        validateStackIds = new uint64_t[size_t(idCount)];
        // The trailing parentheses zero the array, so its entries are null until Bind fills them.
        validateStacks = new CTipsStack*[size_t(idCount)]();
        validateStackCount = idCount;
        for (int32_t i = 0; i < idCount; ++i) {
            const oxXMBNode item = ids.GetArrayItem(i);
            // An id array of plain values, or of records whose first child holds the id.
            validateStackIds[i] = item.GetChildCount() > 0 ? item.GetChild(0).GetUInt64() : item.GetUInt64();
        }
    }
    ownsArrays_ = true;
}

// Deletes the arrays only when Load allocated them; otherwise it just forgets them. Dropping the
// ownership flag makes a second call harmless, which matters because both Load and the destructor
// come through here.
void CTipsStack::Clear() {
    if (ownsArrays_) {
        delete[] tips;
        delete[] validateStackIds;
        delete[] validateStacks;
    }
    tips = nullptr;
    tipCount = 0;
    validateStackIds = nullptr;
    validateStacks = nullptr;
    validateStackCount = 0;
    ownsArrays_ = false;
}

// Turns the loaded ids into pointers. An id that finds nothing, or something of another type,
// becomes null, and the tests in the manager skip a null zone, object or target instead of failing
// on it.
void CTipsStack::Bind() {
    triggerEntity = BindEntity(bank, triggerEntityId);
    triggerZone = BindZone(bank, triggerZoneId);
    validInZone = BindZone(bank, validInZoneId);
    for (int i = 0; i < 2; ++i) {
        objectInHand[i] = BindEntity(bank, objectInHandIds[i]);
        objectInInventory[i] = BindEntity(bank, objectInInventoryIds[i]);
    }
    defaultTarget = BindEntity(bank, defaultTargetId);
    completionEntity = BindEntity(bank, completionEntityId);
    completionBehavior =
        completionBehaviorId ? dynamic_cast<CBehavior*>(FindBehavior(bank, completionBehaviorId)) : nullptr;
    for (int32_t i = 0; i < tipCount; ++i) {
        TipRecord& tip = tips[i];
        tip.target = BindEntity(bank, tip.targetId);
        tip.validationEntity = BindEntity(bank, tip.validationEntityId);
        tip.validateWhenEntityInZone = BindZone(bank, tip.validateWhenEntityInZoneId);
        tip.validationZone = BindZone(bank, tip.validationZoneId);
        tip.hideOutsideZone = BindZone(bank, tip.hideOutsideZoneId);
    }
    for (int32_t i = 0; i < validateStackCount; ++i) {
        CResource* found = validateStackIds[i]
                               ? CResourceBank::FindTypeObject(bank, kTipsTable, validateStackIds[i])
                               : nullptr;
        validateStacks[i] = dynamic_cast<CTipsStack*>(found);
    }
}

void CTipsStack::Unbind() {
    // Leaves the manager first: a stack still driven after its pointers are cleared would have
    // lost its zone and object conditions, because null counts as no condition.
    if (queued) Unqueue();
    triggerEntity = nullptr;
    triggerZone = validInZone = nullptr;
    for (int i = 0; i < 2; ++i)
        objectInHand[i] = objectInInventory[i] = nullptr;
    defaultTarget = completionEntity = nullptr;
    completionBehavior = nullptr;
    for (int32_t i = 0; i < tipCount; ++i) {
        TipRecord& tip = tips[i];
        tip.target = tip.validationEntity = nullptr;
        tip.validateWhenEntityInZone = tip.validationZone = tip.hideOutsideZone = nullptr;
    }
    for (int32_t i = 0; i < validateStackCount; ++i)
        validateStacks[i] = nullptr;
}

// Builds the key under which equal stacks share their completion. It uses class codes of the
// targets, not ids, and leaves out texts and durations, so two stacks that differ only in wording
// get the same value. The targets must be bound by then, or their codes are missing from the hash.
// Changing the words or their order changes the signatures, and completed ones recorded earlier
// would no longer match.
uint64_t CTipsStack::ComputeSignature() const {
    SignatureWords s;
    s.Add(uint32_t(triggerWithAction));
    s.Add(uint32_t(triggerWithCustomAction));
    s.Add(uint32_t(tipCount));
    s.AddMask(validInContexts);
    s.AddMask(validWhenAllContextsValid);
    s.AddMask(invalidInContexts);
    if (defaultTarget) s.Add(KindOf(defaultTarget));
    for (int32_t i = 0; i < tipCount; ++i) {
        const TipRecord& tip = tips[i];
        s.Add(uint32_t(tip.padAnim));
        if (tip.target) s.Add(KindOf(tip.target));
        s.Add(uint32_t(tip.validateWithAction));
        s.Add(uint32_t(tip.validateWithCustomAction));
        s.Add(uint32_t(tip.validateInContext));
        s.AddMask(tip.validateWhenAllContextsValid);
        s.Add(uint32_t(tip.validateOutOfContext));
    }
    // The length is in bytes, four for each word actually added.
    return HashNameCrc64(s.words, s.count * 4, false);
}

void CTipsStack::Activate() {
    ZORVA_ASSERT_MAIN_THREAD();
    // A stack whose signature is already recorded as completed starts out finished, and so is not
    // queued. The signature is computed here, and Reset and EndShowing rely on the stored value.
    if (stackProps & kTipsSharedCompletion) {
        signature = ComputeSignature();
        if (g_TipsStackManager.Completed(signature)) currentTip = tipCount;
    }
    if (!IsFinished()) Queue();
}

void CTipsStack::Deactivate() {
    ZORVA_ASSERT_MAIN_THREAD();
    // A finished stack can still be linked, for instance when it has just passed its last tip,
    // hence the second test.
    if (!IsFinished() || queued) Unqueue();
}

// Returns the stack to its first tip and clears its timers and flags. An unfinished stack also
// leaves the list and is not put back, so a caller that wants it waiting again must call Queue, as
// EndShowing does.
void CTipsStack::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!IsFinished()) Unqueue();
    currentTip = 0;
    triggerTimer = 0.0f;
    triggered = 0;
    actionSeen = 0;
    for (int32_t i = 0; i < tipCount; ++i) {
        tips[i].accumulatedTime = 0.0f;
        tips[i].wasBlocking = 0;
    }
    // Shared completion outlives a reset: the stack goes straight back to finished if its
    // signature is recorded.
    if ((stackProps & kTipsSharedCompletion) && g_TipsStackManager.Completed(signature))
        currentTip = tipCount;
}

void CTipsStack::Queue() {
    if (!IsFinished() && !queued) g_TipsStackManager.Append(*this);
}

void CTipsStack::Unqueue() {
    // Stopping comes before removal because StopCurrent may queue the stack again through its
    // restart option. Testing queued afterwards catches that case too.
    if (g_TipsStackManager.current == this) g_TipsStackManager.StopCurrent();
    if (queued) g_TipsStackManager.Remove(*this);
}

// Marks the stack finished before unqueuing it. If it is current, EndShowing then sees a finished
// stack and runs the completion steps; a waiting stack is just taken off the list, without its
// completion behavior being set.
void CTipsStack::Finish() {
    currentTip = tipCount;
    Unqueue();
}

bool CTipsStack::IsCurrentTipsStack() const {
    return g_TipsStackManager.current == this;
}

// Refuses an index out of range, the index already in use and a finished stack. A waiting stack
// simply starts from the new tip later, while the current one changes what is on screen at once.
bool CTipsStack::SetCurrentTipIndex(int32_t index) {
    if (index < 0 || index >= tipCount || index == currentTip || IsFinished()) return false;
    if (g_TipsStackManager.current != this) {
        currentTip = index;
        return true;
    }
    tips[currentTip].accumulatedTime = 0.0f;
    currentTip = index;
    // The chosen tip may already be validated, so the index can move on from the requested one,
    // even to the end of the stack. ShowOrClose then leads to the completion.
    g_TipsStackManager.SkipValidated(*this);
    g_TipsStackManager.ShowOrClose();
    return true;
}

bool CTipsStack::Trigger(bool force) {
    CTipsStackManager& m = g_TipsStackManager;
    // Force replaces another current stack but does not override validity. Without it the call
    // returns false whenever a stack is current, even this one.
    if (!m.IsStackValid(*this) || !(force || !m.current)) return false;
    if (m.current != this) {
        m.StopCurrent();
        m.MakeCurrent(*this);
    }
    return true;
}

// ---- The manager ----------------------------------------------------------------------------------------

void CTipsStackManager::Append(CTipsStack& stack) {
    stack.prev = tail;
    stack.next = nullptr;
    if (tail)
        tail->next = &stack;
    else
        head = &stack;
    tail = &stack;
    stack.queued = true;
}

void CTipsStackManager::Remove(CTipsStack& stack) {
    if (!stack.queued) return;
    if (stack.prev)
        stack.prev->next = stack.next;
    else
        head = stack.next;
    if (stack.next)
        stack.next->prev = stack.prev;
    else
        tail = stack.prev;
    stack.prev = stack.next = nullptr;
    stack.queued = false;
}

// A null expected entity accepts anything. Two different entities match only if both are objects
// and the game says they are the same object.
bool CTipsStackManager::Matches(const CEntity* expected, const CEntity* actual) const {
    if (!expected || expected == actual) return true;
    return actual && hooks.isObject && hooks.sameObject && hooks.isObject(expected) &&
           hooks.isObject(actual) && hooks.sameObject(expected, actual);
}

bool CTipsStackManager::AllOf(TipContextMask mask, float duration) const {
    // An empty mask holds trivially. A missing hero also gives true, so callers test for the hero
    // themselves first.
    if (!mask || !hooks.hero || !hooks.hero()) return true;
    // Mask 0x5 asks for contexts 0 and 2, and the first one that fails ends the search. Without
    // the context hook any set bit fails.
    for (int32_t bit = 0; bit < 64; ++bit)
        if ((mask >> bit & 1u) && !(hooks.isInContext && hooks.isInContext(bit, duration))) return false;
    return true;
}

bool CTipsStackManager::AnyOf(TipContextMask mask) const {
    // Here an empty mask gives false, the reverse of AllOf, so IsStackValid tests validInContexts
    // for zero before it asks.
    if (!mask || !hooks.hero || !hooks.hero()) return false;
    for (int32_t bit = 0; bit < 64; ++bit)
        if ((mask >> bit & 1u) && hooks.isInContext && hooks.isInContext(bit, 0.0f)) return true;
    return false;
}

bool CTipsStackManager::HeroIn(const CZone* zone) const {
    CEntity* hero = hooks.hero ? hooks.hero() : nullptr;
    return hero && zone && zone->ContainsPoint(hero->worldMatrix.r[3]) != nullptr;
}

// Every condition set on the stack must hold, and a finished stack is not valid. Update and
// ShowCurrentTip rely on that last point: a stack that has run past its final tip fails here and
// is sent to StopCurrent, which completes it.
bool CTipsStackManager::IsStackValid(const CTipsStack& stack) const {
    if (stack.IsFinished() || !hooks.hero || !hooks.hero()) return false;
    if (stack.validInZone && !HeroIn(stack.validInZone)) return false;
    if (stack.validInContexts && !AnyOf(stack.validInContexts)) return false;
    if (!AllOf(stack.validWhenAllContextsValid, 0.0f)) return false;
    if (AnyOf(stack.invalidInContexts)) return false;
    const bool objects = hooks.isObject != nullptr;
    for (const CEntity* object : stack.objectInHand)
        if (object && objects && hooks.isObject(object) && !(hooks.holdsInHand && hooks.holdsInHand(object)))
            return false;
    // The inventory must exist even when the stack names no inventory object.
    if (!hooks.hasInventory || !hooks.hasInventory()) return false;
    for (const CEntity* object : stack.objectInInventory)
        if (object && objects && hooks.isObject(object) &&
            !(hooks.inventoryHolds && hooks.inventoryHolds(object)))
            return false;
    return true;
}

bool CTipsStackManager::IsTipShowable(const TipRecord& tip) const {
    if (!hooks.hero || !hooks.hero()) return false;
    if (tip.hideOutsideZone && !HeroIn(tip.hideOutsideZone)) return false;
    return AllOf(tip.hideOutOfContexts, 0.0f) && !AnyOf(tip.hideInContexts);
}

// Tests the ways a tip can count as done; one is enough. A silent call asks whether the tip is
// already fulfilled: it adds no time and ignores the popup, though it can still clear the
// accumulated time.
bool CTipsStackManager::IsTipValidated(CTipsStack& stack, TipRecord& tip, bool silent) {
    CEntity* hero = hooks.hero ? hooks.hero() : nullptr;
    bool heroSteps = hero != nullptr;
    if (heroSteps && tip.validationZone && !HeroIn(tip.validationZone)) {
        // Leaving the validation zone loses the time gathered so far and skips the hero's tests
        // below. The popup and entity tests still apply.
        tip.accumulatedTime = 0.0f;
        heroSteps = false;
    }
    if (heroSteps) {
        CEntity* target = tip.target ? tip.target : stack.defaultTarget;
        const float dt = silent || !hooks.frameSeconds ? 0.0f : hooks.frameSeconds();
        switch (tip.validateWithCustomAction) {
            case 1:
            case 2:
            case 4:
            case 6:
            case 9:
            case 12:
            case 18:
                if (hooks.customActionHolds &&
                    hooks.customActionHolds(tip.validateWithCustomAction, tip, target))
                    tip.accumulatedTime += dt;
                else
                    tip.accumulatedTime = 0.0f;
                break;
            default:
                break;
        }
        // The comparison is strict, so a tip with duration 0 and no time gathered is not validated
        // by this line.
        if (tip.accumulatedTime > tip.validateWithCustomActionDuration) return true;
        const float duration = tip.validateContextDuration;
        if (tip.validateInContext != -1 && hooks.isInContext &&
            hooks.isInContext(tip.validateInContext, duration))
            return true;
        // The mask is tested first because AllOf answers true for an empty one, which would
        // validate every tip that sets no contexts.
        if (tip.validateWhenAllContextsValid && AllOf(tip.validateWhenAllContextsValid, duration))
            return true;
        if (tip.validateOutOfContext != -1 && hooks.isOutOfContext &&
            hooks.isOutOfContext(tip.validateOutOfContext, duration))
            return true;
    }
    // With bit 0 set, the tip is done once its popup has closed. Silent calls must skip this:
    // while SkipValidated looks at the following tips, display is still kShown from the previous
    // one and the popup is closed, so each following tip with this bit would be skipped unseen.
    if (!silent && (tip.tipProps & 1) && display == kShown && PopupClosed()) return true;
    if (tip.validationEntity && tip.validateWhenEntityInZone &&
        tip.validateWhenEntityInZone->ContainsPoint(tip.validationEntity->worldMatrix.r[3]))
        return true;
    return false;
}

bool CTipsStackManager::AdvanceIfValidated(CTipsStack& stack) {
    TipRecord* tip = stack.CurrentTip();
    if (!tip || !IsTipValidated(stack, *tip, false)) return false;
    ++stack.currentTip;
    SkipValidated(stack);
    return true;
}

// Passes over tips whose goal is already met, so the player is not told to do something already
// done. It can run to the end and leave the stack finished.
void CTipsStackManager::SkipValidated(CTipsStack& stack) {
    while (TipRecord* tip = stack.CurrentTip()) {
        if (!IsTipValidated(stack, *tip, true)) break;
        ++stack.currentTip;
    }
}

// Tells whether a waiting stack is due. Time counts only over consecutive updates in which it may
// trigger and is valid: with a required 2.0 s and frames of 0.5 s it is due on the fourth.
bool CTipsStackManager::ShouldTrigger(CTipsStack& stack, bool mayTrigger) {
    auto reset = [&stack] {
        stack.triggerTimer = 0.0f;
        stack.actionSeen = 0;
        return false;
    };
    // While another stack is current, or one was already picked in this update, the timer and any
    // action seen are dropped, so signals do not pile up behind the stack on screen.
    if (!mayTrigger) return reset();
    bool condition;
    if (stack.triggerEntity && stack.triggerZone)
        condition = stack.triggerZone->ContainsPoint(stack.triggerEntity->worldMatrix.r[3]) != nullptr;
    else
        condition = !(stack.stackProps & kTipsExplicitTrigger) && stack.triggerWithAction == -1 &&
                    stack.triggerWithCustomAction == 0;
    // A stack that has triggered before, or whose action was signalled, no longer needs the
    // starting condition, but must still be valid.
    if (!condition && !stack.triggered && !stack.actionSeen) return reset();
    if (!IsStackValid(stack)) return reset();
    stack.triggerTimer += hooks.frameSeconds ? hooks.frameSeconds() : 0.0f;
    return stack.validDurationBeforeTrigger <= stack.triggerTimer;
}

void CTipsStackManager::OnTriggered(CTipsStack& stack) {
    stack.triggered = 1;
    stack.actionSeen = 0;
    stack.triggerTimer = 0.0f;
    for (int32_t i = 0; i < stack.validateStackCount; ++i) {
        CTipsStack* other = stack.validateStacks[i];
        // The triggered stack is already current here, so these others are only marked finished
        // and unlinked, with no effect on the popup.
        if (other && other != &stack && !other->IsFinished()) other->Finish();
    }
    SkipValidated(stack);
}

// Expects that no other stack is current; both callers see to it.
void CTipsStackManager::MakeCurrent(CTipsStack& stack) {
    // Logged first because OnTriggered zeroes the timer.
    if (log)
        log->Message("Tips: stack %s current after %.2f s valid, at tip %d of %d\n", stack.name,
                     static_cast<double>(stack.triggerTimer), stack.currentTip, stack.tipCount);
    current = &stack;
    OnTriggered(stack);
    ShowCurrentTip();
}

void CTipsStackManager::OpenPopup(TipRecord& tip) {
    if (popup && (!hooks.tipsEnabled || hooks.tipsEnabled()))
        popup->ShowTip(tip.padAnim, tip.text, tip.maxDisplayDuration,
                       tip.wasBlocking ? -1.0f : tip.becomesBlockingAfterDuration);
}

void CTipsStackManager::ShowCurrentTip() {
    if (!current) return;
    if (!IsStackValid(*current)) {
        StopCurrent();
        return;
    }
    TipRecord* tip = current->CurrentTip();
    if (!tip) return;
    // The stack stays current while its tip may not be shown; Update opens the popup once the tip
    // becomes showable.
    if (!IsTipShowable(*tip)) {
        display = kHidden;
        return;
    }
    OpenPopup(*tip);
    display = kShown;
}

// An open popup has to finish closing before it can take the next tip. The kClosing state waits
// for that in Update, which then calls ShowCurrentTip.
void CTipsStackManager::ShowOrClose() {
    if (PopupClosed()) {
        ShowCurrentTip();
    } else {
        if (popup) popup->CloseTip();
        display = kClosing;
    }
}

void CTipsStackManager::StopCurrent() {
    if (CTipsStack* stack = current) {
        // Cleared before EndShowing, whose Reset calls Unqueue: with current still set, that would
        // enter StopCurrent again.
        current = nullptr;
        EndShowing(*stack);
    }
    if (PopupClosed()) {
        display = kNothing;
    } else if (display != kClosing) {
        popup->CloseTip();
        display = kClosing;
    }
}

// Settles a stack that is no longer current. An unfinished one without the restart option stays
// queued at its present tip and can resume there; with it, the stack goes back to its first tip
// and to the end of the list.
void CTipsStackManager::EndShowing(CTipsStack& stack) {
    if (!stack.IsFinished()) {
        stack.tips[stack.currentTip].accumulatedTime = 0.0f;
        if (stack.stackProps & kTipsRestart) {
            // Reset clears this flag, so it is kept aside for stacks that may trigger again
            // without their starting condition.
            const uint8_t triggered = stack.triggered;
            stack.Reset();
            stack.Queue();
            if (stack.stackProps & kTipsKeepTriggered) stack.triggered = triggered;
        }
        return;
    }
    if (stack.stackProps & kTipsLoop) {
        // Makes the stack unfinished before Reset, which then unlinks it, so that Queue can append
        // it at the tail behind the other waiting stacks.
        stack.currentTip = 0;
        stack.Reset();
        stack.Queue();
    } else {
        Remove(stack);
    }
    if (log) log->Message("Tips: stack %s completed, tip index %d\n", stack.name, stack.currentTip);
    if (stack.completionEntity && stack.completionBehavior)
        stack.completionEntity->SetBehavior(stack.completionBehavior, -1);
    if (stack.stackProps & kTipsSharedCompletion) {
        if (!Completed(stack.signature) && hooks.addCompleted) hooks.addCompleted(stack.signature);
        for (CTipsStack* other = head; other;) {
            // Finish unlinks the other stack and clears its next pointer, so the successor is read
            // beforehand.
            CTipsStack* after = other->next;
            if (other != &stack && other->signature == stack.signature && !other->IsFinished() &&
                (other->stackProps & kTipsSharedCompletion))
                other->Finish();
            other = after;
        }
    }
}

// For the current stack the action can validate its tip; for a waiting one it counts as the
// trigger. Nothing is shown or unlinked here, so the walk over the list stays valid.
void CTipsStackManager::SignalAction(CEntity* entity, int32_t action) {
    for (CTipsStack* stack = head; stack; stack = stack->next) {
        if (stack->IsFinished()) continue;
        if (stack == current) {
            TipRecord* tip = stack->CurrentTip();
            if (tip && tip->validateWithAction == action &&
                Matches(tip->target ? tip->target : stack->defaultTarget, entity))
                tip->accumulatedTime = tip->validateWithCustomActionDuration + 0.1f;
        } else if (stack->triggerWithAction == action && Matches(stack->defaultTarget, entity)) {
            stack->actionSeen = 1;
        }
    }
}

// Does the same for custom actions. Value 0 is the loaded default for none, so callers should pass
// a real action number.
void CTipsStackManager::SignalAll(CEntity* entity, int32_t customAction) {
    for (CTipsStack* stack = head; stack; stack = stack->next) {
        if (stack->IsFinished()) continue;
        if (stack == current) {
            TipRecord* tip = stack->CurrentTip();
            if (tip && tip->validateWithCustomAction == customAction &&
                Matches(tip->target ? tip->target : stack->defaultTarget, entity))
                tip->accumulatedTime = tip->validateWithCustomActionDuration + 0.1f;
        } else if (stack->triggerWithCustomAction == customAction && Matches(stack->defaultTarget, entity)) {
            stack->actionSeen = 1;
        }
    }
}

void CTipsStackManager::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (CTipsStack* stack = current) {
        TipRecord* tip = stack->CurrentTip();
        // Recorded before the tip can advance, so that it is the tip on screen that is remembered
        // as having blocked.
        if (tip && popup && popup->PausesGame()) tip->wasBlocking = 1;
        const bool valid = IsStackValid(*stack);
        if (valid && AdvanceIfValidated(*stack)) {
            // Advancing may have finished the stack, which makes it invalid and leads to its
            // completion through StopCurrent.
            if (IsStackValid(*stack))
                ShowOrClose();
            else
                StopCurrent();
        } else if (!valid) {
            StopCurrent();
        }
    }
    CTipsStack* candidate = nullptr;
    for (CTipsStack* stack = head; stack;) {
        CTipsStack* after = stack->next;
        // The first stack due in list order wins. The call is made for the later ones as well,
        // because it also resets their timers.
        if (stack != current && ShouldTrigger(*stack, !current && !candidate)) candidate = stack;
        stack = after;
    }
    // Done after the walk, since making a stack current can finish and unlink others.
    if (candidate) MakeCurrent(*candidate);
    switch (display) {
        case kShown: {
            const TipRecord* tip = current ? current->CurrentTip() : nullptr;
            if (tip && !IsTipShowable(*tip)) {
                if (popup) popup->CloseTip();
                display = kHidden;
            }
            break;
        }
        case kHidden: {
            TipRecord* tip = current ? current->CurrentTip() : nullptr;
            if (tip && IsTipShowable(*tip)) {
                OpenPopup(*tip);
                display = kShown;
            }
            break;
        }
        // Nothing opens until the popup reports closed; then the current stack's tip follows, or
        // the display comes to rest.
        case kClosing:
            if (PopupClosed()) {
                if (current)
                    ShowCurrentTip();
                else
                    display = kNothing;
            }
            break;
        default:
            break;
    }
}

void CTipsStackManager::OnEngineQuit() {
    StopCurrent();
    // Forces the idle state even if the popup is still closing.
    display = kNothing;
}

// ---- Saving ---------------------------------------------------------------------------------------------

void SaveTipsStacks(const CResourceTypeTable& table, CChunkWriter& stream) {
    if (table.Count() == 0) return;
    if (!stream.BeginReplacingChunk(CTipsStack::kTableTag, CTipsStack::kChunkVersion, false)) {
        // EndChunk is called even when opening failed, as in the loop below.
        stream.EndChunk();
        return;
    }
    for (int32_t i = 0; i < table.Count(); ++i) {
        const auto* stack = dynamic_cast<const CTipsStack*>(table.Objects()[i]);
        if (!stack) continue;
        if (stream.BeginChunk(CTipsStack::kStackTag, CTipsStack::kChunkVersion, true)) {
            stream.WriteWord(uint32_t(stack->id));
            stream.WriteWord(uint32_t(stack->id >> 32));
            stream.WriteWord(stack->IsFinished() ? 1u : 0u);
        }
        stream.EndChunk();
    }
    // A table of no stacks leaves an empty chunk, which closing removes.
    stream.EndChunk();
}

// Finishes the stacks recorded as finished. One recorded as unfinished is left as it is, not
// reset, and ids unknown to the table or payloads that are too short are passed over.
void RestoreTipsStacks(const CResourceTypeTable& table, CChunkWriter& stream) {
    if (!stream.EnterChunk(CTipsStack::kTableTag, CTipsStack::kChunkVersion)) return;
    const uint32_t* parent = stream.CurrentChunk();
    for (const uint32_t* entry =
             stream.FindTaggedChunk(nullptr, CTipsStack::kStackTag, parent, CTipsStack::kChunkVersion);
         entry; entry = stream.FindTaggedChunk(entry + kChunkHeaderWords + ChunkLengthOf(entry),
                                               CTipsStack::kStackTag, parent, CTipsStack::kChunkVersion)) {
        if (!IsDataChunk(entry)) continue;
        CChunkReader payload = ChunkPayload(entry);
        uint32_t low = 0, high = 0, finished = 0;
        if (!payload.ReadWord(low) || !payload.ReadWord(high) || !payload.ReadWord(finished)) continue;
        auto* stack = dynamic_cast<CTipsStack*>(table.Find(uint64_t(high) << 32 | low));
        if (stack && finished == 1 && !stack->IsFinished()) stack->Finish();
    }
    stream.LeaveChunk();
}

namespace {

class CTipsStackTypeTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;

    // The table creates an empty stack and later deletes it through DestroyObject.
    CResource* Create(CResourceBank*, const oxXMBNode&, int32_t) override { return new CTipsStack(); }
    void DestroyObject(CResource* object) override { delete object; }
    void SaveStates(CChunkWriter* stream) override {
        if (stream) SaveTipsStacks(*this, *stream);
    }
    void RestoreStates(CChunkWriter* stream) override {
        if (stream) RestoreTipsStacks(*this, *stream);
    }
};

std::unique_ptr<CResourceTypeTable> MakeTipsStackTable(const char* name) {
    return std::make_unique<CTipsStackTypeTable>(name);
}

}  // namespace

void InstallTipsStackBankType() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The name must stay the same as the one behind kTipsTable, which Bind uses to find other
    // stacks.
    RegisterTypeTableMaker("TipsStack", MakeTipsStackTable);
}

void RemoveTipsStackBankType() {
    RegisterTypeTableMaker("TipsStack", nullptr);
}
