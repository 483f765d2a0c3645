// The rope simulation: its parameters as the data give them, the chain's editing and measures, the plane
// solver, the step's derived values, and a rope hanging from a world point that comes to rest at its
// length and falls asleep without allocating.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/controllers/plane_correction.h"
#include "engine/platform/jobs/framework.h"
#include "engine/platform/jobs/task.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/hashes.h"
#include "game/ropes/phys_rope.h"
#include "game/ropes/rope_controller.h"
#include "game/ropes/rope_params.h"
#include "game/ropes/rope_solver_task.h"
#include "game/world/scene/anim_path.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

// Every allocation of the test program is counted, so a step can show that it makes none.
#include "tests/support/heap_count.h"

namespace zorva::test {
namespace {

// A data node from the JSON text of its children.
class Tree {
  public:
    explicit Tree(const std::string& children) {
        JsonValue value;
        std::string error;
        XmbTree tree;
        EXPECT_TRUE(
            ParseJson(R"({"name": "Root", "type": "Root", "children": [)" + children + "]}", &value, &error))
            << error;
        EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error;
        EXPECT_TRUE(WriteXmbImage(tree, false, &image_, &error)) << error;
        root_ = oxXMBNode::InitFromBuffer(image_.data(), image_.size());
    }
    const oxXMBNode& Root() const { return root_; }

  private:
    std::vector<uint8_t> image_;
    oxXMBNode root_;
};

std::string Int(const char* key, int32_t v) {
    return std::string(R"({"name": ")") + key + R"(", "type": "SINT32", "value": )" + std::to_string(v) + "}";
}
std::string Float(const char* key, float v) {
    return std::string(R"({"name": ")") + key + R"(", "type": "FLOAT", "value": )" + std::to_string(v) + "}";
}

// ---- Parameters -------------------------------------------------------------------------------------

struct StartCase {
    int32_t pool;
    float ratio;
    int32_t start;
    bool tessellation;
};

TEST(RopeParams, StartCountAndTessellationFollowThePoolAndRatio) {
    const StartCase cases[] = {
        {30, 0.5f, 15, true}, {30, 0.01f, 2, true}, {30, 1.0f, 30, false}, {30, 1.5f, 30, false}};
    for (const StartCase& c : cases) {
        Tree t(Int("ParticlesPoolSize", c.pool) + ", " + Float("ParticlesRatioAtStart", c.ratio));
        CRopeSimulationParams params;
        params.ReadProperties(t.Root());
        EXPECT_EQ(params.startCount, c.start) << c.ratio;
        EXPECT_EQ(params.dynamicTessellation, c.tessellation) << c.ratio;
        EXPECT_TRUE(params.valid);
    }
}

TEST(RopeParams, ReaderDefaultsAndStoredForms) {
    Tree t(Float("_DeactivationThreshold", 0.01f) + ", " + Float("SectionRadius", 0.125f));
    CRopeSimulationParams params;
    params.ReadProperties(t.Root());
    EXPECT_FLOAT_EQ(params.deactivationThreshold, 0.0001f);
    EXPECT_FLOAT_EQ(params.tessellationLength, 0.35f);
    // No "Gravity": none at all, not the constructor's.
    EXPECT_EQ(params.gravity.y, 0.0f);
    EXPECT_FLOAT_EQ(params.electricMaxImpulse, 10.0f);
    EXPECT_EQ(CRopeSimulationParams{}.gravity.y, -9.81f);
}

TEST(RopeParams, ElectricChoiceTwoLeavesTheFlagButReadsTheValues) {
    for (int32_t choice : {0, 1, 2}) {
        Tree t(R"({"name": "ElectricCableEffect", "type": "Electric", "children": [)"
               R"({"name": "if", "type": "If", "children": [)" +
               Int("Type", choice) + "]}, " + R"({"name": "then", "type": "Then", "children": [)" +
               Float("MaxImpulse", 7.0f) + "]}]}");
        CRopeSimulationParams params;
        params.electricEnabled = true;
        params.ReadProperties(t.Root());
        EXPECT_EQ(params.electricEnabled, choice != 0) << choice;
        EXPECT_FLOAT_EQ(params.electricMaxImpulse, 7.0f) << choice;
    }
}

TEST(RopeParams, NegativePoolOrRatioRefusesTheRope) {
    for (auto [pool, ratio] : {std::pair{-3, 0.5f}, std::pair{30, -0.5f}}) {
        Tree t(Int("ParticlesPoolSize", pool) + ", " + Float("ParticlesRatioAtStart", ratio));
        CRopeSimulationParams params;
        params.ReadProperties(t.Root());
        EXPECT_FALSE(params.valid);
        CRopePhysController rope;
        ASSERT_TRUE(rope.Init(&params, nullptr, nullptr) || pool < 0);
        rope.BuildAlongPath(nullptr);
        EXPECT_EQ(rope.chainHead, nullptr);
    }
}

struct StepCase {
    int32_t rate;
    float maxStep;
    int32_t substeps, iterations;
    float damping;
};

TEST(RopeParams, StepValuesInFloat32) {
    const StepCase cases[] = {{60, 1.0f / 300.0f, 5, 100, 0.075f}, {60, 0.01f, 2, 40, 0.03f}};
    for (const StepCase& c : cases) {
        CRopeSimulationParams params;
        params.maxTimeStep = c.maxStep;
        const CRopeStepValues v = ComputeRopeStepValues(params, c.rate);
        EXPECT_EQ(v.substeps, c.substeps);
        EXPECT_EQ(v.iterationCount, c.iterations);
        EXPECT_FLOAT_EQ(v.dampingFactor, c.damping);
    }
}

// ---- Chain ----------------------------------------------------------------------------------------------

// A rope of `n` particles along +x, 1 m apart, of total mass `mass`, out of any world.
struct Chain {
    CRopeSimulationParams params;
    CRopePhysController rope;

    explicit Chain(int32_t n, float spacing = 1.0f, float mass = 1.0f, int32_t pool = 30) {
        params.poolSize = pool;
        params.startCount = n;
        params.sectionRadius = 0.0f;  // no phantoms, no collision
        params.mass = mass;
        EXPECT_TRUE(rope.Init(&params, nullptr, nullptr));
        for (int32_t i = 0; i < n; ++i) {
            CRopeParticle* p = rope.AllocParticle();
            rope.PlaceFirstParticle(*p, {0, -spacing * float(i), 0, 1}, mass / float(n));
            rope.AppendParticle(p);
        }
        params.computedLength = RopeChainLength(rope.chainHead, rope.chainTail);
    }
    CRopeParticle* At(int32_t i) const {
        CRopeParticle* p = rope.chainHead;
        while (i-- > 0 && p)
            p = p->next;
        return p;
    }
};

TEST(RopeChain, RemovingTheMiddleOfThreeMergesItsSegments) {
    Chain c(3);
    for (int32_t i = 0; i < 3; ++i) {
        c.At(i)->halfRestNext = i < 2 ? 0.5f : 0.0f;
        c.At(i)->halfRestPrev = i > 0 ? 0.5f : 0.0f;
        c.At(i)->massHalfNext = i < 2 ? 0.2f : 0.0f;
        c.At(i)->massHalfPrev = i > 0 ? 0.3f : 0.0f;
    }
    CRopeParticle* middle = c.At(1);
    c.rope.RemoveParticle(middle, false);
    ASSERT_EQ(c.rope.ChainCount(), 2);
    EXPECT_FLOAT_EQ(c.rope.chainHead->halfRestNext, 1.0f);
    EXPECT_FLOAT_EQ(c.rope.chainTail->halfRestPrev, 1.0f);
    EXPECT_FLOAT_EQ(c.rope.chainHead->massHalfNext, 0.5f);
    EXPECT_FLOAT_EQ(c.rope.chainTail->massHalfPrev, 0.5f);
    EXPECT_FLOAT_EQ(CRopePhysController::RestLengthBetween(c.rope.chainHead, c.rope.chainTail), 2.0f);
    // Back to the pool's tail.
    EXPECT_EQ(c.rope.freeTail, middle);
}

TEST(RopeChain, InsertingAtAQuarterSplitsRestAndMass) {
    Chain c(2, 2.0f);
    CRopeParticle* p = c.rope.chainHead;
    CRopeParticle* q = c.rope.chainTail;
    p->halfRestNext = q->halfRestPrev = 1.0f;
    p->massHalfNext = q->massHalfPrev = 0.5f;
    CRopeParticle* added = c.rope.AllocParticle();
    c.rope.InsertParticleBetween(p, added, 0.25f);
    EXPECT_FLOAT_EQ(p->halfRestNext, 0.25f);
    EXPECT_FLOAT_EQ(added->halfRestPrev, 0.25f);
    EXPECT_FLOAT_EQ(added->halfRestNext, 0.75f);
    EXPECT_FLOAT_EQ(q->halfRestPrev, 0.75f);
    EXPECT_FLOAT_EQ(p->massHalfNext, 0.125f);
    EXPECT_FLOAT_EQ(added->massHalfPrev, 0.125f);
    EXPECT_FLOAT_EQ(added->massHalfNext, 0.375f);
    EXPECT_FLOAT_EQ(q->massHalfPrev, 0.375f);
    EXPECT_FLOAT_EQ(added->position.y, -0.5f);
    EXPECT_FLOAT_EQ(CRopePhysController::RestLengthBetween(q, p), 2.0f);
}

TEST(RopeChain, FindSegmentAtTheEnds) {
    Chain c(3);
    const CRopeParticle *p = nullptr, *q = nullptr;
    float f = -1;
    RopeChainFindSegment(c.rope.chainHead, c.rope.chainTail, 0.0f, 0.0f, p, q, f);
    EXPECT_EQ(p, c.At(0));
    EXPECT_EQ(f, 0.0f);
    RopeChainFindSegment(c.rope.chainHead, c.rope.chainTail, 1.0f, 0.0f, p, q, f);
    EXPECT_EQ(q, c.At(2));
    EXPECT_EQ(f, 1.0f);
    RopeChainFindSegment(c.rope.chainHead, c.rope.chainTail, 0.75f, 0.0f, p, q, f);
    EXPECT_EQ(p, c.At(1));
    EXPECT_FLOAT_EQ(f, 0.5f);
}

TEST(RopeChain, StealingTakesTheLowestTimerFirstInChainOrderOnATie) {
    Chain c(4, 1.0f, 1.0f, 0);
    // The pool holds only the six of the reserve: four are in the chain, two are left.
    while (c.rope.AllocParticle()) {
    }
    c.At(1)->flags |= kRopeParticleStealable;
    c.At(1)->timer = 0.3f;
    c.At(2)->flags |= kRopeParticleStealable;
    c.At(2)->timer = 0.2f;
    c.rope.stealableCount = 2;
    CRopeParticle* second = c.At(2);
    EXPECT_EQ(c.rope.AllocParticle(), second);
    EXPECT_EQ(c.rope.ChainCount(), 3);
    EXPECT_EQ(c.rope.stealableCount, 1);
    CRopeParticle* first = c.At(1);
    EXPECT_EQ(c.rope.AllocParticle(), first);
    EXPECT_EQ(c.rope.AllocParticle(), nullptr);
}

TEST(RopeChain, AnEmptyRopeStandsAtTheOriginAndAnswersLayer28) {
    CRopeSimulationParams params;
    params.sectionRadius = 0;
    CRopePhysController rope;
    ASSERT_TRUE(rope.Init(&params, nullptr, nullptr));
    Vec4 at{9, 9, 9, 9};
    rope.GetPosition(at);
    EXPECT_EQ(at.x, 0.0f);
    EXPECT_EQ(at.w, 1.0f);
    EXPECT_EQ(rope.GetCollisionLayer(), 28u);
    EXPECT_EQ(rope.GetType(), 4u);
}

// ---- Taking the rope -------------------------------------------------------------------------------------

// A straight rope of five particles 1 m apart (4 m: particle i at ratio i / 4), with constraints on some
// particles and the other link on one; the hero asks at a ratio with a margin of 0.5 m (0.125).
struct FreeCase {
    const char* what;
    int32_t pinned[2];  // particles carrying a constraint, -1: none
    int32_t link;       // the particle the other link holds, -1: none
    float ratio;
    bool free;
    float proposed;  // 7: not written
};

TEST(RopeTaking, FreeRatiosAndTheAlternativesProposed) {
    const FreeCase cases[] = {
        {"no constraint", {-1, -1}, -1, 0.3f, true, 7},
        {"on a constraint", {2, -1}, -1, 0.5f, false, 7},
        {"within 1 mm of a constraint", {2, -1}, -1, 0.5f + 0.0005f / 4, false, 7},
        {"2 mm past a lone constraint", {2, -1}, -1, 0.5f + 0.002f / 4, true, 7},
        {"between two constraints, nearer the back", {1, 3}, -1, 0.45f, false, 0.125f},
        {"between two constraints, a tie goes ahead", {1, 3}, -1, 0.5f, false, 0.875f},
        {"past both constraints", {1, 3}, -1, 0.9f, true, 7},
        {"between the rope's two pinned ends", {0, 4}, -1, 0.45f, false, -1},
        {"the link ahead, a constraint behind", {1, -1}, 4, 0.5f, false, 0.125f},
        {"the link behind, a constraint ahead", {3, -1}, 0, 0.6f, false, 0.875f},
        {"the link but no constraint", {-1, -1}, 4, 0.5f, true, 7},
        {"on the link's particle", {-1, -1}, 4, 1.0f, false, 7},
    };
    for (const FreeCase& c : cases) {
        Chain ch(5);
        for (int32_t i : c.pinned) {
            if (i < 0) continue;
            ch.At(i)->flags |= kRopeParticleConstrained;
            ch.At(i)->extraMass = kRopePinnedMass;
            ++ch.rope.placedConstraintCount;
        }
        if (c.link >= 0) {
            ch.rope.links[1].attached = ch.At(c.link);
            ch.rope.links[1].ratio = float(c.link) / 4.0f;
        }
        float proposed = 7;
        EXPECT_EQ(ch.rope.FindFreeRatio(c.ratio, nullptr, &proposed, 0.5f), c.free) << c.what;
        EXPECT_FLOAT_EQ(proposed, c.proposed) << c.what;
        // Without an out value the answer is the same.
        EXPECT_EQ(ch.rope.FindFreeRatio(c.ratio, nullptr, nullptr, 0.5f), c.free) << c.what;
    }
}

TEST(RopeTaking, IgnoringTheHeldLinkTakesItsParticlesOutForTheTestOnly) {
    for (int32_t held : {0, 2, 4}) {
        Chain ch(5);
        CRopeLink& link = ch.rope.links[0];
        link.attached = ch.At(held);
        link.ratio = float(held) / 4.0f;
        struct State {
            CRopeParticle *p, *prev, *next;
            float rn, rp, mn, mp;
        };
        std::vector<State> before;
        for (CRopeParticle* p = ch.rope.chainHead; p; p = p->next)
            before.push_back(
                {p, p->prev, p->next, p->halfRestNext, p->halfRestPrev, p->massHalfNext, p->massHalfPrev});
        // The held particle is the other link's when nothing is ignored.
        EXPECT_FALSE(ch.rope.FindFreeRatio(link.ratio, nullptr, nullptr, 0.5f)) << held;
        float proposed = 7;
        EXPECT_TRUE(ch.rope.FindFreeRatioIgnoringLink(link.ratio, &link, &proposed, 0.5f)) << held;
        EXPECT_EQ(proposed, -1.0f) << held;
        std::vector<State> after;
        for (CRopeParticle* p = ch.rope.chainHead; p; p = p->next)
            after.push_back(
                {p, p->prev, p->next, p->halfRestNext, p->halfRestPrev, p->massHalfNext, p->massHalfPrev});
        ASSERT_EQ(after.size(), before.size()) << held;
        EXPECT_EQ(std::memcmp(after.data(), before.data(), sizeof(State) * before.size()), 0) << held;
        EXPECT_EQ(ch.rope.chainHead, ch.At(0));
        EXPECT_EQ(ch.rope.chainTail->next, nullptr);
    }
    // Without a link to ignore, a rope held at both links has no free place.
    Chain ch(5);
    ch.rope.links[0].attached = ch.At(0);
    ch.rope.links[1].attached = ch.At(4);
    float proposed = 7;
    EXPECT_FALSE(ch.rope.FindFreeRatioIgnoringLink(0.5f, nullptr, &proposed, 0.5f));
    EXPECT_EQ(proposed, -1.0f);
}

// ---- Directions at the links and curve queries -----------------------------------------------------------

// A bent rope: 0 (0, 0), 1 (0, -1), 2 (1, -1), 3 (1, -2) touching something, 4 (3, -2); the first link
// holds particle 1 (the lower ratio), the second particle 3.
TEST(RopeCurve, DirectionsAtTheLinksPointTowardTheHeadSide) {
    Chain ch(5);
    const Vec4 at[5] = {{0, 0, 0, 1}, {0, -1, 0, 1}, {1, -1, 0, 1}, {1, -2, 0, 1}, {3, -2, 0, 1}};
    for (int32_t i = 0; i < 5; ++i)
        ch.At(i)->position = at[i];
    ch.At(3)->contactCount = 1;
    CRopeLink& low = ch.rope.links[0];
    CRopeLink& high = ch.rope.links[1];
    low.attached = ch.At(1);
    low.ratio = 0.25f;
    high.attached = ch.At(3);
    high.ratio = 0.75f;
    const float r2 = 1.0f / std::sqrt(2.0f), r5 = 1.0f / std::sqrt(5.0f), r10 = 1.0f / std::sqrt(10.0f);
    struct Case {
        const char* what;
        Vec4 got, want;
    } cases[] = {
        {"low, neighbour", ch.rope.DirectionAtLink(low), {-1, 0, 0, 0}},
        {"low, to the end", ch.rope.DirectionAtLinkToEnd(low), {-3 * r10, r10, 0, 0}},
        {"low, to the contact", ch.rope.DirectionAtLinkToContact(low), {-r2, r2, 0, 0}},
        {"high, neighbour", ch.rope.DirectionAtLink(high), {0, 1, 0, 0}},
        {"high, to the end", ch.rope.DirectionAtLinkToEnd(high), {-r5, 2 * r5, 0, 0}},
        {"high, no contact before it", ch.rope.DirectionAtLinkToContact(high), {-r5, 2 * r5, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.got.x, c.want.x, 1e-6f) << c.what;
        EXPECT_NEAR(c.got.y, c.want.y, 1e-6f) << c.what;
        EXPECT_EQ(c.got.z, 0.0f) << c.what;
        EXPECT_EQ(c.got.w, 0.0f) << c.what;
    }
    // A constraint before the higher link ends the walk there.
    ch.At(1)->flags |= kRopeParticleConstrained;
    const Vec4 d = ch.rope.DirectionAtLinkToContact(high);
    EXPECT_NEAR(d.x, -r2, 1e-6f);
    EXPECT_NEAR(d.y, r2, 1e-6f);
    // Swapped ratios swap the roles: the second link is now the lower one.
    high.ratio = 0.1f;
    const Vec4 e = ch.rope.DirectionAtLink(high);
    EXPECT_NEAR(e.x, -1.0f, 1e-6f);
    EXPECT_NEAR(e.y, 0.0f, 1e-6f);
    // Degenerate: a neighbour on the attached particle, or no attached particle at all.
    high.ratio = 0.75f;
    ch.At(2)->position = ch.At(1)->position;
    const Vec4 up = ch.rope.DirectionAtLink(low);
    EXPECT_EQ(up.y, 1.0f);
    CRopeLink none;
    EXPECT_EQ(ch.rope.DirectionAtLink(none).y, 1.0f);
}

TEST(RopeCurve, PointsFramesAndClosestPointsOnThePolyline) {
    Chain ch(3);  // (0, 0), (0, -1), (0, -2), rope-local
    ch.rope.origin = {10, 0, 5, 0};
    struct PointCase {
        float ratio, y;
    } points[] = {{-0.5f, 0}, {0, 0}, {0.25f, -0.5f}, {0.75f, -1.5f}, {1, -2}, {1.5f, -2}};
    for (const PointCase& c : points) {
        const Vec4 local = RopeChainPointAtRatio(ch.rope.chainHead, ch.rope.chainTail, c.ratio, -1.0f);
        EXPECT_FLOAT_EQ(local.y, c.y) << c.ratio;
        EXPECT_EQ(local.x, 0.0f) << c.ratio;
        EXPECT_EQ(local.w, 1.0f) << c.ratio;
        const Vec4 world = CPhysRope::GetPointAtRatio(ch.rope, c.ratio);
        EXPECT_FLOAT_EQ(world.y, c.y) << c.ratio;
        EXPECT_EQ(world.x, 10.0f) << c.ratio;
        EXPECT_EQ(world.z, 5.0f) << c.ratio;
    }

    // Frames: a rope running down or up leaves the reference as it is; one along +x turns Y onto +x.
    Mat44 frame;
    RopeFrameAtRatio(kMat44Identity, ch.rope, frame, 0.5f);
    EXPECT_EQ(frame.r[1].y, 1.0f);
    EXPECT_EQ(frame.r[0].x, 1.0f);
    EXPECT_FLOAT_EQ(frame.r[3].x, 10.0f);
    EXPECT_FLOAT_EQ(frame.r[3].y, -1.0f);
    EXPECT_EQ(frame.r[3].w, 1.0f);
    Chain up(3, -1.0f);
    RopeFrameAtRatio(kMat44Identity, up.rope, frame, 0.25f);
    EXPECT_EQ(frame.r[1].y, 1.0f);
    EXPECT_FLOAT_EQ(frame.r[3].y, 0.5f);
    Chain along(2);
    along.rope.chainTail->position = {2, 0, 0, 1};
    RopeFrameAtRatio(kMat44Identity, along.rope, frame, 0.5f);
    EXPECT_NEAR(frame.r[1].x, 1.0f, 1e-6f);
    EXPECT_NEAR(frame.r[1].y, 0.0f, 1e-6f);
    EXPECT_NEAR(frame.r[0].y, -1.0f, 1e-6f);  // the smallest turn: X goes down, Z stays
    EXPECT_NEAR(frame.r[2].z, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(frame.r[3].x, 1.0f);

    struct ClosestCase {
        const char* what;
        Vec4 p;
        float y, distance, ratio;
    } closest[] = {
        {"on a particle", {10, -1, 5, 1}, -1, 0, 0.5f},
        {"beside a segment", {10.3f, -1.5f, 5, 1}, -1.5f, 0.3f, 0.75f},
        {"past the tail", {10, -3, 5, 1}, -2, 1, 1},
        {"above the head", {10, 2, 5, 1}, 0, 2, 0},
    };
    for (const ClosestCase& c : closest) {
        Vec4 point{}, direction{};
        float ratio = -1, distance = -1;
        RopeClosestPoint(ch.rope, c.p, &point, &direction, &ratio, &distance);
        EXPECT_FLOAT_EQ(point.x, 10.0f) << c.what;
        EXPECT_FLOAT_EQ(point.y, c.y) << c.what;
        EXPECT_FLOAT_EQ(point.z, 5.0f) << c.what;
        EXPECT_NEAR(distance, c.distance, 1e-6f) << c.what;
        EXPECT_FLOAT_EQ(ratio, c.ratio) << c.what;
        EXPECT_FLOAT_EQ(direction.y, -1.0f) << c.what;
    }
    // Every out value may be left out; an empty rope writes nothing.
    RopeClosestPoint(ch.rope, {0, 0, 0, 1}, nullptr, nullptr, nullptr, nullptr);
    CRopePhysController empty;
    float untouched = 7;
    RopeClosestPoint(empty, {0, 0, 0, 1}, nullptr, nullptr, &untouched, nullptr);
    EXPECT_EQ(untouched, 7.0f);

    // Rest lengths: the whole rope is the parameters' length, a part the sum of its halves.
    ch.params.computedLength = 9.0f;
    EXPECT_EQ(ch.rope.RestLength(nullptr, nullptr), 9.0f);
    EXPECT_FLOAT_EQ(ch.rope.RestLength(ch.At(1), nullptr), 1.0f);
    EXPECT_FLOAT_EQ(ch.rope.RestLength(ch.At(2), ch.At(0)), 2.0f);
}

// ---- Stretch measures and listeners ----------------------------------------------------------------------

TEST(RopeStretch, ExcessAndShrinkingBackToTheTolerance) {
    // Four particles 1.5 m apart with a rest length of 1 m a segment: 4.5 m of chain on 3 m of rope.
    Chain c(4, 1.5f);
    for (CRopeParticle* p = c.rope.chainHead; p; p = p->next) {
        p->halfRestNext = p->next ? 0.5f : 0.0f;
        p->halfRestPrev = p->prev ? 0.5f : 0.0f;
    }
    c.params.computedLength = 3.0f;
    struct Case {
        float k, excess;
    } cases[] = {{0.0f, 0.5f}, {0.1f, 4.5f / 3.3f - 1.0f}, {0.5f, 0.0f}, {1.0f, 0.0f}};
    for (const Case& k : cases)
        EXPECT_FLOAT_EQ(c.rope.StretchExcess(c.rope.chainHead, c.rope.chainTail, k.k), k.excess) << k.k;
    EXPECT_EQ(c.rope.StretchExcess(c.rope.chainHead, c.rope.chainHead, 0.0f), 0.0f);

    // Shrunk about the head to 3.3 m: the head stays, every particle keeps its share of the rest length.
    const float excess = c.rope.ShrinkToTolerance(c.rope.chainHead, c.rope.chainTail, 0.3f, c.rope.chainHead);
    EXPECT_FLOAT_EQ(excess, 4.5f / 3.3f - 1.0f);
    const float want[4] = {0.0f, -1.1f, -2.2f, -3.3f};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_NEAR(c.At(i)->position.y, want[i], 1e-5f) << i;
    EXPECT_NEAR(RopeChainLength(c.rope.chainHead, c.rope.chainTail), 3.3f, 1e-5f);
    // Within the tolerance nothing moves.
    EXPECT_NEAR(c.rope.ShrinkToTolerance(c.rope.chainHead, c.rope.chainTail, 0.3f, c.rope.chainHead), 0.0f,
                1e-6f);
    EXPECT_NEAR(c.At(3)->position.y, -3.3f, 1e-5f);

    // About the middle particle: both sides come toward it.
    Chain m(3, 2.0f);
    for (CRopeParticle* p = m.rope.chainHead; p; p = p->next) {
        p->halfRestNext = p->next ? 0.5f : 0.0f;
        p->halfRestPrev = p->prev ? 0.5f : 0.0f;
    }
    m.rope.ScaleStretch(0.5f, m.rope.chainHead, m.At(1), m.rope.chainTail, -1.0f, -1.0f);
    EXPECT_NEAR(m.At(0)->position.y, -1.0f, 1e-5f);
    EXPECT_NEAR(m.At(1)->position.y, -2.0f, 1e-5f);
    EXPECT_NEAR(m.At(2)->position.y, -3.0f, 1e-5f);
}

TEST(RopeStretch, ActiveListenersAreToldInListOrderAndNotOnAZeroStep) {
    struct Listener : CRopeStepListener {
        explicit Listener(std::string* log, char name) : log(log), name(name) {}
        void OnRopeStep(CRopePhysController&, float) override { *log += name; }
        std::string* log;
        char name;
    };
    std::string log;
    Listener a(&log, 'a'), b(&log, 'b'), c(&log, 'c');
    a.next = &b;
    b.next = &c;
    b.active = 0;
    CRopePhysController rope;
    rope.stepListeners = &a;
    rope.NotifyStepListeners(1.0f / 60.0f);
    rope.NotifyStepListeners(0.0f);
    EXPECT_EQ(log, "ac");
}

// ---- Plane solver ------------------------------------------------------------------------------------

TEST(PlaneCorrection, TwoPlanesAtSixtyDegreesAndNegativeDepthsLeftOut) {
    const float s = std::sqrt(3.0f) * 0.5f;
    // n1 . n2 = 0.5.
    CPlaneCorrectionEntry entries[3] = {{{1, 0, 0, 0}, 1.0f}, {{0.5f, s, 0, 0}, 1.0f}, {{0, 0, 1, 0}, -0.2f}};
    float lambda[3] = {};
    const Vec4 c = SolvePlaneCorrection(entries, 3, lambda);
    EXPECT_EQ(lambda[0], 0.6640625f);
    EXPECT_EQ(lambda[1], 0.66796875f);
    EXPECT_FLOAT_EQ(c.x, 0.6640625f + 0.5f * 0.66796875f);
    EXPECT_EQ(c.z, 0.0f);
    const CPlaneCorrectionEntry behind[1] = {{{0, 1, 0, 0}, -1.0f}};
    const Vec4 none = SolvePlaneCorrection(behind, 1);
    EXPECT_EQ(none.x + none.y + none.z, 0.0f);
}

// ---- Links ---------------------------------------------------------------------------------------------

TEST(RopeLinks, AWorldPointPinsTheParticleAtItsRatioAndTinyMovesChangeNothing) {
    Chain c(5);
    CRopeLink& link = c.rope.links[0];
    ASSERT_TRUE(c.rope.SetupLinkAtWorldPoint(link, {0, 0, 0, 1}, 0.0f));
    EXPECT_EQ(link.attached, c.rope.chainHead);
    EXPECT_EQ(link.mass, -1.0f);
    EXPECT_TRUE(c.rope.chainHead->IsPinned());
    EXPECT_EQ(c.rope.anchorParticle, c.rope.chainHead);
    const int32_t before = c.rope.ChainCount();
    c.rope.UpdateLinkState(link, 0.0001f / c.params.computedLength);
    EXPECT_EQ(link.ratio, 0.0f);
    // In the middle of a segment the link's own particle goes into the chain.
    c.rope.UpdateLinkState(link, 0.625f);
    EXPECT_EQ(c.rope.ChainCount(), before + 1);
    EXPECT_EQ(link.attached, link.own);
    EXPECT_FALSE(c.rope.chainHead->IsPinned());
    link.Release();
    EXPECT_EQ(c.rope.ChainCount(), before);
    EXPECT_EQ(link.ratio, -1.0f);
}

TEST(RopeLinks, ASegmentShorterThanTwoMillimetresTakesTheNearerEnd) {
    Chain c(3, 0.0015f);
    for (CRopeParticle* p = c.rope.chainHead; p; p = p->next) {
        p->halfRestNext = p->next ? 0.00075f : 0.0f;
        p->halfRestPrev = p->prev ? 0.00075f : 0.0f;
    }
    CRopeLink& link = c.rope.links[0];
    ASSERT_TRUE(c.rope.SetupLinkAtWorldPoint(link, {0, 0, 0, 1}, 0.2f));
    EXPECT_EQ(link.attached, c.At(0));
    EXPECT_EQ(c.rope.ChainCount(), 3);
}

// ---- Links to bodies ------------------------------------------------------------------------------------

// A 0.4 m box body of mass 1 and unit inertia (identity inverse inertia) at `at`, driven by a controller.
struct LinkedBox {
    kit::Shape* shape = nullptr;
    kit::Body* body = nullptr;
    oxPhysControllerPureDyn controller;

    explicit LinkedBox(const Vec4& at, uint32_t motion = kit::kMotionDynamic) {
        shape = kit::CreateBox({0.2f, 0.2f, 0.2f, 0}, 0);
        kit::BodyInfo info;
        info.shape = shape;
        info.mass = 1.0f;
        info.inertia = {1, 1, 1, 0};
        info.motionType = motion;
        info.deactivator = kit::Deactivator::kNever;
        info.transform = kit::Transform::Translation(at.x, at.y, at.z);
        body = kit::Body::Create(info);
        EXPECT_TRUE(controller.AttachToBody(body, {}));
        body->Activate();
    }
    ~LinkedBox() {
        controller.Detach();
        body->RemoveReference();
        shape->RemoveReference();
    }
    Vec4 Velocity() const {
        return {body->GetLinearVelocity().x, body->GetLinearVelocity().y, body->GetLinearVelocity().z, 0};
    }
};

// A rope of 5 particles hanging from a world point at its head, its tail linked to the box's centre.
struct CableFixture {
    Chain chain{5};
    LinkedBox box;
    explicit CableFixture(uint32_t motion = kit::kMotionDynamic) : box({0, -4, 0, 1}, motion) {
        EXPECT_TRUE(chain.rope.SetupLinkAtWorldPoint(chain.rope.links[0], {0, 0, 0, 1}, 0.0f));
        EXPECT_TRUE(chain.rope.SetupLinkAtWorldPoint(chain.rope.links[1], 0, &box.controller, {0, -4, 0, 1},
                                                     1.0f, 0, -1.0f));
    }
    CRopeLink& Link() { return chain.rope.links[1]; }
};

TEST(RopeCoupling, TheLinkImpulseBringsThePointOntoTheParticleWithinItsLimit) {
    struct Case {
        const char* what;
        Vec4 offset;   // the link point from the centre of mass
        Vec4 delta;    // Pw - W
        float limit;   // MaxAppliedImpulse
        Vec4 impulse;  // expected; NaN x: only the point's velocity is checked
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {"at the centre", {0, 0, 0, 0}, {0.1f, 0, 0, 0}, -1.0f, {6, 0, 0, 0}},
        {"limited to 5", {0, 0, 0, 0}, {0.1f, 0, 0, 0}, 5.0f, {5, 0, 0, 0}},
        {"a limit of 0 is none", {0, 0, 0, 0}, {0.1f, 0, 0, 0}, 0.0f, {6, 0, 0, 0}},
        {"off the centre", {0, 0.5f, 0, 0}, {0.1f, 0, 0.05f, 0}, -1.0f, {nan, 0, 0, 0}},
    };
    const float dt = 1.0f / 60.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CableFixture f;
        const Vec4 W{c.offset.x, -4.0f + c.offset.y, c.offset.z, 1};
        const Vec4 Pw{W.x + c.delta.x, W.y + c.delta.y, W.z + c.delta.z, 1};
        const Vec4 J = CRopePhysController::ApplyLinkImpulse(f.Link(), W, Pw, dt, c.limit);
        if (!std::isnan(c.impulse.x)) {
            EXPECT_NEAR(J.x, c.impulse.x, 1e-3f);
            EXPECT_NEAR(J.y, c.impulse.y, 1e-3f);
            EXPECT_NEAR(J.z, c.impulse.z, 1e-3f);
            // Inverse mass 1: the body's velocity is the impulse.
            EXPECT_NEAR(f.box.Velocity().x, c.impulse.x, 1e-3f);
        } else {
            // Unlimited, the link point moves at exactly the velocity that reaches the particle in dt.
            const kit::Vector4 vp = f.box.body->GetPointVelocity({W.x, W.y, W.z, 1});
            EXPECT_NEAR(vp.x, c.delta.x / dt, 1e-3f);
            EXPECT_NEAR(vp.y, c.delta.y / dt, 1e-3f);
            EXPECT_NEAR(vp.z, c.delta.z / dt, 1e-3f);
        }
    }
}

TEST(RopeCoupling, FixedBodiesPinTheirParticleAndKeyframedOnesAreFollowedNotDriven) {
    const float dt = 1.0f / 60.0f;
    {
        SCOPED_TRACE("fixed");
        CableFixture f(kit::kMotionFixed);
        f.chain.rope.PinLinksToStaticBodies();
        EXPECT_EQ(f.Link().attached->extraMass, kRopePinnedMass);
        EXPECT_TRUE(f.Link().flags & 0x02);
        EXPECT_TRUE(f.Link().IsFixed());
        const Vec4 before = f.Link().attached->position;
        f.chain.rope.FollowBody(f.Link(), dt, 1.0f / dt);
        f.chain.rope.DriveBody(f.Link(), dt);
        EXPECT_EQ(f.Link().attached->position.y, before.y);
        EXPECT_EQ(f.box.Velocity().x, 0.0f);
    }
    {
        SCOPED_TRACE("keyframed");
        CableFixture f(kit::kMotionKeyframed);
        f.box.body->SetLinearVelocity({1.2f, 0, 0, 0});
        f.Link().flags = 0;  // no attachment change pending: the particle follows the body's velocity
        f.chain.rope.PinLinksToStaticBodies();
        EXPECT_EQ(f.Link().attached->extraMass, kRopePinnedMass);
        f.chain.rope.FollowBody(f.Link(), dt, 1.0f / dt);
        EXPECT_NEAR(f.chain.rope.WorldPosition(*f.Link().attached).x, 1.2f * dt, 1e-5f);
        f.Link().attached->position.x += 0.5f;  // the rope pulls sideways: the body does not give way
        f.chain.rope.DriveBody(f.Link(), dt);
        EXPECT_NEAR(f.box.Velocity().x, 1.2f, 1e-6f);
    }
    {
        SCOPED_TRACE("dynamic again");
        CableFixture f(kit::kMotionKeyframed);
        f.chain.rope.PinLinksToStaticBodies();
        f.box.body->SetMotionType(kit::kMotionDynamic);
        f.chain.rope.PinLinksToStaticBodies();
        EXPECT_EQ(f.Link().attached->extraMass, 1.0f);  // the body's mass
        EXPECT_FALSE(f.Link().flags & 0x02);
    }
}

TEST(RopeCoupling, AnAttachmentChangeSavesTheVelocityAndTheNextStepBlendsItBack) {
    struct Case {
        float blend;
        uint8_t keep;
        float expected;  // x of the velocity after the blend, from 4 saved and 1 now
    };
    const Case cases[] = {{1.0f, 0, 4.0f}, {0.0f, 0, 1.0f}, {0.5f, 0, 2.5f}, {0.0f, 1, 4.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "blend " << c.blend << " keep " << int(c.keep));
        CableFixture f;
        CRopeLink& link = f.Link();
        link.velocityBlend = c.blend;
        link.keepVelocity = c.keep;
        ASSERT_TRUE(link.flags & 0x04);  // set by the set-up
        f.box.body->SetLinearVelocity({4, 0, 0, 0});
        f.chain.rope.CouplingPreFlags(link);
        EXPECT_EQ(link.savedBodyVelocity.x, 4.0f);
        EXPECT_EQ(link.flags & 0x0C, 0x08u);
        EXPECT_EQ(f.box.body->GetMaxLinearSpeed(), kRopeFloatMax);
        f.box.body->SetLinearVelocity({1, 0, 0, 0});
        f.chain.rope.CouplingPreFlags(link);
        EXPECT_FLOAT_EQ(f.box.Velocity().x, c.expected);
        EXPECT_EQ(link.flags & 0x0C, 0u);
        EXPECT_EQ(f.box.body->GetMaxLinearSpeed(), 200.0f);
    }
}

TEST(RopeCoupling, TheBodyHangsOnTheRopeAndARestrictedBodyKeepsItsOrientation) {
    CableFixture f;
    f.Link().angularModeRequest = 1;
    f.box.body->SetAngularVelocity({0, 0, 3, 0});
    oxPhysStepInfo step;
    step.stepTime = 1.0f / 60.0f;
    // No world: the body does not fall, but the rope's pull and the restriction act.
    f.chain.params.gravity = {0, -9.81f, 0, 0};
    f.chain.rope.Enable();
    f.chain.rope.StepAlone(step);
    EXPECT_EQ(f.Link().angularMode, 1);
    EXPECT_EQ(f.Link().angularModeRequest, 5);
    // The spin is taken away: the body turns back to its set-up orientation.
    const kit::Vector4 w = f.box.body->GetAngularVelocity();
    EXPECT_NEAR(w.z, 0.0f, 1e-4f);
    // Releasing the link gives the body its inertia back.
    f.Link().Release();
    EXPECT_NEAR(f.box.body->GetInertiaLocal().x, 1.0f, 1e-6f);
}

TEST(RopeCoupling, ABodyWhoseControllerGoesAwayIsLetGoAndTheRopeStepsOnWithoutIt) {
    Chain chain(5);
    chain.params.gravity = {0, -9.81f, 0, 0};
    CRopePhysController& rope = chain.rope;
    ASSERT_TRUE(rope.SetupLinkAtWorldPoint(rope.links[0], {0, 0, 0, 1}, 0.0f));
    auto box = std::make_unique<LinkedBox>(Vec4{0, -4, 0, 1});
    ASSERT_TRUE(
        rope.SetupLinkAtWorldPoint(rope.links[1], 0, &box->controller, {0, -4, 0, 1}, 1.0f, 1, -1.0f));
    ASSERT_TRUE(rope.AddHoldPoint(rope.links[1], {0, 0.5f, 0, 1}, 0.875f));
    rope.Enable();
    oxPhysStepInfo step;
    step.stepTime = 1.0f / 60.0f;
    rope.StepAlone(step);
    box.reset();
    CRopeLink& link = rope.links[1];
    EXPECT_EQ(link.controller, nullptr);
    EXPECT_EQ(link.attached, nullptr);
    EXPECT_EQ(link.holdOwn, nullptr);
    EXPECT_EQ(link.ratio, -1.0f);
    EXPECT_EQ(rope.ChainCount(), 5);
    // The rope goes on hanging from its world point.
    for (int32_t i = 0; i < 30; ++i)
        rope.StepAlone(step);
    EXPECT_LT(rope.WorldPosition(*rope.chainTail).y, -3.0f);
    // A link released while its body lives takes its listener back: the body's controller dies alone.
    auto other = std::make_unique<LinkedBox>(Vec4{0, -4, 0, 1});
    ASSERT_TRUE(rope.SetupLinkAtWorldPoint(link, 0, &other->controller, {0, -4, 0, 1}, 1.0f, 0, -1.0f));
    link.Release();
    other.reset();
    EXPECT_EQ(link.controller, nullptr);
}

// ---- Hold points ----------------------------------------------------------------------------------------

TEST(RopeHoldPoints, AHoldPinsARopePointInTheBodysFrameAndCarriesItWithTheBody) {
    CableFixture f;
    CRopePhysController& rope = f.chain.rope;
    CRopeLink& link = f.Link();
    const int32_t before = rope.ChainCount();
    // Half a metre above the box's centre, 3.5 m down the rope: inside the last segment.
    ASSERT_TRUE(rope.AddHoldPoint(link, {0, 0.5f, 0, 1}, 0.875f));
    EXPECT_EQ(rope.ChainCount(), before + 1);
    ASSERT_NE(link.holdAttached, nullptr);
    EXPECT_EQ(link.holdAttached, link.holdOwn);
    EXPECT_TRUE(link.holdAttached->IsPinned());
    EXPECT_EQ(link.holdRatio, 0.875f);
    Vec4 at = rope.WorldPosition(*link.holdAttached);
    EXPECT_NEAR(at.y, -3.5f, 1e-5f);
    // A second hold is not added over the first.
    EXPECT_FALSE(rope.AddHoldPoint(link, {0, 0.5f, 0, 1}, 0.5f));
    // The body moves: phase 2 carries the held particle with it, from where it was.
    f.box.body->SetTransform(kit::Transform::Translation(1.0f, -4.0f, 0.0f));
    rope.TeleportHoldPoints();
    at = rope.WorldPosition(*link.holdAttached);
    EXPECT_NEAR(at.x, 1.0f, 1e-5f);
    EXPECT_NEAR(at.y, -3.5f, 1e-5f);
    EXPECT_NEAR(link.holdAttached->previousPosition.x, 0.0f, 1e-5f);
    // Another ratio: the old hold is let go first (one hold particle in the chain, never two), and its
    // particle stays the hold's, out of the pool.
    rope.SetHoldPoint(link, {0, 1.5f, 0, 1}, 0.625f);
    EXPECT_EQ(rope.ChainCount(), before + 1);
    for (CRopeParticle* p = rope.freeHead; p; p = p->next)
        EXPECT_NE(p, link.holdOwn);
    EXPECT_EQ(link.holdRatio, 0.625f);
    at = rope.WorldPosition(*link.holdAttached);
    EXPECT_NEAR(at.x, 1.0f, 1e-5f);
    EXPECT_NEAR(at.y, -2.5f, 1e-5f);
    rope.ReleaseHoldPoint(link);
    EXPECT_EQ(rope.ChainCount(), before);
    EXPECT_EQ(link.holdAttached, nullptr);
    EXPECT_EQ(link.holdOwn, nullptr);
    EXPECT_EQ(link.holdRatio, -1.0f);
}

TEST(RopeHoldPoints, TheHoldStandsOnTheBodysPointWhereverTheRopesOriginLies) {
    CableFixture f;
    CRopePhysController& rope = f.chain.rope;
    // The chain's points are kept from the rope's origin: the hold's target is in the body's frame.
    rope.origin = {3.0f, 10.0f, 5.0f, 1.0f};
    ASSERT_TRUE(rope.AddHoldPoint(f.Link(), {0, 0.5f, 0, 1}, 0.875f));
    const Vec4 at = rope.WorldPosition(*f.Link().holdAttached);
    EXPECT_NEAR(at.x, 0.0f, 1e-5f);
    EXPECT_NEAR(at.y, -3.5f, 1e-5f);
    EXPECT_NEAR(at.z, 0.0f, 1e-5f);
}

TEST(RopeHoldPoints, BeforeTheRopeMovesTheHoldIsCarriedAsFarAsTheBodyGoesInTheStep) {
    CableFixture f;
    CRopePhysController& rope = f.chain.rope;
    ASSERT_TRUE(rope.AddHoldPoint(f.Link(), {0, 0.5f, 0, 1}, 0.875f));
    f.box.body->SetLinearVelocity({1.0f, 2.0f, -3.0f, 0});
    const float dt = 0.1f;
    rope.FollowHoldPoint(f.Link(), dt);
    const Vec4 at = rope.WorldPosition(*f.Link().holdAttached);
    EXPECT_NEAR(at.x, 0.1f, 1e-5f);
    EXPECT_NEAR(at.y, -3.5f + 0.2f, 1e-5f);
    EXPECT_NEAR(at.z, -0.3f, 1e-5f);
    EXPECT_NEAR(f.Link().holdAttached->previousPosition.y, -3.5f, 1e-5f);
}

TEST(RopeHoldPoints, AHeldChainParticleGetsItsOwnMassBackAndTheLinkParticleIsNeverHeld) {
    struct Case {
        const char* what;
        float ratio;
        int32_t heldIndex;  // the chain particle held; -1: the hold's own particle is inserted
    };
    const Case cases[] = {
        {"on a chain particle", 0.75f, 3},
        {"on the link's particle", 1.0f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CableFixture f;
        CRopePhysController& rope = f.chain.rope;
        CRopeLink& link = f.Link();
        CRopeParticle* chosen = c.heldIndex >= 0 ? f.chain.At(c.heldIndex) : nullptr;
        if (chosen) chosen->extraMass = 0.3f;  // a mass the particle carries of its own
        const int32_t before = rope.ChainCount();
        ASSERT_TRUE(rope.AddHoldPoint(link, {0, 1.0f, 0, 1}, c.ratio));
        if (chosen) {
            EXPECT_EQ(link.holdAttached, chosen);
            EXPECT_TRUE(chosen->IsPinned());
            EXPECT_EQ(rope.ChainCount(), before);
        } else {
            EXPECT_EQ(link.holdAttached, link.holdOwn);
            EXPECT_NE(link.holdAttached, link.attached);
            EXPECT_EQ(rope.ChainCount(), before + 1);
        }
        EXPECT_FALSE(link.attached->IsPinned());  // the body's particle stays the body's
        rope.ReleaseHoldPoint(link);
        if (chosen) {
            EXPECT_EQ(chosen->extraMass, 0.3f);
        }
        EXPECT_EQ(rope.ChainCount(), before);
    }
}

TEST(RopeHoldPoints, ReleasingTheLinkLetsGoOfItsHoldAndAnEmptyPoolAddsNone) {
    {
        SCOPED_TRACE("release");
        CableFixture f;
        CRopePhysController& rope = f.chain.rope;
        ASSERT_TRUE(rope.AddHoldPoint(f.Link(), {0, 0.5f, 0, 1}, 0.875f));
        CRopeParticle* held = f.Link().holdOwn;
        f.Link().Release();
        EXPECT_EQ(f.Link().holdOwn, nullptr);
        EXPECT_EQ(f.Link().holdRatio, -1.0f);
        EXPECT_EQ(rope.ChainCount(), 5);
        // Both the link's and the hold's particles are back in the pool.
        bool found = false;
        for (CRopeParticle* p = rope.freeHead; p; p = p->next)
            found = found || p == held;
        EXPECT_TRUE(found);
    }
    {
        SCOPED_TRACE("empty pool");
        CableFixture f;
        CRopePhysController& rope = f.chain.rope;
        while (rope.AllocParticle()) {
        }
        EXPECT_FALSE(rope.AddHoldPoint(f.Link(), {0, 0.5f, 0, 1}, 0.875f));
        EXPECT_EQ(f.Link().holdOwn, nullptr);
        EXPECT_EQ(f.Link().holdAttached, nullptr);
    }
}

TEST(RopeHoldPoints, TheStepsSolveKeepsTheHeldParticleOnTheBodysPoint) {
    CableFixture f;
    CRopePhysController& rope = f.chain.rope;
    f.chain.params.gravity = {0, -9.81f, 0, 0};
    // The rope drawn 0.2 m aside first, so that the step has something to straighten.
    f.chain.At(2)->position.x = f.chain.At(2)->previousPosition.x = 0.2f;
    ASSERT_TRUE(rope.AddHoldPoint(f.Link(), {0, 0.5f, 0, 1}, 0.875f));
    rope.Enable();
    oxPhysStepInfo step;
    step.stepTime = 1.0f / 60.0f;
    for (int32_t i = 0; i < 3; ++i) {
        // No world steps the box: its point stays where it is, give or take the box's velocity over the
        // step (taken as the link particle's is), whatever the rope above does.
        rope.StepAlone(step);
        const Vec4 at = rope.WorldPosition(*f.Link().holdAttached);
        EXPECT_NEAR(at.x, 0.0f, 0.01f) << i;
        EXPECT_NEAR(at.y, -3.5f, 0.01f) << i;
    }
    EXPECT_LT(f.chain.At(2)->position.x, 0.2f);  // the free part of the rope moved meanwhile
}

// A rope entity along a straight 4 m path from (0, 0, 0) down to (0, -4, 0), its first link on the path's
// top as a world point, its second on a box at the bottom; the second link's dead section as given.
struct DeadSectionRope {
    float times[2] = {0.0f, 2.0f};
    float distances[2] = {0.0f, 4.0f};
    float points[8] = {0, 0, 0, 1, 0, -4, 0, 1};
    CAnimPath path;
    LinkedBox box{{0, -4, 0, 1}};
    CEntity weight;
    CRopeLinkDesc descs[2];
    CPhysRope rope;

    DeadSectionRope(float topDeadSection, float bottomDeadSection) {
        path.wrapMode = CAnimPath::kClamp;
        path.totalDuration = 2.0f;
        path.totalLength = 4.0f;
        path.positionTimes = {2, 2, reinterpret_cast<uint8_t*>(times)};
        path.positionDistances = {2, 2, reinterpret_cast<uint8_t*>(distances)};
        path.positions = {2, 2, reinterpret_cast<uint8_t*>(points)};
        weight.body = &box.controller;
        descs[0].pivotRatio = 0.0f;
        descs[0].deadSectionControl = topDeadSection;
        descs[1].pivotRatio = 1.0f;
        descs[1].linkedActor = &weight;
        descs[1].deadSectionControl = bottomDeadSection;
        rope.params.poolSize = 30;
        rope.params.startCount = 5;
        rope.params.sectionRadius = 0.0f;
        rope.params.mass = 1.0f;
        EXPECT_TRUE(rope.controller.Init(&rope.params, nullptr, nullptr));
        for (int32_t i = 0; i < 5; ++i) {
            CRopeParticle* p = rope.controller.AllocParticle();
            rope.controller.PlaceFirstParticle(*p, {0, -float(i), 0, 1}, 0.2f);
            rope.controller.AppendParticle(p);
        }
        rope.params.computedLength = 4.0f;
        rope.shape = &path;
        rope.links = {2, 2, descs};
        rope.PlaceLinks();
    }
    ~DeadSectionRope() {
        rope.links = CRopeLinkDescList{};
        rope.shape = nullptr;
        rope.ClearRuntime();
        path.positionTimes = path.positionDistances = path.positions = CPathArray();
    }
};

TEST(RopeHoldPoints, ALinksDeadSectionIsHeldWhereThePathPutsItFromZeroToOne) {
    struct Case {
        float deadSection;
        bool held;
        float y;  // the held point's height
    };
    const Case cases[] = {
        {-1.0f, false, 0}, {1.5f, false, 0}, {0.75f, true, -3.0f}, {1.0f, true, -4.0f}, {0.0f, true, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dead section " << c.deadSection);
        DeadSectionRope f(-1.0f, c.deadSection);
        const CRopeLink& link = f.rope.controller.links[1];
        ASSERT_NE(link.attached, nullptr);
        EXPECT_EQ(link.holdAttached != nullptr, c.held);
        if (!c.held) continue;
        EXPECT_NEAR(link.holdRatio, c.deadSection, 1e-4f);
        EXPECT_NEAR(link.holdTarget.y, c.y + 4.0f, 1e-4f);  // in the box's frame
        EXPECT_NEAR(f.rope.controller.WorldPosition(*link.holdAttached).y, c.y, 1e-4f);
        EXPECT_NE(link.holdAttached, link.attached);
    }
    // A world point has no frame to hold a second point in: none is held.
    DeadSectionRope f(0.5f, -1.0f);
    EXPECT_EQ(f.rope.controller.links[0].holdOwn, nullptr);
    EXPECT_EQ(f.rope.controller.links[1].holdOwn, nullptr);
}

// A 2 m cable of 8 particles from a world point at the origin to a 10 kg box let go 30 degrees out, in a
// world with gravity, stepped as the game steps it: the rope, the world, then the holds carried. A turned
// box has its Y axis up the cable (as a link that turns its body along the rope wants it). A reversed
// cable runs from the box (its head, link 0) up to the world point (its tail, link 1).
struct WorldPendulum {
    CRopeSimulationParams params;
    CRopePhysController rope;
    kit::World* world = nullptr;
    kit::Shape* shape = nullptr;
    kit::Body* body = nullptr;
    oxPhysControllerPureDyn controller;
    const float mass = 10.0f;
    const Vec4 out{std::sin(0.5235988f), -std::cos(0.5235988f), 0, 0};  // the cable's direction

    WorldPendulum(float deadSection, int32_t angularRestriction, bool turned, bool reversed = false) {
        kit::WorldInfo wi;
        wi.gravity = {0, -9.81f, 0, 0};
        wi.deactivation = false;
        world = kit::World::Create(wi);
        shape = kit::CreateBox({0.2f, 0.2f, 0.2f, 0}, 0);
        kit::BodyInfo info;
        info.shape = shape;
        info.mass = mass;
        info.inertia = {0.267f, 0.267f, 0.267f, 0};
        info.deactivator = kit::Deactivator::kNever;
        const Vec4 tip = Vec4Scale(out, 2.0f);
        info.transform = kit::Transform::Translation(tip.x, tip.y, tip.z);
        if (turned) {
            info.transform.rows[0] = {-out.y, out.x, 0, 0};
            info.transform.rows[1] = {-out.x, -out.y, 0, 0};
        }
        body = kit::Body::Create(info);
        EXPECT_TRUE(controller.AttachToBody(body, {}));
        world->AddBody(body);
        body->Activate();
        params.poolSize = 16;
        params.startCount = 8;
        params.sectionRadius = 0.0f;
        params.mass = 0.2f;
        params.damping = 0.001f;
        params.gravity = {0, -9.81f, 0, 0};
        EXPECT_TRUE(rope.Init(&params, nullptr, nullptr));
        for (int32_t i = 0; i < 8; ++i) {
            CRopeParticle* p = rope.AllocParticle();
            const Vec4 at = Vec4Scale(out, 2.0f * float(reversed ? 7 - i : i) / 7.0f);
            rope.PlaceFirstParticle(*p, {at.x, at.y, at.z, 1}, 0.2f / 8.0f);
            rope.AppendParticle(p);
        }
        params.computedLength = RopeChainLength(rope.chainHead, rope.chainTail);
        CRopeLink& anchor = rope.links[reversed ? 1 : 0];
        CRopeLink& weight = rope.links[reversed ? 0 : 1];
        EXPECT_TRUE(rope.SetupLinkAtWorldPoint(anchor, {0, 0, 0, 1}, reversed ? 1.0f : 0.0f));
        EXPECT_TRUE(rope.SetupLinkAtWorldPoint(weight, 0, &controller, {tip.x, tip.y, tip.z, 1},
                                               reversed ? 0.0f : 1.0f, angularRestriction, -1.0f));
        if (deadSection >= 0.0f) {
            const Vec4 held = Vec4Scale(out, 2.0f * deadSection);
            const Vec4 local =
                CRopePhysController::WorldToBodyLocal(&controller, 0, {held.x, held.y, held.z, 1});
            EXPECT_TRUE(rope.AddHoldPoint(weight, local, reversed ? 1.0f - deadSection : deadSection));
        }
        rope.Enable();
    }
    ~WorldPendulum() {
        rope.links[0].Release();
        rope.links[1].Release();
        controller.Detach();
        world->RemoveBody(body);
        body->RemoveReference();
        shape->RemoveReference();
        world->RemoveReference();
    }
    void Step(float dt) {
        oxPhysStepInfo step;
        step.stepTime = dt;
        rope.StepAlone(step);
        world->Step(dt);
        rope.TeleportHoldPoints();
    }
    // The box's energy: potential above the anchor plus kinetic.
    float Energy() const {
        const kit::Vector4 v = body->GetLinearVelocity();
        const kit::Vector4 p = body->GetPosition();
        return mass * 9.81f * p.y + 0.5f * mass * (v.x * v.x + v.y * v.y + v.z * v.z);
    }
    float Distance() const {
        const kit::Vector4 p = body->GetPosition();
        return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    }
};

TEST(RopeHoldPoints, APendulumWhoseCableHoldsADeadSectionGainsNoEnergy) {
    struct Case {
        float deadSection;
        int32_t restriction;
        bool turned;
        bool reversed = false;
    };
    // Restriction 2 turns the body's Y axis along the rope at once: a box not set up that way would be
    // driven round (by its drive, not by the rope), so it is set up turned.
    const Case cases[] = {{-1.0f, 1, false}, {0.97f, 1, false}, {0.9f, 1, false},       {0.97f, 0, false},
                          {-1.0f, 2, true},  {0.9f, 2, true},   {0.97f, 1, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "dead section " << c.deadSection << ", restriction " << c.restriction);
        WorldPendulum f(c.deadSection, c.restriction, c.turned);
        if (c.deadSection >= 0.0f) {
            ASSERT_NE(f.rope.links[1].holdAttached, nullptr);
        }
        const float start = f.Energy();
        // The swing's own scale: the height it falls from, 2 (1 - cos 30) m.
        const float scale = f.mass * 9.81f * 2.0f * (1.0f - std::cos(0.5235988f));
        float highest = -1e9f;
        for (int32_t i = 0; i < 300; ++i) {
            f.Step(1.0f / 60.0f);
            highest = std::max(highest, f.body->GetPosition().y);
            ASSERT_LE(f.Energy(), start + 0.05f * scale) << "step " << i;
            ASSERT_NEAR(f.Distance(), 2.0f, 0.1f) << "step " << i;
        }
        // It swings, it does not just hang: it came back up near the height it was let go from.
        EXPECT_GT(highest, -2.0f * std::cos(0.5235988f) - 0.1f);
    }
}

TEST(RopeHoldPoints, ABodyTurnedAlongTheRopeTakesTheCablesDirectionPastItsHold) {
    // The cable of CableFixture, 0 to -4 m, bent: its particle at -3 m stands out at x 0.5, the one at
    // -1 m is moved to -1.5 m and the head to x 2. The hold, at -3.5 m, is 0.5 m from the link: the
    // direction runs from it over 2 m of cable, to the particle at -1.5 m exactly 2 m away.
    struct Case {
        const char* what;
        bool hold;
        Vec4 direction;
    };
    const float s = 1.0f / std::sqrt(1.25f);
    const Case cases[] = {
        {"no hold: the link's neighbour", false, {0.5f * s, 1.0f * s, 0, 0}},
        {"a hold: past it, over four times the held stretch", true, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CableFixture f;
        CRopePhysController& rope = f.chain.rope;
        if (c.hold) {
            // Inserted between the particles at -3 and -4 m.
            ASSERT_TRUE(rope.AddHoldPoint(f.Link(), {0, 0.5f, 0, 1}, 0.875f));
            ASSERT_EQ(f.Link().holdAttached, f.chain.At(4));
        }
        f.chain.At(0)->position = {2, 0, 0, 1};
        f.chain.At(1)->position = {0, -1.5f, 0, 1};
        f.chain.At(3)->position = {0.5f, -3.0f, 0, 1};
        const Vec4 d = rope.DirectionAtLink(f.Link());
        EXPECT_NEAR(d.x, c.direction.x, 1e-5f);
        EXPECT_NEAR(d.y, c.direction.y, 1e-5f);
    }
}

// ---- The step ----------------------------------------------------------------------------------------

TEST(RopeStep, AHangingRopeKeepsItsLengthAndFallsAsleepWithoutAllocating) {
    Chain c(30, 0.2f);
    c.params.damping = 0.015f;
    c.params.gravity = {0, -9.81f, 0, 0};
    ASSERT_TRUE(c.rope.SetupLinkAtWorldPoint(c.rope.links[0], {0, 0, 0, 1}, 0.0f));
    c.rope.Enable();
    oxPhysStepInfo step;
    step.stepTime = 1.0f / 60.0f;
    const long before = HeapAllocations();
    float longest = 0.0f;
    for (int32_t i = 0; i < 600; ++i) {
        c.rope.StepAlone(step);
        longest = std::max(longest, RopeChainLength(c.rope.chainHead, c.rope.chainTail));
    }
    EXPECT_EQ(HeapAllocations(), before);
    const float length = RopeChainLength(c.rope.chainHead, c.rope.chainTail);
    EXPECT_NEAR(length, c.params.computedLength, 0.01f * c.params.computedLength);
    EXPECT_LT(longest, 1.01f * c.params.computedLength);
    EXPECT_NEAR(c.rope.WorldPosition(*c.rope.chainTail).x, 0.0f, 0.01f);
    EXPECT_EQ(c.rope.asleep, 1);
    EXPECT_GT(c.rope.sleepTimer, 2.0f);
    EXPECT_FALSE(c.rope.IsSolved());
}

// ---- Constraints ---------------------------------------------------------------------------------------

TEST(RopeConstraints, ANegativeResistanceNeverBreaksBelowAThousand) {
    Tree t(Float("Resistance", -1.0f) + R"(, {"name": "Name", "type": "STRING", "value": "Knot"})");
    CRopeConstraintDesc desc;
    desc.ReadProperties(t.Root());
    EXPECT_EQ(desc.resistance, 999999.0f);
    EXPECT_EQ(desc.name, HashStringUpper64("KNOT", 4));
    EXPECT_FLOAT_EQ(desc.positionRatio, 0.5f);
    // Two pinned particles of rest length 1, the first carrying the constraint: the tension is how far
    // the stretch exceeds its rest length, relatively.
    for (auto [length, breaks] : {std::pair{1000.998f, false}, std::pair{1001.0f, true}}) {
        alignas(16) CRopePackedParticle packed[2] = {};
        CRopeParticle a, b;
        a.halfRestNext = b.halfRestPrev = 0.5f;
        a.extraMass = b.extraMass = -1.0f;
        a.flags = kRopeParticleConstrained;
        a.timer = desc.resistance * 0.001f;
        b.position = {length, 0, 0, 1};
        std::memcpy(&packed[0], &a, sizeof packed[0]);
        std::memcpy(&packed[1], &b, sizeof packed[1]);
        CRopeSolverBlock block;
        block.Reset();
        block.packedParticles = packed;
        block.particleCount = 2;
        block.sectionCount = 1;
        block.iterationCount = 1;
        block.tensionLength = 0.0f;
        block.breakEnabled = 1;
        block.sections[0].tensionCheck = 1;
        block.sections[0].first = 0;
        block.sections[0].last = 1;
        SolveSpringsBlock(block);
        uint32_t flags = 0;
        std::memcpy(&flags, packed[0].bytes + offsetof(CRopeParticle, flags), sizeof flags);
        EXPECT_EQ(block.breakPending, breaks ? 1 : 0) << length;
        EXPECT_EQ((flags & kRopeParticleBroken) != 0, breaks) << length;
    }
}

TEST(RopeConstraints, DestroyingByNameMarksOnlyThatNameAndAnUnknownOneLeavesTheRopeAsleep) {
    Chain c(5);
    CRopeParticle* knot = c.At(2);
    knot->flags |= kRopeParticleConstrained | kRopeParticleOnChain;
    knot->extraMass = -1.0f;
    knot->constraintName = HashStringUpper64("KNOT", 4);
    c.rope.placedConstraintCount = 1;
    c.rope.Enable();
    c.rope.asleep = 1;
    EXPECT_FALSE(c.rope.BreakConstraintsNamed(HashStringUpper64("OTHER", 5)));
    EXPECT_EQ(c.rope.breakPending, 0);
    oxPhysStepInfo step;
    step.stepTime = 1.0f / 60.0f;
    c.rope.PostStep(step);
    EXPECT_EQ(c.rope.asleep, 1);
    EXPECT_TRUE(c.rope.BreakConstraintsNamed(HashStringUpper64("KNOT", 4)));
    EXPECT_EQ(c.rope.breakPending, 1);
    c.rope.PostStep(step);
    EXPECT_EQ(c.rope.asleep, 0);
    EXPECT_EQ(c.rope.placedConstraintCount, 0);
    EXPECT_EQ(knot->flags & (kRopeParticleConstrained | kRopeParticleBroken), 0u);
    EXPECT_EQ(knot->extraMass, 0.0f);
}

TEST(RopeConstraints, WithoutLinksOnlyTheStretchesOutsideTheConstraintsMove) {
    Chain c(7);
    c.params.gravity = {0, 0, -9.81f, 0};
    for (int32_t i : {2, 4}) {
        c.At(i)->flags |= kRopeParticleConstrained | kRopeParticleOnChain;
        c.At(i)->extraMass = -1.0f;
    }
    c.rope.placedConstraintCount = 2;
    c.rope.BuildSections();
    ASSERT_EQ(c.rope.sectionCount, 2);
    EXPECT_EQ(c.rope.sections[0].first, c.At(0));
    EXPECT_EQ(c.rope.sections[0].last, c.At(2));
    EXPECT_EQ(c.rope.sections[1].first, c.At(4));
    EXPECT_EQ(c.rope.sections[1].last, c.At(6));
    oxPhysStepInfo step;
    step.stepTime = 1.0f / 60.0f;
    for (int32_t i = 0; i < 10; ++i)
        c.rope.StepAlone(step);
    EXPECT_EQ(c.At(3)->position.z, 0.0f);
    EXPECT_LT(c.At(0)->position.z, 0.0f);
    EXPECT_LT(c.At(6)->position.z, 0.0f);
}

// A rope pinned at its head and held at two links further down (a hand, and a knot at its end): the
// stretch from the pin to the hand is solved with the hand's link, so a hand dragged below it is drawn back
// within the pin-to-hand length instead of hanging on the stretch to the knot only.
TEST(RopeConstraints, HeldAtTwoLinksBelowAPinTheUpperLinkHangsFromThePin) {
    Chain c(9, 0.5f);
    CRopePhysController& rope = c.rope;
    CRopeParticle* pin = c.At(0);
    pin->flags |= kRopeParticleConstrained | kRopeParticleOnChain;
    pin->extraMass = -1.0f;
    rope.placedConstraintCount = 1;
    LinkedBox hand({0, -2, 0, 1});
    ASSERT_TRUE(
        rope.SetupLinkAtWorldPoint(rope.links[0], 0, &hand.controller, {0, -2, 0, 1}, 0.5f, 0, -1.0f));
    ASSERT_TRUE(rope.SetupLinkAtWorldPoint(rope.links[1], {0, -4, 0, 1}, 1.0f));
    CRopeParticle* grip = rope.links[0].attached;
    ASSERT_EQ(grip, c.At(4));
    rope.BuildSections();
    const CRopeSection* hanging = nullptr;
    for (int32_t i = 0; i < rope.sectionCount; ++i)
        if (rope.sections[i].first == pin && rope.sections[i].last == grip) hanging = &rope.sections[i];
    ASSERT_NE(hanging, nullptr) << rope.sectionCount;
    EXPECT_EQ(hanging->linkB, &rope.links[0]);
    EXPECT_EQ(hanging->tensionCheck, 1);
    // Drag the hand and the rope above it 1.5 m down, the stretch to the knot slack.
    for (int32_t i = 1; i <= 4; ++i)
        c.At(i)->position.y -= 1.5f;
    const float restToPin = 2.0f;
    for (int32_t i = 0; i < 20; ++i) {
        rope.BuildSections();
        rope.SolveSprings();
    }
    const float toPin = std::sqrt(
        Vec4DotXYZ(Vec4SubXYZ(grip->position, pin->position), Vec4SubXYZ(grip->position, pin->position)));
    EXPECT_LT(toPin, restToPin * 1.02f);
    EXPECT_EQ(pin->position.y, 0.0f);
}

// ---- Helpers ---------------------------------------------------------------------------------------------

TEST(RopeHelpers, TessellationKeepsItsLengthFromTheEndsAndIgnoresHitsAcrossTheSegment) {
    const float T = 0.2f;
    EXPECT_FLOAT_EQ(TessellationFraction(3 * T, T, 0.05f, 0.1f), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(TessellationFraction(1.5f * T, T, 0.05f, 0.9f), 0.5f);
    EXPECT_FLOAT_EQ(TessellationFraction(10 * T, T, 0.05f, 0.95f), 0.9f);
    for (float nd : {-0.05f, 0.0f, 0.05f})
        EXPECT_FALSE(TessellationHitCounts(nd)) << nd;
    for (float nd : {-0.051f, 0.051f, -1.0f})
        EXPECT_TRUE(TessellationHitCounts(nd)) << nd;
}

TEST(RopeHelpers, ElectricJoltsFadeAlongTheThreeEndParticles) {
    EXPECT_NEAR(ElectricWeight(1), 1.0f, 0.01f);
    EXPECT_NEAR(ElectricWeight(2), 0.097f, 0.001f);
    EXPECT_NEAR(ElectricWeight(3), 0.0094f, 0.0001f);
    // No upward part when the vertical range is below zero; the next jolt within the delays.
    Chain c(4);
    c.params.electricEnabled = true;
    c.params.electricInfluence = {1, 1, -1, 0};
    c.params.electricMinDelta = 0.0f;
    c.params.electricMaxDelta = 0.5f;
    for (int32_t i = 0; i < 20; ++i) {
        c.rope.chainHead->force = {0, 0, 0, 0};
        c.rope.ApplyElectricEffect(1.0f / 60.0f, float(i));
        EXPECT_LE(c.rope.chainHead->force.y, 0.0f);
        EXPECT_GE(c.rope.electricTimer, float(i));
        EXPECT_LE(c.rope.electricTimer, float(i) + 0.5f);
    }
}

// ---- Jobs ------------------------------------------------------------------------------------------------

// Eight ropes of different lengths, each tied at its head and pulled aside at its tail, registered with a
// registry of their own and stepped `steps` times, serially or over the four "RopeSpringsSolver" jobs.
std::vector<float> StepEightRopes(bool threaded, int32_t steps, int32_t* jobsSeen) {
    kit::World* world = kit::World::Create({});
    CPhysicsControllerRegistry registry;
    registry.Init(32);
    registry.SetWorld(world);
    std::vector<std::unique_ptr<Chain>> ropes;
    for (int32_t r = 0; r < 8; ++r) {
        ropes.push_back(std::make_unique<Chain>(6 + 3 * r, 0.25f));
        Chain& c = *ropes.back();
        c.params.gravity = {0, -9.81f, 0, 0};
        EXPECT_TRUE(c.rope.SetupLinkAtWorldPoint(c.rope.links[0], {0, 0, 0, 1}, 0.0f));
        c.rope.chainTail->position.x += 0.5f;
        c.rope.Enable();
        registry.RegisterObject(c.rope);
    }
    oxTaskModule* modules[4] = {};
    for (oxTaskModule*& m : modules) {
        m = threaded ? FindFreeTaskModuleSlot(g_oxFramework->TaskModuleTable()) : nullptr;
        if (m) {
            EXPECT_TRUE(TaskModuleLoadBuiltIn(m, "RopeSpringsSolver"));
        }
    }
    oxPhysStepInfo step;
    step.stepTime = 1.0f / 60.0f;
    for (int32_t i = 0; i < steps; ++i) {
        registry.RunControllers(0, step, 0, threaded, modules);
        *jobsSeen = std::max(*jobsSeen, registry.lastRopeJobCount);
    }
    std::vector<float> positions;
    for (const auto& c : ropes) {
        for (const CRopeParticle* p = c->rope.chainHead; p; p = p->next)
            positions.insert(positions.end(), {p->position.x, p->position.y, p->position.z});
        registry.UnregisterObject(c->rope);
    }
    for (oxTaskModule* m : modules) {
        if (!m) continue;
        TaskModuleUnload(m);
        JobRelease(m);
    }
    registry.Term();
    world->RemoveReference();
    return positions;
}

TEST(RopeJobs, EightRopesEndBitIdenticalSeriallyAndInFourJobs) {
    RegisterBuiltInTask(&RopeSolverBuiltInTask());
    auto lib = std::make_unique<oxFwPCXenonFrameworkLib>();
    lib->processAffinityMask = 0xF;
    lib->SetProcessorFilter(FrameworkProcessorFilter(0xF));
    lib->Init();
    int32_t serialJobs = 0, threadedJobs = 0;
    const std::vector<float> serial = StepEightRopes(false, 120, &serialJobs);
    const std::vector<float> jobs = StepEightRopes(true, 120, &threadedJobs);
    lib->Term();
    EXPECT_EQ(serialJobs, 0);
    EXPECT_EQ(threadedJobs, 4);
    ASSERT_EQ(serial.size(), jobs.size());
    EXPECT_EQ(std::memcmp(serial.data(), jobs.data(), serial.size() * sizeof(float)), 0);
    // They did swing: the tails left their start.
    EXPECT_NE(serial[serial.size() - 3], 0.5f);
}

}  // namespace
}  // namespace zorva::test
