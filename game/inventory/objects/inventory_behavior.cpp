/*
 * Runs an inventory object while it is stored with the hero and keeps the models that stand for it
 * there. Load reads the display records, Init makes their instances and Term unresolves them.
 * SelectDisplay picks one record from the object's present contents and is asked afresh by the
 * methods that need it, since a change of contents can change the answer. RefreshShown hides the
 * other models and takes linked objects along, while UpdateHighlight turns the marks set by object
 * events into one modifier. Manage drives these steps on unpaused frames; UpdatePresented does the
 * node and highlight part for a presented object.
 */
#include "game/inventory/objects/inventory_behavior.h"

#include <algorithm>
#include <cstdio>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/inventory/contents/content_kinds.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/registry/object_host.h"

namespace {

// Two states without an animation of their own (-1: none).
constexpr CActorBehaviorStateRecord kInventoryStates[2] = {{{0, 0}, -1}, {{0, 0}, -1}};

// The none sub-type of a content type.
int32_t NoneSubTypeOf(int32_t type) {
    // SelectDisplay takes an alternative with this sub-type as matching any content of its type.
    // The value depends on the type: 3 for type 0, 2 for type 4, 1 for type 2.
    if (type == 0) return 3;
    if (type == 1 || type == 4 || type == 5 || type == 6) return 2;
    return 1;
}

}  // namespace

// ---- "OINV" -------------------------------------------------------------------------------------------

CBehaviorClassDesc CObjectInventoryBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("OINV"),
    .classFlagsHigh = 1,
    .defaultStartState = 0,
    .parent = &CInventoryObject::s_BehaviorClassDesc,
    .entityClass = &CInventoryObject::s_ClassDesc,
    .stateCount = 2,
    .size = sizeof(CObjectInventoryBehavior),
    .factory = &ConstructIn<CBehavior, CObjectInventoryBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kInventoryStates,
};

void RegisterObjectInventoryBehaviorClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterBehaviorClass(CObjectInventoryBehavior::s_ClassDesc);
}

void CObjectInventoryBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CObjectBehavior::Load(owner, node);
    display.Read(owner, node.GetChildByName("AlternativeModel"));
    const oxXMBNode items = node.GetChildByName("ContentAlternativeModels");
    // Both pointers may point into `alternatives`, so they are dropped before its elements go.
    lastSelected = lastShown = nullptr;
    ClearAlternatives();
    // A negative array size counts as 0; cast straight to size_t it would ask for an enormous
    // vector. The vector gets its full size once, before any record is read into it.
    alternatives.resize(size_t(std::max(items.GetArraySize(), 0)));
    for (int32_t i = 0; i < items.GetArraySize(); ++i)
        alternatives[size_t(i)].Read(owner, items.GetArrayItem(i));
    highlightBlendTime = XmbReadFloat(node, "HightlightBlendTime", 0.5f);
}

void CObjectInventoryBehavior::ClearRuntime() {
    lastSelected = lastShown = nullptr;
    display.Clear();
    ClearAlternatives();
    CObjectBehavior::ClearRuntime();
}

// Callers forget lastSelected and lastShown first, because references handed out by SelectDisplay
// into this vector end here.
void CObjectInventoryBehavior::ClearAlternatives() {
    for (CContentAlternativeModel& alternative : alternatives)
        alternative.Clear();
    alternatives.clear();
}

void CObjectInventoryBehavior::Init() {
    CObjectBehavior::Init();
    display.Resolve(bank);
    // `made` counts the instances over all the records, not just the selected one: the contents
    // may choose any of them later, and each must be ready by then.
    int32_t made = display.CreateInstance() ? 1 : 0;
    for (CContentAlternativeModel& alternative : alternatives)
        for (CContentModelDesc& desc : alternative.descs) {
            desc.Resolve(bank);
            made += desc.CreateInstance() ? 1 : 0;
        }
    if (made > 0) {
        const CInventoryObject* object = Object();
        ObjectLog().Message("Inventory object %s: %d inventory display instances made\n",
                            object && object->actorName ? object->actorName : "?", made);
    }
    selected = presented = cameFromExit = handMarked = blinkHighlight = blinkRising = 0;
    blinkTime = 0.0f;
    currentModifier = kNoModifier;
    lastSelected = lastShown = nullptr;
}

// Undoes Init's resolving, before the base's Term. The records stay in the vector; Load and
// ClearRuntime are what remove them.
void CObjectInventoryBehavior::Term() {
    display.Unresolve();
    for (CContentAlternativeModel& alternative : alternatives)
        for (CContentModelDesc& desc : alternative.descs)
            desc.Unresolve();
    CObjectBehavior::Term();
}

void CObjectInventoryBehavior::Reset() {
    CObjectBehavior::Reset();
    display.StopModifiers();
    for (CContentAlternativeModel& alternative : alternatives)
        for (CContentModelDesc& desc : alternative.descs)
            desc.StopModifiers();
    // currentModifier has to go back to none together with the stopped modifiers. If it kept its
    // old value, UpdateHighlight would find the wanted mark already current and not apply it
    // again.
    selected = presented = cameFromExit = handMarked = blinkHighlight = blinkRising = 0;
    blinkTime = 0.0f;
    currentModifier = kNoModifier;
    lastSelected = lastShown = nullptr;
}

void CObjectInventoryBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    BeginCommon(previous, startState, arguments);
    FreezeBody();
    CInventoryObject* object = Object();
    if (object) {
        object->SetKeptByHero(true);
        // The event is given the address of this local byte, which lives only to the end of the
        // block, so a handler must read it during the dispatch and not keep the pointer.
        uint8_t shown = startState == 1 ? 1 : 0;
        CMsgObjectEvent event(kObjectEventUnitsShown, &shown);
        DispatchObjectMessage(event, object, object);
    }
    // Remembers whether the object came here from its exit behaviour, for action 10 in OnMsgAHPA.
    // Without an object, a previous behaviour or its class description the answer is 0.
    cameFromExit = object && previous && previous->classDesc &&
                           previous->classDesc->code == object->GetExitBehaviorCode()
                       ? 1
                       : 0;
    handMarked = blinkHighlight = 0;
    if (object) object->ShowByLight();
    LogBegun();
}

void CObjectInventoryBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorBehavior::End(next);
    // `presented` must be 0 before RefreshShown below: that is what makes it hide each of the
    // displays, whatever lists the object is in.
    selected = presented = handMarked = blinkHighlight = 0;
    if (CInventoryObject* object = Object()) {
        object->LeaveInventoryDisplayTree(false);
        RefreshShown();
        for (uint32_t list : {4u, 2u, 3u})
            object->JoinList(list);
        // List 1 is rejoined only by an object whose animation player kind is 1; the other three
        // lists take any object.
        if (object->AnimPlayerKind() == 1) object->JoinList(1);
        ReleaseBody();
        object->SetKeptByHero(false);
        CMsgObjectEvent event(kObjectEventUnitsHidden);
        DispatchObjectMessage(event, object, object);
    }
}

void CObjectInventoryBehavior::EnterState(int32_t state, int32_t previous) {
    CObjectBehavior::EnterState(state, previous);
    CInventoryObject* object = Object();
    if (!object) return;
    // State 0 takes back the lists that state 1 left, so the object can pass between the two in
    // either order.
    if (state == 0) {
        for (uint32_t list : {4u, 2u, 3u})
            object->JoinList(list);
        if (object->AnimPlayerKind() == 1) object->JoinList(1);
        selected = 0;
        object->ReattachAll();
        // The selected display decides here, so an object whose present contents choose a record
        // without an instance leaves the inventory's display even if another record has one.
        if (SelectDisplay().HasInstance())
            object->EnterInventoryDisplayTree(false);
        else
            object->LeaveInventoryDisplayTree(false);
    } else if (state == 1) {
        for (uint32_t list : {1u, 2u, 3u, 4u})
            object->LeaveList(list);
        object->EnterInventoryDisplayTree(false);
    }
    ObjectLog().Message("Inventory object %s: stored state %d\n", object->actorName ? object->actorName : "?",
                        int(state));
    // Comes last because it reads the display tree and list memberships changed above.
    RefreshShown();
}

void CObjectInventoryBehavior::Manage() {
    CObjectBehavior::Manage();
    if (!IsGamePaused()) UpdateDisplay(GameFrameTime());
}

namespace {

// The entities' display list.
constexpr uint32_t kDisplayList = 4;

}  // namespace

void CObjectInventoryBehavior::Present(bool on) {
    // The old value limits the clean-up below to a real change from presented to not presented; a
    // repeated Present(false) leaves the modifiers alone.
    const bool was = presented != 0;
    presented = on ? 1 : 0;
    RefreshShown();
    if (was && !on) {
        // The next presentation starts unmarked: the marks of this one stop with it.
        CInventoryDisplayData& shown = SelectDisplay();
        shown.StopModifiers();
        // Sent to the instance at once, since UpdatePresented returns early from now on and would
        // not do it.
        shown.UpdateModifiers();
        currentModifier = kNoModifier;
    }
}

// Unlike UpdateDisplay, this neither places the model nor refreshes what is shown: Present has
// done the refresh, and the place belongs to the open inventory. UpdateModifiers follows
// UpdateHighlight so that a mark changed in this frame shows in it.
void CObjectInventoryBehavior::UpdatePresented(float dt) {
    const CInventoryObject* object = Object();
    if (!presented || !object) return;
    CInventoryDisplayData& shown = SelectDisplay();
    NoteShown(shown);
    if (shown.IsShown()) UpdateNodes(*object, shown);
    UpdateHighlight(dt);
    shown.UpdateModifiers();
}

void CObjectInventoryBehavior::UpdateLinkedDisplays(const CInventoryObject& object, bool shown) {
    // A linked model keeps its place on this object's model, wherever the open inventory put that one (a
    // pocketed object itself stays where it was picked up, and what is linked to it with it).
    const oxGfxDisplayInstance* holder = SelectDisplay().View();
    Mat44 holderInverse;
    // False without a view or when the object's matrix has no inverse; holderInverse is then left
    // unused and the linked model stands at its own object's world matrix.
    const bool relative = holder && Mat44Inverse(object.worldMatrix, holderInverse);
    for (int32_t type = 0; type < kLinkTypeCount; ++type) {
        CInventoryObject* attached = object.GetAttachedByType(type, nullptr, false);
        // An attached object running any other behaviour gives null and is passed over, its
        // display untouched.
        auto* linked = attached ? dynamic_cast<CObjectLinkedBehavior*>(attached->runningBehavior) : nullptr;
        if (!linked) continue;
        if (!linked->display.HasInstance()) {
            attached->LeaveInventoryDisplayTree(false);
            continue;
        }
        if (object.InInventoryDisplay()) attached->EnterInventoryDisplayTree(false);
        // Takes the linked object's place relative to this object, then carries it to the model.
        // Unrotated example: this object at (10, 0, 0), the linked one at (11, 0, 0) and the model
        // at (0, 2, 0) give the offset (1, 0, 0) and the place (1, 2, 0).
        const Mat44 at = relative ? Mat44Mul(Mat44Mul(attached->worldMatrix, holderInverse), holder->world)
                                  : attached->worldMatrix;
        linked->display.Place(at);
        // Tested before SetShown so that the log gets one line per change from hidden to shown,
        // not one per frame.
        if (shown && !linked->display.IsShown())
            ObjectLog().Message(
                "Inventory object %s: inventory model shown with %s's at (%.2f, %.2f, %.2f)\n",
                attached->actorName ? attached->actorName : "?", object.actorName ? object.actorName : "?",
                at.r[3].x, at.r[3].y, at.r[3].z);
        linked->display.SetShown(shown);
    }
}

void CObjectInventoryBehavior::NoteShown(const CInventoryDisplayData& shown) {
    // lastShown is kept while the model is hidden, so hiding and showing the same one again logs
    // nothing new.
    if (!shown.IsShown() || lastShown == &shown) return;
    lastShown = &shown;
    const CInventoryObject* object = Object();
    ObjectLog().Message("Inventory object %s: shows inventory model %016llX\n",
                        object && object->actorName ? object->actorName : "?",
                        static_cast<unsigned long long>(shown.ModelId()));
}

void CObjectInventoryBehavior::RefreshShown() {
    const CInventoryObject* object = Object();
    // This local hides the member byte of the same name: in this method `selected` is the display,
    // not the object's selected mark.
    CInventoryDisplayData& selected = SelectDisplay();
    if (lastSelected && lastSelected != &selected) {
        // The contents chose another display: the old one's marks stop, and the new one takes the mark
        // the object has with the next highlight update.
        auto* previous = const_cast<CInventoryDisplayData*>(lastSelected);
        previous->StopModifiers();
        previous->UpdateModifiers();
        // The modifier index belongs to the display it was found in, and the same number may name
        // another modifier in the new one.
        currentModifier = kNoModifier;
    }
    lastSelected = &selected;
    const bool show = presented && object && object->InInventoryDisplay() && object->IsInList(kDisplayList);
    // Records are compared by address, so at most one of the default and the alternatives is
    // shown.
    display.SetShown(show && &selected == &display);
    for (CContentAlternativeModel& alternative : alternatives)
        for (CContentModelDesc& desc : alternative.descs)
            desc.SetShown(show && &selected == &desc);
    NoteShown(selected);
    if (object) UpdateLinkedDisplays(*object, selected.IsShown());
}

void CObjectInventoryBehavior::UpdateNodes(const CInventoryObject& object,
                                           const CInventoryDisplayData& shown) {
    const oxGfxDisplayInstance* view = shown.View();
    if (!view) return;
    ShowNamedNode(view, "tape", (object.objectFlags & kObjectFlagTaped) != 0);
    ShowNamedNode(view, "Scratch", !selected);
    if (!object.contents) return;
    for (const CContentSlot& slot : object.contents->Contents) {
        if (!slot.content || !slot.content->HasUnitStates()) continue;
        // The cast is unchecked and rests on HasUnitStates: a content that answers true there must
        // be a CStickContent.
        const auto* states = static_cast<const CStickContent*>(slot.content);
        const int32_t capacity =
            object.contents->GetCapacityUnits(CContentKey{int16_t(slot.type), states->subType});
        // Nodes count from 1, units from 0. With capacity 3 and two units of which only unit 0 is
        // lit, tape_1 shows and tape_2 and tape_3 are hidden. The count is tested first, so
        // IsUnitLit is not asked about a unit that is absent.
        for (int32_t i = 1; i <= capacity; ++i) {
            char name[16];
            // The buffer fits any positive int: five characters of "tape_", up to ten digits and
            // the terminator make 16.
            std::snprintf(name, sizeof name, "tape_%d", int(i));
            ShowNamedNode(view, name, i - 1 < states->GetUnitCount() && states->IsUnitLit(i - 1));
        }
    }
}

void CObjectInventoryBehavior::UpdateDisplay(float dt) {
    if (const CInventoryObject* object = Object()) {
        CInventoryDisplayData& shown = SelectDisplay();
        const bool wasShown = shown.IsShown();
        // A presented model stands where the open inventory placed it.
        if (!presented) shown.Place(object->worldMatrix);
        // Follows the placing, because the linked models are laid out from this model's view.
        // wasShown was read earlier, as this call may change it.
        RefreshShown();
        if (shown.IsShown()) UpdateNodes(*object, shown);
        if (!wasShown && shown.IsShown()) {
            const Vec4& at = object->worldMatrix.r[3];
            ObjectLog().Message("Inventory object %s: inventory model shown at (%.2f, %.2f, %.2f)\n",
                                object->actorName ? object->actorName : "?", at.x, at.y, at.z);
        }
    }
    UpdateHighlight(dt);
    // What the highlight changed this frame reaches the instance now.
    if (Object()) SelectDisplay().UpdateModifiers();
}

int32_t CObjectInventoryBehavior::OnMsgAHPA(CEntity* sender, CMsgAHPA& message) {
    CInventoryObject* object = Object();
    if (message.actionId == 10) {
        if (cameFromExit && object) {
            // Cleared before the switch of behaviour, so the way back is used once; another action
            // 10 handled without a new Begin goes to state 1.
            cameFromExit = 0;
            object->SetBehaviorByCode(object->GetExitBehaviorCode(), -1);
        } else {
            SetState(1);
        }
        return 0;
    }
    if (message.actionId == 14) {
        SetState(0);
        return 0;
    }
    return CommonHeroAction(sender, message);
}

int32_t CObjectInventoryBehavior::HandleObjectEvent(CEntity* sender, CMsgObjectEvent& message) {
    switch (message.code) {
        case 11:
        case 12:
            selected = message.code == 11;
            return 1;
        case 16:
        case 17:
            handMarked = message.code == 16;
            return 1;
        case 18:
            // A blink restarts from time 0, rising, even when one is already running. Code 19
            // drops just the flag and leaves the phase where it was.
            blinkHighlight = 1;
            blinkTime = 0.0f;
            blinkRising = 1;
            return 1;
        case 19:
            blinkHighlight = 0;
            return 1;
        default:
            return CObjectBehavior::HandleObjectEvent(sender, message);
    }
}

CInventoryDisplayData& CObjectInventoryBehavior::SelectDisplay() {
    const CInventoryObject* object = Object();
    const CObjectContents* contents = object ? object->contents : nullptr;
    if (!contents) return display;
    for (CContentAlternativeModel& alternative : alternatives) {
        const CObjectContent* content = contents->FindByType(alternative.contentType.type);
        if (!content) continue;
        const int32_t sub = alternative.contentType.subtype;
        if (sub != NoneSubTypeOf(alternative.contentType.type) && sub != content->subType) continue;
        const int32_t units = content->GetUnitCount();
        // The range is half open: minUnits 1 and maxUnits 3 take 1 or 2 units but not 3, so
        // neighbouring ranges can share a bound. When no range fits, the search goes on with the
        // next alternative.
        for (CContentModelDesc& desc : alternative.descs)
            if (desc.minUnits <= units && units < desc.maxUnits) return desc;
    }
    return display;
}

void CObjectInventoryBehavior::UpdateHighlight(float dt) {
    CInventoryDisplayData& shown = SelectDisplay();
    const CInventoryObject* object = Object();
    // The blink advances first; a frame that turns it still shows the modifier it turned from.
    const bool rising = blinkRising != 0;
    // The blink's clock also runs for a hand mark alone, though that mark does not use it.
    if (blinkHighlight || handMarked) {
        if (blinkRising) {
            blinkTime += dt;
            if (blinkTime > highlightBlendTime) {
                // The overshoot is reflected back rather than cut off: with a blend time of 0.5, a
                // time of 0.48 and dt 0.04 reach 0.52, which becomes 0.48 on the way down. Below 0
                // the sign change does the same.
                blinkTime = 2.0f * highlightBlendTime - blinkTime;
                blinkRising = 0;
            }
        } else {
            blinkTime -= dt;
            if (blinkTime < 0.0f) {
                blinkTime = -blinkTime;
                blinkRising = 1;
            }
        }
    }
    // One mark wins at a time: disabled first, then the blink, then the hand mark. With none of
    // them the target stays kNoModifier, which takes the last mark off.
    int32_t target = kNoModifier;
    if (object && (object->objectFlags & kObjectFlagDisabledDisplay))
        target = shown.FindModifier(shown.disableName);
    else if (blinkHighlight)
        target = shown.FindModifier(rising ? shown.highlightHighName : shown.highlightLowName);
    else if (handMarked)
        target = shown.FindModifier(shown.handName);
    // Applied just on a change, so a steady mark does not start its blend anew each frame.
    if (target != currentModifier) {
        shown.ApplyModifier(target, highlightBlendTime);
        currentModifier = target;
    }
}

// ---- Drop matrices ------------------------------------------------------------------------------------

namespace {

// Finds the behaviour by its code, whether or not the object is running it. The result is null
// when there is none or it is of another class.
CObjectInventoryBehavior* InventoryBehaviorOf(const CInventoryObject& object) {
    auto& entity = const_cast<CInventoryObject&>(object);
    return dynamic_cast<CObjectInventoryBehavior*>(
        BehaviorWorld().FindSystemBehavior(&entity, object.GetInventoryBehaviorCode()));
}

}  // namespace

void GetDropRotationMatrix(const CInventoryObject& object, Mat44& out) {
    out = kMat44Identity;
    if (CObjectInventoryBehavior* behavior = InventoryBehaviorOf(object))
        behavior->SelectDisplay().dropRotationOffset.GetMatrix(out);
}

void GetDropSpawnMatrix(const CInventoryObject& object, Mat44& out, int32_t index) {
    out = kMat44Identity;
    CObjectInventoryBehavior* behavior = InventoryBehaviorOf(object);
    if (!behavior) return;
    CInventoryDisplayData& shown = behavior->SelectDisplay();
    // The sign is tested before the cast, as a negative index would turn into a huge size_t. With
    // two offsets, indices 0 and 1 are used and 2 leaves the identity.
    if (index >= 0 && size_t(index) < shown.dropSpawnOffsets.size())
        shown.dropSpawnOffsets[size_t(index)].GetMatrix(out);
}
