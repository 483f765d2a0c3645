// The hero's state queries: each player intention read from his input configuration, vetoed by the
// blocked-action bytes, his status bits and the state flags of the running behaviour and of every occupied
// layer slot. Behaviours ask these instead of reading the input, so that any running state can veto.
#include "game/hero/base/hero_queries.h"

#include <cmath>
#include <initializer_list>

#include "engine/platform/math/gameplay_math.h"
#include "game/core/input/input_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/registry/object_host.h"

namespace {

// Input actions the queries read.
constexpr int32_t kActionRunEnable = 4;
constexpr int32_t kActionUTurn = 5;
constexpr int32_t kActionJump = 6;

constexpr CHeroObjectHandRecord kDefaultHandRecord = {{0, 1, 1, 0}};

constexpr bool In(int32_t type, std::initializer_list<int32_t> types) {
    for (int32_t t : types)
        if (t == type) return true;
    return false;
}

// Word 1 bit 0: the use request may run in main states with flag 0x1000; bit 2: in main states with
// flag 0x2 it is not stopped. Word 2 bit 0: the handle request may start in main states with flag 0x1000.
// Word 3 bit 0: no jump while held in both hands.
struct HandRecordTable {
    CHeroObjectHandRecord records[kHeroObjectTypes];
    constexpr HandRecordTable() : records() {
        for (int32_t t = 0; t < kHeroObjectTypes; ++t) {
            uint32_t* w = records[t].words;
            w[0] = 0;
            w[1] = (In(t, {0, 1, 2, 4, 6, 7, 14, 15, 17, 27, 28, 33}) ? 0x1u : 0u) |
                   (In(t, {4, 7, 17}) ? 0x4u : 0u);
            w[2] = In(t, {1, 2, 6, 8, 14, 15, 21, 22, 23, 27, 28}) ? 0x1u : 0u;
            w[3] = In(t, {5, 7, 9, 10, 11, 12, 13, 17, 18, 19, 29, 30, 36}) ? kHandRecordNoJump : 0u;
        }
    }
};
constexpr HandRecordTable kHandRecords;

bool Held(const CInputConfig* config, int32_t action) {
    return config && config->GetAction(action).IsDown();
}
bool JustPressed(const CInputConfig* config, int32_t action) {
    return config && config->IsActionPressed(action);
}

const Vec4 kZero = {0.0f, 0.0f, 0.0f, 0.0f};

}  // namespace

const CHeroObjectHandRecord& HeroObjectHandRecord(int32_t type) {
    return type >= 0 && type < kHeroObjectTypes ? kHandRecords.records[type] : kDefaultHandRecord;
}

// ---- Layer tests: empty slots neither veto nor fail a requirement -------------------------------------

bool VoskarEntity::AnyLayerHas(uint64_t mask) const {
    for (const CHeroLayerBehavior* layer : layerBehaviors)
        if (layer && layer->CurrentStateHasFlags(mask)) return true;
    return false;
}

bool VoskarEntity::EveryLayerHas(uint64_t mask) const {
    for (const CHeroLayerBehavior* layer : layerBehaviors)
        if (layer && !layer->CurrentStateHasFlags(mask)) return false;
    return true;
}

bool VoskarEntity::IsActionBlocked(int32_t index) const {
    return index >= 0 && index < kHeroBlockedActions && blockedActions[index] != 0;
}

const CHeroObjectHandRecord& VoskarEntity::BothHandsRecord() const {
    CEntity* object = heldObjects ? heldObjects->Entry(2) : nullptr;
    const auto* typed = object ? dynamic_cast<const IScriptInventoryObject*>(object) : nullptr;
    return typed ? HeroObjectHandRecord(typed->ObjectType()) : HeroObjectHandRecord(-1);
}

bool VoskarEntity::IsArmed() const {
    for (const CHeroLayerBehavior* hand : {layerBehaviors[1], layerBehaviors[2]})
        if (hand && (hand->layerFlags & CHeroLayerBehavior::kLayerArmed)) return true;
    return false;
}

// ---- Movement -----------------------------------------------------------------------------------------

bool VoskarEntity::HasUTurnGesture() const {
    if (!inputConfig) return false;
    // Oldest to newest: a front sector later followed by a behind one, no side met after the front.
    bool front = false;
    for (int32_t i = 3; i >= 0; --i) {
        const int32_t sector = moveSectorHistory[i];
        if (sector == kSectorFront)
            front = true;
        else if (sector == kSectorSideA || sector == kSectorSideB)
            front = false;
        else if (sector == kSectorBack && front)
            return true;
    }
    return false;
}

float VoskarEntity::GetMoveMagnitude() const {
    if (!inputConfig || IsActionBlocked(kBlockMove) || AnyLayerHas(kHeroStateStopsMove)) return 0.0f;
    return inputConfig->moveStick.magnitude;
}

void VoskarEntity::UpdateMoveInput() {
    for (CHeroMoveBlock& block : moveBlocks)
        block = CHeroMoveBlock();
    if (inputConfig && !IsActionBlocked(kBlockMove)) {
        const CStickDirection& input = inputConfig->moveStick.worldDir;
        // The primary block classifies with the default front and back angles, the secondary with a wider
        // front; a block pointing ahead or to a side keeps the direction in the hero's ground plane, one
        // behind keeps the raw direction.
        const float frontAngles[2] = {-1.0f, 1.0471976f};
        const float backAngles[2] = {-1.0f, 2.0943951f};
        const Vec4 forward = worldMatrix.r[2];
        const Vec4 up = worldMatrix.r[1];
        for (int32_t b = 0; b < 2; ++b) {
            CHeroMoveBlock& block = moveBlocks[b];
            block.magnitude = inputConfig->moveStick.magnitude;
            const float length = std::sqrt(Vec4DotXYZ(input.direction, input.direction));
            block.sector = length > 0.001f ? ClassifyDirectionSector(input.direction, forward, frontAngles[b],
                                                                     backAngles[b], up)
                                           : kSectorNone;
            Vec4 direction = input.direction;
            if (block.sector != kSectorBack) {
                direction = Vec4SubXYZ(direction, Vec4Scale(up, Vec4DotXYZ(direction, up)));
                const float planar = std::sqrt(Vec4DotXYZ(direction, direction));
                direction = planar > 0.0f ? Vec4Scale(direction, 1.0f / planar) : kZero;
            }
            direction.w = 0.0f;
            block.direction = direction;
        }
    }
    for (int32_t i = 3; i > 0; --i)
        moveSectorHistory[i] = moveSectorHistory[i - 1];
    moveSectorHistory[0] = moveBlocks[0].sector;
}

namespace {
bool MoveNeutral(const VoskarEntity& hero) {
    return !hero.inputConfig || hero.IsActionBlocked(kBlockMove) || hero.AnyLayerHas(kHeroStateNeutralMove);
}
}  // namespace

Vec4 VoskarEntity::GetPrimaryMoveDirection() const {
    return MoveNeutral(*this) ? kZero : moveBlocks[0].direction;
}
Vec4 VoskarEntity::GetSecondaryMoveDirection() const {
    return MoveNeutral(*this) ? kZero : moveBlocks[1].direction;
}
float VoskarEntity::GetPrimaryMoveMagnitude() const {
    return MoveNeutral(*this) ? 0.0f : moveBlocks[0].magnitude;
}
int32_t VoskarEntity::GetMoveSector() const {
    return MoveNeutral(*this) ? 0 : moveBlocks[0].sector;
}

// ---- Walking, running, jumping ------------------------------------------------------------------------

bool VoskarEntity::IsRunInputActive() const {
    if (!inputConfig || IsActionBlocked(kBlockRun)) return false;
    if (heroFlags & (kHeroUnbalanced | kHeroContextAnim)) return false;
    if (AnyLayerHas(kHeroStateForbidsRun)) return false;
    if (BothHandsRecord().words[3] & kHandRecordNoRun) return false;
    return Held(inputConfig, kActionRunEnable);
}

bool VoskarEntity::WantsRun(uint8_t* outHeldOnly) const {
    if (outHeldOnly) *outHeldOnly = 0;
    if (!inputConfig || IsActionBlocked(kBlockRun) || AnyLayerHas(kHeroStateForbidsRun)) return false;
    if (!IsRunInputActive()) return false;
    // The run hold time is the run button's own.
    if (GetMoveMagnitude() > kHeroWalkMagnitude &&
        inputConfig->GetAction(kActionRunEnable).heldTime >= kHeroRunHoldTime)
        return true;
    if (outHeldOnly) *outHeldOnly = 1;
    return false;
}

bool VoskarEntity::WantsWalk() const {
    if (!inputConfig || AnyLayerHas(kHeroStateNeutralMove)) return false;
    uint8_t heldOnly = 0;
    return !WantsRun(&heldOnly) && GetMoveMagnitude() > kHeroWalkMagnitude;
}

bool VoskarEntity::WantsJump() const {
    if (!inputConfig || IsActionBlocked(kBlockJump) || AnyLayerHas(kHeroStateForbidsJump)) return false;
    if (BothHandsRecord().words[3] & kHandRecordNoJump) return false;
    return JustPressed(inputConfig, kActionJump);
}

bool VoskarEntity::IsUTurnHeld() const {
    if (!inputConfig || (heroFlags & kHeroUnbalanced) || AnyLayerHas(kHeroStateForbidsUTurn)) return false;
    return Held(inputConfig, kActionUTurn);
}

// ---- Hand switches ------------------------------------------------------------------------------------

namespace {
bool WantsSwitch(VoskarEntity& hero, int32_t side, uint32_t latch, uint8_t* outHeldShort) {
    if (outHeldShort) *outHeldShort = 0;
    if (hero.IsActionBlocked(kBlockQuickInventory) || !hero.inputConfig) return false;
    if (hero.heldObjects && hero.heldObjects->Entry(2)) return false;
    const CBehavior* main = hero.GetMainBehavior();
    if (main && !((main->classDesc->categoryMask & kHeroClassTakesObjects) &&
                  main->CurrentStateHasFlags(kHeroStateMainAllowsHandSwitch)))
        return false;
    if (!hero.EveryLayerHas(kHeroStateAllowsHandSwitch)) return false;
    if (hero.heroFlags & latch) {
        hero.heroFlags &= ~latch;
        return true;
    }
    // The hold the frame's switch update keeps (left, right).
    const bool held = side == 0 ? hero.switchLeftHeld : hero.switchRightHeld;
    const float heldTime = side == 0 ? hero.switchLeftTime : hero.switchRightTime;
    if (!held) return false;
    if (heldTime >= kHeroSwitchHoldTime) return true;
    if (outHeldShort) *outHeldShort = 1;
    return false;
}
}  // namespace

bool VoskarEntity::WantsLeftSwitch(uint8_t* outHeldShort) {
    return WantsSwitch(*this, 0, kHeroLeftSwitchLatch, outHeldShort);
}
bool VoskarEntity::WantsRightSwitch(uint8_t* outHeldShort) {
    return WantsSwitch(*this, 1, kHeroRightSwitchLatch, outHeldShort);
}

// ---- Look target and layer replay ---------------------------------------------------------------------

void VoskarEntity::AimAtCameraTarget(float blend) {
    const CBehavior* b = runningBehavior;
    if (!b || !b->CurrentStateHasFlags(kHeroStateAimsAtTarget)) return;
    lookTargetFollowsCamera = 1;
    lookTargetBlend = blend;
}

void VoskarEntity::SetLookTarget(float x, float y, float z, float blend) {
    lookTarget = {x, y, z, 1.0f};
    lookTargetFollowsCamera = 0;
    if (blend >= 0.0f) lookTargetBlend = blend;
}

void VoskarEntity::ReplayLayerNode(CHeroBehavior* behavior) {
    const CActorAnimDriver* driver = AnimDriver();
    if (!behavior || !driver) return;
    // The driver tells no refresh apart: the layer's node is played again whenever asked.
    const CAnimRef* queued = driver->LayerPendingRef(behavior->layerId);
    const int64_t node = queued ? static_cast<int64_t>(static_cast<uint32_t>(queued->ids[0]))
                                : static_cast<int64_t>(driver->LayerAnimId(behavior->layerId));
    behavior->PlayAnimById(node, -1);
}
