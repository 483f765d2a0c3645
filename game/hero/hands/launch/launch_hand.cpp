#include "game/hero/hands/launch/launch_hand.h"

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/contract.h"
#include "game/hero/entity/hero_entity.h"
#include "game/inventory/hero/hero_inventory.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/objects/entities/subobjects.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"
#include "game/physics/character/character_services.h"

namespace {

constexpr uint64_t kTraitsTag = 0x4000000000000000ull, kFlagsTag = 0x8000000000000000ull;

CActorBehaviorStateRecord s_abStates[CHeroLaunchHandBase::kStateCount] = {};
CActorBehaviorStateRecord s_luStates[CHeroLaunchHandBase::kStateCount] = {};

}  // namespace

CBehaviorClassDesc CHeroLaunchHandBase::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HLLU"),
    .defaultStartState = 0,
    .parent = &CHeroLayerBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHeroLaunchHandBase),
    .factory = &ConstructIn<CBehavior, CHeroLaunchHandBase>,
    .destroy = &DestroyIn<CBehavior>,
};

CBehaviorClassDesc g_HeroHandClassHLAB = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HLAB"),
    .defaultStartState = 0,
    .parent = &CHeroLaunchHandBase::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = CHeroLaunchHandBase::kStateCount,
    .size = sizeof(CHeroLaunchHandBase),
    .factory = &ConstructIn<CBehavior, CHeroLaunchHandBase>,
    .destroy = &DestroyIn<CBehavior>,
};

void CHeroLaunchHandBase::FillLaunchStates(CActorBehaviorStateRecord* states, int32_t count,
                                           int64_t holdNode) {
    for (int32_t i = 0; i < count; ++i)
        states[i] = {{0, kFlagsTag}, 0};
    for (int32_t i = 0; i < kCommonStates && i < count; ++i)
        states[i] = kCommonStateRecords[i];
    if (count > kRecovering) {
        states[kHold] = {{0, 0x00288007 | kFlagsTag}, holdNode};
        states[kAiming] = {{0x1 | kTraitsTag, 0x001200c8 | kFlagsTag}, 4301};
        states[kLaunching] = {{0, 0x001207e8 | kFlagsTag}, 4303};
        states[kRecovering] = {{0, 0x001207e8 | kFlagsTag}, 4304};
    }
}

void RegisterHeroLaunchHandVariants() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroLaunchHandBase::FillLaunchStates(s_luStates, CHeroLaunchHandBase::kStateCount, 4000);
    CHeroLaunchHandBase::s_ClassDesc.stateTable = s_luStates;
    CHeroLaunchHandBase::FillLaunchStates(s_abStates, CHeroLaunchHandBase::kStateCount, 5300);
    g_HeroHandClassHLAB.stateTable = s_abStates;
    RegisterBehaviorClass(g_HeroHandClassHLAB);
}

// ---- Pure parts -----------------------------------------------------------------------------------------

int32_t ChooseRefillPocket(const CRefillEntry* pockets, int32_t pocketCount, const CRefillEntry* filter,
                           int32_t filterCount) {
    int32_t best = -1, bestEntry = filterCount;
    for (int32_t p = 0; p < pocketCount; ++p) {
        for (int32_t e = 0; e < bestEntry; ++e) {
            if (pockets[p].type != filter[e].type || pockets[p].subType != filter[e].subType) continue;
            best = p;
            bestEntry = e;
            break;
        }
        if (bestEntry == 0) break;
    }
    return best;
}

Vec4 DiscardImpulse(float mass, const Vec4& row0, const Vec4& row2) {
    const float factor = mass * 100.0f;
    return {(row0.x + row2.x) / 2.0f * factor, (row0.y + row2.y) / 2.0f * factor,
            (row0.z + row2.z) / 2.0f * factor, (row0.w + row2.w) / 2.0f * factor};
}

// ---- Events ---------------------------------------------------------------------------------------------

bool CHeroLaunchHandBase::AcceptsHandEvent(int32_t event, uint8_t* flag) {
    switch (event) {
        case 4:
            return true;
        case 5:
            // The release is taken in the aiming state only: in the subjective view at once, otherwise on
            // its second asking.
            if (state != kAiming) return false;
            if (InSubjectiveView() || ReleaseArmed) return true;
            ReleaseArmed = 1;
            return false;
        default:
            return CHeroHandBehavior::AcceptsHandEvent(event, flag);
    }
}

void CHeroLaunchHandBase::OnHandEvent(int32_t event) {
    switch (event) {
        case 4:
            if (CHeroHandBehavior* other = GetOtherHandBehavior()) other->SetState(kHold);
            ReleaseArmed = 0;
            SetStateWithAnim(kAiming, kNoAnim, kAimEnterNode);
            break;
        case 5:
            SetStateWithAnim(SelectHoldState(), kNoAnim, kReleaseNode);
            break;
        default:
            break;
    }
    CHeroHandBehavior::OnHandEvent(event);
}

void CHeroLaunchHandBase::LeaveState(int32_t old, int32_t next) {
    if (old == kAiming) ReleaseArmed = 0;
    CHeroHandBehavior::LeaveState(old, next);
}

void CHeroLaunchHandBase::ResetHandState() {
    ReleaseArmed = 0;
    CHeroHandBehavior::ResetHandState();
}

// ---- The world ------------------------------------------------------------------------------------------

bool CHeroLaunchHandBase::InSubjectiveView() const {
    const VoskarEntity* hero = Hero();
    return hero && (hero->heroFlags & kHeroSubjectiveView);
}

CInventoryObject* CHeroLaunchHandBase::HeldInventoryObject() const {
    return dynamic_cast<CInventoryObject*>(Held());
}

void CHeroLaunchHandBase::DiscardHeld() {
    CInventoryObject* object = HeldInventoryObject();
    if (!object) return;
    if (CHeroInventory* inventory = TheHeroInventory()) inventory->RemoveObject(object, 2);
    VoskarEntity* hero = Hero();
    if (hero && hero->heldObjects) hero->heldObjects->UpdateHandEntryFor(object, 0, true);
    oxPhysController* body = GetAttachedObjectIfKind0(*object);
    if (!body || !hero) return;
    const float mass = body->GetMass();
    if (mass > 0.0f) {
        // The toss is an impulse over the frame step: the body's velocity changes by impulse x step / mass.
        const Vec4 impulse = DiscardImpulse(mass, hero->worldMatrix.r[0], hero->worldMatrix.r[2]);
        const float scale = GameFrameTime() / mass;
        Vec4 velocity{};
        body->GetLinearVelocity(velocity);
        body->SetLinearVelocity({velocity.x + impulse.x * scale, velocity.y + impulse.y * scale,
                                 velocity.z + impulse.z * scale, 0});
        body->WakeUp();
    }
    if (auto* controller = dynamic_cast<CCharacterPhysController*>(GetAttachedObjectIfKind2(*hero)))
        ResolvePhysHashToEntity(body, 0, controller);
}

bool CHeroLaunchHandBase::ReadPockets(CRefillEntry (&pockets)[12]) const {
    const CHeroInventory* inventory = TheHeroInventory();
    if (!inventory) return false;
    for (int32_t p = 0; p < kInventoryPockets; ++p) {
        const CInventoryObject* object = inventory->PocketObject(p);
        pockets[p] = object ? CRefillEntry{object->objectType, object->subType} : CRefillEntry{};
    }
    return true;
}

void CHeroLaunchHandBase::EmptyHand() {
    CInventoryObject* object = HeldInventoryObject();
    VoskarEntity* hero = Hero();
    if ((!object || object->hand == 2) && hero)
        hero->SetLayerBehavior(layerSlot, nullptr, -1, Held());
    else
        handFlags |= kFinishMark;
}

void CHeroLaunchHandBase::RequestTakePocket(int32_t pocket) {
    CHeroInventory* inventory = TheHeroInventory();
    if (!inventory) return;
    if (CInventoryObject* object = inventory->PocketObject(pocket))
        inventory->RequestTakeItem(object, nullptr);
}

void CHeroLaunchHandBase::Refill(const CRefillEntry* filter, int32_t filterCount) {
    CRefillEntry pockets[12];
    if (!ReadPockets(pockets)) return;
    const int32_t chosen = ChooseRefillPocket(pockets, 12, filter, filterCount);
    EmptyHand();
    if (chosen >= 0) RequestTakePocket(chosen);
}
