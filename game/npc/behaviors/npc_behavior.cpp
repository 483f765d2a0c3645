/*
 * Runs an NPC's base states: a table ties each state number to request bits, the bits pick a
 * module class, and entering a state starts that module as the sub-behaviour. Messages ask for
 * reactions such as dodge, knock-out or door opening; most are first tested with CanReact, then
 * the module is handed its data and the state is changed. TickModules watches the running module
 * each frame and, when it ends, goes back to the saved state, on to a follow-up state, or to the
 * entry state. m_ReturnState links these steps: EnableModules fills it and ReturnToSavedState
 * empties it. Registration at the end installs the function pointers through which the NPC, its
 * configuration stack and the actor manager reach this code.
 */
#include "game/npc/behaviors/npc_behavior.h"

#include <new>

#include "engine/physics/queries/phys_query.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/link/ai_link.h"
#include "game/npc/base/npc.h"
#include "game/npc/base/npc_acting_reservations.h"
#include "game/npc/base/npc_human.h"
#include "game/npc/behaviors/npc_standard_behavior.h"
#include "game/npc/drops/npc_drops.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

namespace {

constexpr uint64_t kHigh = 0x80000000ull << 32;
constexpr int64_t kNone = -1;         // (-1, -1): no animation
constexpr int64_t kKeep = kKeepAnim;  // (-2, -1): the playing one
constexpr int64_t kFallDown = 1020;   // (1020, 0)

// CanReact refuses while one of these three situations is on. GetReactionLevel tests 71 and 12 as
// plain numbers, so a change of those two here has to be made there as well.
constexpr int32_t kSituationBusy = 71;
constexpr int32_t kSituationBreaking = 12;
constexpr int32_t kSituationProjected = 18;

// The module request bits in the order they are tested, with their codes.
struct RequestBit {
    uint64_t bit;
    const char* code;
};
// The order matters when a state carries several bits: NpcModuleTypeForFlags takes the first entry
// that matches, not the lowest or highest bit by value.
constexpr RequestBit kRequestBits[] = {
    {0x400, "NPSD"},    {0x800, "NPPR"},    {0x1000, "NPSS"},    {0x2000, "NPVC"},    {0x4000, "NPOD"},
    {0x8000, "NPBO"},   {0x10000, "NPIN"},  {0x20000, "NPKO"},   {0x40000, "NPDO"},   {0x80000, "NPFA"},
    {0x100000, "NPHF"}, {0x200000, "NPFC"}, {0x1000000, "NPGA"}, {0x2000000, "NPUW"}, {0x4000000, "NPAA"},
};

// States whose entry keeps the state it came from for the return.
bool SavesReturn(int32_t state) {
    // EnableModules asks this on entry. A state whose end calls ReturnToSavedState has to be
    // listed here, or that call finds -1 and leaves the NPC where it is.
    return state == 1 || state == 15 || state == 16 || state == 21 || state == 24 || state == 27 ||
           state == 28;
}

// The fall-back and investigation states.
bool IsInvestigationRoutine(int32_t state) {
    // EnableModules, DisableModules and TickModules branch on this same range, so a state is
    // entered, run and left by the same family of routines.
    return state >= 1 && state <= 8;
}

// The scripted action (21 to 23) and the relocation (28) have routines of their own beyond the module watch.
bool HasOwnRoutine(int32_t state) {
    return (state >= 21 && state <= 23) || state == 28;
}

// Casts straight down from the given point. The hit is written only when the ray meets something;
// on false the caller's vector is untouched.
bool CastGroundRay(const Vec4& from, float length, uint32_t layer, Vec4& hit) {
    CPhysicsRay ray;
    ray.origin = from;
    ray.direction = {0, -1, 0, 0};
    ray.length = length;
    ray.layer = layer;
    CQueryResult result;
    if (!ray.Cast(&result, nullptr)) return false;
    hit = result.position;
    return true;
}

const char* NpcName(const CNpc* npc) {
    return npc && npc->name ? npc->name : "?";
}

}  // namespace

// Held as a pointer so that the cast can be exchanged; OnMsgEUPA tests it for null and then leaves
// the frames at the height they were sent with.
bool (*g_NpcGroundRay)(const Vec4& from, float length, uint32_t layer, Vec4& hit) = &CastGroundRay;

// The row's position is the state number, so rows can't be moved or inserted without renumbering
// the states used throughout. The second number of the pair holds the module request bits, the
// last value the animation. State 2 carries 0x400400, of which 0x400 selects 'NPSD'; 0x400000 has
// no entry in kRequestBits, so state 8, which has only that bit beside the top one, selects no
// module.
const CActorBehaviorStateRecord kNpcBehaviorStates[kNpcBehaviorStateCount] = {
    {{0, 0}, kNone},                     // 0 idle
    {{0, kHigh | 0x400}, kKeep},         // 1 fall back
    {{0, kHigh | 0x400400}, kKeep},      // 2 investigation dispatch
    {{0, kHigh | 0x400400}, kKeep},      // 3 look at the stimulus
    {{0, kHigh | 0x400400}, kKeep},      // 4 go to the stimulus
    {{0, kHigh | 0x400400}, kKeep},      // 5 search around it
    {{0, kHigh | 0x400400}, kKeep},      // 6 end of investigation
    {{0, kHigh | 0x400400}, kKeep},      // 7 follow the stimulus
    {{0, kHigh | 0x400000}, kFallDown},  // 8 reach the stimulus object
    {{0, kHigh | 0x400}, kKeep},         // 9 standard
    {{0, kHigh | 0x100000}, kKeep},      // 10 hide and flee
    {{0, kHigh | 0x4000}, kKeep},        // 11 open door
    {{0, kHigh | 0x8000}, kKeep},        // 12 break obstacle
    {{0, 0}, kNone},                     // 13 empty
    {{0, 0}, kNone},                     // 14 busy
    {{0, kHigh | 0x40000}, kKeep},       // 15 dodge
    {{0, kHigh | 0x20000}, kKeep},       // 16 knocked out
    {{0, kHigh | 0x400}, kKeep},         // 17 knock-out recovery
    {{0, kHigh | 0x800}, kKeep},         // 18 projected
    {{0, kHigh | 0x1000}, kKeep},        // 19 projection recovery
    {{0, kHigh | 0x2000}, kKeep},        // 20 caught by a VampireZ
    {{0, kHigh | 0x400}, kKeep},         // 21 scripted action: approach
    {{0, 0}, kKeep},                     // 22 scripted action: play
    {{0, kHigh | 0x400}, kKeep},         // 23 scripted action: leave
    {{0, kHigh | 0x80000}, kKeep},       // 24 fall with landing
    {{0, kHigh | 0x1000000}, kKeep},     // 25 generic acting
    {{0, kHigh | 0x2000000}, kKeep},     // 26 unblock way
    {{0, kHigh | 0x4000000}, kKeep},     // 27 attack acting
    {{0, 0}, kKeep},                     // 28 relocation
};

// A parent record only: it has no factory, size or state table, and its start state is -1, whereas
// 'NPCB' below can be built and starts in state 0.
CBehaviorClassDesc CNpcBehavior::s_RootDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("_NPC"),
    .defaultStartState = -1,
    .parent = &CCharacterBehavior::s_ClassDesc,
    .entityClass = &CNpc::s_ClassDesc,
};

CBehaviorClassDesc CNpcBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("NPCB"),
    .defaultStartState = 0,
    .parent = &CNpcBehavior::s_RootDesc,
    .entityClass = &CNpc::s_ClassDesc,
    .stateCount = kNpcBehaviorStateCount,
    .size = sizeof(CNpcBehavior),
    .factory = &ConstructIn<CBehavior, CNpcBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kNpcBehaviorStates,
};

uint32_t NpcModuleTypeForFlags(uint64_t flags) {
    // Bits 62 and 63 are no module requests. The table's rows set bit 63 through kHigh, so it is
    // stripped before the search.
    flags &= ~(3ull << 62);
    for (const RequestBit& request : kRequestBits)
        if (flags & request.bit) return MakeClassCode(request.code);
    return kNoClassCode;
}

// Unpacks the code from its highest byte down, so the text reads in the order it was written. For
// kNoClassCode it returns a literal and leaves the buffer unwritten, so callers must use the
// returned pointer and not the buffer.
const char* ModuleCodeText(uint32_t code, char (&out)[5]) {
    if (code == kNoClassCode) return "none";
    for (int32_t i = 0; i < 4; ++i)
        out[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    out[4] = '\0';
    return out;
}

CNpcBehavior::~CNpcBehavior() = default;

// A checked downcast: null without an owner or when the owner is no CNpc. That is why the methods
// here test the result before they use it.
CNpc* CNpcBehavior::Npc() const {
    return owner && owner->IsKindOf(CNpc::s_ClassDesc.code) ? static_cast<CNpc*>(owner) : nullptr;
}

// ---- Life cycle

void CNpcBehavior::Load(CResourceBank* bankOwner, const oxXMBNode& node) {
    CCharacterBehavior::Load(bankOwner, node);
    void* memory = ArenaAllocAligned(bankOwner, sizeof(CNpcModules), alignof(CNpcModules));
    if (memory) {
        // Built in place in the bank's memory, so nothing may delete it; ClearRuntime calls the
        // destructor by hand. When the allocation fails the pointer stays null, and the later uses
        // of m_Modules test for that.
        m_Modules = new (memory) CNpcModules();
        m_Modules->Load(nullptr, node.GetChildByName("Capacities"));
    } else {
        m_Modules = nullptr;
        ObjectLog().Error(
            "NPC behaviour %s: no bank memory for its module settings; it runs with the NPC's\n",
            name ? name : "?");
    }
    const oxXMBNode move = node.GetChildByName("MoveData");
    m_MoveData.m_AccurateMove = ReadPropertyBool(move, "AccurateMove", 0);
    m_MoveData.m_AccurateMoveAssert = ReadPropertyBool(move, "AccurateMoveAssert", 0);
    m_MoveData.m_CanFallBack = ReadPropertyBool(move, "CanFallBack", 1);
    m_MoveData.m_FallBackSpeed = XmbReadFloat(move, "FallBackSpeed", -1.0f);
    m_MoveData.m_CanUnblockWay = ReadPropertyBool(move, "CanUnblockWay", 0);
    m_LoadedSpare = -1.0f;
    // The state a start from the entity's own start takes (-1: the class record's initial state).
    startStateOverride = XmbReadInt(node, "StartState", -1);
    // Only -1 or the number of an existing base state is kept. A bad value is reported and turned
    // into -1, so that Begin never passes it on as a start state.
    if (startStateOverride < -1 || startStateOverride >= kNpcBehaviorStateCount) {
        ObjectLog().Error("NPC behaviour %s: no state %d; it starts in its initial state\n",
                          name ? name : "?", startStateOverride);
        startStateOverride = -1;
    }
}

void CNpcBehavior::ClearRuntime() {
    if (m_Modules) {
        m_Modules->Clear();
        m_Modules->~CNpcModules();  // the arena keeps the memory
        // Clearing the pointer keeps a second call from destroying the same object twice.
        m_Modules = nullptr;
    }
    CCharacterBehavior::ClearRuntime();
}

void CNpcBehavior::Init() {
    CCharacterBehavior::Init();
    if (CNpc* npc = Npc(); npc && m_Modules) {
        m_Modules->SetOwner(npc);
        m_Modules->Init(npc);
    }
    // Forgets the anchor, so that the next TickModules with an NPC records a new one. Begin does
    // not touch it, hence it lasts across restarts of the behaviour.
    m_Anchor = {0, 0, 0, 1};
    m_AnchorValid = 0;
}

void CNpcBehavior::Term() {
    if (m_Modules) m_Modules->Term();
    CCharacterBehavior::Term();
}

void CNpcBehavior::Reset() {
    m_Anchor = {0, 0, 0, 1};
    m_AnchorValid = 0;
    CCharacterBehavior::Reset();
    if (CNpc* npc = Npc()) npc->positionSearch.Reset();
}

void CNpcBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    if (m_Modules) m_Modules->Start();
    m_Pending = 0;
    // Everything from here to the base Begin clears what an earlier run left behind: saved states,
    // timers, the stimulus and the scripted action.
    m_Flags |= 0x8;
    m_Stimulus = CAiGoal();
    m_Stimulus.flags = CAiGoal::kMarked;
    m_StateMoveMode = 0;
    m_StateSpeed = 0.0f;
    // -1 means that nothing is saved. It has to be restored here because EnableModules fills
    // m_ReturnState only when it is -1; a leftover would send the next reaction back to a state of
    // the earlier run.
    m_InvestigationReturnState = m_ReturnState = -1;
    m_StateTimer = m_SearchTimer = m_KnockOutDuration = 0.0f;
    m_SavedAccurate = m_SavedAccurateAssert = 0;
    routineMissingLogged = 0;
    CNpc* npc = Npc();
    if (npc) {
        npc->moveOrder.Reset();
        npc->facingRecord.Reset();
        if (CAiAgent* actions = npc->GetAiActions(0)) {
            actions->requestedMode = 0;
            // Accurate movement narrows the arrival radius from 0.2 to 0.05 and asks for an exact
            // arrival as well.
            actions->arrivalRadiusOut = m_MoveData.m_AccurateMove ? 0.05f : 0.2f;
            actions->exactArrivalOut = m_MoveData.m_AccurateMove;
            actions->arrivalFlag2Out = m_MoveData.m_AccurateMoveAssert;
        }
    }
    m_ActionAnim = 0;
    m_ActionSender = nullptr;
    // The loaded start state replaces only a default start. With an override of 9, a request for
    // -1 or for the usual entry state begins in 9, while a request for another state, say 16, is
    // kept. This must come before the base Begin, which receives the result.
    if (startStateOverride != -1 && (startState == -1 || startState == GetEntryState(-1)))
        startState = startStateOverride;
    CCharacterBehavior::Begin(previous, startState, arguments);
    // Added after the base Begin and taken out again by End. When the stack is full the list is
    // left out and the behaviour runs without it.
    if (const void* list = GetComboList(); list && npc && npc->comboCount < CNpc::kComboStackCapacity)
        npc->comboStack[npc->comboCount++] = {list, this};
}

void CNpcBehavior::End(CBehavior* next) {
    CNpc* npc = Npc();
    if (npc) {
        if (CAiAgent* actions = npc->GetAiActions(0)) actions->requestedMode = 0;
        npc->ReleaseLook(6);
        // The combo player drops this behaviour's lists.
        int32_t kept = 0;
        // Packs the stack in place and keeps its order: A, this, B becomes A, B with a count of 2.
        // kept never passes i, so no entry is overwritten before it is read; the freed tail is
        // then cleared so that no pointer to this behaviour remains.
        for (int32_t i = 0; i < npc->comboCount; ++i)
            if (npc->comboStack[i].behavior != this) npc->comboStack[kept++] = npc->comboStack[i];
        for (int32_t i = kept; i < npc->comboCount; ++i)
            npc->comboStack[i] = {};
        npc->comboCount = kept;
    }
    m_Pending = 0;
    CCharacterBehavior::End(next);
}

// ---- States and modules

uint32_t CNpcBehavior::GetModuleCodeForState(int32_t index) const {
    const CBehaviorStateRecord* record = classDesc ? classDesc->GetStateRecord(index) : nullptr;
    return ModuleCodeForFlags(record ? record->flags & ~(3ull << 62) : 0);
}

CBehavior* CNpcBehavior::FindModule(uint32_t code) const {
    CNpc* npc = Npc();
    if (!npc || code == kNoClassCode) return nullptr;
    // The NPC may swap the module's class for another one, depending on the class of this
    // behaviour. StartModuleForState and RunningModule translate the same way, so all three agree
    // on which module is meant.
    return BehaviorWorld().FindSystemBehavior(
        npc, npc->TranslateBehaviorCode(code, classDesc ? classDesc->code : kNoClassCode));
}

void CNpcBehavior::StartModuleForState(int32_t index) {
    CNpc* npc = Npc();
    const uint32_t code = GetModuleCodeForState(index);
    const int32_t start = GetModuleStartState(index);
    const uint32_t tag = code == kNoClassCode || !npc
                             ? kNoClassCode
                             : npc->TranslateBehaviorCode(code, classDesc ? classDesc->code : kNoClassCode);
    // A state without a module still makes this call, with kNoClassCode, so the sub-behaviour is
    // set on each entry.
    SetSubBehavior(tag, start);
}

CBehavior* CNpcBehavior::RunningModule(int32_t index) const {
    const uint32_t code = GetModuleCodeForState(index);
    CNpc* npc = Npc();
    if (!npc || code == kNoClassCode || !subBehavior || !subBehavior->classDesc) return nullptr;
    const uint32_t tag = npc->TranslateBehaviorCode(code, classDesc ? classDesc->code : kNoClassCode);
    // A sub-behaviour of another class counts as no module. TickModules therefore treats a state
    // whose module was replaced like one whose module has ended.
    return subBehavior->classDesc->IsKindOf(tag) ? subBehavior : nullptr;
}

void CNpcBehavior::ReturnToSavedState() {
    if (m_ReturnState == -1) return;
    const int32_t saved = m_ReturnState;
    // Emptied before the state change, because the state gone back to may itself be one that
    // saves: EnableModules fills only an empty slot. With nothing saved the method does nothing
    // and the current state stays.
    m_ReturnState = -1;
    SetState(GetEntryState(saved));
}

// Tells TickModules what to do when the state's module ends: kEndReturn goes back to the saved
// state, kEndResume to the default entry state. States 16 to 20 yield kEndNone because they have
// rules of their own there.
CNpcBehavior::EEnd CNpcBehavior::EndKindOf(int32_t index) {
    switch (index) {
        case 15:
        case 24:
        case 27:
            return kEndReturn;
        case 10:
        case 11:
        case 12:
        case 25:
        case 26:
            return kEndResume;
        default:
            return kEndNone;
    }
}

void CNpcBehavior::SetStateEx(int32_t next, int64_t code, int64_t variant) {
    (void)variant;
    SetStateWithAnim(next, code, kNoAnim);
}

void CNpcBehavior::EnableModules(int32_t entered, int32_t previous) {
    StartModuleForState(entered);
    CNpc* npc = Npc();
    // States from kNpcBehaviorStateCount up, such as the attack behaviour's 29 to 36, keep their
    // look request across the entry.
    if (entered < kNpcBehaviorStateCount && npc) npc->ReleaseLook(6);
    // The first saved state survives a chain of reactions. From 9 into 15, 9 is saved; if 24 then
    // interrupts 15, the slot is already full, and the end of 24 leads back to 9, not to the
    // broken-off 15.
    if (SavesReturn(entered) && m_ReturnState == -1) m_ReturnState = previous;
    char text[5];
    ObjectLog().Message("NPC %s: state %d -> %d (module %s)\n", NpcName(npc), previous, entered,
                        ModuleCodeText(GetModuleCodeForState(entered), text));
    if (IsInvestigationRoutine(entered))
        EnterInvestigation(entered, previous);
    else
        EnterReaction(entered);
}

void CNpcBehavior::DisableModules(int32_t left, int32_t next) {
    (void)next;
    if (IsInvestigationRoutine(left))
        LeaveInvestigation(left);
    else
        RaiseReactionSituations(left);
}

void CNpcBehavior::Update() {
    // With an NPC the frame's update goes through PlayReactionEvent and the base Update is not
    // called from here; the base runs only when the owner is no NPC.
    if (CNpc* npc = Npc())
        npc->PlayReactionEvent(*this);
    else
        CCharacterBehavior::Update();
}

void CNpcBehavior::TickModules() {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharacterBehavior::Manage();
    CNpc* npc = Npc();
    if (!npc) return;
    // 2. The move request to the locomotion module.
    if (CNpcStandardBehavior* locomotion = NpcLocomotion(*npc))
        locomotion->FollowMoveRequest(npc->wantedMoveDirection, npc->wantedFaceDirection, npc->wantedSpeed);
    // 3. The anchor: the first body position inside the team's zone (no team: the first one).
    if (!m_AnchorValid) {
        // Recorded on the first tick after Init or Reset and then left alone; PlaceAtAnchor puts
        // the NPC back at this point.
        m_Anchor = npc->WorldPosition();
        m_AnchorValid = 1;
    }
    // 4. The state's routine: the watch of its module.
    const int32_t current = state;
    RaiseReactionSituations(current);
    const EEnd end = EndKindOf(current);
    if (end != kEndNone) {
        CBehavior* module = RunningModule(current);
        // A module that has gone ends the state just as a finished one does; otherwise the NPC
        // would wait in it for something that no longer runs.
        if (!module || module->finished) {
            if (end == kEndResume)
                SetState(GetEntryState(-1));
            else
                ReturnToSavedState();
        }
    } else if (current == 16 || current == 18 || current == 19 || current == 20) {
        // The usual path through a knock-out is 16, then 17 when the module finishes; through a
        // projection 18, then 19, then the entry state. A missing module cuts this short: 16 goes
        // back to the saved state, 18 and 19 go to the entry state. State 20 ends only when its
        // module is gone, not when it reports being done.
        CBehavior* module = RunningModule(current);
        // The cast gives null for a missing module and also for one without this interface. In the
        // second case 18 and 19 simply go on, since DoneByte can't be asked.
        auto* reader = dynamic_cast<INpcModuleBehavior*>(module);
        if (current == 16 && !module)
            ReturnToSavedState();
        else if (current == 16 && module->finished)
            SetState(17);
        else if (current == 18 && (!module || (reader && reader->DoneByte())))
            SetState(module ? 19 : GetEntryState(-1));
        else if (current == 19 && (!module || (reader && reader->DoneByte())))
            SetState(GetEntryState(-1));
        else if (current == 20 && !module)
            SetState(GetEntryState(-1));
    } else if (current == 17) {
        TickKnockOutRecovery();
    } else if (IsInvestigationRoutine(current)) {
        TickInvestigation(current);
    } else if (HasOwnRoutine(current)) {
        // The reaction and scripted-action routines are not here: the state goes back.
        if (!(routineMissingLogged & 1))
            ObjectLog().Message("NPC %s: state %d has no routine; back to state %d\n", NpcName(npc), current,
                                GetEntryState(-1));
        // Begin clears this mark, so the message appears at most once per run of the behaviour.
        routineMissingLogged |= 1;
        // States 21 and 28 saved a return state on entry. It is dropped because the NPC goes to
        // the entry state instead, and a leftover would keep the next reaction from saving its
        // own.
        m_ReturnState = -1;
        SetState(GetEntryState(-1));
    }
}

namespace {

// The classes whose refused state change has been told (a class beyond the table's room is told each time).
constexpr int32_t kRefusedClassCapacity = 64;
uint32_t g_RefusedClasses[kRefusedClassCapacity];
int32_t g_RefusedClassCount = 0;

// Asking also records: the first call for a class returns true, later ones false. The list is
// shared by all NPC behaviours and is emptied at registration.
bool FirstRefusalOf(uint32_t code) {
    for (int32_t i = 0; i < g_RefusedClassCount; ++i)
        if (g_RefusedClasses[i] == code) return false;
    if (g_RefusedClassCount < kRefusedClassCapacity) g_RefusedClasses[g_RefusedClassCount++] = code;
    return true;
}

}  // namespace

void CNpcBehavior::SetStateWithAnim(int32_t next, int64_t id, int64_t overrideId) {
    ZORVA_ASSERT_MAIN_THREAD();
    const uint32_t count = classDesc ? classDesc->stateCount : 0;
    // -1 passes as "no state"; OnMsgNpcKnockOut uses it. A class with 29 states accepts 0 to 28
    // and refuses 29, and a refusal leaves the current state as it is. The negative test comes
    // first because the cast would turn a negative number into a huge one.
    if (next != -1 && classDesc && (next < 0 || static_cast<uint32_t>(next) >= count)) {
        // The table has no record for it: a change there would read past the class's states.
        if (FirstRefusalOf(classDesc->code)) {
            char text[5];
            ObjectLog().Error("NPC behaviour %s (%s): state %d refused, the class has %u states\n",
                              name ? name : "?", ModuleCodeText(classDesc->code, text), next, count);
        }
        return;
    }
    CCharacterBehavior::SetStateWithAnim(next, id, overrideId);
}

int32_t CNpcBehavior::RefusedStateClassCount() {
    return g_RefusedClassCount;
}

void CNpcBehavior::BeginModule(CNpc* npc, CBehavior& module, const void* combo) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!npc || !combo) return;
    // The player is reset even when the module's list is already on the stack, so beginning a
    // module again restarts the combo without adding a second entry.
    npc->comboPlayer.Reset();
    for (int32_t i = 0; i < npc->comboCount; ++i)
        if (npc->comboStack[i].behavior == &module) return;
    if (npc->comboCount < CNpc::kComboStackCapacity) npc->comboStack[npc->comboCount++] = {combo, &module};
}

void CNpcBehavior::ManageModule(CNpc* npc) {
    // The attack set's per-frame update belongs here once NPCs have attack sets.
    (void)npc;
}

// Undoes BeginModule: takes the module's entries out, closes the gap in order and clears the tail.
void CNpcBehavior::EndModule(CNpc* npc, CBehavior& module) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!npc) return;
    int32_t kept = 0;
    bool listed = false;
    for (int32_t i = 0; i < npc->comboCount; ++i) {
        if (npc->comboStack[i].behavior == &module)
            listed = true;
        else
            npc->comboStack[kept++] = npc->comboStack[i];
    }
    for (int32_t i = kept; i < npc->comboCount; ++i)
        npc->comboStack[i] = {};
    npc->comboCount = kept;
    // Only a module that had a list here resets the player; the end of one without a list leaves a
    // running combo alone.
    if (listed) npc->comboPlayer.Reset();
}

// ---- Reactions

bool CNpcBehavior::CanReact() const {
    CNpc* npc = Npc();
    return !npc ||
           !(npc->IsSituationOn(kSituationBusy, 0.0f) || npc->IsSituationOn(kSituationBreaking, 0.0f) ||
             npc->IsSituationOn(kSituationProjected, 0.0f));
}

int32_t CNpcBehavior::GetReactionLevel() const {
    CNpc* npc = Npc();
    if (!npc) return 15;
    // The first matching test decides, so the order is part of the result. An NPC that is moving
    // while situation 12 is on gets 6, not 4, because the gait is tested earlier.
    // NpcAllowedActingParts passes the value on as the allowed parts, and OnMsgNpcGenericActing
    // refuses at 0.
    if (npc->IsStateFlag4()) return 0;
    for (int32_t s : {71, 25, 26, 27, 30, 31, 67, 68, 77})
        if (npc->IsSituationOn(s, 0.0f)) return 2;
    const CNpcStandardBehavior* locomotion = NpcLocomotion(*npc);
    if ((locomotion && locomotion->CurrentGait() != 0) || npc->IsSituationOn(29, 0.0f)) return 6;
    if (npc->IsSituationOn(12, 0.0f)) return 4;
    return 15;
}

bool CNpcBehavior::PlaceAtAnchor() {
    CNpc* npc = Npc();
    if (!npc) return false;
    const CNpcPropertiesModule* properties = npc->GetActiveProperties();
    if (!(properties && (properties->m_Flags & 0x1))) return false;
    // Without a recorded anchor the NPC is not moved, yet the result is still true: it says that
    // the properties allow the placing, not that it took place.
    if (m_AnchorValid) {
        // Starts from the identity and fills in only the position row, so the NPC's former
        // rotation is not kept.
        Mat44 at = kMat44Identity;
        at.r[3] = {m_Anchor.x, m_Anchor.y, m_Anchor.z, 1.0f};
        npc->SetWorldMatrix(at, true);
    }
    return true;
}

void CNpcBehavior::OnEntityGone(CEntity* entity) {
    CNpc* npc = Npc();
    if (!entity || !npc) return;
    // Concerns only the entity that sent the scripted action, and only while situation 65 is on.
    // The pointer is dropped before the state change, so nothing run by that change can follow it
    // to the entity that is going away.
    if (npc->IsSituationOn(65, 0.0f) && m_ActionSender == entity) {
        m_ActionSender = nullptr;
        ReturnToSavedState();
    }
}

int32_t CNpcBehavior::OnMsgNpcHideAndFlee(CEntity*, CMsgNpcHideAndFlee&) {
    if (CanReact()) SetState(10);
    return 1;
}

int32_t CNpcBehavior::OnMsgNpcUnblockWay(CEntity*, CMsgNpcUnblockWay&) {
    if (CanReact()) SetState(26);
    return 1;
}

int32_t CNpcBehavior::OnMsgEBRO(CEntity*, CMsgEBRO& message) {
    if (!CanReact()) {
        // The sender learns of a refusal through the answer field, so it is set on both paths.
        message.answer = 0;
        return 1;
    }
    message.answer = 1;
    SetState(12);
    return 0;
}

int32_t CNpcBehavior::OnMsgNpcDodge(CEntity*, CMsgNpcDodge& message) {
    CBehavior* module = FindModule(MakeClassCode("NPDO"));
    if (!module) return 0;
    // The module gets the dodge before state 15 is entered, since entering starts it. Unlike most
    // handlers here, this one does not ask CanReact.
    if (auto* taker = dynamic_cast<INpcModuleBehavior*>(module))
        taker->TakeDodge(message.combo, message.kind, message.attacker);
    // A dodge during a dodge first goes back to the saved state, which empties the slot, and then
    // enters 15 anew.
    if (state == 15) ReturnToSavedState();
    SetState(15);
    return 0;
}

int32_t CNpcBehavior::OnMsgNpcAttackActing(CEntity*, CMsgNpcAttackActing& message) {
    if (!CanReact()) return 1;
    CBehavior* module = FindModule(MakeClassCode("NPAA"));
    if (!module) return 0;
    if (auto* taker = dynamic_cast<INpcModuleBehavior*>(module))
        taker->TakeAttackActing(message.animIndex, message.animation, message.target, message.minDistance,
                                message.maxDistance);
    if (state == 27) ReturnToSavedState();
    SetState(27);
    return 1;
}

int32_t CNpcBehavior::OnMsgNpcGenericActing(CEntity*, CMsgNpcGenericActing& message) {
    if (GetReactionLevel() == 0) return 0;
    CBehavior* module = FindModule(MakeClassCode("NPGA"));
    if (!module) return 0;
    auto* holder = dynamic_cast<INpcModuleBehavior*>(module);
    // A request for the acting the module already holds, with kind 1, is taken as fulfilled, so
    // repeated messages do not restart it.
    if (holder && holder->HeldActing() == message.acting && holder->HeldActingKind() == 1) return 1;
    if (message.flags & 0x1) {
        // Already in 25 for another acting: the sub-behaviour is taken off first, so that the
        // module starts afresh.
        if (state == 25) SetSubBehavior(kNoClassCode, -1);
        SetState(25);
    }
    return 1;
}

int32_t CNpcBehavior::OnMsgNpcKnockOut(CEntity*, CMsgNpcKnockOut& message) {
    CNpc* npc = Npc();
    if (!npc || npc->IsSituationOn(12, 0.0f)) return 1;
    CBehavior* module = FindModule(MakeClassCode("NPKO"));
    // Situations 25 and 26 block any knock-out. Situation 67 blocks only hits of kind 4 and only
    // without a malus: kind 4 with a malus still goes through.
    const bool refused = npc->IsSituationOn(25, 0.0f) || npc->IsSituationOn(26, 0.0f) ||
                         (message.hitKind == 4 && npc->IsSituationOn(67, 0.0f) && !message.malus);
    if (module && !npc->IsStateFlag4() && !refused) {
        if (auto* taker = dynamic_cast<INpcModuleBehavior*>(module)) taker->TakeKnockOut(message.malus);
        m_KnockOutDuration = message.knockOutDuration;
        if (state == 16) {
            // A new knock-out during 16 leaves the state and drops the module before entering 16
            // again. m_ReturnState is not emptied on this way, so the state saved by the first
            // knock-out is still the one kept.
            SetState(-1);
            SetSubBehavior(kNoClassCode, -1);
        }
        SetState(16);
    }
    return 0;
}

int32_t CNpcBehavior::OnMsgEUPA(CEntity* sender, CMsgEUPA& message) {
    if (!CanReact()) return 1;
    m_ActionStart = message.transforms[0];
    m_ActionEnd = message.transforms[1];
    m_ActionAnim = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(message.object));
    m_ActionFlags = message.word;
    // Sets both frames on the ground and keeps their rotation. The ray reaches 2 units down: a
    // frame at height 1 over a floor at 0.25 moves to 0.25, while one at height 3 over a floor at
    // 0 is out of reach and stays at 3.
    for (Mat44* frame : {&m_ActionStart, &m_ActionEnd}) {
        Vec4 hit;
        if (g_NpcGroundRay && g_NpcGroundRay(frame->r[3], 2.0f, 7, hit))
            frame->r[3] = {hit.x, hit.y, hit.z, 1.0f};
    }
    m_ActionSender = sender;
    SetState(21);
    return 1;
}

int32_t CNpcBehavior::OnMsgEOPD(CEntity* sender, CMsgEOPD& message) {
    (void)sender;
    if (!CanReact()) return 1;
    CEntity* door = sender;
    // The sender is the door, and both modules are told of it before the state change. If neither
    // is found, state 11 is still entered; with no module running, the next TickModules leads on
    // to the entry state.
    if (CBehavior* opener = FindModule(MakeClassCode("COPN")))
        if (auto* taker = dynamic_cast<INpcModuleBehavior*>(opener))
            taker->TakeDoor(0, door, nullptr, message.word0);
    if (CBehavior* module = FindModule(MakeClassCode("NPOD")))
        if (auto* taker = dynamic_cast<INpcModuleBehavior*>(module))
            taker->TakeDoor(message.flag, door, nullptr, message.word0);
    SetState(11);
    return 0;
}

int32_t CNpcBehavior::OnMsgActVampireZCatch(CEntity*, CMsgActVampireZCatch&) {
    if (CanReact()) SetState(20);
    return 1;
}

// ---- Registration

namespace {

// The actor manager's NPC services: the knowledge side stays the NPC base's.
class CNpcLocomotionServices final : public CNpcServices {
  public:
    explicit CNpcLocomotionServices(CNpcServices* knowledge) : knowledge_(knowledge) {}
    void ResetKnowledge() override {
        if (knowledge_) knowledge_->ResetKnowledge();
    }
    void UpdateKnowledge() override {
        if (knowledge_) knowledge_->UpdateKnowledge();
    }
    // The act reservations start empty at each start and age with the actor manager's frame.
    void ResetLocomotionConfigs() override { g_ActingReservations.Init(); }
    void UpdateLocomotionConfigs() override { g_ActingReservations.Tick(GameFrameTime()); }
    // The leading :: is needed. Inside the class the plain name means this method, which hides the
    // free function that takes the list.
    void ClearDrops() override { ::ClearDrops(g_NpcDropList); }
    void UpdateDrops() override { ::UpdateDrops(g_NpcDropList, GameFrameTime()); }
    CNpcServices* knowledge_ = nullptr;
};

}  // namespace

namespace {

// The hit memory's view of the NPC's locomotion module (the owner of its configuration stack).
float LocomotionSpeed(const CNpc& npc) {
    const CNpcStandardBehavior* locomotion = npc.configStack.owner;
    // -1 stands for an NPC without a locomotion module; a module that stands still reports its own
    // speed.
    return locomotion ? locomotion->m_Move.m_Speed : -1.0f;
}

// The speeds the locomotion's configuration walks between (its minimum and top speed) and its braking.
bool LocomotionLimits(const CNpc& npc, float& minimum, float& maximum, float& deceleration) {
    // The three outputs are written only on true, so a caller must not read them after false.
    const CNpcStandardBehavior* locomotion = npc.configStack.owner;
    if (!locomotion) return false;
    minimum = locomotion->m_LinearLimits[0];
    maximum = locomotion->m_LinearLimits[1];
    deceleration = locomotion->m_LinearLimits[3];
    return true;
}

void CapLocomotionSpeed(CNpc& npc, float speed) {
    if (CNpcStandardBehavior* locomotion = npc.configStack.owner) locomotion->SetMove(speed, -1.0f, nullptr);
}

int32_t LocomotionGait(const CNpc& npc) {
    const CNpcStandardBehavior* locomotion = npc.configStack.owner;
    if (!locomotion || locomotion->state != CNpcStandardBehavior::kMove) return 1;
    // 1 means not in the move state or no module; while moving, the front step position splits 2
    // from 3. At 0.5 the gait is 2, at 0.7 it is 3, and exactly 0.666 still gives 2.
    return locomotion->FrontStepPosition() > 0.666f ? 3 : 2;
}

bool LocomotionFrontStep(const CNpc& npc, float& frontStep) {
    const CNpcStandardBehavior* locomotion = npc.configStack.owner;
    if (!locomotion || locomotion->state != CNpcStandardBehavior::kMove) return false;
    frontStep = locomotion->FrontStepPosition();
    return true;
}

int32_t PushOwnerConfig(CNpcConfigStack& stack, int32_t id) {
    // -1 is the handle given when the stack has no owner; PopOwnerConfig then does nothing for as
    // long as the owner is missing.
    return stack.owner ? stack.owner->PushConfigById(id) : -1;
}

void PopOwnerConfig(CNpcConfigStack& stack, int32_t handle) {
    if (stack.owner) stack.owner->PopConfigByHandle(handle);
}

}  // namespace

uint32_t NpcAllowedActingParts(const CNpc& npc) {
    const auto* behavior = dynamic_cast<const CNpcBehavior*>(npc.GetRunningNpcBehavior());
    // An NPC that runs no behaviour of this family is allowed no parts at all.
    return behavior ? static_cast<uint32_t>(behavior->GetReactionLevel()) : 0;
}

void RegisterNpcBaseBehaviorClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Refusals are reported afresh after each registration, and RefusedStateClassCount starts
    // again from 0.
    g_RefusedClassCount = 0;
    CNpc::s_AllowedActingParts = &NpcAllowedActingParts;
    CNpc::s_LocomotionSpeed = &LocomotionSpeed;
    CNPCHuman::s_LocomotionLimits = &LocomotionLimits;
    CNpc::s_CapLocomotionSpeed = &CapLocomotionSpeed;
    CNpc::s_LocomotionGait = &LocomotionGait;
    CNpc::s_LocomotionFrontStep = &LocomotionFrontStep;
    CNpcConfigStack::s_Push = &PushOwnerConfig;
    CNpcConfigStack::s_Pop = &PopOwnerConfig;
    RegisterBehaviorClass(CNpcBehavior::s_RootDesc);
    RegisterBehaviorClass(CNpcBehavior::s_ClassDesc);
    RegisterBehaviorClass(CNpcStandardBehavior::s_ClassDesc);
    static CNpcLocomotionServices services(nullptr);
    // Guards against wrapping itself on a repeated registration: knowledge_ would then point at
    // this same object, and ResetKnowledge would call itself without end. The knowledge services
    // must be installed before this runs, because whatever is current here is what gets wrapped.
    if (&NpcServices() != &services) {
        services.knowledge_ = &NpcServices();
        SetNpcServices(&services);
    }
}
