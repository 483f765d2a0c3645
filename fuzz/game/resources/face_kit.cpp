// Face actors (kind 1686) and animation sets (kind 1687) from the fuzzer's bytes, read as both kinds; a
// read actor is bound to an instance and every animation it holds, and the set's joined to it, is played
// and evaluated at the start, the middle and past the end. Nothing outside the data may be read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/resources/banks/face_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> actorBytes(data, data + size), setBytes(data, data + size);
    facekit::FxActor actor;
    facekit::FxAnimSet set;
    const bool readActor = facekit::LoadFromMemory(actor, actorBytes.data(), static_cast<uint32_t>(size));
    const bool readSet = facekit::LoadFromMemory(set, setBytes.data(), static_cast<uint32_t>(size));
    if (readActor) {
        for (facekit::FxAnim& animation : set.animations)
            actor.BindAnimation(animation);
        if (readSet && !actor.groups.empty())
            for (const facekit::FxAnim& animation : set.animations)
                actor.groups.front().animations.push_back(&animation);
        facekit::FxActorInstance instance;
        instance.Bind(&actor);
        float sum = 0.0f;
        for (const facekit::FxAnimGroup& group : actor.groups)
            for (const facekit::FxAnim* animation : group.animations) {
                // Groups of one name hide the later ones: their animations may not be found.
                if (!instance.StartAnimation(group.name, animation->name)) continue;
                for (float time : {0.0f, animation->duration * 0.5f, -1.0f}) {
                    instance.Tick(0.0, time);
                    instance.Update();
                    for (size_t n = 0; n < instance.NodeCount(); ++n) {
                        const float value = instance.NodeValue(static_cast<int32_t>(n));
                        // A value always lies in its node's range (NaN aside, which no comparison holds).
                        if (value < actor.nodes[n].min || value > actor.nodes[n].max) std::abort();
                        sum += value;
                    }
                    instance.EndUpdate();
                }
            }
        for (const facekit::FxBone& bone : actor.bones)
            for (const facekit::FxBoneLink& link : bone.links)
                sum += instance.NodeValue(link.nodeIndex);
        volatile float sink = sum;
        (void)sink;
        facekit::UnregisterActor(&actor);
    }
    return 0;
}
