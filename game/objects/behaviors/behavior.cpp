/*
 * Runs the life cycle of a behaviour, its state machine and its chain of sub-behaviours. The
 * per-frame passes enter at the top of the chain and the base methods hand them to subBehavior, so
 * a subclass that overrides one must call its base to keep the chain running. SetSubBehavior links
 * and unlinks the chain and calls Begin, End and SetState on the behaviours it swaps. Scripts
 * follow these steps through SendScriptEvent, which reaches bound handlers only.
 */
#include "game/objects/behaviors/behavior.h"

#include <initializer_list>
#include <utility>

#include "engine/platform/contract.h"
#include "engine/platform/memory/arena.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/registry/object_host.h"

namespace {

// Bits 62 and 63 of a state's flag word mark the stored tables.
constexpr uint64_t kStateFlagBits = 0x3FFFFFFFFFFFFFFFull;
constexpr float kDefaultCameraBlend = -1.0f;

uint32_t s_liveProxies = 0;

}  // namespace

CBehavior::~CBehavior() {
    ReleaseScriptProxy();
}

void CBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CResource::Load(owner, node);
    ownerId = ReadPropertyU64(node, "Master");
    ScriptHandlers().Read(primaryScript, node.GetChildByName("BehaviorScript"));
    ScriptHandlers().Read(secondaryScript, node.GetChildByName("SecondaryBehaviorScript"));
    cameraId = ReadPropertyU64(node, "AssociatedCamera");
}

void CBehavior::SendScriptEvent(EScriptEvent event) {
    bool outwards = event == kScriptTerm || event == kScriptEnd;
    for (CScriptHandler* handler :
         {outwards ? &secondaryScript : &primaryScript, outwards ? &primaryScript : &secondaryScript})
        if (handler->IsBound()) ScriptHandlers().CallEvent(*handler, event);
}

void CBehavior::ClearRuntime() {
    ReleaseScriptProxy();
}

void CBehavior::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CBehaviorWorld& world = BehaviorWorld();
    owner = world.FindEntity(bank, ownerId);
    // Binding takes the resolved owner, so the entity lookup has to come first; the Init event in
    // turn needs bound handlers, and the camera is already looked up when it runs.
    ScriptHandlers().Bind(primaryScript, bank, owner);
    ScriptHandlers().Bind(secondaryScript, bank, owner);
    camera = world.FindEntity(bank, cameraId);
    if (owner) SendScriptEvent(kScriptInit);
    requestedState = -1;
}

void CBehavior::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (owner) SendScriptEvent(kScriptTerm);
    owner = nullptr;
    ownerId = 0;
    ScriptHandlers().Release(primaryScript);
    ScriptHandlers().Release(secondaryScript);
    camera = nullptr;
    cameraId = 0;
}

void CBehavior::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (owner) SendScriptEvent(kScriptReset);
}

bool CBehavior::ForwardedQuery(uint32_t) {
    return false;
}

void CBehavior::Begin(CBehavior*, int32_t&, int32_t (&)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    SendScriptEvent(kScriptBegin);
    if (camera) BehaviorWorld().ActivateCamera(camera, kDefaultCameraBlend);
    finished = 0;
}

void CBehavior::End(CBehavior*) {
    ZORVA_ASSERT_MAIN_THREAD();
    SendScriptEvent(kScriptEnd);
    if (camera && BehaviorWorld().IsCameraActive(camera))
        BehaviorWorld().DeactivateCamera(camera, kDefaultCameraBlend);
    finished = 1;
    requestedState = -1;
}

void CBehavior::OnStateChanged(int32_t, int32_t) {}

void CBehavior::EnterState(int32_t, int32_t) {}

void CBehavior::LeaveState(int32_t, int32_t) {}

int32_t CBehavior::GetStartState(const int32_t*) {
    return -1;
}

void CBehavior::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (subBehavior) subBehavior->Update();
}

void CBehavior::UpdatePaused() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (subBehavior) subBehavior->UpdatePaused();
}

void CBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    float dt = GameFrameTime();
    if (CBehavior* running = subBehavior) {
        running->Manage();
        // Its frame may have ended it (a death it caused switches the owner's behaviours).
        if (subBehavior == running) {
            subBehaviorTime += dt;
            running->SendScriptEvent(kScriptOnManage);
        }
    }
    stateTime += dt;
}

void CBehavior::PostUpdate() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!subBehavior) return;
    subBehavior->PostUpdate();
    subBehaviorTime += GameFrameTime();
}

void CBehavior::SaveContext(CChunkWriter& stream) {
    for (auto [handler, tag] : {std::pair{&primaryScript, "BMS"}, std::pair{&secondaryScript, "BSS"}}) {
        if (!handler->IsBound()) continue;
        // The script's function runs before the write, so what it puts into the handler's data is
        // saved with it; RestoreContext turns the order round so that the script sees restored
        // data.
        ScriptHandlers().CallEvent(*handler, kScriptSaveContext);
        ScriptHandlers().SaveData(*handler, stream, tag);
    }
}

void CBehavior::RestoreContext(CChunkWriter& stream) {
    for (auto [handler, tag] : {std::pair{&primaryScript, "BMS"}, std::pair{&secondaryScript, "BSS"}}) {
        if (!handler->IsBound()) continue;
        ScriptHandlers().RestoreData(*handler, stream, tag);
        ScriptHandlers().CallEvent(*handler, kScriptRestoreContext);
    }
}

bool CBehavior::ChainQuery(uint32_t argument) {
    return subBehavior ? subBehavior->ChainQuery(argument) : true;
}

bool CBehavior::GetCameraTarget(uint32_t, Vec4&) {
    return false;
}

// LeaveState runs while state still holds the old value; OnStateChanged and EnterState run with
// the new one and a zero stateTime. Going from 0 to 1 calls LeaveState(0, 1), OnStateChanged(0, 1)
// and EnterState(1, 0); going from 1 to -1 calls LeaveState(1, -1) and OnStateChanged(1, -1) only.
void CBehavior::SetState(int32_t next) {
    if (next == state) return;
    if (state != -1) LeaveState(state, next);
    previousState = state;
    state = next;
    stateTime = 0.0f;
    OnStateChanged(previousState, next);
    if (next != -1) EnterState(next, previousState);
}

bool CBehavior::RequestSubBehavior(uint32_t classCode, const int32_t* arguments) {
    if (classCode == kNoClassCode) return SetSubBehavior(kNoClassCode, -1);
    CBehavior* next = BehaviorWorld().FindSystemBehavior(owner, classCode);
    if (!next) return false;
    // Stored before GetStartState, so an override can read it. For a behaviour that is already
    // running it stays, since SetSubBehavior then makes no call to End, which would reset it to
    // -1.
    next->requestedState = arguments ? arguments[0] : -1;
    return SetSubBehavior(classCode, next->GetStartState(arguments));
}

bool CBehavior::SetSubBehavior(uint32_t classCode, int32_t startState) {
    CBehavior* next = nullptr;
    if (classCode != kNoClassCode) {
        next = BehaviorWorld().FindSystemBehavior(owner, classCode);
        if (!next) return false;
    }
    CBehavior* old = subBehavior;
    // The same behaviour again is not restarted: it gets at most a state change, and -1 leaves its
    // state alone. Ending when nothing runs also lands here and succeeds.
    if (next == old) {
        if (next && startState != -1 && startState != next->state) next->SetState(startState);
        return true;
    }
    if (old) {
        // Tears down in a fixed order: the state is left first, then the old behaviour's own
        // sub-behaviour ends, then End runs. During these calls subBehavior still names the old
        // one.
        old->SetState(-1);
        old->SetSubBehavior(kNoClassCode, -1);
        old->End(next);
        old->parent = nullptr;
    }
    previousSubBehavior = old;
    subBehavior = next;
    subBehaviorTime = 0.0f;
    OnSubBehaviorChanged(old, next);
    if (next) {
        // A start of -1 becomes the class default here. Begin receives it by reference and may
        // replace it, so SetState must come after Begin; parent is set earlier so that Begin can
        // already reach the behaviour above.
        if (startState == -1 && next->classDesc) startState = next->classDesc->defaultStartState;
        next->parent = this;
        int32_t arguments[2] = {-1, -1};
        next->Begin(old, startState, arguments);
        next->SetState(startState);
    }
    return true;
}

void CBehavior::TakeOverFrom(CBehavior*) {}

void CBehavior::OnSubBehaviorChanged(CBehavior*, CBehavior*) {}

int32_t CBehavior::HandleMessage(CEntity* sender, CMsg& message, BehaviorMsgThunk handler) {
    const CMsgClassInfo& info = message.GetClassInfo();
    // The recursion lets the deepest matching behaviour answer first. With A running B running C,
    // and B and C of the target family, C's scripts and handler come before B's, and B's before
    // A's. A sub-behaviour outside the family stops the descent, even if one below it would match.
    if (subBehavior && subBehavior->classDesc && info.targetBehaviorClass &&
        subBehavior->classDesc->IsKindOf(info.targetBehaviorClass->code)) {
        if (int32_t result = subBehavior->HandleMessage(sender, message, handler)) return result;
    }
    if (info.scriptName && OfferMessageToScripts(primaryScript, secondaryScript, sender, message)) return 1;
    return handler(*this, sender, message);
}

bool CBehavior::StateHasFlags(int32_t index, uint64_t mask) const {
    const CBehaviorStateRecord* record = classDesc ? classDesc->GetStateRecord(index) : nullptr;
    // Bits 62 and 63 drop out before the test: mask 0x4000000000000005 counts as 0x5, so flags
    // 0x4000000000000001 match and 0x4000000000000002 do not.
    return record && (record->flags & mask & kStateFlagBits) != 0;
}

bool CBehavior::CurrentStateHasAnyFlag(uint64_t mask) const {
    const CBehaviorStateRecord* record = classDesc ? classDesc->GetStateRecord(state) : nullptr;
    return record && (record->mask & mask & kStateFlagBits) != 0;
}

bool CBehavior::DeepestStateHasFlags(uint32_t categoryMask, uint64_t flagMask) const {
    const CBehavior* deepest = this;
    while (deepest->subBehavior)
        deepest = deepest->subBehavior;
    return deepest->classDesc && (deepest->classDesc->categoryMask & categoryMask) != 0 &&
           deepest->CurrentStateHasFlags(flagMask);
}

void* CBehavior::GetScriptProxy() {
    if (!scriptProxy) {
        void* block = ScriptHandlers().AllocProxy(sizeof(CBehavior*));
        if (!block) return nullptr;
        *static_cast<CBehavior**>(block) = this;
        scriptProxy = block;
        ++s_liveProxies;
    }
    return scriptProxy;
}

// The block's back pointer is cleared before the block goes back to the script heap, so the heap
// gets it without the behaviour's address. ClearRuntime and the destructor both call this; the
// second call finds null and returns, which keeps s_liveProxies balanced.
void CBehavior::ReleaseScriptProxy() {
    if (!scriptProxy) return;
    *static_cast<CBehavior**>(scriptProxy) = nullptr;
    ScriptHandlers().FreeProxy(scriptProxy);
    scriptProxy = nullptr;
    --s_liveProxies;
}

uint32_t CBehavior::LiveScriptProxies() {
    return s_liveProxies;
}

CBehavior* CreateBehaviorByClassId(CArena& arena, const oxXMBNode& node) {
    CBehaviorClassDesc** slot = FindBehaviorClass(ReadXmbInt(node, "ClassId", kNoClassCode));
    if (!slot) return nullptr;
    const CBehaviorClassDesc* desc = *slot;
    if (desc->size == 0 || !desc->factory) return nullptr;
    CBehavior* behavior = desc->factory(arena.Alloc(desc->size));
    // HandleMessage, the flag tests and DestroyBehaviorByClassId go through classDesc; without it
    // the function below would leave the behaviour undestroyed.
    if (behavior) behavior->classDesc = desc;
    return behavior;
}

void DestroyBehaviorByClassId(CBehavior* behavior) {
    if (behavior && behavior->classDesc && behavior->classDesc->destroy)
        behavior->classDesc->destroy(behavior);
}
