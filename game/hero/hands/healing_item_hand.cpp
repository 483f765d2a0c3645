/*
 * Drives the hand while it holds an item that is applied to the hero's selected wound.
 * Registration attaches a state table made of the hand base's common states and the ones set here,
 * and must run before the class is used. A press is accepted only while the hero's running
 * behaviour is the healing one and the selected zone is open and untreated. Events not handled
 * here go to the hand base, and the frame update adds up the time a request is pending.
 */
#include "game/hero/hands/healing_item_hand.h"

#include "engine/platform/contract.h"
#include "game/core/config/game_config.h"
#include "game/hero/behaviors/hero_heal.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/life/hero_life_system.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr uint64_t kRowTag = 0x8000000000000000ull;

const CActorBehaviorStateRecord* HealingItemStates() {
    static CActorBehaviorStateRecord states[CHeroHealingItemHandBehavior::kStateCount] = {};
    static bool filled = false;
    // Filled on the first call only. The array is static, so the pointer kept by the descriptor
    // stays valid.
    if (!filled) {
        // The common records go in first, so the assignments below win wherever they share an
        // index.
        for (int32_t i = 0; i < CHeroHandBehavior::kCommonStates; ++i)
            states[i] = CHeroHandBehavior::kCommonStateRecords[i];
        states[CHeroHealingItemHandBehavior::kHold] = {{0, 0x00288007 | kRowTag},
                                                       CHeroHealingItemHandBehavior::kHoldNode};
        states[10] = {{0, 0x000007e4 | kRowTag}, CHeroHealingItemHandBehavior::kUseNode};
        states[11] = {{0, 0x00000010 | kRowTag}, 4906};
        states[12] = {{0, 0x00000010 | kRowTag}, 4907};
        filled = true;
    }
    return states;
}

}  // namespace

CBehaviorClassDesc CHeroHealingItemHandBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HLBD"),
    .classFlagsHigh = 1,
    .defaultStartState = 1,
    .parent = &CHeroLayerBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHeroHealingItemHandBehavior),
    .factory = &ConstructIn<CBehavior, CHeroHealingItemHandBehavior>,
    .destroy = &DestroyIn<CBehavior>,
};

void RegisterHeroHealingItemHandBehavior() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroHealingItemHandBehavior::s_ClassDesc.stateTable = HealingItemStates();
    RegisterBehaviorClass(CHeroHealingItemHandBehavior::s_ClassDesc);
}

void CHeroHealingItemHandBehavior::ResetHandState() {
    CHeroHandBehavior::ResetHandState();
    UseTime = 0.0f;
    unused = 0;
}

bool CHeroHealingItemHandBehavior::AcceptsHandEvent(int32_t event, uint8_t* flag) {
    // For 32 and 33 the base is not asked, so `flag` stays as the caller set it.
    return event == 32 || event == 33 || CHeroHandBehavior::AcceptsHandEvent(event, flag);
}

bool CHeroHealingItemHandBehavior::SelectedWoundTakesBandage() const {
    const VoskarEntity* hero = Hero();
    // The whole chain is checked because the hero may be running no behaviour. Classes are
    // compared by code, not by descriptor address.
    if (!hero || !hero->lifeSystem || !hero->runningBehavior || !hero->runningBehavior->classDesc ||
        hero->runningBehavior->classDesc->code != CHeroHealBehavior::s_ClassDesc.code)
        return false;
    return hero->lifeSystem->IsOpenUntreated(hero->lifeSystem->selectedZone);
}

void CHeroHealingItemHandBehavior::OnHandEvent(int32_t event) {
    switch (event) {
        case 2:
        case 32:
            // Outside the healing, or with a wound a bandage does not treat, the press does nothing.
            if (!SelectedWoundTakesBandage()) return;
            if (g_GameConfig.Debug.LogHeroStates)
                ObjectLog().Message("Hero hand HLBD: state %d -> %d (node %d)\n", state, kHold,
                                    int(kUseNode));
            // The use has the hand in its hold state with the use node named explicitly; event 4
            // sets the same state without naming a node.
            SetStateWithAnim(kHold, -1, kUseNode);
            return;
        case 3:
        case 33:
            // Swallowed on purpose of the switch: returning here keeps these events from reaching
            // the base handler.
            return;
        case 4:
            SetState(kHold);
            return;
        default:
            CHeroHandBehavior::OnHandEvent(event);
            return;
    }
}

void CHeroHealingItemHandBehavior::Manage() {
    CHeroHandBehavior::Manage();
    // Runs after the base update, so it sees the request as that leaves it. Time stands still
    // while the request is not 1 and restarts from zero only in ResetHandState; thirty frames of
    // 0.02 add 0.6.
    if (PendingHandRequest == 1) UseTime += GameFrameTime();
}
