// The characters' IK on a 60-bone skeleton, in µs per character: the two-bone solve of one arm, the body
// pass with four limbs in a step frame, and the look-at chain's solve with its limb re-solves, each against
// a 10-iteration cyclic-coordinate-descent solve of the same limbs (and, for the look-at, of the same chain
// turned towards the target), the usual general-purpose alternative.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/settings.h"
#include "game/characters/body/ik/bone_chain.h"
#include "game/characters/body/ik/limb_rig.h"
#include "game/characters/body/ik/look_at_chain.h"
#include "tests/engine/anim/anm_builders.h"

namespace {

constexpr float kFrame = 1.0f / 30;
// A fixed count with no early exit: a two-joint limb always costs 20 joint turns, however close
// its tip already is.
constexpr int kCcdIterations = 10;

oxAnmTransform Offset(float x, float y, float z) {
    oxAnmTransform t;
    t.translation = {x, y, z, 0};
    return t;
}

// Root, pelvis, four spine bones, neck, head, two eyes, two arms of five bones, two legs of four, and 32
// face and finger bones under the head: 60 bones, ids 1 to 60.
struct Figure {
    // These are bone indexes, counted from 0 with the root at 0. A bone's id is its index plus 1,
    // which is why code that passes ids adds 1 to these values. The constructor must push the
    // bones in exactly this order.
    enum {
        kPelvis = 1,
        kSpine = 2,
        kNeck = 6,
        kHead = 7,
        kEyeLeft = 8,
        kEyeRight = 9,
        kArmLeft = 10,
        kArmRight = 15,
        kLegLeft = 20,
        kLegRight = 24,
        kBones = 60
    };
    Figure() {
        // Root and pelvis, at indexes 0 and 1. From here on each bone is pushed after its parent,
        // so a parent's index is always lower than its child's.
        std::vector<zorva::test::BoneSpec> b = {{-1, 1, Offset(0, 0, 0)}, {0, 2, Offset(0, 1.0f, 0)}};
        for (int i = 0; i < 4; ++i)
            b.push_back({static_cast<int32_t>(b.size()) - 1, static_cast<uint32_t>(b.size()) + 1,
                         Offset(0, 0.12f, 0)});
        b.push_back({5, 7, Offset(0, 0.1f, 0)});
        b.push_back({6, 8, Offset(0, 0.1f, 0)});
        b.push_back({7, 9, Offset(0.03f, 0.05f, 0.08f)});
        b.push_back({7, 10, Offset(-0.03f, 0.05f, 0.08f)});
        for (int side = 0; side < 2; ++side) {
            // The sign mirrors the x offsets, giving the left side positive x and the right side
            // negative x.
            const float x = side ? -1.0f : 1.0f;
            const int32_t first = static_cast<int32_t>(b.size());
            // The first arm bone hangs from bone 5, the last of the spine. With first at 10 and
            // then 15, the two arms fill indexes 10 to 14 and 15 to 19.
            b.push_back({5, static_cast<uint32_t>(first) + 1, Offset(0.1f * x, 0, 0)});
            b.push_back({first, static_cast<uint32_t>(first) + 2, Offset(0.1f * x, 0, 0)});
            b.push_back({first + 1, static_cast<uint32_t>(first) + 3, Offset(0.28f * x, -0.05f, 0.02f)});
            b.push_back({first + 2, static_cast<uint32_t>(first) + 4, Offset(0.26f * x, 0.03f, 0.04f)});
            b.push_back({first + 3, static_cast<uint32_t>(first) + 5, Offset(0.08f * x, 0, 0)});
        }
        for (int side = 0; side < 2; ++side) {
            const float x = side ? -1.0f : 1.0f;
            const int32_t first = static_cast<int32_t>(b.size());
            // The legs hang from the pelvis, not the spine, and fill indexes 20 to 23 and 24 to
            // 27. Turning the spine therefore leaves them where they are.
            b.push_back({1, static_cast<uint32_t>(first) + 1, Offset(0.1f * x, -0.05f, 0)});
            b.push_back({first, static_cast<uint32_t>(first) + 2, Offset(0, -0.43f, 0.03f)});
            b.push_back({first + 1, static_cast<uint32_t>(first) + 3, Offset(0, -0.42f, -0.03f)});
            b.push_back({first + 2, static_cast<uint32_t>(first) + 4, Offset(0, -0.06f, 0.12f)});
        }
        // 28 bones exist by now, so this adds the last 32. No limb or look-at joint uses them;
        // they bring the skeleton up to its full bone count.
        while (b.size() < kBones)
            b.push_back({kHead, static_cast<uint32_t>(b.size()) + 1, Offset(0.01f, 0.01f, 0.01f)});
        skeleton = zorva::test::MakeSkeleton(b);
        const oxAnmSkeleton s{skeleton.data()};
        rest.assign(s.BindTransforms(), s.BindTransforms() + s.BoneCount());
        // Points into the skeleton's own block, so it is valid only while that block lives, and it
        // must be taken after the skeleton has been assigned.
        parents = s.Parents();
    }
    zorva::test::AlignedBlock skeleton{std::vector<uint8_t>(16, 0)};
    std::vector<oxAnmTransform> rest;
    const int32_t* parents = nullptr;
};

// Built once, on the first call, and shared as const. Each benchmark solves on its own copy of the
// rest pose, so no run can disturb another.
const Figure& TheFigure() {
    static const Figure figure;
    return figure;
}

// The four limbs of the figure: arms 0 and 1 (arm, forearm, wrist, hand), legs 2 and 3.
void AddLimbs(CLimbRig& rig) {
    // Bone ids of each limb's first solved bone. The left arm starts at id 12, index 11, which
    // skips the bone joining the arm to the spine; the left leg starts at id 21, index 20, the
    // thigh itself.
    const uint32_t starts[4] = {Figure::kArmLeft + 2, Figure::kArmRight + 2, Figure::kLegLeft + 1,
                                Figure::kLegRight + 1};
    for (int32_t id = 3; id >= 0; --id) {
        const uint32_t s = starts[id];
        // Four consecutive ids work because the figure lays each limb out in one run: the left arm
        // gives 12, 13, 14 and 15.
        const uint32_t ids[4] = {s, s + 1, s + 2, s + 3};
        rig.AddLimb(ids, 0)->limbId = id;
    }
    rig.Bind(nullptr, TheFigure().skeleton.data(), Figure::kPelvis + 1);
}

// The top bones (arm, thigh) of the four limbs, by index.
const int32_t kLimbTops[4] = {Figure::kArmLeft + 1, Figure::kArmRight + 1, Figure::kLegLeft,
                              Figure::kLegRight};

// Works the position out from the local pose on each call, so Ccd sees the effect of the joint it
// has just turned.
Vec4 ModelPosition(const std::vector<oxAnmTransform>& local, int32_t bone) {
    oxAnmTransform t;
    ModelSpaceTransform(t, local.data(), TheFigure().parents, bone);
    return t.translation;
}

// Cyclic coordinate descent: each joint from the tip's parent up to the top turned so that the tip points
// at the goal, for the given iterations.
void Ccd(std::vector<oxAnmTransform>& local, const int32_t* joints, int count, int32_t tip,
         const Vec4& goal) {
    const int32_t* parents = TheFigure().parents;
    for (int iteration = 0; iteration < kCcdIterations; ++iteration) {
        for (int j = 0; j < count; ++j) {
            oxAnmTransform joint, parent;
            ModelSpaceTransform(joint, local.data(), parents, joints[j]);
            // Every joint passed in must have a parent, because the parent's rotation is needed to
            // get back to local space. The root, whose parent index is -1, may not be used as a
            // joint.
            ModelSpaceTransform(parent, local.data(), parents, parents[joints[j]]);
            const Vec4 end = Vec4NormalizedCopy(Vec4SubXYZ(ModelPosition(local, tip), joint.translation));
            const Vec4 aim = Vec4NormalizedCopy(Vec4SubXYZ(goal, joint.translation));
            // The shortest rotation that brings the direction from joint to tip onto the direction
            // from joint to goal. It corrects direction only; the distance to the goal is closed
            // by the joints working together over the iterations.
            const Quat turn = oxAnmShortestArc({end.x, end.y, end.z, 0}, {aim.x, aim.y, aim.z, 0});
            const Quat model = QuatMul(joint.rotation, turn);
            // A model rotation is the local one times the parent's, so multiplying by the parent's
            // conjugate recovers the local one. Normalizing keeps rounding errors from building up
            // over the repeated turns.
            local[joints[j]].rotation = QuatNormalizedCopy(QuatMul(model, QuatConjugate(parent.rotation)));
        }
    }
}

Vec4 HandGoal(const std::vector<oxAnmTransform>& local, float phase) {
    const Vec4 origin = ModelPosition(local, Figure::kArmLeft + 1);
    // The goal swings by 0.1 along x, which puts it about 0.44 to 0.56 from the top of the arm.
    // The arm's two bones measure about 0.55 together, so the solves range from a clear bend to a
    // fully stretched arm.
    return {origin.x + 0.3f + 0.1f * std::sin(phase), origin.y - 0.3f, origin.z + 0.25f, 0};
}

void BM_Ours_TwoBone(benchmark::State& state) {
    CLimbRig rig;
    AddLimbs(rig);
    CIKLimb& arm = *rig.FindLimb(0);
    std::vector<oxAnmTransform> local = TheFigure().rest;
    float phase = 0.0f;
    for (auto _ : state) {
        // Starts every solve from the rest pose; without this, each iteration would begin with an
        // arm already close to its goal. The vector keeps its storage, so this copies without
        // allocating.
        local = TheFigure().rest;
        arm.LoadChain(local.data(), TheFigure().parents);
        const Vec4 goal = HandGoal(local, phase += 0.01f);
        // The rig's target is for the hand, while Ccd brings the wrist to the goal. The added 0.08
        // is the hand bone's rest offset from the wrist, which keeps the two tasks alike.
        arm.targetPosition = {goal.x + 0.08f, goal.y, goal.z, 0};
        arm.Solve(local.data(), kMat44Identity);
        benchmark::DoNotOptimize(local.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_Std_TwoBone(benchmark::State& state) {
    std::vector<oxAnmTransform> local = TheFigure().rest;
    // Forearm before upper arm, since Ccd works from the tip towards the top. The tip it is given
    // is the wrist, index 13.
    const int32_t joints[2] = {Figure::kArmLeft + 2, Figure::kArmLeft + 1};
    float phase = 0.0f;
    for (auto _ : state) {
        local = TheFigure().rest;
        Ccd(local, joints, 2, Figure::kArmLeft + 3, HandGoal(local, phase += 0.01f));
        benchmark::DoNotOptimize(local.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// A step frame: an alignment half done, 0.6 m to the side and a quarter turn, four limbs.
void BM_Ours_BodyPass(benchmark::State& state) {
    CLimbRig rig;
    AddLimbs(rig);
    std::vector<oxAnmTransform> local;
    // The start of the alignment is 0.6 to the side and turned 0.4 radians, about 23 degrees,
    // about the y axis; its end is the identity.
    const Mat44 from = Mat44Mul(Mat44RotationY(0.4f), Mat44SetTranslation({0.6f, 0, 0, 1}));
    for (auto _ : state) {
        local = TheFigure().rest;
        // Restarted in each iteration so that every SolveBody call meets the same point of the
        // alignment and not one further along or already finished.
        rig.StartAlignment(from, kMat44Identity, 0.5f, 1.0f);
        rig.SolveBody(kMat44Identity, local.data(), TheFigure().parents, kFrame);
        benchmark::DoNotOptimize(local.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_Std_BodyPass(benchmark::State& state) {
    std::vector<oxAnmTransform> local;
    for (auto _ : state) {
        local = TheFigure().rest;
        for (const int32_t top : kLimbTops) {
            const int32_t joints[2] = {top + 1, top};
            // The goal is set off from the limb's present tip, so each limb has a real distance to
            // close. The limbs share no joints, so solving one does not move the tip of another.
            const Vec4 tip = ModelPosition(local, top + 2);
            Ccd(local, joints, 2, top + 2, {tip.x + 0.1f, tip.y + 0.05f, tip.z, 0});
        }
        benchmark::DoNotOptimize(local.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The look-at from the first spine bone to the neck, aiming the head 50 degrees aside, with the four limbs
// re-solved.
void BM_Ours_LookAt(benchmark::State& state) {
    CLimbRig rig;
    AddLimbs(rig);
    CLookAtChain chain;
    // Ids 3 to 7, from the first spine bone to the neck: the same five bones the comparison turns
    // as its spine joints.
    chain.firstBoneId = Figure::kSpine + 1;
    chain.lastBoneId = Figure::kNeck + 1;
    chain.targetingBoneId = Figure::kHead + 1;
    chain.leftEyeId = Figure::kEyeLeft + 1;
    chain.rightEyeId = Figure::kEyeRight + 1;
    chain.firstBoneWeight = 0.25f;
    chain.lastBoneWeight = 1.0f;
    chain.Init(TheFigure().skeleton.data());
    // The target lies at x 1.5 and z 1.3, about 49 degrees off the z axis, and near the height of
    // the head, which rests at 1.68.
    chain.LookAtPoint({1.5f, 1.6f, 1.3f, 1}, 0.0f);
    std::vector<oxAnmTransform> local;
    for (auto _ : state) {
        local = TheFigure().rest;
        // Only the pose is reset between iterations. The chain and the rig keep whatever state
        // they hold from one solve to the next, as they would over a run of frames.
        chain.Solve(local.data(), kMat44Identity, {1.5f, 1.6f, 1.3f, 1}, &rig, kFrame);
        benchmark::DoNotOptimize(local.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_Std_LookAt(benchmark::State& state) {
    std::vector<oxAnmTransform> local;
    // Neck first and lowest spine bone last, the order from the tip down that Ccd expects when the
    // head is the tip.
    const int32_t spine[5] = {Figure::kNeck, Figure::kSpine + 3, Figure::kSpine + 2, Figure::kSpine + 1,
                              Figure::kSpine};
    for (auto _ : state) {
        local = TheFigure().rest;
        // The wrist and ankle positions are taken before the spine turns, because the arms are
        // carried along with it. The second loop uses them as goals to put the limbs back.
        std::vector<Vec4> tips;
        for (const int32_t top : kLimbTops)
            tips.push_back(ModelPosition(local, top + 2));
        // The target is about two units away, beyond the reach of the spine, so the head cannot
        // arrive there; the joints lean the chain towards it instead.
        Ccd(local, spine, 5, Figure::kHead, {1.5f, 1.6f, 1.3f, 0});
        int k = 0;
        for (const int32_t top : kLimbTops) {
            const int32_t joints[2] = {top + 1, top};
            // k follows the order in which the tips were stored, so both loops must go through
            // kLimbTops in the same order. The legs are already at their goals but still cost all
            // their iterations.
            Ccd(local, joints, 2, top + 2, tips[static_cast<size_t>(k++)]);
        }
        benchmark::DoNotOptimize(local.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_Ours_TwoBone);
BENCHMARK(BM_Std_TwoBone);
BENCHMARK(BM_Ours_BodyPass);
BENCHMARK(BM_Std_BodyPass);
BENCHMARK(BM_Ours_LookAt);
BENCHMARK(BM_Std_LookAt);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The strings must match the functions registered above, with the engine's own solve first in
    // each pair. The result becomes the exit code of the program.
    const int result = bench::RunBothSettings({{"BM_Ours_TwoBone", "BM_Std_TwoBone"},
                                               {"BM_Ours_BodyPass", "BM_Std_BodyPass"},
                                               {"BM_Ours_LookAt", "BM_Std_LookAt"}});
    benchmark::Shutdown();
    return result;
}
