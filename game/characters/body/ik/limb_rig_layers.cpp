// The limb rig's reads of an animation source outside the character's own playing: a pose sampled once
// to give limbs their chains, and the message events of the animation behind it (the moments a hand
// grips or lets go).
#include <cstdint>

#include "engine/anim/anm_player.h"
#include "engine/anim/clip/anm_animation.h"
#include "engine/anim/skeleton/anm_pose.h"
#include "engine/anim/skeleton/anm_skeleton.h"
#include "game/characters/animation/player/anim_graph_sample.h"
#include "game/characters/body/ik/limb_rig.h"
#include "game/resources/banks/anim_set.h"

namespace {

bool Selected(uint32_t mask, int32_t limbId) {
    return (mask & (1u << (static_cast<uint32_t>(limbId) & 31u))) != 0;
}

void LoadSelected(CLimbRig& rig, uint32_t mask, const oxAnmTransform* pose, const int32_t* parents) {
    for (CIKLimb* limb = rig.firstLimb; limb; limb = limb->next)
        if (Selected(mask, limb->limbId)) limb->LoadChain(pose, parents);
}

// Loads the selected chains from the pose the graph's pass wrote.
class CChainCapture final : public CAnimGraphVisitor {
  public:
    CChainCapture(CLimbRig& rig, uint32_t mask, const int32_t* parents)
        : rig_(rig), mask_(mask), parents_(parents) {}
    void OnSource(const CAnimGraphSample&, CAnimGraphVisit&) override {}
    void OnPassEnd(const CAnimGraphSample&, CAnimGraphVisit&, CAnimGraphResult& result) override {
        if (result.pose) LoadSelected(rig_, mask_, result.pose->bones, parents_);
    }

  private:
    CLimbRig& rig_;
    uint32_t mask_;
    const int32_t* parents_;
};

class CSourceAddress final : public CAnimGraphSourceFilter {
  public:
    uintptr_t Map(const uint8_t* source) const override { return reinterpret_cast<uintptr_t>(source); }
};

// Kind 0: the animation sampled at the time on the skeleton with the library's own player.
bool SampleAnimation(CLimbRig& rig, const CLimbChainRequest& request) {
    oxAnmPose* pose = oxAnmSamplePose(rig.skeleton, request.animation, request.time);
    if (!pose) return false;
    LoadSelected(rig, request.limbMask, pose->bones, oxAnmSkeleton{rig.skeleton}.Parents());
    oxAnmFreePose(pose);
    return true;
}

bool SampleGraph(CLimbRig& rig, const CLimbChainRequest& request) {
    if (!request.graph) return false;
    CChainCapture capture(rig, request.limbMask, oxAnmSkeleton{rig.skeleton}.Parents());
    CAnimGraphSample sample;
    sample.variables = request.variables;
    sample.graph = request.graph;
    sample.skeleton = rig.skeleton;
    sample.time = request.time;
    sample.visitor = &capture;
    CAnimGraphResult result;
    return SampleAnimGraph(sample, result);
}

}  // namespace

bool CLimbRig::LoadChainsFromLayer(const CLimbChainRequest& request) {
    if (!skeleton) return false;
    switch (request.SourceKind()) {
        case 0:
            return SampleAnimation(*this, request);
        case 1:
            return SampleGraph(*this, request);
        default:
            return false;
    }
}

bool CLimbRig::ReadHandleEvent(const CLimbChainRequest& request, const CIKLimb& limb, uint32_t* cursor,
                               uint32_t* eventId, float* time) const {
    (void)limb;  // every limb reads the same animation: the one that dominates the pose
    const uint8_t* animation = nullptr;
    switch (request.SourceKind()) {
        case 0:
            animation = request.animation;
            break;
        case 1:
            if (request.graph)
                animation = reinterpret_cast<const uint8_t*>(
                    AnimGraphDominantSource(request.graph, request.variables, 0, CSourceAddress{}));
            break;
        default:
            break;
    }
    if (!animation || !cursor || !eventId || !time) return false;
    *eventId = 0;
    *time = 0.0f;
    return ReadNextAnimMessageEvent(animation, cursor, eventId, time);
}
