/*
 * Loads a code keypad from its data, keeps its lights and the state of its wires, and offers the
 * hero the action that fits. Load copies the buttons and the code into bank memory; Init then
 * finds the wires entity by id, and ResetState copies the loaded flags into the bytes that change
 * during play. A hit or a script sets wiresExposed; the behaviour polls that byte in Manage and
 * goes from kClosed to kWired once the exposure animation is done. From then on an active wires
 * device is driven, with the keypad's own action as the fallback.
 */
#include "game/props/puzzles/digicode.h"

#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/behaviors/hero_action_offer.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/props/puzzles/digicode_wires.h"
#include "game/props/puzzles/wires_user.h"
#include "game/world/scene/position.h"

static_assert(CDigicode::kSaveTag == ChunkTag("GID"), "the bytes \"DIG\" in file order");

namespace {

constexpr uint32_t kDigicodeClassKind = 0x10;
constexpr int64_t kExposeAnim = 10;
// State 1's first flag word is all ones: the hero's keypad use may not break into it.
constexpr CActorBehaviorStateRecord kDigicodeStates[2] = {{{0, 0}, -1}, {{0xFFFFFFFFu, 0}, 11}};
// The right code's glow and the wrong code's light, as emissive colours of the keypad's materials.
constexpr float kKeyGlow[4] = {0.2f, 1.0f, 0.3f, 1.0f};
constexpr float kErrorGlow[4] = {1.0f, 0.1f, 0.05f, 1.0f};
constexpr float kNoGlow[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// Lets the data give a record either bare or wrapped in an array. An array counts by its first
// element, and an empty one yields a default-built node.
oxXMBNode FirstRecord(const oxXMBNode& node) {
    if (!node.IsArray()) return node;
    return node.GetArraySize() > 0 ? node.GetArrayItem(0) : oxXMBNode();
}

// A flags word may be an array, a plain number or a form left to XmbReadFirstIntDefault. A plain 0
// also falls through to that last reader, which is given 0 as its default.
uint32_t ReadFlagsWord(const oxXMBNode& node) {
    if (node.IsArray()) return node.GetArraySize() > 0 ? node.GetArrayItem(0).GetUInt32() : 0u;
    if (const uint32_t value = node.GetUInt32()) return value;
    return XmbReadFirstIntDefault(node, 0);
}

const char* NameOf(const CEntity& entity) {
    return entity.name ? entity.name : "?";
}

}  // namespace

CEntityClassDesc CDigicode::s_ClassDesc = EntityClassDescOf<CDigicode>(
    MakeClassCode("ADIG"), &g_ActorManager, kDigicodeClassKind, &CActorEntity::s_ClassDesc);

// The family sets no factory, size or state table and serves as a link in the parent chain; DIGS
// below is the one that gets built, starting in state 0.
CBehaviorClassDesc CDigicodeBehavior::s_FamilyDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("_DIG"),
    .defaultStartState = -1,
    .parent = &CActorBehavior::s_ClassDesc,
    .entityClass = &CDigicode::s_ClassDesc,
};

CBehaviorClassDesc CDigicodeBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("DIGS"),
    .defaultStartState = 0,
    .parent = &CDigicodeBehavior::s_FamilyDesc,
    .entityClass = &CDigicode::s_ClassDesc,
    .stateCount = 2,
    .size = sizeof(CDigicodeBehavior),
    .factory = &ConstructIn<CBehavior, CDigicodeBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kDigicodeStates,
};

void RegisterDigicodeClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CDigicode::s_ClassDesc);
    RegisterBehaviorClass(CDigicodeBehavior::s_FamilyDesc);
    RegisterBehaviorClass(CDigicodeBehavior::s_ClassDesc);
}

// ---- The keypad

void CDigicode::Load(CResourceBank* owner, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Load(owner, node);
    // Cleared before the data is read, so an absent key or a failed allocation leaves an empty
    // keypad and no pointer from an earlier load.
    buttonCount = 0;
    buttons = nullptr;
    const oxXMBNode positions = node.GetChildByName("ButtonsPositions");
    const int32_t n = positions.IsArray() ? static_cast<int32_t>(positions.GetArraySize()) : 0;
    if (n > kMaxButtons)
        ObjectLog().Error("Keypad %s: %d buttons, more than the %d a keypad has; the first %d are kept\n",
                          NameOf(*this), n, kMaxButtons, kMaxButtons);
    // With 15 positions in the data this is 12: buttons 0 to 11 are read and the last three are
    // dropped after the error above.
    const int32_t kept = n > kMaxButtons ? kMaxButtons : n;
    if (kept > 0) {
        void* memory = ArenaAllocAligned(owner, sizeof(Mat44) * size_t(kept), alignof(Mat44));
        if (!memory) {
            ObjectLog().Error("Keypad %s: no bank memory for its %d buttons\n", NameOf(*this), kept);
        } else {
            buttons = static_cast<Mat44*>(memory);
            for (int32_t i = 0; i < kept; ++i) {
                CPositionRotPos frame;
                frame.Read(positions.GetArrayItem(uint32_t(i)).GetChildByName("FromRM"));
                // Arena memory is raw, so each matrix is constructed in place. The count is set
                // after the loop; if the allocation fails it stays 0 and KeyMatrix refuses every
                // key.
                new (&buttons[i]) Mat44(frame.Matrix());
            }
            buttonCount = kept;
        }
    }
    reactivationTime = XmbReadFloat(node, "ReactivationTime", 0.0f);
    lightingTime = XmbReadFloat(node, "LightingTime", 0.0f);
    ReadCode(owner, node.GetChildByName("ExpectedCode"));
    SetFlags(ReadFlagsWord(node.GetChildByName("DigicodeFlags")));
    // Just the id is kept here: Init turns it into an entity, and 0 means no wires.
    wiresUserId = ReadPropertyU64(node, "WiresUser");
}

void CDigicode::ReadCode(CResourceBank* owner, const oxXMBNode& node) {
    // Emptied first, so both early returns below leave a code of length 0.
    expectedCode = UintSpan();
    const int32_t n = node.IsArray() ? static_cast<int32_t>(node.GetArraySize()) : 0;
    if (n <= 0) return;
    void* memory = ArenaAllocAligned(owner, sizeof(uint32_t) * size_t(n), alignof(uint32_t));
    if (!memory) {
        ObjectLog().Error("Keypad %s: no bank memory for its %d-digit code\n", NameOf(*this), n);
        return;
    }
    auto* values = static_cast<uint32_t*>(memory);
    for (int32_t i = 0; i < n; ++i) {
        // An element is the value itself or a record whose first child holds it.
        const oxXMBNode item = node.GetArrayItem(uint32_t(i));
        values[i] =
            item.GetChildCount() > 0 ? static_cast<uint32_t>(item.GetChild(0).GetInt32()) : item.GetUInt32();
    }
    expectedCode = {n, values};
}

// For example 0x16 is kActive, kUsable and kWiresFirst: flagBit1, flagBit2 and wiresFirst become
// 1, the others 0. The bytes active, usable and exposeOnHit follow at the next ResetState, not
// here.
void CDigicode::SetFlags(uint32_t flags) {
    digicodeFlags = flags;
    flagBit0 = (flags & kSingleKey) ? 1 : 0;
    flagBit1 = (flags & kActive) ? 1 : 0;
    flagBit2 = (flags & kUsable) ? 1 : 0;
    flagBit3 = (flags & kExposeOnHit) ? 1 : 0;
    wiresFirst = (flags & kWiresFirst) ? 1 : 0;
    flagBit5 = (flags & kKept) ? 1 : 0;
}

void CDigicode::ClearRuntime() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The arrays' memory is the bank's.
    buttonCount = 0;
    buttons = nullptr;
    expectedCode = UintSpan();
    CActorEntity::ClearRuntime();
}

void CDigicode::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Init();
    // Has to come before ResetState, which skips a disabled key light; SwitchErrorLight and both
    // glow methods also return at once for a disabled light.
    keyLight.enabled = errorLight.enabled = 1;
    wiresUser = nullptr;
    if (wiresUserId) {
        wiresUser = BehaviorWorld().FindEntity(bank, wiresUserId);
        // An unknown id is logged and leaves wiresUser null, so the behaviour offers nothing once
        // it is in kWired.
        if (!wiresUser)
            ObjectLog().Error("Keypad %s: its wires user %016llx is not in its bank\n", NameOf(*this),
                              static_cast<unsigned long long>(wiresUserId));
        // Wires behind a keypad drive its error light.
        if (auto* wired = dynamic_cast<CDigicodeWires*>(wiresUser)) wired->keypad = this;
    }
    ResetState();
}

void CDigicode::ResetState() {
    // Scripts can write usable through DigicodeUsableByte, so the loaded flags are held apart in
    // the flagBit fields and copied back here on Init and Reset.
    active = flagBit1;
    usable = flagBit2;
    exposeOnHit = flagBit3;
    wiresExposed = 0;
    // The materials are touched only when a light was lit: an unlit keypad leaves its model's look alone.
    const bool wasLit = errorLight.value > 0.0f || keyLight.value > 0.0f;
    errorLight.active = 0;
    errorLight.value = 0.0f;
    if (keyLight.enabled) {
        keyLight.active = 1;
        keyLight.value = 0.0f;
        keyLight.active = 0;  // at its value at once
    }
    if (wasLit) ShowLights();
}

// The error colour wins when both lights are lit, and the green comes back when the error light
// goes out. A value counts just as lit or unlit: a weight of 0.3 shows the same green as 1.0.
void CDigicode::ShowLights() {
    if (errorLight.value > 0.0f)
        SetEmissiveOnMaterials(kErrorGlow);
    else if (keyLight.value > 0.0f)
        SetEmissiveOnMaterials(kKeyGlow);
    else
        SetEmissiveOnMaterials(kNoGlow);
}

void CDigicode::SwitchErrorLight(float value) {
    if (!errorLight.enabled) return;
    // The wires behaviour calls this repeatedly during a use, so the materials and the log are
    // touched only when the light goes between out and lit. A second 1.0 in a row stops at the
    // test below.
    const bool changed = (errorLight.value > 0.0f) != (value > 0.0f);
    errorLight.active = 1;
    errorLight.value = value;
    errorLight.active = 0;
    if (!changed) return;
    ShowLights();
    ObjectLog().Message("Keypad %s: error light %s\n", NameOf(*this), value > 0.0f ? "on" : "off");
}

void CDigicode::ApplyRightGlow(float weight) {
    if (!keyLight.enabled || keyLight.value == weight) return;
    keyLight.value = weight;
    ShowLights();
}

void CDigicode::RemoveRightGlow() {
    if (!keyLight.enabled || keyLight.value == 0.0f) return;
    keyLight.value = 0.0f;
    ShowLights();
}

void CDigicode::ExposeWires() {
    // The byte is also the guard against playing the animation twice. It is set even without an
    // animated skeleton; ManageClosed then finds no driver and moves on without waiting.
    if (wiresExposed) return;
    wiresExposed = 1;
    ObjectLog().Message("Keypad %s: wires exposed\n", NameOf(*this));
    if (CActorAnimDriver* driver = GetSkeletonIfAnimated() ? AnimDriver() : nullptr)
        driver->PlayLayerId(0, static_cast<uint64_t>(kExposeAnim));
}

bool CDigicode::CableCombination() {
    // The cast gives null both for no wires entity and for one that is not a CWiresUser, so either
    // case answers false.
    const auto* wires = dynamic_cast<const CWiresUser*>(wiresUser);
    return wires && wires->IsRightCombination();
}

bool CDigicode::CableDeviceEnabled() const {
    const auto* wires = dynamic_cast<const CWiresUser*>(wiresUser);
    return wires && wires->active;
}

bool CDigicode::KeyMatrix(int32_t key, Mat44& out) const {
    if (key < 0 || key >= buttonCount || !buttons) return false;
    // The stored frames are relative to the keypad, so the world matrix is applied on each call
    // and the keys follow a keypad that moves. When the method returns false, out is untouched.
    out = Mat44Mul(buttons[key], worldMatrix);
    return true;
}

int32_t CDigicode::CodeDigit(int32_t index) const {
    // In a four-digit code the indexes 0 to 3 are valid and index 4 gives -1.
    if (index < 0 || index >= expectedCode.count || !expectedCode.values) return -1;
    return static_cast<int32_t>(expectedCode.values[index]);
}

void CDigicode::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The link is cut from both ends, but the wires' pointer is cleared only while it names this
    // keypad: another keypad with the same WiresUser may have replaced it in its own Init.
    if (auto* wired = dynamic_cast<CDigicodeWires*>(wiresUser); wired && wired->keypad == this)
        wired->keypad = nullptr;
    wiresUser = nullptr;
    CActorEntity::Term();
}

void CDigicode::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    ResetState();
    CEntity::Reset();
}

void CDigicode::SaveContext(CChunkWriter& stream) {
    CActorEntity::SaveContext(stream);
    if (stream.BeginChunk(kSaveTag, kSaveVersion, true)) stream.WriteWord(wiresExposed ? 1u : 0u);
    stream.EndChunk();
}

void CDigicode::RestoreContext(CChunkWriter& stream) {
    CActorEntity::RestoreContext(stream);
    const uint32_t* chunk = stream.FindTaggedChunk(nullptr, kSaveTag, stream.CurrentChunk(), kSaveVersion);
    // A save without this chunk leaves the wires as they are, and so does a stored word of 0.
    if (!chunk || !IsDataChunk(chunk)) return;
    CChunkReader payload = ChunkPayload(chunk);
    uint32_t word = 0;
    if (!payload.ReadWord(word))
        stream.RefuseChunk(chunk, "it does not hold the keypad's wires state");
    else if (word != 0)
        wiresExposed = 1;
}

int32_t CDigicode::OnMsgHit(CEntity* sender, CMsgEntHit& message) {
    (void)sender, (void)message;
    if (exposeOnHit) ExposeWires();
    return 1;
}

// The three result handlers log and answer 1; they change neither the lights nor the wires.
int32_t CDigicode::OnMsgDigicodeSuccess(CEntity*, CMsgDigicodeSuccess&) {
    ObjectLog().Message("Keypad %s: success\n", NameOf(*this));
    return 1;
}

int32_t CDigicode::OnMsgDigicodeWiresSuccess(CEntity*, CMsgDigicodeWiresSuccess&) {
    ObjectLog().Message("Keypad %s: wires success\n", NameOf(*this));
    return 1;
}

int32_t CDigicode::OnMsgDigicodeFailure(CEntity*, CMsgDigicodeFailure&) {
    ObjectLog().Message("Keypad %s: failure\n", NameOf(*this));
    return 1;
}

// ---- Its behaviour

CDigicode* CDigicodeBehavior::Keypad() const {
    return dynamic_cast<CDigicode*>(owner);
}

void CDigicodeBehavior::Load(CResourceBank* bank, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    CAnimGraphComponent::Load(bank, node);
    useAction = CreateHeroActionOffer(bank, owner, FirstRecord(node.GetChildByName("Action_Use_Digicode")));
}

void CDigicodeBehavior::ClearRuntime() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The offer created in Load belongs to this behaviour and ends here. The pointer is cleared
    // because Init, Term and the state handlers test it before use.
    DestroyHeroActionOffer(useAction);
    useAction = nullptr;
    CAnimGraphComponent::ClearRuntime();
}

void CDigicodeBehavior::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CAnimGraphComponent::Init();
    if (useAction) useAction->Resolve(owner ? owner->bank : nullptr);
}

void CDigicodeBehavior::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (useAction) useAction->Unresolve();
    CAnimGraphComponent::Term();
}

void CDigicodeBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CAnimGraphComponent::Manage();
    CDigicode* keypad = Keypad();
    // An inactive keypad offers nothing and stays in its state, even when its wires are already
    // exposed.
    if (!keypad || !keypad->active) return;
    if (state == kClosed) ManageClosed(*keypad);
    // The state is read again here, so a keypad that ManageClosed has just moved to kWired is
    // handled in the same frame.
    if (state == kWired) ManageWired(*keypad);
}

void CDigicodeBehavior::ManageClosed(CDigicode& keypad) {
    if (!keypad.wiresExposed) {
        if (!keypad.wiresFirst) {
            if (keypad.usable && useAction) useAction->UpdateOffer(&keypad);
        } else {
            DriveWires(keypad);
        }
        return;
    }
    const CActorAnimDriver* driver = keypad.GetSkeletonIfAnimated() ? keypad.AnimDriver() : nullptr;
    // Layer 0 is where ExposeWires plays its animation, so the hero gets no offer until the cover
    // has finished moving.
    if (!driver || driver->IsLayerFinishing(0, 0.0f)) SetState(kWired);
}

void CDigicodeBehavior::DriveWires(CDigicode& keypad) {
    auto* wires = dynamic_cast<CWiresUser*>(keypad.wiresUser);
    CBehavior* running = wires ? wires->runningBehavior : nullptr;
    if (!wires || !wires->active || !running) return;
    // A plain wiring panel rests in its state 0 and offers its own action there.
    if (running->classDesc == &CWiresUserBehavior::s_ClassDesc) return;
    // A resting device is started and nothing is offered this frame; the offer below comes once
    // the device has reached state 2.
    if (running->state == 0) {
        running->SetState(1);
        return;
    }
    // A device already used is offered again only if it is reusable: used 1 with reusable 0 gives
    // no offer, used 1 with reusable 1 does.
    if (running->state == 2 && wires->available && (!wires->used || wires->reusable) && wires->useAction)
        wires->useAction->UpdateOffer(wires);
}

void CDigicodeBehavior::ManageWired(CDigicode& keypad) {
    // Opened by its wires from here on: without a wires device nothing is offered.
    if (!keypad.wiresUser) return;
    auto* wires = dynamic_cast<CWiresUser*>(keypad.wiresUser);
    // A device that is switched off, or an entity that is not a CWiresUser, cannot be worked, so
    // the keypad's own action takes its place while usable.
    if (!wires || !wires->active) {
        if (keypad.usable && useAction) useAction->UpdateOffer(&keypad);
        return;
    }
    DriveWires(keypad);
}
