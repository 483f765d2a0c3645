/*
 * Lets the game sample and blend clips through the engine's animation library: an adapter converts
 * each BoneTransform to the engine's transform, calls the engine and converts the result back.
 * Starting initialises the engine's evaluation state, then registers the adapter and the command
 * factory; stopping clears both registrations.
 */
#include "game/core/bridges/libraries/anim_bridge.h"

#include <cstring>

#include "engine/anim/anm_player.h"
#include "engine/anim/clip/anm_animation.h"
#include "engine/anim/graph/anm_cmd.h"
#include "game/objects/actors/anim_cmd_factory.h"
#include "game/resources/banks/anim_set.h"

namespace {

oxAnmTransform ToAnm(const BoneTransform& t) {
    oxAnmTransform out;
    out.rotation = {t.rotation[0], t.rotation[1], t.rotation[2], t.rotation[3]};
    out.translation = {t.position[0], t.position[1], t.position[2], 0};
    out.scale = {t.scale[0], t.scale[1], t.scale[2], 0};
    return out;
}

void FromAnm(const oxAnmTransform& t, BoneTransform* out) {
    std::memcpy(out->rotation, &t.rotation, 16);
    // The 16 bytes bring the translation's fourth float along, so it is zeroed next; the scale
    // copies only 12 bytes and leaves anything after its third float as it was.
    std::memcpy(out->position, &t.translation, 16);
    out->position[3] = 0;
    std::memcpy(out->scale, &t.scale, 12);
}

// The bank readers' clips are animation blocks checked at load; their first channel is the root's.
class CAnimLibraryAdapter final : public IAnimLibrary {
  public:
    void SampleRoot(const uint8_t* clip, float time, BoneTransform* out) override {
        oxAnmTransform transform;
        if (oxAnmAnimation{clip}.ChannelCount() > 0)
            oxAnmEvaluateChannel(oxAnmAnimation{clip}.FirstChannel(), transform, time);
        FromAnm(transform, out);
    }
    void Blend(BoneTransform* out, const BoneTransform& sampled, float factor) override {
        // The output is also the first input: its present value is copied before the blend and
        // then overwritten, so successive calls accumulate.
        oxAnmTransform blended = ToAnm(*out);
        oxAnmTransformBlend(blended, ToAnm(sampled), factor);
        FromAnm(blended, out);
    }
    Mat44 BoneToMatrix(const BoneTransform& transform) override {
        return oxAnmBoneToMatrix(ToAnm(transform));
    }
    // Track views feed the player's layer requests, which are not built: nothing takes them yet.
    void TakeTrackView(const AnimTrackView& view, float time, uint32_t flags) override {
        (void)view, (void)time, (void)flags;
    }
};

CAnimLibraryAdapter s_AnimLibraryAdapter;

}  // namespace

void StartAnimationLibrary() {
    oxAnmInitEvalState();
    SetAnimLibrary(&s_AnimLibraryAdapter);
    oxAnmSetCmdFactory(&AnimCmdFactory());
}

void StopAnimationLibrary() {
    SetAnimLibrary(nullptr);
    oxAnmSetCmdFactory(nullptr);
}
