/*
 * Runs a two-handed cable puzzle panel that the hero uses. Each frame the behaviour reads pad or
 * mouse input, advances its own states (take, ready, use, then solved or put back and leave) and
 * writes a push value for each side into the panel. The panel's Manage turns those values into
 * side states, and SetSide watches for contact opening or breaking, which drives messages,
 * electricity and sparks. Load only stores ids, and Init must turn them into entity pointers
 * before the rest can work. The chosen cable of each side lives in combination, which contact
 * handling compares with the authored combos.
 */
#include "game/props/puzzles/wires_user.h"

#include <algorithm>
#include <cstdio>

#include "engine/platform/contract.h"
#include "engine/platform/input/oxdev.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/camera/camera.h"
#include "game/camera/camera_manager.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/effects/arcs/electric_arc_entity.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/behaviors/hero_action_offer.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/resources/banks/resource_bank.h"
#include "game/world/scene/position.h"

static_assert(CWiresUser::kSaveTag == ChunkTag("RIW"), "the bytes \"WIR\" in file order");

namespace {

constexpr uint32_t kWiresClassKind = 0x10;
// The low bit is the one GetUsePhase asks for through CurrentStateHasAnyFlag(1); a state without
// it reports phase 7 whatever its number.
constexpr uint64_t kInUse = 0x4000000000000001ull;
}  // namespace

// Rows are indexed by state number. The first three carry no flags and rows 3 to 10 carry kInUse,
// the same range GetUsePhase has cases for, so inserting or moving a row means changing that
// switch and the bare state numbers in LeaveState too.
const CActorBehaviorStateRecord g_WiresUserStates[CWiresUserBehavior::kStateCount] = {
    {{0, 0}, 29},      {{0, 0}, 30},      {{0, 0}, 31},      {{kInUse, 0}, 31},
    {{kInUse, 0}, 31}, {{kInUse, 0}, 31}, {{kInUse, 0}, 31}, {{kInUse, 0}, 36},
    {{kInUse, 0}, 36}, {{kInUse, 0}, 34}, {{kInUse, 0}, 35},
};

namespace {
// Per side (left, right): the hand transitions and the cable actors' animations.
constexpr int64_t kHandPush[2] = {37, 38};
// Index 0 is the left side and 1 the right in these tables, as in push, sideState and combination.
constexpr int64_t kHandForward[2] = {40, 42};
constexpr int64_t kHandBack[2] = {39, 41};
constexpr int64_t kCableRest[2] = {5, 4};
constexpr int64_t kCableForward[2] = {3, 2};
constexpr int64_t kCableBack[2] = {1, 0};
// Tells PlayHand to clear the hand's layer instead of starting a transition.
constexpr int64_t kNoHand = -1;
constexpr uint8_t kButtonDown = 0x80;
constexpr uint32_t kCarryHandFlags = 0x6;

const char* WiresName(const CEntity& entity) {
    return entity.name ? entity.name : "?";
}

// Accepts the flags in several shapes: the first item of an array (0 when it is empty), a plain
// non-zero number, or whatever XmbReadFirstIntDefault finds. A plain zero also takes that last
// path, with 0 as its default.
uint32_t WiresFlagsWord(const oxXMBNode& node) {
    if (node.IsArray()) return node.GetArraySize() > 0 ? node.GetArrayItem(0).GetUInt32() : 0u;
    if (const uint32_t value = node.GetUInt32()) return value;
    return XmbReadFirstIntDefault(node, 0);
}

// Lets callers treat a single record and a list of records alike. An empty list yields a default
// node rather than reading item 0.
oxXMBNode WiresFirstRecord(const oxXMBNode& node) {
    if (!node.IsArray()) return node;
    return node.GetArraySize() > 0 ? node.GetArrayItem(0) : oxXMBNode();
}

// An element's first child as X, Y, Z, W; (0, 0, 0, 1) when it has none.
Vec4 ReadColour(const oxXMBNode& item) {
    Vec4 colour = {0.0f, 0.0f, 0.0f, 1.0f};
    const oxXMBNode vector = item.GetChildCount() > 0 ? item.GetChild(0) : oxXMBNode();
    // Fewer than four components counts as no colour at all, so a three-part vector gives the
    // default and not a partly filled one; parts after the fourth are ignored.
    if (!vector.IsArray() || vector.GetArraySize() < 4) return colour;
    colour = {vector.GetArrayItem(0).GetFloat(), vector.GetArrayItem(1).GetFloat(),
              vector.GetArrayItem(2).GetFloat(), vector.GetArrayItem(3).GetFloat()};
    return colour;
}

// "FromRM" times the inverse of "RelativeToRM" (the identity for a missing one).
Mat44 ReadOffset(const oxXMBNode& node) {
    const oxXMBNode block = WiresFirstRecord(node);
    CPositionRotPos from;
    CPositionRotPos relative;
    from.Read(block.GetChildByName("FromRM"));
    relative.Read(block.GetChildByName("RelativeToRM"));
    return Mat44Mul(from.Matrix(), Mat44InverseRigid(relative.Matrix()));
}

// The behaviour's class or one of its parents has the code.
bool BehaviorOfClass(const CBehavior* behavior, uint32_t code) {
    // A null behaviour starts the walk at null and so gives false, which lets callers pass
    // runningBehavior unchecked.
    for (const CBehaviorClassDesc* desc = behavior ? behavior->classDesc : nullptr; desc;
         desc = desc->parent) {
        if (desc->code == code) return true;
        // A class that names itself as parent would otherwise keep this loop running forever.
        if (desc->parent == desc) break;
    }
    return false;
}

// Null for a missing entity, for one that is not an actor and for an actor with no animated
// skeleton. Callers take null to mean there is nothing to play or wait for.
CActorAnimDriver* AnimatedDriver(CEntity* entity) {
    auto* actor = dynamic_cast<CActorEntity*>(entity);
    return actor && actor->GetSkeletonIfAnimated() ? actor->AnimDriver() : nullptr;
}

}  // namespace

CEntityClassDesc CWiresUser::s_ClassDesc = EntityClassDescOf<CWiresUser>(
    MakeClassCode("WUSR"), &g_ActorManager, kWiresClassKind, &CActorEntity::s_ClassDesc);

// Has no factory, size or state table, so it serves only as the link between the concrete class
// below and CActorBehavior in the parent chain that BehaviorOfClass walks.
CBehaviorClassDesc CWiresUserBehavior::s_FamilyDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("WUSS"),
    .defaultStartState = -1,
    .parent = &CActorBehavior::s_ClassDesc,
    .entityClass = &CWiresUser::s_ClassDesc,
};

// The class that gets built. GetUsePhase looks for its code, so changing the code here without
// changing it there would make every phase read as 7.
CBehaviorClassDesc CWiresUserBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("_WUR"),
    .defaultStartState = 0,
    .parent = &CWiresUserBehavior::s_FamilyDesc,
    .entityClass = &CWiresUser::s_ClassDesc,
    .stateCount = CWiresUserBehavior::kStateCount,
    .size = sizeof(CWiresUserBehavior),
    .factory = &ConstructIn<CBehavior, CWiresUserBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = g_WiresUserStates,
};

void RegisterWiresUserClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Repeated calls register nothing twice. The plain bool is enough because the assertion above
    // keeps callers on the main thread.
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CWiresUser::s_ClassDesc);
    RegisterBehaviorClass(CWiresUserBehavior::s_FamilyDesc);
    RegisterBehaviorClass(CWiresUserBehavior::s_ClassDesc);
}

// ---- The panel

uint64_t CWiresUser::SlotBoneId(int32_t side, int32_t slot) {
    char text[32];
    // The sides are numbered as mirror images. Slot 0 is Cable_01 on the left but carries the
    // number kSlots on the right, and the last right slot is Cable_01.
    std::snprintf(text, sizeof text, "Cable_%02i", side == 0 ? slot + 1 : kSlots - slot);
    // Only the low 32 bits of the hash are kept, unlike SlotColourId, which returns its hash
    // whole.
    return HashName64(text) & 0xFFFFFFFFull;
}

// Uses the same mirrored numbering as SlotBoneId plus a side suffix: left slot 2 gives Cable_03_L.
uint64_t CWiresUser::SlotColourId(int32_t side, int32_t slot) {
    char text[32];
    std::snprintf(text, sizeof text, side == 0 ? "Cable_%02i_L" : "Cable_%02i_R",
                  side == 0 ? slot + 1 : kSlots - slot);
    return HashString(text);
}

void CWiresUser::Load(CResourceBank* owner, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Load(owner, node);
    // Loading again replaces the offer, so the earlier one has to go before its pointer is
    // overwritten.
    DestroyHeroActionOffer(useAction);
    useAction = CreateHeroActionOffer(owner, this, WiresFirstRecord(node.GetChildByName("Action_Use_Wires")));
    leftCableId = ReadPropertyU64(node, "LeftCableActor");
    rightCableId = ReadPropertyU64(node, "RightCableActor");
    electricityId = ReadPropertyU64(node, "ElectricityActor");
    const char* const kCableKeys[2] = {"LeftCablesDesc", "RightCablesDesc"};
    for (int32_t side = 0; side < 2; ++side) {
        cables[side].clear();
        const oxXMBNode list = node.GetChildByName(kCableKeys[side]);
        const uint32_t n = list.IsArray() ? list.GetArraySize() : 0;
        for (uint32_t i = 0; i < n; ++i)
            cables[side].push_back(ReadColour(list.GetArrayItem(i)));
        // Only the middle slot's neighbours show: a seventh cable could never be seen beside the chosen one.
        if (n > kSelectedSlot + 1)
            ObjectLog().Message(
                "Wires %s: %u cables on one side; the carousel shows at most %d around "
                "the chosen one\n",
                WiresName(*this), n, kSelectedSlot + 1);
    }
    combos.clear();
    const oxXMBNode list = node.GetChildByName("Combos");
    const uint32_t n = list.IsArray() ? list.GetArraySize() : 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Cable numbers are zero-based positions in the side's cable list, because they are
        // compared directly with combination. An entry that leaves one out means the first cable.
        const oxXMBNode item = list.GetArrayItem(i);
        CWiresCombo combo;
        combo.cableLeft = XmbReadInt(item, "CableLeft", 0);
        combo.cableRight = XmbReadInt(item, "CableRight", 0);
        combo.targetId = ReadPropertyU64(item, "SendActionTo");
        combos.push_back(combo);
    }
    leftContactOffset = ReadOffset(node.GetChildByName("WiresContactFxOffsetLeft"));
    rightContactOffset = ReadOffset(node.GetChildByName("WiresContactFxOffsetRight"));
    failedContactOffset = ReadOffset(node.GetChildByName("WiresFailedContactFxOffset"));
    failedContactFxId = ReadPropertyU64(node, "WiresFailedContactFx");
    rightComboBegin = XmbReadFloat(node, "RightComboBegin", 0.8f);
    rightComboEnd = XmbReadFloat(node, "RightComboEnd", 1.0f);
    SetFlags(WiresFlagsWord(node.GetChildByName("WiresUserFlags")));
}

// Keeps the raw word and splits it into the authored defaults. The live active, available and
// reusable values do not change here; they pick the defaults up at the next ResetUseState.
void CWiresUser::SetFlags(uint32_t flags) {
    wiresUserFlags = flags;
    flagBit0 = (flags & kActive) ? 1 : 0;
    flagBit1 = (flags & kAvailable) ? 1 : 0;
    flagBit2 = (flags & kReusable) ? 1 : 0;
}

void CWiresUser::ClearRuntime() {
    ZORVA_ASSERT_MAIN_THREAD();
    DestroyHeroActionOffer(useAction);
    // Load destroys whatever this pointer holds, so leaving the old value would have the same
    // offer destroyed twice.
    useAction = nullptr;
    cables[0].clear();
    cables[1].clear();
    combos.clear();
    CActorEntity::ClearRuntime();
}

void CWiresUser::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Init();
    if (useAction) useAction->Resolve(bank);
    // An id of 0 means the link was left unset and gives null without a message. A non-zero id
    // that is not found is logged and also gives null, so later code has to check each pointer.
    auto find = [this](uint64_t id, const char* what) -> CEntity* {
        if (!id) return nullptr;
        CEntity* found = BehaviorWorld().FindEntity(bank, id);
        if (!found)
            ObjectLog().Error("Wires %s: its %s %016llx is not in its bank\n", WiresName(*this), what,
                              static_cast<unsigned long long>(id));
        return found;
    };
    leftCable = find(leftCableId, "left cable actor");
    rightCable = find(rightCableId, "right cable actor");
    electricity = find(electricityId, "electricity actor");
    for (CWiresCombo& combo : combos)
        combo.target = find(combo.targetId, "combination's target");
    failedContactFx = failedContactFxId ? EntityWorld().FindFxResource(bank, failedContactFxId) : nullptr;
    ResetUseState();
}

// Returns the panel to its authored flags. The sides are written directly and not through SetSide,
// so this sends no contact messages; Disable and Reset call DetachCables first, which does the
// contact-end work while the old combination still stands.
void CWiresUser::ResetUseState() {
    active = flagBit0;
    available = flagBit1;
    reusable = flagBit2;
    used = 0;
    SwitchElectricity(false);
    for (int32_t side = 0; side < 2; ++side) {
        sideState[side] = kReleased;
        push[side] = 0.0f;
        selectArmed[side] = 1;
    }
    combination[0] = combination[1] = 0;
}

void CWiresUser::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Both cleanups come before the pointers are cleared: detaching needs the cable, electricity
    // and target pointers, and releasing the spark link must reach the same holder that made it,
    // which SparkHolder picks from leftCable.
    DetachCables();
    ReleaseFxLinks();
    if (useAction) useAction->Unresolve();
    leftCable = rightCable = electricity = nullptr;
    for (CWiresCombo& combo : combos)
        combo.target = nullptr;
    failedContactFx = nullptr;
    savedCameraTarget.Reset();
    cameraTargetSaved = 0;
    CActorEntity::Term();
}

void CWiresUser::Enable() {
    ZORVA_ASSERT_MAIN_THREAD();
    DetachCables();
    for (int32_t side = 0; side < 2; ++side) {
        const bool resolved = Cable(side) != nullptr;
        for (int32_t slot = 0; slot < kSlots; ++slot) {
            slotBone[slot][side] = resolved ? SlotBoneId(side, slot) : 0;
            slotColour[slot][side] = resolved ? SlotColourId(side, slot) : 0;
            // -1 marks an empty slot. The slots stay empty until RefreshCableSide fills them when
            // a use begins.
            slotCable[slot][side] = -1;
        }
    }
    CActorEntity::Enable();
}

void CWiresUser::Disable() {
    ZORVA_ASSERT_MAIN_THREAD();
    DetachCables();
    ResetUseState();
    CActorEntity::Disable();
}

void CWiresUser::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    DetachCables();
    ResetUseState();
    CActorEntity::Reset();
}

// Feeds both sides the push values that HandleInput left, then offers the action. The offer's
// conditions on active, available, used and idle state are repeated in OnMsgAHPA; if the two drift
// apart, the hero could be offered an action that the panel then ignores.
void CWiresUser::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Manage();
    const float dt = GameFrameTime();
    UpdateSide(0, dt);
    UpdateSide(1, dt);
    // The panel waits for a use: the hero is offered its action.
    if (useAction && active && available && (!used || reusable) && runningBehavior &&
        runningBehavior->state == CWiresUserBehavior::kIdle)
        useAction->UpdateOffer(this);
}

// Writes two words, used and then available. RestoreContext reads them back in that order, so a
// change of layout has to be made in both.
void CWiresUser::SaveContext(CChunkWriter& stream) {
    CActorEntity::SaveContext(stream);
    if (stream.BeginChunk(kSaveTag, kSaveVersion, true)) {
        stream.WriteWord(used ? 1u : 0u);
        stream.WriteWord(available ? 1u : 0u);
    }
    stream.EndChunk();
}

void CWiresUser::RestoreContext(CChunkWriter& stream) {
    CActorEntity::RestoreContext(stream);
    const uint32_t* chunk = stream.FindTaggedChunk(nullptr, kSaveTag, stream.CurrentChunk(), kSaveVersion);
    if (!chunk || !IsDataChunk(chunk)) return;
    CChunkReader payload = ChunkPayload(chunk);
    uint32_t usedWord = 0;
    uint32_t availableWord = 0;
    // Both words are read before either is applied, so a chunk that is too short is refused
    // without changing the panel.
    if (!payload.ReadWord(usedWord) || !payload.ReadWord(availableWord)) {
        stream.RefuseChunk(chunk, "it does not hold the wires' used and available words");
        return;
    }
    if (usedWord) used = 1;
    if (availableWord) available = 1;
}

void CWiresUser::LogState() const {
    ObjectLog().Message("Wires %s: state %d, sides %d %d, combination (%d, %d)\n", WiresName(*this),
                        runningBehavior ? runningBehavior->state : -1, sideState[0], sideState[1],
                        combination[0], combination[1]);
}

// The place where side changes become contact events. ContactOpen is sampled before and after the
// write, so the handlers run only when the answer flips; setting the state a side already has logs
// nothing and sends nothing.
void CWiresUser::SetSide(int32_t side, int32_t state) {
    if (side < 0 || side > 1) return;
    const bool wasContact = ContactOpen();
    const bool changed = sideState[side] != state;
    sideState[side] = state;
    const bool contact = ContactOpen();
    if (changed) LogState();
    if (contact && !wasContact) OnContactMade();
    if (!contact && wasContact) OnContactBroken();
}

void CWiresUser::SetHandState(int32_t hand, int32_t state) {
    SetSide(hand, state);
}

// Changes animations only. sideState stays as it was, so no contact event follows from this call.
void CWiresUser::BreakHand(int32_t hand) {
    if (hand < 0 || hand > 1) return;
    PlayCableAnim(hand, kCableRest[hand]);
    StopHand(hand);
}

void CWiresUser::SetRunningState(int32_t state) {
    if (runningBehavior) runningBehavior->SetState(state);
}

// The failed contact sparks at the left cable's end; a panel without cable actors sparks at itself.
CEntity* CWiresUser::SparkHolder() {
    // The answer depends on leftCable, so a link must be released before that pointer changes, or
    // the release would go to a different entity than the one holding it.
    return leftCable ? leftCable : this;
}

void CWiresUser::ReleaseFxLinks() {
    if (failedContactLink.instance) SparkHolder()->ReleaseFxLink(failedContactLink);
    failedContactLink = {};
}

// Makes at most one transition per call. A push that jumps from 0 to 1 therefore takes two frames,
// kIdle to kMoving and then kMoving to kContact. The exact comparisons with 0 and 1 work because
// the push values are clamped to those ends. A kReleased side lands in the default case and
// ignores its push until kUse is entered.
void CWiresUser::UpdateSide(int32_t side, float dt) {
    const float p = push[side];
    switch (sideState[side]) {
        case kIdle:
            if (p != 0.0f) {
                PlayHand(side, kHandPush[side]);
                SetSide(side, kMoving);
            }
            break;
        case kMoving:
            if (p == 1.0f) {
                PlayHand(side, kHandPush[side]);
                SetSide(side, kContact);
            } else if (p == 0.0f) {
                PlayCableAnim(side, kCableRest[side]);
                StopHand(side);
                SetSide(side, kIdle);
                ReleaseFxLinks();
            }
            break;
        case kContact:
            if (p < 1.0f) {
                PlayHand(side, kHandPush[side]);
                SetSide(side, kMoving);
            }
            break;
        case kBrowseBack:
        case kBrowseForward:
            UpdateBrowse(side, dt);
            break;
        default:
            break;
    }
}

// Stops at the last cable, and does nothing on a side with no cables. The index moves at once,
// while slotCable keeps the old layout until UpdateBrowse ends the browse.
void CWiresUser::SelectNextCable(int32_t side) {
    if (combination[side] >= CableCount(side) - 1) return;
    ++combination[side];
    if (sideState[side] == kBrowseForward) return;
    PlayHand(side, kHandForward[side]);
    PlayCableAnim(side, kCableForward[side]);
    SetSide(side, kBrowseForward);
}

// The counterpart of SelectNextCable, stopping at cable 0. If the side is already browsing back,
// only the index moves and the animation is not restarted.
void CWiresUser::SelectPreviousCable(int32_t side) {
    if (combination[side] <= 0) return;
    --combination[side];
    if (sideState[side] == kBrowseBack) return;
    PlayHand(side, kHandBack[side]);
    PlayCableAnim(side, kCableBack[side]);
    SetSide(side, kBrowseBack);
}

// Steps forward and wraps, for mouse play where each hand has a single button. With three cables
// the choice runs 0, 1, 2, 0, and the wrap is shown with the backward animation because the index
// falls.
void CWiresUser::CycleCable(int32_t side) {
    if (combination[side] < CableCount(side) - 1) {
        SelectNextCable(side);
        return;
    }
    combination[side] = 0;
    if (sideState[side] == kBrowseBack) return;
    PlayHand(side, kHandBack[side]);
    PlayCableAnim(side, kCableBack[side]);
    SetSide(side, kBrowseBack);
}

void CWiresUser::UpdateBrowse(int32_t side, float dt) {
    browseTimer += dt;
    // An animated cable turns its carousel for two thirds of its browse animation.
    if (const CActorAnimDriver* driver = AnimatedDriver(Cable(side)))
        if (browseTimer <= 2.0f * dt && !driver->IsLayerFinishing(0, 0.0f)) return;
    // The slots are remapped in the same call that returns the cable actor to its rest animation,
    // so the new layout takes over as the turning ends.
    RefreshCableSide(side);
    browseTimer = 0.0f;
    PlayCableAnim(side, kCableRest[side]);
    StopHand(side);
    SetSide(side, kIdle);
    ReleaseFxLinks();
    OnContactBroken();
}

// Shifts the cable list so that the chosen cable lands in kSelectedSlot. With three cables and
// combination 1, cable 0 goes one slot before it, cable 1 into it and cable 2 one slot after; all
// other slots become -1. A side without cables keeps its slots as they are.
void CWiresUser::RefreshCableSide(int32_t side) {
    const int32_t count = CableCount(side);
    if (count == 0) return;
    const int32_t first = kSelectedSlot - combination[side];
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        const int32_t c = slot - first;
        slotCable[slot][side] = c >= 0 && c < count ? c : -1;
    }
}

// The combo whose target is the panel itself defines the solution. The first such entry decides
// the answer, and a panel with none has no right combination.
bool CWiresUser::IsRightCombination() const {
    for (const CWiresCombo& combo : combos) {
        if (combo.target != this) continue;
        return combo.cableLeft == combination[0] && combo.cableRight == combination[1];
    }
    return false;
}

// Skips entries aimed at the panel, which belong to IsRightCombination. The first match ends the
// search even if its target was not resolved, so null can mean either no match or a missing
// target.
CEntity* CWiresUser::FindComboTarget() const {
    for (const CWiresCombo& combo : combos)
        if (combo.cableLeft == combination[0] && combo.cableRight == combination[1] && combo.target != this)
            return combo.target;
    return nullptr;
}

// Translates the running state into a phase from 0 to 6, with 7 for a panel not in use or running
// another behaviour. States 5 and 7 share phase 2. The cases are bare state numbers and must
// follow the rows of g_WiresUserStates.
int32_t CWiresUser::GetUsePhase() const {
    const CBehavior* behavior = runningBehavior;
    if (!behavior || !BehaviorOfClass(behavior, MakeClassCode("_WUR")) ||
        !behavior->CurrentStateHasAnyFlag(1))
        return 7;
    switch (behavior->state) {
        case 3:
            return 0;
        case 4:
            return 1;
        case 5:
        case 7:
            return 2;
        case 6:
            return 3;
        case 8:
            return 4;
        case 9:
            return 5;
        case 10:
            return 6;
        default:
            return 7;
    }
}

void CWiresUser::SwitchElectricity(bool on) {
    // The arc's own switch is set every time: a reset puts it off even when the panel thinks it is off.
    if (auto* arc = dynamic_cast<CElectricArcEntity*>(electricity)) arc->SwitchOn(on);
    // From here on only a change matters, so repeating the current setting adds no log line.
    if (electricityOn == (on ? 1 : 0)) return;
    electricityOn = on ? 1 : 0;
    if (electricity)
        ObjectLog().Message("Wires %s: electricity %s (%s)\n", WiresName(*this), on ? "on" : "off",
                            WiresName(*electricity));
}

void CWiresUser::SaveCameraTarget() {
    CCamera* camera = g_CameraManager.CurrentCamera();
    if (!camera) return;
    // The leave follows a take: the target saved then is the one to give back, not the default given
    // since.
    if (!cameraTargetSaved) {
        savedCameraTarget.Assign(camera->GetTargetEntity());
        cameraTargetSaved = 1;
    }
    camera->SetTargetEntity(cameraTarget);
}

void CWiresUser::RestoreCameraTarget() {
    CCamera* camera = g_CameraManager.CurrentCamera();
    // Without a saved target there is nothing to give back, so a second call cannot clear the
    // camera's target.
    if (!camera || !cameraTargetSaved) return;
    camera->SetTargetEntity(static_cast<CEntity*>(savedCameraTarget.value));
    savedCameraTarget.Reset();
    cameraTargetSaved = 0;
}

// Tells the panel first and then the hero, each with its own message. Without a hero only the
// panel hears it.
void CWiresUser::SendCustom(const char* text) {
    CMsgEntCustom self(text, 0.0f, 0.0f);
    self.Send(this, this);
    if (g_Hero) {
        CMsgEntCustom hero(text, 0.0f, 0.0f);
        hero.Send(this, g_Hero);
    }
}

// Sorts a fresh contact into three outcomes: a combo with another target performs its action
// there, the right combination is announced, and either one turns the electricity on. Anything
// else is a failed contact and sparks, provided the panel has an effect for it.
void CWiresUser::OnContactMade() {
    CEntity* target = FindComboTarget();
    if (target) {
        CMsgAHPA perform(kContactAction);
        perform.Send(g_Hero, target);
        CMsgActInfoHeroAction info(kContactAction);
        info.Send(g_Hero, target);
    }
    const bool right = IsRightCombination();
    if (right) SendCustom("WiresUserRightCombination");
    if (target || right) {
        SwitchElectricity(true);
        return;
    }
    if (!failedContactFx) return;
    // The link is made with releaseWhenDone off, so it outlives the effect. Another failure while
    // it is still valid restarts it instead of taking a second link; after ReleaseFxLinks a new
    // one is made.
    if (!failedContactLink.IsValid()) {
        CFxStartParams params;
        params.local = &failedContactOffset;
        params.carryFlags = kCarryHandFlags;
        params.releaseWhenDone = false;
        failedContactLink = SparkHolder()->LinkFxInstance(failedContactFx, params);
    }
    if (failedContactLink.IsValid()) {
        failedContactLink.Restart(0.0f);
        ++failedContactStarts;
        ObjectLog().Message("Wires %s: failed contact (%d, %d)\n", WiresName(*this), combination[0],
                            combination[1]);
    }
}

// Picks its receivers from the current combination, so a caller that clears the combination has to
// do it after this call. It is also called directly and not only when SetSide sees contact end.
void CWiresUser::OnContactBroken() {
    SwitchElectricity(false);
    if (failedContactLink.IsValid()) failedContactLink.StopWithFade();
    if (IsRightCombination()) SendCustom("WiresUserRightCombinationEnd");
    if (CEntity* target = FindComboTarget()) {
        CMsgAHPA perform(kContactEndAction);
        perform.Send(g_Hero, target);
        CMsgActInfoHeroAction info(kContactEndAction);
        info.Send(g_Hero, target);
    }
}

void CWiresUser::AttachCablesToHero() {
    if (cablesCarried) return;
    // Set even when there is no hero, so a repeated call does nothing and DetachCables knows to
    // undo the attachment.
    cablesCarried = 1;
    if (!g_Hero) return;
    // The hero names no hand link bones yet: each cable keeps its place relative to him.
    for (int32_t side = 0; side < 2; ++side) {
        CEntity* cable = Cable(side);
        if (!cable) continue;
        // A refused link is only logged. The other cable is still tried and the use goes on.
        if (!g_Hero->CreateLink(*cable, kCarryHandFlags, nullptr, 0, 0, 0.0f, 0, false))
            ObjectLog().Error("Wires %s: the hero cannot carry its cable %s (no free link)\n",
                              WiresName(*this), WiresName(*cable));
    }
}

// Can be called with nothing carried: the uncarry step is skipped, but contact is still ended and
// both sides go back to cable 0.
void CWiresUser::DetachCables() {
    if (cablesCarried) {
        cablesCarried = 0;
        if (g_Hero)
            for (int32_t side = 0; side < 2; ++side)
                if (CEntity* cable = Cable(side)) g_Hero->UncarryEntity(*cable);
    }
    // Must come before the reset below, or the end messages would go to the target of combination
    // (0, 0) instead of the one in use.
    OnContactBroken();
    combination[0] = combination[1] = 0;
}

// A negative number becomes the all-ones id. LeaveState passes -1 this way when a use is over.
void CWiresUser::PlayCableAnim(int32_t side, int64_t anim) {
    CActorAnimDriver* driver = AnimatedDriver(Cable(side));
    if (!driver) return;
    driver->PlayLayerId(0, anim < 0 ? ~uint64_t{0} : static_cast<uint64_t>(anim));
}

// The hands move on the panel's own skeleton, left on layer 1 and right on layer 2. Layer 0 is
// kept apart because LayerDone reads it to time the state changes.
void CWiresUser::PlayHand(int32_t side, int64_t id) {
    if (!GetSkeletonIfAnimated()) return;
    auto* behavior = dynamic_cast<CActorBehavior*>(runningBehavior);
    if (!behavior) return;
    const int32_t layer = side == 0 ? 1 : 2;
    if (id == kNoHand)
        behavior->PlayAnim(nullptr, layer);
    else
        behavior->PlayAnimById(MapTransitionId(id), layer);
}

void CWiresUser::StopHand(int32_t side) {
    PlayHand(side, kNoHand);
}

// ---- Its behaviour

CWiresUser* CWiresUserBehavior::Panel() const {
    // Null when the owner is some other kind of entity, which is why the callers test it before
    // doing their work.
    return dynamic_cast<CWiresUser*>(owner);
}

bool CWiresUserBehavior::LayerDone() const {
    const CActorEntity* actor = OwnerActor();
    const CActorAnimDriver* driver = actor && actor->GetSkeletonIfAnimated() ? OwnerDriver() : nullptr;
    // A panel that cannot animate counts as done, so taking, readying, putting back and leaving
    // pass straight through instead of waiting forever.
    return !driver || driver->IsLayerFinishing(0, 0.0f);
}

void CWiresUserBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CAnimGraphComponent::Begin(previous, startState, arguments);
    holdTimer = 0.0f;
    pushMix = 0.0f;
}

void CWiresUserBehavior::End(CBehavior* next) {
    CAnimGraphComponent::End(next);
    pushMix = 0.0f;
}

// Starts a use from kIdle, either for action 0 or for the wire panel action if the panel has its
// own offer. The result is 1 even when the request is turned down; 0 only means that the owner is
// not a wires panel.
int32_t CWiresUserBehavior::OnMsgAHPA(CEntity* sender, CMsgAHPA& message) {
    (void)sender;
    CWiresUser* panel = Panel();
    if (!panel) return 0;
    const bool own = panel->useAction && message.actionId == CHeroDigicodeBehavior::kWirePanelAction;
    if ((message.actionId == 0 || own) && state == kIdle && panel->active && panel->available &&
        (!panel->used || panel->reusable)) {
        // The slots are filled before the take begins, so the cables already have their places
        // while it plays.
        panel->RefreshCableSide(0);
        panel->RefreshCableSide(1);
        SetState(kTake);
    }
    return 1;
}

void CWiresUserBehavior::EnterState(int32_t current, int32_t previous) {
    CAnimGraphComponent::EnterState(current, previous);
    CWiresUser* panel = Panel();
    if (!panel) return;
    if (current == kUse) {
        for (int32_t side = 0; side < 2; ++side) {
            // A side normally arrives here as kReleased, and moving it to kIdle is what lets
            // UpdateSide react to pushes again.
            if (panel->sideState[side] != CWiresUser::kIdle) {
                panel->PlayCableAnim(side, kCableRest[side]);
                panel->StopHand(side);
                panel->SetSide(side, CWiresUser::kIdle);
                panel->ReleaseFxLinks();
                panel->OnContactBroken();
            }
            pushMix = 0.0f;
        }
    }
    // Entering kTake saves the camera's present target. Entering kLeave normally finds one already
    // saved and only applies cameraTarget again.
    if (current == kTake || current == kLeave) panel->SaveCameraTarget();
    if (current == kTake) {
        panel->PlayCableAnim(0, kCableRest[0]);
        panel->PlayCableAnim(1, kCableRest[1]);
    }
    panel->LogState();
}

void CWiresUserBehavior::LeaveState(int32_t left, int32_t next) {
    CAnimGraphComponent::LeaveState(left, next);
    holdTimer = 0.0f;
    CWiresUser* panel = Panel();
    if (!panel) return;
    panel->StopHand(0);
    panel->StopHand(1);
    // Moving on to state 6 or 7 keeps the sides and their pushes as they are. Any other exit from
    // use releases both sides and zeroes their pushes, so no old push is waiting when the next use
    // starts.
    if ((left == kUse || left == 7 || left == kSolved) && next != 6 && next != 7) {
        for (int32_t side = 0; side < 2; ++side) {
            if (panel->sideState[side] != CWiresUser::kReleased) {
                panel->PlayCableAnim(side, kCableRest[side]);
                panel->StopHand(side);
                panel->SetSide(side, CWiresUser::kReleased);
                panel->ReleaseFxLinks();
                panel->OnContactBroken();
            }
            panel->push[side] = 0.0f;
        }
    }
    // These are the two states Step leaves for kIdle, so the camera target is given back whether
    // the puzzle was solved or abandoned.
    if (left == kSolved || left == kLeave) {
        panel->RestoreCameraTarget();
        panel->PlayCableAnim(0, -1);
        panel->PlayCableAnim(1, -1);
        pushMix = 0.0f;
    }
}

// Takes movement rates in and hands back the two halves of the running mix. With up 10, down 0 and
// sensitivity 1 the step is 0.1, so a mix of 0 becomes 0.1 and the results are up 0.1 and down 0.
// Each step is limited to 0.2, so even a violent movement needs about five calls to go from rest
// to full push.
void CWiresUserBehavior::UpdatePushMix(float& up, float& down, float sensitivity) {
    const float d = std::clamp((up - down) * sensitivity * 0.01f, -0.2f, 0.2f);
    pushMix = std::clamp(pushMix + d, -1.0f, 1.0f);
    up = std::clamp(pushMix, 0.0f, 1.0f);
    down = std::clamp(-pushMix, 0.0f, 1.0f);
}

float CWiresUserBehavior::PadPush(float value) {
    if (value <= 0.2f) return 0.0f;
    if (value >= 0.8f) return 1.0f;
    return std::clamp((value - 0.2f) * 1.6666666f, 0.0f, 1.0f);
}

void CWiresUserBehavior::HandleInput(const CWiresInput& input) {
    CWiresUser* panel = Panel();
    if (!panel || !input.hasRecord) return;
    // The push code of each hand, which must match the table in ReadInput. The other codes are 0
    // for a resting stick, 1 for the next cable and 2 for the previous one.
    constexpr int32_t kPushWord[2] = {4, 3};
    for (int32_t side = 0; side < 2; ++side) {
        if (!input.padMode) {
            if (!input.mousePresent) continue;
            // A frame of no time moves nothing.
            float up = input.dt > 0.0f ? input.mouseUp / input.dt : 0.0f;
            float down = input.dt > 0.0f ? input.mouseDown / input.dt : 0.0f;
            UpdatePushMix(up, down, input.sensitivity);
            // Both hands draw on the one pushMix, so mouse movement pushes them together, while
            // the buttons choose cables for each hand separately. A mix below zero counts as no
            // push.
            panel->push[side] = std::clamp(pushMix, 0.0f, 1.0f);
            if (panel->push[side] == 0.0f) {
                // The button is read as held, not as newly pressed, so keeping it down picks
                // another cable each time the side returns to kIdle.
                if (panel->sideState[side] == CWiresUser::kIdle && input.mouseButton[side]) {
                    panel->CycleCable(side);
                    panel->selectArmed[side] = 0;
                }
                if (panel->sideState[side] != CWiresUser::kIdle) panel->selectArmed[side] = 0;
            }
            continue;
        }
        const int32_t word = input.direction[side];
        const float p = word == kPushWord[side] ? PadPush(input.padValue[side]) : 0.0f;
        panel->push[side] = p;
        if (p != 0.0f) {
            panel->selectArmed[side] = 0;
            continue;
        }
        // A pad choice needs the stick back at rest first. Holding it up therefore moves one cable
        // and not one after another.
        if (word == 0) panel->selectArmed[side] = 1;
        if (panel->sideState[side] == CWiresUser::kIdle && panel->selectArmed[side]) {
            if (word == 2) {
                panel->selectArmed[side] = 0;
                panel->SelectPreviousCable(side);
            } else if (word == 1) {
                panel->selectArmed[side] = 0;
                panel->SelectNextCable(side);
            }
        }
    }
}

// Advances the use by at most one stage for most frames. Taking, readying, putting back and
// leaving wait for layer 0 to finish, while kUse runs until both sides are in contact on the right
// combination or the player leaves.
void CWiresUserBehavior::Step(const CWiresInput& input) {
    CWiresUser* panel = Panel();
    if (!panel) return;
    switch (state) {
        case kIdle:
            pushMix = 0.0f;
            break;
        case kTake:
            if (LayerDone()) {
                SetState(kReady);
                panel->AttachCablesToHero();
            }
            break;
        case kReady:
            if (LayerDone()) SetState(kUse);
            break;
        case kUse:
            HandleInput(input);
            // Without a valid input record the panel stays in kUse, and neither solving nor
            // leaving is considered.
            if (!input.hasRecord) break;
            if (panel->IsRightCombination() && panel->sideState[0] == CWiresUser::kContact &&
                panel->sideState[1] == CWiresUser::kContact)
                SetState(kSolved);
            if (input.leave) SetState(kPutBack);
            break;
        case kSolved:
            SetState(kIdle);
            break;
        case kPutBack:
            if (LayerDone()) {
                SetState(kLeave);
                // The cables stay with the hero through the whole put-back animation and are let
                // go once it has finished.
                panel->DetachCables();
            }
            break;
        case kLeave:
            if (LayerDone()) SetState(kIdle);
            break;
        default:
            break;
    }
}

// Counts as pad play if either bit of 0x30 is set or the right action is bound to a stick. No
// configuration means no pad mode.
bool WiresPadMode(const CInputConfig* config) {
    return config && ((config->flags & 0x30) != 0 || config->IsStickBinding(PL_ACTION_RIGHT));
}

CWiresInput CWiresUserBehavior::ReadInput() {
    CWiresInput input;
    input.dt = GameFrameTime();
    auto* hero = dynamic_cast<VoskarEntity*>(g_Hero);
    const CBehavior* running = hero ? hero->runningBehavior : nullptr;
    // The hero's hands are on the panel while his hand behaviour runs.
    input.hasRecord = BehaviorOfClass(running, MakeClassCode("HDIG"));
    const CInputConfig* config = hero ? hero->inputConfig : nullptr;
    // A hero without an input configuration is treated like one whose hands are off the panel, so
    // HandleInput leaves the pushes and choices alone.
    if (!input.hasRecord || !config) {
        input.hasRecord = false;
        return input;
    }
    input.padMode = WiresPadMode(config);
    input.leave = config->IsActionPressed(PL_ACTION_ACTION_LEAVE);
    input.sensitivity = config->lookSensitivity;
    if (input.padMode) {
        // The left stick works the left hand, the right stick the right: toward the other hand pushes,
        // up picks the next cable, down the previous one.
        const int32_t kPush[2] = {PL_ACTION_RIGHT, PL_ACTION_CAM_LEFT};
        const int32_t kNext[2] = {PL_ACTION_FORWARD, PL_ACTION_CAM_UP};
        const int32_t kPrevious[2] = {PL_ACTION_BACKWARD, PL_ACTION_CAM_DOWN};
        constexpr int32_t kPushWord[2] = {4, 3};
        for (int32_t side = 0; side < 2; ++side) {
            input.padValue[side] = config->GetActionAnalog(kPush[side]);
            // Pushing outranks choosing. A push reading of 0.1 with the stick also at 0.9 upward
            // still gives the push code; PadPush then turns 0.1 into 0, so that frame neither
            // pushes nor picks a cable.
            if (input.padValue[side] > 0.0f)
                input.direction[side] = kPushWord[side];
            else if (config->GetActionAnalog(kNext[side]) > 0.5f)
                input.direction[side] = 1;
            else if (config->GetActionAnalog(kPrevious[side]) > 0.5f)
                input.direction[side] = 2;
        }
        return input;
    }
    const oxDevice* mouse = oxDevFindDeviceByType(1);
    // The record stays valid without a mouse, so the leave action still works while the hands stay
    // still.
    if (!mouse) return input;
    input.mousePresent = true;
    auto channel = [mouse](const char* name) -> const oxDevChannel* {
        // A device without the named channel gives null, and the matching input field then keeps
        // its default.
        const int32_t index = oxDevFindChannelByName(mouse, name);
        return index >= 0 && index < mouse->channelCount ? &mouse->channels[index] : nullptr;
    };
    if (const oxDevChannel* up = channel("UP")) input.mouseUp = up->value;
    if (const oxDevChannel* down = channel("DOWN")) input.mouseDown = down->value;
    if (const oxDevChannel* b0 = channel("BUTTON_0")) input.mouseButton[0] = (b0->state & kButtonDown) != 0;
    if (const oxDevChannel* b1 = channel("BUTTON_1")) input.mouseButton[1] = (b1->state & kButtonDown) != 0;
    return input;
}

void CWiresUserBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CAnimGraphComponent::Manage();
    // Input is gathered afresh each frame, so apart from pushMix and selectArmed nothing from an
    // earlier reading carries over.
    Step(ReadInput());
}
