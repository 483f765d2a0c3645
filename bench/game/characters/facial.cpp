// A face's frame: the facial component evaluating the 66 cut-table face bones of a face actor (each moved by
// one of six nodes) into the pose at levels 0 and 2, against the same bones as a baked clip played by the
// animation library's blended sampling into a pool pose.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/settings.h"
#include "engine/anim/anm_player.h"
#include "engine/anim/clip/anm_animation.h"
#include "engine/anim/graph/anm_macro.h"
#include "engine/anim/graph/anm_transition_player.h"
#include "game/characters/actor/facial_fx.h"
#include "game/characters/animation/pose/anim_pose.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/hashes.h"
#include "tests/engine/anim/anm_builders.h"

namespace {

// The names every level cuts, in level order: the face's bones, and their ids.
std::vector<const char*> FaceBoneNames() {
    std::vector<const char*> names;
    // Level 0 adds no names; the list joins the cuts of level 1 and up. Only the pointers are
    // copied, not the strings.
    for (int32_t level = 1; level < kFaceLevels; ++level) {
        uint32_t count = 0;
        const char* const* cut = FaceCutBoneNames(level, &count);
        names.insert(names.end(), cut, cut + count);
    }
    return names;
}

// Ids keep the order of the names, so ids[b] belongs to names[b]; each is the low 32 bits of the
// name's hash.
std::vector<uint32_t> FaceBoneIds() {
    std::vector<uint32_t> ids;
    for (const char* name : FaceBoneNames())
        ids.push_back(static_cast<uint32_t>(HashName64(name)));
    return ids;
}

zorva::test::AlignedBlock FaceSkeleton(const std::vector<uint32_t>& ids) {
    std::vector<zorva::test::BoneSpec> bones;
    // A root with id 1 comes first and every face bone is its direct child, so face bone b sits at
    // index b + 1. That is why both benchmarks size their poses as ids.size() + 1.
    bones.push_back({-1, 1, oxAnmTransform{}});
    for (uint32_t id : ids)
        bones.push_back({0, id, oxAnmTransform{}});
    return zorva::test::MakeSkeleton(bones);
}

void BM_FacialFace(benchmark::State& state) {
    StartFacialLibrary();
    const std::vector<uint32_t> ids = FaceBoneIds();
    const zorva::test::AlignedBlock skeleton = FaceSkeleton(ids);
    const uint32_t boneCount = static_cast<uint32_t>(ids.size()) + 1;
    std::vector<oxAnmTransform> local(boneCount);
    std::vector<Mat44> world(boneCount);
    {
        // The inner scope destroys the pose, actor, face and component before StopFacialLibrary
        // runs at the end.
        CAnimPose pose;
        pose.skeleton = skeleton.data();
        pose.localTransforms = local.data();
        pose.matrices = world.data();
        CActorEntity owner;
        owner.animation = &pose;
        owner.skeletonBlock = skeleton.data();
        facekit::FxActor face;
        face.name = "Bench";
        for (const char* node : kFaceNormalMapNodes)
            face.nodes.push_back({node, 0.0f, 1.0f, {}});
        const std::vector<const char*> names = FaceBoneNames();
        for (size_t b = 0; b < names.size(); ++b) {
            facekit::FxBone bone;
            bone.name = names[b];
            // b % 6 deals the bones out over the six nodes in turn, so bone 7 follows node 1. The
            // quaternion is a turn of about 0.2 rad around z (sin 0.1 = 0.0998, cos 0.1 = 0.995),
            // the same one the baked clip ends on.
            bone.links.push_back({kFaceNormalMapNodes[b % 6], -1, {1, 0, 0}, {0, 0, 0.0998f, 0.995f}, {}});
            face.bones.push_back(bone);
        }
        // Links name their node by string, so binding waits until all nodes and bones have been
        // added.
        face.BindLinks();
        face.groups.resize(1);
        face.groups[0].name = "MOODS";
        facekit::FxAnim mood;
        mood.name = "Neutral";
        mood.duration = 2.0f;
        for (const char* node : kFaceNormalMapNodes)
            mood.curves.push_back({node, -1, {{0.0f, 0.0f}, {2.0f, 1.0f}}});
        face.groups[0].own.push_back(mood);
        // push_back stored a copy, and that copy is the one bound and pointed to, not the local
        // mood. Adding to own later could move its elements and leave the pointer in animations
        // dangling.
        face.BindAnimation(face.groups[0].own[0]);
        face.groups[0].animations.push_back(&face.groups[0].own[0]);
        CFacialFx facial(&owner);
        facial.InitWith(owner, &face);
        // The benchmark's argument is the face level, 0 or 2.
        const int32_t level = static_cast<int32_t>(state.range(0));
        for (auto _ : state) {
            facial.Step(owner, level, 1.0f / 60.0f, 0.0);
            benchmark::DoNotOptimize(local.data());
        }
        facial.Term();
        // The arrays belong to the vectors above and the pose to this scope, so these borrowed
        // pointers are cleared once the component has ended and before the actor and pose are
        // destroyed.
        owner.animation = nullptr;
        pose.localTransforms = nullptr;
        pose.matrices = nullptr;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    StopFacialLibrary();
}

// The same bones turned by a baked two-second clip, sampled by the library into a pool pose.
void BM_BakedFaceClip(benchmark::State& state) {
    const std::vector<uint32_t> ids = FaceBoneIds();
    const zorva::test::AlignedBlock skeleton = FaceSkeleton(ids);
    const uint32_t boneCount = static_cast<uint32_t>(ids.size()) + 1;
    zorva::test::AnimationWriter a(2.0f, 2.0f);
    for (uint32_t id : ids) {
        a.BeginChannel(kAnmChannelRotation, id);
        // Two keys per bone, from no rotation at 0 s to the 0.2 rad turn at 2 s, match the range
        // of the facial curves.
        zorva::test::RotationTrack(a.w, 2.0f, {0, 2.0f}, {{0, 0, 0, 1}, {0, 0, 0.0998f, 0.995f}});
        a.EndChannel();
    }
    // The play request keeps a pointer to this block's data, so the block has to outlive the loop.
    const zorva::test::AlignedBlock clip = a.Block();
    // The pool and the shared evaluation state are reset before anything is played, so nothing
    // from an earlier run carries over.
    oxAnmResetPosePool();
    oxAnmInitEvalState();
    oxAnmTransitionPlayer layer;
    layer.key = 0;
    oxAnmPlayRequest request;
    request.layerKey = 0;
    request.animationId = 100;
    request.macroType = kAnmMacroPlay2;
    request.macroData = clip.data();
    // At 1/60 s a step the two-second clip is through after 120 iterations; looping keeps it
    // playing for the rest of the run.
    request.macroFlags = kAnmMacroLoop;
    layer.Play(request);
    // A reference to the library's global state, not a copy: the pose set through it is the one
    // oxAnmUpdateAll works on.
    oxAnmPlayer& context = oxAnmEvalState;
    for (auto _ : state) {
        oxAnmSetCurrentSkeleton(skeleton.data());
        oxAnmPose* pose = oxAnmAllocPose(boneCount, context.bindTable);
        context.pose = pose;
        oxAnmUpdateAll(&layer, 1.0f / 60.0f);
        // The pose is detached before it is freed, so the global state never holds a pose that has
        // gone back to the pool.
        context.pose = nullptr;
        oxAnmFreePose(pose);
        benchmark::DoNotOptimize(pose);
    }
    // One item is a whole face, not a bone, as in the facial benchmark.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_FacialFace)->Arg(0)->Arg(2);
BENCHMARK(BM_BakedFaceClip)->Arg(0)->Arg(2);  // the clip has no levels: the same work twice, to pair

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_FacialFace", "BM_BakedFaceClip"}});
    benchmark::Shutdown();
    return 0;
}
