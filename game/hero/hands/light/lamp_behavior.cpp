/*
 * Turns the player's look input into nine pose weights for the arm that holds the lamp, and
 * handles the lamp's switching. In kLook, Manage calls UpdateLook, which moves two stored look
 * values towards the request, and WriteBlends spreads them over the animation variables. Hand
 * events move between ready, look and filter, and leaving look or filter brings the arm back to
 * the centre pose. Load must come before Init, because Init converts a value that Load has read.
 */
#include "game/hero/hands/light/lamp_behavior.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/input/input_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/inventory/tools/lamp_object.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr uint64_t kRowTag = 0x8000000000000000ull;

// Word A is zero in each lamp row, so these states carry no flags there; only word B gets the tag.
constexpr CActorBehaviorStateRecord LampRow(uint64_t wordB, int64_t take) {
    return {{0, wordB | kRowTag}, take};
}

const CActorBehaviorStateRecord* LampStates() {
    static CActorBehaviorStateRecord states[CHeroLampBehavior::kStateCount] = {};
    static bool filled = false;
    if (!filled) {
        for (int32_t i = 0; i < CHeroHandBehavior::kCommonStates; ++i)
            states[i] = CHeroHandBehavior::kCommonStateRecords[i];
        states[CHeroLampBehavior::kReady] = LampRow(0x00288007, 0x11f8);
        states[CHeroLampBehavior::kLook] = LampRow(0x00000040, 0x11f9);
        states[CHeroLampBehavior::kFilter] = LampRow(0x00000050, 0x11fa);
        filled = true;
    }
    return states;
}

// Moves value towards target by at most amount and never past it: from 0.5 towards 0.75 by 0.1 it
// gives 0.6, 0.7, then 0.75. The amount must not be negative. A value already at its target stays
// there.
float Step(float value, float target, float amount) {
    if (value < target) return std::min(target, value + amount);
    return std::max(target, value - amount);
}

}  // namespace

// The order is part of the contract with LampLookWeights: entry 3 * row + column, with rows from
// down to up and columns from left to right.
const char* const CHeroLampBehavior::kLookVariables[kLookVariableCount] = {
    "$_LeftBlendOutLookDL", "$_LeftBlendOutLookDC", "$_LeftBlendOutLookDR",
    "$_LeftBlendOutLookCL", "$_LeftBlendOutLookCC", "$_LeftBlendOutLookCR",
    "$_LeftBlendOutLookUL", "$_LeftBlendOutLookUC", "$_LeftBlendOutLookUR"};

// For v = 0.75 and h = 0.5 the quadrant is row 1, column 0, with u = 1 and w = 0.5. Entries 4 and
// 7 (centre and up centre) then get 0.5 each and the rest 0. The weights sum to 1, and the highest
// index used is 4 + 4 = 8. A value of exactly 0.5 belongs to the lower or left quadrant, but the
// next one would give the same weights.
void LampLookWeights(float v, float h, float (&weights)[9]) {
    v = std::clamp(v, 0.0f, 1.0f);
    h = std::clamp(h, 0.0f, 1.0f);
    // The quadrant's lower-left entry (row 0 down, 1 centre; column 0 left, 1 centre) and the local
    // coordinates within it.
    const int32_t row = v <= 0.5f ? 0 : 1, column = h <= 0.5f ? 0 : 1;
    const float u = 2.0f * (h - 0.5f * float(column)), w = 2.0f * (v - 0.5f * float(row));
    std::fill(std::begin(weights), std::end(weights), 0.0f);
    const int32_t lowerLeft = 3 * row + column;
    weights[lowerLeft] = (1.0f - u) * (1.0f - w);
    weights[lowerLeft + 1] = u * (1.0f - w);
    weights[lowerLeft + 3] = (1.0f - u) * w;
    weights[lowerLeft + 4] = u * w;
}

// The state table is not set here: RegisterHeroLampBehavior adds it just before it registers the
// class.
CBehaviorClassDesc CHeroLampBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HLLA"),
    .defaultStartState = 1,
    .parent = &CHeroLayerBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHeroLampBehavior),
    .factory = &ConstructIn<CBehavior, CHeroLampBehavior>,
    .destroy = &DestroyIn<CBehavior>,
};

void RegisterHeroLampBehavior() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroLampBehavior::s_ClassDesc.stateTable = LampStates();
    RegisterBehaviorClass(CHeroLampBehavior::s_ClassDesc);
}

// ---- Data and life ----------------------------------------------------------------------------------------

void CHeroLampBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CHeroHandBehavior::Load(owner, node);
    // Until Init runs, lookRate holds the duration read from the data and not yet a speed.
    lookRate = XmbReadFloat(node, "DurationFromUpToDown", 2.0f);
    stickDeadZone = XmbReadFloat(node, "StickDeadZone", 0.6f);
    stickMaxValue = XmbReadFloat(node, "StickMaxValue", 0.75f);
}

void CHeroLampBehavior::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroHandBehavior::Init();
    ResetHandState();
    // The speed of the look values: the whole way from up to down in the data's duration. A duration that
    // is not above zero would give no speed at all (or an endless one): the look then keeps the default.
    lookRate = lookRate > 0.0f ? 2.0f / lookRate : 1.0f;
    // An emptied blend list makes the next WriteBlends enter the nine names again.
    lookVertical = lookHorizontal = 0.5f;
    blendCount = 0;
}

void CHeroLampBehavior::End(CBehavior* next) {
    ApplyFilterColour(false);
    CHeroHandBehavior::End(next);
}

// Null when the hand is empty or holds something other than a lamp, so callers test the result.
CLampObject* CHeroLampBehavior::Lamp() const {
    return dynamic_cast<CLampObject*>(Held());
}

// ---- States -----------------------------------------------------------------------------------------------

void CHeroLampBehavior::OnStateChanged(int32_t previous, int32_t current) {
    CHeroHandBehavior::OnStateChanged(previous, current);
    if (current == kLook) CentreLook();
    if (current == kFilter && !InSubjectiveView())
        if (VoskarEntity* hero = Hero()) hero->heroFlags |= kFilterFlag;
}

void CHeroLampBehavior::EnterState(int32_t next, int32_t old) {
    // Only the step from state 1 lights the lamp. Coming back to ready from look or filter leaves
    // it as it was, so a lamp switched off in the filter state is not lit again here.
    CHeroHandBehavior::EnterState(next, old);
    // The hand becomes ready with the lamp taken: the lamp lights, as far as its battery lets it.
    if (next == kReady && old == 1)
        if (CLampObject* lamp = Lamp()) lamp->SwitchOn();
}

void CHeroLampBehavior::LeaveState(int32_t old, int32_t next) {
    CHeroHandBehavior::LeaveState(old, next);
    if (old == kLook || old == kFilter) CentreLook();
    if (old == kFilter) ApplyFilterColour(false);
}

void CHeroLampBehavior::Manage() {
    // The base runs first and may change the state; the tests below then act on the new one in the
    // same frame.
    CHeroHandBehavior::Manage();
    if (state == kLook) {
        UpdateLook(FrameTime());
        if (InSubjectiveView()) SetState(kReady);
    } else if (state == kFilter) {
        // The toggle key is read in the filter state only.
        if (TogglePressed())
            if (CLampObject* lamp = Lamp()) lamp->Toggle();
        if (HandLayerEnded()) ApplyFilterColour(true);
    }
}

// At 0.5 and 0.5 the centre pose, entry 4, takes weight 1 and the other eight take 0.
void CHeroLampBehavior::CentreLook() {
    lookVertical = lookHorizontal = 0.5f;
    WriteBlends(lookVertical, lookHorizontal);
}

// Without input the request is 0.5 for both values, so the arm glides back to the centre at the
// same speed instead of jumping. The two values move independently of each other.
void CHeroLampBehavior::UpdateLook(float dt) {
    float v = 0.5f, h = 0.5f;
    LookRequest(v, h);
    lookVertical = Step(lookVertical, std::clamp(v, 0.0f, 1.0f), lookRate * dt);
    lookHorizontal = Step(lookHorizontal, std::clamp(h, 0.0f, 1.0f), lookRate * dt);
    WriteBlends(lookVertical, lookHorizontal);
}

void CHeroLampBehavior::WriteBlends(float v, float h) {
    // Adds only the names still lacking, so entry i belongs to name i; once all nine are in, the
    // loop does nothing.
    for (int32_t i = blendCount; i < kLookVariableCount && blendCount < kBlendCapacity; ++i)
        blendList[blendCount++] = {kLookVariables[i], 0.0f};
    float weights[kLookVariableCount];
    LampLookWeights(v, h, weights);
    // Zero weights are written too, otherwise a pose from the quadrant just left would keep its
    // old share.
    for (int32_t i = 0; i < kLookVariableCount && i < blendCount; ++i) {
        blendList[i].weight = weights[i];
        SetAnimVariable(blendList[i].name, weights[i]);
    }
}

void CHeroLampBehavior::ApplyFilterColour(bool allowed) {
    // No object carries a colour filter yet, so the light always keeps its own colour.
    (void)allowed;
}

// ---- Events -----------------------------------------------------------------------------------------------

bool CHeroLampBehavior::AcceptsHandEvent(int32_t event, uint8_t* flag) {
    // These events are accepted in any state; whether one has an effect is decided in OnHandEvent.
    switch (event) {
        case 2:
        case 4:
        case 5:
        case 32:
        case 33:
            return true;
        default:
            return CHeroHandBehavior::AcceptsHandEvent(event, flag);
    }
}

void CHeroLampBehavior::OnHandEvent(int32_t event) {
    switch (event) {
        // The use event is taken without effect, and it does not reach the base's handling.
        case 2:
            break;
        case 4:
            // Manage leaves kLook as soon as the view is subjective, so the state is not entered
            // there either.
            if (!InSubjectiveView()) SetState(kLook);
            break;
        case 5:
        case 33:
            SetState(kReady);
            break;
        case 32:
            if (OtherHandHasFilter()) SetState(kFilter);
            break;
        default:
            CHeroHandBehavior::OnHandEvent(event);
            break;
    }
}

// ---- What the behaviour reads -----------------------------------------------------------------------------

bool CHeroLampBehavior::InSubjectiveView() const {
    const VoskarEntity* hero = Hero();
    return hero && (hero->heroFlags & kHeroSubjectiveView);
}

void CHeroLampBehavior::LookRequest(float& v, float& h) const {
    VoskarEntity* hero = Hero();
    // Both outputs get the neutral value first, so the caller has a valid request even without a
    // hero.
    v = h = 0.5f;
    if (!hero) return;
    // Maps an axis from [-1, 1] to [0, 1]: -1 gives 0, -0.5 gives 0.25 and 0 gives 0.5.
    v = 0.5f + 0.5f * std::clamp(hero->GetLookAxisY(), -1.0f, 1.0f);
    h = 0.5f + 0.5f * std::clamp(hero->GetLookAxisX(), -1.0f, 1.0f);
}

bool CHeroLampBehavior::TogglePressed() const {
    const VoskarEntity* hero = Hero();
    return hero && hero->inputConfig && hero->inputConfig->IsActionPressed(kToggleAction);
}

bool CHeroLampBehavior::OtherHandHasFilter() const {
    // No symbol object carries a filter colour yet (the start-up's stand-in list says so).
    return false;
}

float CHeroLampBehavior::FrameTime() const {
    return GameFrameTime();
}

void CHeroLampBehavior::SetAnimVariable(const char* name, float value) {
    // Without a driver the value is dropped here, though WriteBlends has already kept it in the
    // blend list.
    if (CActorAnimDriver* driver = OwnerDriver()) driver->SetFrameFloat(name, value);
}
