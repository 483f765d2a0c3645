/*
 * Offers the hero a ladder's actions and sends a LADD message when the hero is in its test zone
 * and turned the right way. CLadder holds the two end positions and the climber; CLadderBehavior
 * holds the bottom and top action offers and the zone. Load reads the references, Init resolves
 * them against the bank, Term undoes Init, and ClearRuntime lets go of what Load made. In between,
 * Manage calls TestApproach while the behaviour is in state 0 and the ladder has no climber.
 */
#include "game/props/interaction/ladder.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/camera/camera_manager.h"
#include "game/objects/behaviors/hero_action_offer.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/world/zones/zone.h"

namespace {

constexpr uint32_t kLadderClassKind = 0x10;
constexpr CActorBehaviorStateRecord kLadderStates[1] = {{{0, 0}, -1}};

// The data may hold one record or an array of them. Only the first entry is used, and an empty
// array gives an empty node.
oxXMBNode FirstLadderRecord(const oxXMBNode& node) {
    if (!node.IsArray()) return node;
    return node.GetArraySize() > 0 ? node.GetArrayItem(0) : oxXMBNode();
}

// The angle between the z axes of two matrices, 0 to pi.
float ForwardAngle(const Mat44& a, const Mat44& b) {
    const Vec4& u = a.r[2];
    const Vec4& v = b.r[2];
    const float lu = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    const float lv = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // An axis without length has no direction. The result 0 is the angle furthest from passing the
    // test in TestApproach.
    if (lu <= 0.0f || lv <= 0.0f) return 0.0f;
    const float dot = (u.x * v.x + u.y * v.y + u.z * v.z) / (lu * lv);
    // Rounding can put dot just outside the range, for example at 1.0000001, where acos would
    // return NaN.
    return std::acos(std::clamp(dot, -1.0f, 1.0f));
}

void DropCamera(CHeroActionOffer* action) {
    if (CCamera* camera = action ? action->PossibleActionCamera() : nullptr)
        static_cast<void>(g_CameraManager.DeactivateCamera(camera, 0.0f));  // not in the stack: nothing to do
}

}  // namespace

CEntityClassDesc CLadder::s_ClassDesc = EntityClassDescOf<CLadder>(
    MakeClassCode("ALAD"), &g_ActorManager, kLadderClassKind, &CPlayAnimPathEntity::s_ClassDesc);

CBehaviorClassDesc CLadderBehavior::s_FamilyDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("_LAD"),
    .defaultStartState = -1,
    .parent = &CActorBehavior::s_ClassDesc,
    .entityClass = &CLadder::s_ClassDesc,
};

// The concrete class under the family: it starts in state 0, the only state in its table and the
// one Manage tests for.
CBehaviorClassDesc CLadderBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("LADS"),
    .defaultStartState = 0,
    .parent = &CLadderBehavior::s_FamilyDesc,
    .entityClass = &CLadder::s_ClassDesc,
    .stateCount = 1,
    .size = sizeof(CLadderBehavior),
    .factory = &ConstructIn<CBehavior, CLadderBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kLadderStates,
};

// Repeated calls do nothing. The family is registered before LADS, which names it as its parent.
void RegisterLadderClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CLadder::s_ClassDesc);
    RegisterBehaviorClass(CLadderBehavior::s_FamilyDesc);
    RegisterBehaviorClass(CLadderBehavior::s_ClassDesc);
}

// ---- The ladder

void CLadder::Load(CResourceBank* owner, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    CPlayAnimPathEntity::Load(owner, node);
    bottomPos.ReadChoice(owner, node.GetChildByName("BottomPos"));
    topPos.ReadChoice(owner, node.GetChildByName("TopPos"));
}

void CLadder::ClearRuntime() {
    ZORVA_ASSERT_MAIN_THREAD();
    bottomPos.Release();
    topPos.Release();
    // The ladder does not own its climber, so the pointer is dropped and nothing is destroyed.
    climber = nullptr;
    CPlayAnimPathEntity::ClearRuntime();
}

// The base runs first here and last in Term, so the two ends are resolved only while the base is
// set up.
void CLadder::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CPlayAnimPathEntity::Init();
    bottomPos.Resolve(bank);
    topPos.Resolve(bank);
}

void CLadder::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    bottomPos.Unresolve();
    topPos.Unresolve();
    climber = nullptr;
    CPlayAnimPathEntity::Term();
}

// ---- Its behaviour

CLadder* CLadderBehavior::Ladder() const {
    // Null when there is no owner or the owner is not a ladder, so callers have to test it.
    return dynamic_cast<CLadder*>(owner);
}

void CLadderBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    CAnimGraphComponent::Load(owner, node);
    bottomAction =
        CreateHeroActionOffer(owner, nullptr, FirstLadderRecord(node.GetChildByName("Action_Bottom")));
    topAction = CreateHeroActionOffer(owner, nullptr, FirstLadderRecord(node.GetChildByName("Action_Top")));
    const oxXMBNode zone = node.GetChildByName("TestZone");
    // 0 means that no zone is set; Init then neither searches nor logs an error.
    testZoneId = zone.HasValue() ? ReadPropertyU64(node, "TestZone") : 0;
}

void CLadderBehavior::ClearRuntime() {
    ZORVA_ASSERT_MAIN_THREAD();
    DestroyHeroActionOffer(bottomAction);
    DestroyHeroActionOffer(topAction);
    // With both pointers null, Init, Term, End and TestApproach skip the destroyed offers.
    bottomAction = topAction = nullptr;
    CAnimGraphComponent::ClearRuntime();
}

void CLadderBehavior::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CAnimGraphComponent::Init();
    if (topAction) topAction->Resolve(bank);
    if (bottomAction) bottomAction->Resolve(bank);
    // A zone that is not found leaves testZone null: the offers are still updated, but LADD is not
    // sent.
    testZone = testZoneId ? FindZone(bank, testZoneId) : nullptr;
    if (testZoneId && !testZone)
        ObjectLog().Error("Ladder %s: its test zone %016llx is not in its bank\n",
                          owner && owner->name ? owner->name : "?",
                          static_cast<unsigned long long>(testZoneId));
}

void CLadderBehavior::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    testZone = nullptr;
    if (bottomAction) bottomAction->Unresolve();
    if (topAction) topAction->Unresolve();
    CAnimGraphComponent::Term();
}

// A camera of either offer must not stay active after the behaviour ends, so both are dropped
// before the base ends.
void CLadderBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    DropCamera(topAction);
    DropCamera(bottomAction);
    CAnimGraphComponent::End(next);
}

void CLadderBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CAnimGraphComponent::Manage();
    const CLadder* ladder = Ladder();
    // A ladder with a climber is left alone: its offers are not updated and no message goes out.
    if (ladder && !ladder->climber && state == 0) TestApproach();
}

void CLadderBehavior::TestApproach() {
    CLadder* ladder = Ladder();
    if (!ladder) return;
    // The offers are updated before the zone and hero tests, so they also work on a ladder without
    // a zone.
    if (topAction) topAction->UpdateOffer(ladder);
    if (bottomAction) bottomAction->UpdateOffer(ladder);
    CActorEntity* hero = g_Hero;
    if (!testZone || !hero) return;
    if (!testZone->ContainsPoint(hero->worldMatrix.r[3])) return;
    // Passes when the hero's z axis is turned from the ladder's by more than kFacingAngle. Axes
    // pointing the same way give 0; opposite ones give pi, the largest angle possible.
    if (ForwardAngle(hero->worldMatrix, ladder->worldMatrix) <= kFacingAngle) return;
    // Goes out again on each Manage that passes the tests, until the ladder has a climber or the
    // state changes.
    CMsgEntCustom climb("LADD", 0.0f, 0.0f);
    climb.Send(ladder, hero);
    ObjectLog().Message("Ladder %s: LADD\n", ladder->name ? ladder->name : "?");
}
