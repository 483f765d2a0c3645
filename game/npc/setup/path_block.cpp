#include "game/npc/setup/path_block.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/finders.h"
#include "game/world/scene/anim_path.h"

namespace {

constexpr CBehaviorStateRecord kStates[1] = {};
constexpr uint32_t kClientLists = 5;  // update lists 0 to 4: whether the entity is there at all
// Begin may grant the host this list and End takes the grant back.
constexpr uint32_t kUpdateList = 2;

CPathBlockAnimator s_defaultAnimator;
// Not null at any time, because SetPathBlockAnimator swaps a null argument for the default;
// callers use it without a test.
CPathBlockAnimator* s_animator = &s_defaultAnimator;

void ShowEntity(CEntity* entity, bool shown) {
    if (!entity) return;
    for (uint32_t k = 0; k < kClientLists; ++k) {
        if (shown)
            entity->AllowListB(k);
        else
            entity->DisallowListB(k);
    }
}

}  // namespace

// Only the pointer is kept, so the caller's animator must outlive its use here, or be replaced by
// passing null first.
void SetPathBlockAnimator(CPathBlockAnimator* animator) {
    s_animator = animator ? animator : &s_defaultAnimator;
}

// Lengths 10, 20 and 10 on a path of 80 give offsets 0, 20 and 60. With no lengths the loops do
// not run and the result is empty, so nothing is divided by the count of zero.
std::vector<float> PathBlockOffsets(const std::vector<float>& lengths, float pathLength) {
    std::vector<float> offsets(lengths.size(), 0.0f);
    float total = 0.0f;
    for (float length : lengths)
        total += length;
    // Weights that sum to nothing would divide by zero: the blocks then share the path equally.
    const bool equal = !(total > 0.0f);
    float sum = 0.0f;
    for (size_t i = 0; i < lengths.size(); ++i) {
        // The sum is used before this block's own length is added, which makes the first offset 0.
        offsets[i] = equal ? pathLength * float(i) / float(lengths.size()) : sum * pathLength / total;
        sum += lengths[i];
    }
    return offsets;
}

// With offsets 0, 20 and 60, a path of 80 and a ratio of 0.5, the window of block 0 is 20 + 0.5 *
// 40 = 40. At s = 30 it stands at 0.75, while block 1, with a window of 40 + 0.5 * 20 = 50, is
// already at 0.2.
float PathBlockProgress(const std::vector<float>& offsets, size_t i, float s, float pathLength, float ratio) {
    if (i >= offsets.size() || s < offsets[i]) return 0.0f;
    const float start = offsets[i];
    const size_t n = offsets.size();
    const float next = i + 1 < n ? offsets[i + 1] : pathLength;
    float window;
    if (i + 1 < n) {
        const float afterNext = i + 2 < n ? offsets[i + 2] : pathLength;
        window = (next - start) + ratio * (afterNext - next);
    } else {
        // The last block has no neighbour, so its own segment is stretched instead. In the example
        // above its window is 20 * 1.5 = 30 and ends at s = 90, beyond the path's 80, which is why
        // PathPosition has to go on growing after the end.
        window = (pathLength - start) * (1.0f + ratio);
    }
    // A block without a window has nothing left to play: it counts as done.
    if (!(window > 0.0f)) return 1.0f;
    return s < start + window ? (s - start) / window : 1.0f;
}

CBehaviorClassDesc CBhvETCB::s_ClassDesc = {
    .code = MakeClassCode("ETCB"),
    .defaultStartState = 0,
    .parent = &CEntityBehavior::s_ClassDesc,
    .entityClass = &CEntity::s_ClassDesc,
    .stateCount = 1,
    .size = sizeof(CBhvETCB),
    .factory = &ConstructIn<CBehavior, CBhvETCB>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kStates,
};

void RegisterPathBlockClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CBhvETCB::s_ClassDesc);
}

// Both lists are cleared before reading, so loading again replaces the blocks rather than adding
// to them. Only ids are stored; the entities are looked up in Init.
void CBhvETCB::Load(CResourceBank* owner, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntityBehavior::Load(owner, node);
    pathId = ReadPropertyU64(node, "Path");
    blocks.clear();
    const oxXMBNode list = node.GetChildByName("Blocks");
    for (int32_t i = 0; i < list.GetArraySize(); ++i) {
        const oxXMBNode item = list.GetArrayItem(i);
        CPathBlock block;
        block.blockId = ReadPropertyU64(item, "Block");
        block.length = XmbReadFloat(item, "Length", 10.0f);
        block.animPause12 = XmbReadFloat(item, "AnimPause_12", 1.0f);
        block.animPause23 = XmbReadFloat(item, "AnimPause_23", 1.0f);
        block.animPause34 = XmbReadFloat(item, "AnimPause_34", 1.0f);
        blocks.push_back(block);
    }
    lowResIds.clear();
    const oxXMBNode lowList = node.GetChildByName("LowResBlocks");
    for (int32_t i = 0; i < lowList.GetArraySize(); ++i)
        lowResIds.push_back(lowList.GetArrayItem(i).GetUInt64());
    overlapRatio = XmbReadFloat(node, "OverlapAnimOnNeighbourRatio", 0.5f);
    killBlocksAtEnd = ReadPropertyBool(node, "KillBlocksAtEnd", 0) != 0;
}

// A block that does not resolve stays in the vector with a null entity and still takes its share
// of the path, so the offsets of the others do not shift.
void CBhvETCB::Init() {
    CEntityBehavior::Init();
    path = pathId ? static_cast<const CAnimPath*>(FindPath(bank, pathId)) : nullptr;
    std::vector<float> lengths;
    for (CPathBlock& block : blocks) {
        block.block = block.blockId ? BehaviorWorld().FindEntity(bank, block.blockId) : nullptr;
        lengths.push_back(block.length);
    }
    lowRes.clear();
    for (uint64_t id : lowResIds)
        lowRes.push_back(id ? BehaviorWorld().FindEntity(bank, id) : nullptr);
    // Low-resolution stand-ins are used only one for one.
    if (!lowRes.empty() && lowRes.size() != blocks.size()) lowRes.clear();
    // PathLength reads path, so the path must have been resolved above. Without one the offsets
    // are spread over a length of 1.
    const std::vector<float> offsets = PathBlockOffsets(lengths, PathLength());
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i].offset = offsets[i];
}

// Drops the resolved pointers but keeps ids, lengths and offsets, so that a later Init can resolve
// them again.
void CBhvETCB::Term() {
    path = nullptr;
    for (CPathBlock& block : blocks)
        block.block = nullptr;
    lowRes.clear();
    CEntityBehavior::Term();
}

void CBhvETCB::Reset() {
    CEntityBehavior::Reset();
    ResetBlocks();
}

// A ping-pong path counts there and back: a total length of 40 gives 80. The duration is doubled
// in the same way, so the two stay in step.
float CBhvETCB::PathLength() const {
    if (!path) return 1.0f;
    return path->wrapMode == CAnimPath::kPingPong ? 2.0f * path->totalLength : path->totalLength;
}

float CBhvETCB::PathDuration() const {
    if (!path) return 0.0f;
    return path->wrapMode == CAnimPath::kPingPong ? 2.0f * path->totalDuration : path->totalDuration;
}

// For a duration of 4 s with distance 78 at 3.9 s and 80 at 4 s, the position at 5 s is 80 + 1 * 2
// * 10 = 100. The factor 10 turns the distance covered in a tenth of a second into a speed per
// second.
float CBhvETCB::PathPosition(float time) const {
    if (!path) return 0.0f;
    const float duration = PathDuration();
    auto at = [this](float t) { return path->DistanceAtTrackTime(path->WrapPositionTime(t)); };
    if (time <= duration) return at(time);
    // Past the end the wave goes on at the speed of the path's last tenth of a second.
    const float end = at(duration);
    // The clamp keeps the sample time from going negative on a path shorter than a tenth of a
    // second.
    const float before = at(std::max(duration - 0.1f, 0.0f));
    return end + (time - duration) * (end - before) * 10.0f;
}

void CBhvETCB::ResetBlocks() {
    for (size_t i = 0; i < blocks.size(); ++i) {
        CPathBlock& block = blocks[i];
        block.phaseClockStart = 0.0f;
        block.progress = 0.0f;
        block.phase = 0;
        block.finished = false;
        if (!lowRes.empty()) {
            ShowEntity(block.block, false);
            ShowEntity(lowRes[i], true);
        } else if (block.block && s_animator->IsReady(*block.block)) {
            s_animator->Play(*block.block, 1, 0.0f);
        }
    }
}

void CBhvETCB::Prepare() {
    ResetBlocks();
    for (CPathBlock& block : blocks)
        if (block.block) block.restMatrix = block.block->worldMatrix;
}

void CBhvETCB::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CEntityBehavior::Begin(previous, startState, arguments);
    elapsed = 0.0f;
    allFinished = false;
    hostGone = false;
    // The list is granted only when the host lacks it, and listGranted remembers that, so End does
    // not revoke a permission the host had from elsewhere.
    if (owner && !owner->CanJoinList(kUpdateList)) {
        owner->AllowListC(kUpdateList);
        listGranted = true;
    }
    // Puts the host at the path's start at once, so it does not wait at its old place until the
    // first Update.
    if (owner && path) {
        Mat44 at;
        path->EvaluateMatrix(path->WrapPositionTime(0.0f), at);
        path->ApplyPlacement(at, false);
        owner->SetMatrix(at, true);
    }
    Prepare();
}

void CBhvETCB::End(CBehavior* next) {
    if (owner && listGranted) owner->permissionsC &= ~(1u << kUpdateList);
    listGranted = false;
    CEntityBehavior::End(next);
}

// Returns false without touching visibility when the block has no entity or no ready animation,
// and such a block keeps the whole effect from finishing.
bool CBhvETCB::AnimateBlock(size_t i, float progress) {
    CPathBlock& block = blocks[i];
    if (!block.block || !s_animator->IsReady(*block.block)) return false;
    CEntity& entity = *block.block;
    const float phase2 = s_animator->Duration(entity, 2);
    bool finished;
    // Without a second animation (negative duration) the sequence is only the first one, and the
    // block is finished as soon as its progress reaches 1.
    if (progress < 1.0f || phase2 < 0.0f) {
        s_animator->Play(entity, 1, progress);
        block.phase = 1;
        finished = progress >= 1.0f;
    } else {
        const float now = GameAbsoluteTime();
        // Zero stands for a clock not yet started, so the time is taken once, on the first call at
        // full progress, and ResetBlocks clears it for the next run.
        if (block.phaseClockStart == 0.0f) block.phaseClockStart = now;
        const float t = now - block.phaseClockStart;
        // Each later phase starts after its pause; a missing kind ends the sequence before it.
        const float start2 = block.animPause12;
        float end = start2 + phase2;
        // With a pause of 1 s, a second animation of 2 s, another pause of 1 s and a third of 3 s,
        // the second runs from 1 to 3 s and the third from 4 to 7 s. Latest is the last one whose
        // start has been reached.
        int32_t latest = t >= start2 ? 2 : 1;
        float latestStart = start2, latestDuration = phase2;
        const float phase3 = s_animator->Duration(entity, 3);
        if (phase3 >= 0.0f) {
            const float start3 = end + block.animPause23;
            end = start3 + phase3;
            if (t >= start3) latest = 3, latestStart = start3, latestDuration = phase3;
            const float phase4 = s_animator->Duration(entity, 4);
            if (phase4 >= 0.0f) {
                const float start4 = end + block.animPause34;
                end = start4 + phase4;
                if (t >= start4) latest = 4, latestStart = start4, latestDuration = phase4;
            }
        }
        // During the first pause the first animation is held on its final pose.
        if (latest == 1) {
            s_animator->Play(entity, 1, 1.0f);
        } else {
            // In a later pause this ratio passes 1 and the clamp below holds the last pose. An
            // animation of zero duration goes straight to its end instead of dividing by zero.
            const float into = latestDuration > 0.0f ? (t - latestStart) / latestDuration : 1.0f;
            s_animator->Play(entity, latest, std::min(into, 1.0f));
        }
        block.phase = latest;
        finished = t > end;
    }
    // Visibility is set on each call, so a block hidden at the end of one run is shown again when
    // the next run animates it.
    ShowEntity(&entity, !(finished && killBlocksAtEnd));
    if (!lowRes.empty()) ShowEntity(lowRes[i], false);
    return finished;
}

void CBhvETCB::Update() {
    elapsed += GameFrameTime();
    if (!path) return;
    if (owner) {
        Mat44 at;
        // The host's time is clamped to the duration, so it waits at the end of the path while the
        // wave position runs on and lets the last blocks complete.
        path->EvaluateMatrix(path->WrapPositionTime(std::min(elapsed, PathDuration())), at);
        path->ApplyPlacement(at, false);
        owner->SetMatrix(at, true);
    }
    const float s = PathPosition(elapsed);
    const float length = PathLength();
    std::vector<float> offsets;
    for (const CPathBlock& block : blocks)
        offsets.push_back(block.offset);
    // With no blocks this stays true, so the effect counts as finished on its first update with a
    // path.
    bool every = true;
    int32_t started = -1;
    for (size_t i = 0; i < blocks.size(); ++i) {
        CPathBlock& block = blocks[i];
        const float p = PathBlockProgress(offsets, i, s, length, overlapRatio);
        if (p <= 0.0f) {
            // Not reached yet: the low-resolution stand-in stays in its place.
            if (!lowRes.empty()) {
                ShowEntity(block.block, false);
                ShowEntity(lowRes[i], true);
                every = false;
                continue;
            }
            // The call stands before the && so that the block is animated even when an earlier one
            // has already made every false.
            every = AnimateBlock(i, 0.0f) && every;
            block.progress = 0.0f;
            continue;
        }
        // Has to come before progress is overwritten, since the old value of zero is what shows
        // that the block starts in this frame. Only the first such block is reported.
        if (block.progress <= 0.0f && started < 0) started = int32_t(i);
        block.progress = p;
        block.finished = AnimateBlock(i, p);
        every = block.finished && every;
    }
    if (started >= 0) {
        // Where the wave stands when a block starts, and how far each block has come.
        const Vec4 host = owner ? owner->worldMatrix.r[3] : kVec4Zero;
        ObjectLog().Message("Path block %s: block %d starts at s %.3f, host at (%.2f, %.2f, %.2f)\n", name,
                            started + 1, double(s), double(host.x), double(host.y), double(host.z));
        for (size_t i = 0; i < blocks.size(); ++i)
            ObjectLog().Message("Path block %s: block %d progress %.3f phase %d\n", name, int32_t(i + 1),
                                double(blocks[i].progress), blocks[i].phase);
    }
    // The flag is set once per run, as only Begin clears it, so the message is logged a single
    // time.
    if (every && !allFinished) {
        allFinished = true;
        ObjectLog().Message("Path block %s: every block has finished at %.2f s\n", name, double(elapsed));
    }
    // Tested after the flag is set, so the host disappears in the same update in which the last
    // block finishes.
    if (allFinished && killBlocksAtEnd && owner && !hostGone) {
        hostGone = true;
        ShowEntity(owner, false);
    }
}
