/*
 * Plays a combo blow by blow and picks one that can reach a moving target. Begin starts the first
 * blow in state 1; Update watches for its animation, runs the clock, arms the hit zones and calls
 * Step, which goes from state 1 to 2 and from there to NextBlow, back in 1 or finished in 0. The
 * choice reads the top list of the stack and the boxes ProcessComboList measured, so a list has to
 * be processed before its combos can be matched against a target.
 */
#include "game/npc/combat/melee_combo.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"

// Only the origin moves; the axes stay those of the frame. Bounds of -1 to 3 on x give a centre at
// 1 and a half extent of 2. Inverted bounds would give negative extents, so Overlaps turns them
// away first.
Obb BoxInFrame(const Vec4& min, const Vec4& max, const Mat44& frame) {
    Obb box;
    box.frame = frame;
    const Vec4 centre = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f, 1};
    box.frame.r[3] = MatrixTransformPoint(centre, frame);
    box.halfExtents = {(max.x - min.x) * 0.5f, (max.y - min.y) * 0.5f, (max.z - min.z) * 0.5f, 0};
    return box;
}

namespace {

bool Overlaps(const Vec4& min, const Vec4& max, const Mat44& frame, const Obb& target) {
    if (min.x > max.x) return false;  // never sampled
    return ObbOverlap(BoxInFrame(min, max, frame), target);
}

// Looking from `from` toward `to` on the ground plane, placed at `from`; z is the forward axis.
Mat44 FacingFrame(const Vec4& from, const Vec4& to) {
    Vec4 forward = {to.x - from.x, 0, to.z - from.z, 0};
    const float length = std::sqrt(forward.x * forward.x + forward.z * forward.z);
    forward = length > 1e-6f ? Vec4{forward.x / length, 0, forward.z / length, 0} : Vec4{0, 0, 1, 0};
    const Vec4 up = {0, 1, 0, 0};
    const Vec4 right = Vec3Cross(up, forward);
    return Mat44FromAxesAndPosition(right, up, forward, {from.x, from.y, from.z, 1});
}

// Add does not check the capacity, so HasRoom must be asked first; one item too many would land
// past the array.
struct Candidates {
    int32_t items[CMeleeCombo::kCandidateCapacity];
    int32_t count = 0;
    bool HasRoom() const { return count < CMeleeCombo::kCandidateCapacity; }
    void Add(int32_t i) { items[count++] = i; }
};

bool Excluded(const CExcludedCombo* excluded, const ComboDef* combo) {
    for (; excluded; excluded = excluded->next)
        if (excluded->combo == combo) return true;
    return false;
}

}  // namespace

CMeleeCombo::CMeleeCombo(IMeleeFighter* fighter) : fighter_(fighter) {
    InitComboTransitionTable();
    if (fighter_) fighter_->SetCombatRecord(nullptr);
}

void CMeleeCombo::SetState(int32_t state) {
    state_ = state;
    if (fighter_) fighter_->SetCombatState(state);
}

void CMeleeCombo::Stop() {
    combo_ = nullptr;
    blowIndex_ = -1;
    previous_ = current_ = next_ = nullptr;
    status_ = 0;
    time_ = endTime_ = 0.0f;
    if (fighter_) fighter_->DisarmAllZones();
    SetState(0);
    changed_ = false;
}

void CMeleeCombo::Reset() {
    Stop();
    if (fighter_) fighter_->SetCombatRecord(nullptr);
}

// The running combo is ended before another list goes on top; a null list is stacked without that
// reset. On a full stack the pair is dropped, although the combo has already been stopped.
void CMeleeCombo::PushComboList(ComboList* list, const void* ownerKey) {
    if (list) Reset();
    if (stackCount_ >= kStackCapacity) return;
    stack_[stackCount_++] = {list, ownerKey};
}

// Takes out the lowest pair with this key, at whatever depth: with owners A, B, C, popping B
// leaves A, C. The combo stops even when the key is not found.
void CMeleeCombo::PopComboList(const void* ownerKey) {
    Stop();
    for (int32_t i = 0; i < stackCount_; ++i) {
        if (stack_[i].owner != ownerKey) continue;
        for (int32_t j = i + 1; j < stackCount_; ++j)
            stack_[j - 1] = stack_[j];
        --stackCount_;  // the freed slot keeps its pair: an empty stack answers its first slot's list
        return;
    }
}

ComboList* CMeleeCombo::GetComboList() const {
    return stackCount_ > 0 ? stack_[stackCount_ - 1].list : stack_[0].list;
}

void CMeleeCombo::StartBlow() {
    time_ = 0.0f;
    endTime_ = current_ ? current_->Duration : 0.0f;
    if (!current_ || !fighter_ || !fighter_->HasAnimPlayer()) return;
    // previous_ is null for a combo's first blow, which therefore blends in over 0 s; later blows
    // take the blend time their predecessor's record holds for them.
    const CBlowTransition* record = previous_ ? previous_->TransitionToward(current_) : nullptr;
    lastBlendIn_ = record ? record->transDuration : 0.0f;
    if (fighter_->CurrentAnimation() == current_->AnimFile.animation && current_->AnimFile.animation)
        fighter_->RestartAnimation();
    else
        fighter_->PlayBlow(current_->AnimFile, lastBlendIn_, (current_->Flags & kBlowWholeAnimation) != 0);
}

void CMeleeCombo::Begin(ComboDef* combo) {
    ZORVA_ASSERT_MAIN_THREAD();
    combo_ = combo;
    blowIndex_ = 0;
    current_ = combo ? combo->Blow(0) : nullptr;
    previous_ = next_ = nullptr;
    status_ = 0;
    time_ = endTime_ = 0.0f;
    if (current_) {
        StartBlow();
        if (fighter_) fighter_->SetCombatRecord(current_);
    }
    next_ = combo && combo->BlowCount() >= 2 ? combo->Blow(1) : nullptr;
    // StartBlow ran before next_ was known and set the full Duration; a transition record toward
    // the second blow may end the first one earlier.
    if (current_) endTime_ = next_ ? current_->EndTimeToward(next_) : current_->Duration;
    SetState(1);
    changed_ = false;
}

// Until the layer reports the start, status_ stays 0. Update asks only while it is 0, so a
// replacement after it became 1 is not noticed here.
void CMeleeCombo::UpdateStatus() {
    if (!fighter_ || !fighter_->AnimationStarted()) return;
    status_ = current_ && fighter_->CurrentAnimation() == current_->AnimFile.animation ? 1 : 2;
}

void CMeleeCombo::Step() {
    if (state_ == 1 && current_)
        SetState(2);
    else if (state_ == 2)
        NextBlow();
}

// With two blows, the first call moves blowIndex_ to 1 and returns false; the second moves it to
// 2, leaves current_ null, ends in state 0 and returns true. changed_ is set both times and lasts
// until the next Update.
bool CMeleeCombo::NextBlow() {
    if (fighter_) fighter_->DisarmAllZones();
    previous_ = current_;
    current_ = next_;
    next_ = nullptr;
    status_ = 0;
    if (current_) StartBlow();
    SetState(1);
    ++blowIndex_;
    const int32_t count = combo_ ? combo_->BlowCount() : 0;
    if (blowIndex_ + 1 < count) {
        next_ = combo_->Blow(blowIndex_ + 1);
        if (current_) endTime_ = current_->EndTimeToward(next_);
    } else if (current_) {
        endTime_ = current_->Duration;
    }
    changed_ = true;
    if (blowIndex_ >= count) {
        SetState(0);
        return true;
    }
    return false;
}

void CMeleeCombo::ArmVolumes() {
    if (!fighter_ || !current_ || fighter_->HitZoneCount() <= 0) return;
    const bool armed = IsInBlowWindow();
    for (int32_t i = 0; i < current_->volumeCount; ++i) {
        if (armed)
            fighter_->ArmZone(current_->volumes[i], current_->Damage);
        else
            fighter_->DisarmZone(current_->volumes[i]);
    }
}

void CMeleeCombo::Update(float dt) {
    ZORVA_ASSERT_MAIN_THREAD();
    changed_ = false;
    if (state_ == 1) {
        if (status_ == 0)
            UpdateStatus();
        else if (status_ == 1)
            Step();
        else {
            SetState(0);
            return;
        }
    } else if (state_ != 2) {
        return;
    }
    if (state_ == 0) return;
    const float speed = fighter_ && fighter_->HasAnimPlayer() ? fighter_->PlaybackSpeed() : 1.0f;
    time_ += speed * dt;
    // The clock moves first so that the zones match the time just reached. Step comes after, since
    // NextBlow disarms the zones and switches to another blow.
    ArmVolumes();
    if (time_ >= endTime_) Step();
}

bool CMeleeCombo::IsInBlowWindow() const {
    if (!current_) return false;
    return current_->AlwaysDangerous || (current_->startBlow <= time_ && time_ <= current_->endBlow);
}

bool CMeleeCombo::IsInNoDodgeWindow() const {
    return current_ && (current_->Flags & kBlowHasNoDodge) && current_->startNoDodge <= time_ &&
           time_ <= current_->endNoDodge;
}

bool CMeleeCombo::CanBreak() const {
    return current_ && current_->canBreak > 0.0f && current_->canBreak <= time_;
}

ComboDef* CMeleeCombo::RandomCombo() const {
    const ComboList* list = GetComboList();
    if (!list || list->ComboCount() <= 0) return nullptr;
    const float r = float(Rand15()) / 32767.0f;
    // The fraction lets the last index be drawn without reaching the count. From 33 combos on, the
    // float sum rounds up to the count itself, and r = 1 would then index one past the end.
    int32_t index = int32_t(r * (float(list->ComboCount() - 1) + 0.9999989867f));
    if (index >= list->ComboCount()) index = list->ComboCount() - 1;
    return list->Combo(index);
}

ComboDef* CMeleeCombo::ChooseCombo(const Vec4& targetPoint, const Vec4& targetVelocity,
                                   float predictionFactor, const Obb& targetBox, float targetHalfHeight,
                                   const CExcludedCombo* excluded, int32_t mode) {
    const ComboList* list = GetComboList();
    if (!fighter_ || !list || list->ComboCount() <= 0) return nullptr;
    const Mat44 world = fighter_->WorldFrame();
    const Vec4 position = world.r[3];
    float best = FLT_MAX;
    int32_t bestIndex = -1;
    Candidates a, b, c, d, r;
    for (int32_t i = 0; i < list->ComboCount(); ++i) {
        const ComboDef* combo = list->Combo(i);
        const BlowDef* first = combo ? combo->Blow(0) : nullptr;
        // A blow without a window may have no refTime (-1), which would predict the target
        // backwards in time.
        if (!first || (first->Flags & kBlowNoWindow)) continue;
        if (fighter_->IsNpc() && !fighter_->AcceptsCombo(*combo)) continue;
        if (Excluded(excluded, combo)) continue;
        if ((mode == 1 && (first->Flags & kBlowExcludedMode1)) ||
            (mode == 2 && (first->Flags & kBlowExcludedMode2)))
            continue;
        // Aims where the target will be at the blow's reference time: at 4 m/s, factor 1 and
        // refTime 0.5, the box is tested 2 m further along.
        const Vec4 predicted =
            Vec4Add(targetPoint, Vec4Scale(targetVelocity, predictionFactor * first->refTime));
        Obb target = targetBox;
        target.frame.r[3] = {predicted.x, predicted.y, predicted.z, 1};
        Mat44 facing = FacingFrame({position.x, 0, position.z, 1}, {predicted.x, 0, predicted.z, 1});
        facing.r[3] = position;
        // a and b ask whether the blow would hit once turned to the target, c and d whether it
        // hits as the fighter stands now; b and d use the reference box. The tests are nested, so
        // once a is full no combo is added to b, c or d either.
        if (a.HasRoom() && Overlaps(first->volumeMin, first->volumeMax, facing, target)) {
            a.Add(i);
            if (b.HasRoom() && Overlaps(first->refMin, first->refMax, facing, target)) b.Add(i);
            if (c.HasRoom() && Overlaps(first->volumeMin, first->volumeMax, world, target)) {
                c.Add(i);
                if (d.HasRoom() && Overlaps(first->refMin, first->refMax, world, target)) d.Add(i);
            }
        }
        if (r.HasRoom()) {
            Mat44 moved = facing;
            const Vec4 forward = facing.r[2];
            // Stands the fighter at the blow's own distance: with reach 2 and a target 5 m away,
            // the test is made from 3 m ahead of him, at the height of the target's lower end.
            moved.r[3] = {predicted.x - forward.x * first->reach, targetPoint.y - targetHalfHeight,
                          predicted.z - forward.z * first->reach, 1};
            if (Overlaps(first->refMin, first->refMax, moved, target)) r.Add(i);
        }
        {
            const Vec4 centre = {(first->refMin.x + first->refMax.x) * 0.5f,
                                 (first->refMin.y + first->refMax.y) * 0.5f,
                                 (first->refMin.z + first->refMax.z) * 0.5f, 1};
            const Vec4 placed = MatrixTransformPoint(centre, world);
            const float distance = Vec4LengthXYZW(Vec4Sub(predicted, placed));
            if (distance < best) {
                best = distance;
                bestIndex = i;
            }
        }
    }
    for (const Candidates* set : {&d, &b, &c, &a, &r})
        if (set->count > 0) return list->Combo(set->items[Rand15() % set->count]);
    return bestIndex >= 0 ? list->Combo(bestIndex) : nullptr;
}
