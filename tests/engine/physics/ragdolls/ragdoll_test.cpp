// The ragdoll controller on small systems: a chain of boxes joined by ragdoll joints and tied to a
// skeleton whose bones sit where the boxes rest.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/physics/ragdolls/ragdoll.h"
#include "tests/engine/anim/anm_builders.h"
#include "tests/engine/physics/physics_fixture.h"

namespace physics_test {
namespace {

using zorva::test::AlignedBlock;
using zorva::test::BoneSpec;
using zorva::test::MakeSkeleton;

// Only the step time is set; the other fields keep what default construction gives them.
oxPhysStepInfo RagStep(float seconds) {
    oxPhysStepInfo s;
    s.stepTime = seconds;
    return s;
}

// Bone i of the skeleton has id 100 + i and pair (100 + i, 0x1000 + i): a body's data hash names it.
uint64_t BoneHash(int32_t bone) {
    // Bone 2, for example, gives the low word 102 and the high word 0x1002. The second word is
    // widened before the shift, because shifting a 32-bit value by 32 is undefined.
    return static_cast<uint64_t>(100 + bone) | (static_cast<uint64_t>(0x1000 + bone) << 32);
}

// A table system whose records can hang from others and whose bodies rest where they were made.
class RagSystem : public TableSystem {
  public:
    // An index with no entry in parents is answered with -1, the same value a root record holds,
    // so a walk up the ancestors ends there. The sign is tested before the cast to size_t, which
    // would turn a negative index into a huge one.
    int32_t GetBodyParent(int32_t body) const override {
        return body >= 0 && static_cast<size_t>(body) < parents.size() ? parents[static_cast<size_t>(body)]
                                                                       : -1;
    }
    // There is no range check here, so rests needs one entry for each body record. A test that
    // inserts a record has to insert a rest matrix at the same place.
    Mat44 GetBodyRestTransform(int32_t body) const override { return rests[static_cast<size_t>(body)]; }
    // Indexed like the body table: parents[i] is the record index that record i hangs from, or -1
    // for a root.
    std::vector<int32_t> parents;
    std::vector<Mat44> rests;
};

// n boxes along +X from (0, 2, 0), one metre apart, joined by n - 1 ragdoll joints; a skeleton of
// `bones` bones in a chain, bone i at the box i (bones past n - 1 exist with no box).
struct RagScene {
    // A negative boneCount means one bone for each box. A count below n leaves the last boxes
    // without a bone of their own, and a count above n leaves the last bones without a box.
    explicit RagScene(int32_t n, int32_t boneCount = -1, bool addToWorld = true) {
        if (boneCount < 0) boneCount = n;
        world = kit::World::Create(kit::WorldInfo{});
        std::vector<BoneSpec> specs;
        for (int32_t i = 0; i < boneCount; ++i) {
            oxAnmTransform t;
            // These are local translations: bone 0 stands at (0, 2, 0) and each later bone is one
            // metre along X from its parent, so bone i ends up at (i, 2, 0), where box i is made.
            t.translation = i == 0 ? Vec4{0, 2, 0, 0} : Vec4{1, 0, 0, 0};
            specs.push_back({i - 1, static_cast<uint32_t>(100 + i), t});
        }
        block = std::make_unique<AlignedBlock>(MakeSkeleton(specs));
        // The skeleton points into the block's data, so the block is kept as a member for as long
        // as the scene uses the skeleton.
        skeleton.block = block->data();
        for (int32_t i = 0; i < n; ++i) {
            kit::Body* b = MakeBox(nullptr, static_cast<float>(i), 2, 0, 0.2f, 2);
            // Creating the ragdoll edits this property but does not add it, so it has to be on the
            // body beforehand for RecordOf to lead from the body to its bone record.
            b->SetProperty(kPhysPropertyBoneRecord, 0);
            system.AddBody(b, BoneHash(i));
            system.parents.push_back(i - 1);
            // The rest matrix equals the bind place of bone i, which is why the body-to-bone
            // offsets come out as identities.
            system.rests.push_back(Mat44SetTranslation({static_cast<float>(i), 2, 0, 1}));
        }
        for (int32_t i = 0; i + 1 < n; ++i) {
            kit::RagdollConstraintInfo info;
            // The pivot lies halfway between the two boxes, at x = 0.5 for joint 0 and x = 1.5 for
            // joint 1.
            info.pivot = {i + 0.5f, 2, 0, 1};
            info.coneAngle = 1.0f;
            info.planeMin = -0.5f;
            info.planeMax = 0.5f;
            info.twistMin = -0.5f;
            info.twistMax = 0.5f;
            AddJoint(kit::Constraint::CreateRagdoll(system.bodies[i].body, system.bodies[i + 1].body, info),
                     0xC00 + i, kPhysJointRagdoll);
        }
        (void)addToWorld;
    }
    // Adds an unbreakable joint to the system's table. The chain descriptions name a joint by the
    // hash given here.
    void AddJoint(kit::Constraint* c, uint64_t hash, uint32_t kind) {
        system.AddConstraint(c, hash, kPhysUnbreakable, 0);
        std::memcpy(system.constraints.back().data + 4, &kind, 4);
    }
    // This body runs before any member is destroyed, so the controller lets go of the system while
    // its bodies and joints still exist, the system then leaves the world, and the world is
    // released last.
    ~RagScene() {
        ragdoll.Detach();
        system.RemoveFromWorld(world);
        world->RemoveReference();
    }
    bool Create(const oxPhysRagDollDesc& desc) { return ragdoll.CreateRagDoll(&system, nullptr, desc); }
    // Describes a ragdoll with a skeleton and no chains, which starts in drive mode 0 with motor
    // preset 5. The description is a local, while the skeleton it points to belongs to the scene.
    bool CreatePlain() {
        oxPhysRagDollDesc desc;
        desc.skeleton = &skeleton;
        return Create(desc);
    }
    // Phase 0 has to run before the world step, since it is where gravity is cancelled and the
    // drives set velocities and motor targets; phase 2 runs on the result of the step.
    void Step(int n, float dt = 1.0f / 60.0f) {
        for (int i = 0; i < n; ++i) {
            ragdoll.Update(0, RagStep(dt), 0);
            world->Step(dt);
            ragdoll.Update(2, RagStep(dt), 0);
        }
    }
    // The index is that of the body record, which differs from the index of the bone record as
    // soon as a record without a body comes before it.
    kit::Body* Body(int32_t i) { return system.bodies[static_cast<size_t>(i)].body; }

    kit::World* world;
    std::unique_ptr<AlignedBlock> block;
    oxAnmSkeleton skeleton;
    RagSystem system;
    oxPhysControllerRagDoll ragdoll;
};

TEST(RagDollCreate, RecordsMapBodiesToBonesThroughTheirRecordsOrAncestors) {
    // Four boxes against three bones: the hash of body 3 holds id 103, while the skeleton's ids
    // end at 102.
    RagScene scene(4, 3);
    // Body 3's record names no bone: it takes its parent record's bone (2) and hash.
    const float inverseMass = scene.Body(1)->GetInverseMass();
    oxPhysRagDollDesc desc;
    desc.skeleton = &scene.skeleton;
    desc.massFactor = 2.0f;
    ASSERT_TRUE(scene.Create(desc));
    ASSERT_EQ(scene.ragdoll.bones.size(), 4u);
    EXPECT_EQ(scene.ragdoll.bones[3].bone, 2);
    EXPECT_EQ(scene.ragdoll.bones[3].bodyHash, BoneHash(2));
    EXPECT_EQ(scene.ragdoll.bones[1].bone, 1);
    EXPECT_EQ(scene.ragdoll.firstMappedBone, 0);
    // The inverse mass was read before creation because creation itself applies the factor to the
    // bodies.
    EXPECT_NEAR(scene.Body(1)->GetInverseMass(), 2 * inverseMass, 1e-6f);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(oxPhysControllerRagDoll::RecordOf(scene.Body(i)),
                  &scene.ragdoll.bones[static_cast<size_t>(i)]);
    // The bodies rest at their bones: the offsets are identities.
    EXPECT_EQ(Mat44NearlyEqual(scene.ragdoll.bones[2].bodyToBone, kMat44Identity), 0);
    EXPECT_EQ(scene.ragdoll.driveMode, 0);
    EXPECT_EQ(scene.ragdoll.motorPreset, 5);
    EXPECT_FLOAT_EQ(scene.ragdoll.gravityFactor, 1.0f);
    // A ragdoll answers to the rigid kind as well as to its own, so code that asks for rigid
    // controllers also finds ragdolls.
    EXPECT_TRUE(scene.ragdoll.IsType(kPhysKindRagdoll));
    EXPECT_TRUE(scene.ragdoll.IsType(kPhysKindRigid));
    EXPECT_FALSE(scene.ragdoll.IsType(kPhysKindCharacter));
    // Both general attach calls return false; a ragdoll gets its system through CreateRagDoll.
    EXPECT_FALSE(scene.ragdoll.AttachToSystem(&scene.system, nullptr, oxPhysAttachParams{}));
    EXPECT_FALSE(scene.ragdoll.AttachToBody(scene.Body(0), oxPhysAttachParams{}));
}

TEST(RagDollCreate, TheBoneRecordPropertyIsEditedNeverAdded) {
    RagScene scene(2);
    // Body 1 loses the property before creation. The ragdoll is still made, the property stays
    // absent, and body 0, which kept its own, still leads to its record.
    scene.Body(1)->RemoveProperty(kPhysPropertyBoneRecord);
    ASSERT_TRUE(scene.CreatePlain());
    EXPECT_FALSE(scene.Body(1)->HasProperty(kPhysPropertyBoneRecord));
    EXPECT_NE(oxPhysControllerRagDoll::RecordOf(scene.Body(0)), nullptr);
}

TEST(RagDollCreate, NoSkeletonOrTooManyBonesIsRefused) {
    RagScene scene(2);
    oxPhysRagDollDesc desc;
    // The default description names no skeleton.
    EXPECT_FALSE(scene.Create(desc));
    // The two boxes are the same as in the accepted scenes, so it is the skeleton's 1025 bones
    // that cause the refusal.
    RagScene big(2, 1025);
    EXPECT_FALSE(big.CreatePlain());
    EXPECT_TRUE(big.ragdoll.bones.empty());
}

// A 7-body chain with every joint a link, and a second chain hanging from its last body.
struct ChainScene : RagScene {
    // The base is constructed first, so the bodies, joints and skeleton exist before the chains
    // are described. Chain 0 covers bodies 0 to 3, chain 1 bodies 3 to 5, and chain 2 body 6
    // alone.
    ChainScene() : RagScene(7) {
        for (int32_t i = 0; i < 6; ++i)
            links[i] = 0xC00 + static_cast<uint64_t>(i);
        links[6] = 0xBAD;  // names no ragdoll joint
        // The count of 3 hands over only the first three entries of links, the joints 0xC00 to
        // 0xC02.
        chainDescs[0] = {0xCA1, BoneHash(0), links, 3};
        // The skipped link sits between two real ones.
        chainDescs[1] = {0xCA2, BoneHash(3), tail, 3};
        // The description above holds only the address of tail, so the entries can be filled in
        // now, as long as that happens before Create reads them.
        tail[0] = 0xC03;
        tail[1] = 0xBAD;
        tail[2] = 0xC04;
        chainDescs[2] = {0xCA3, BoneHash(6), nullptr, 0};
        oxPhysRagDollDesc desc;
        desc.skeleton = &skeleton;
        desc.chains = chainDescs;
        desc.chainCount = 3;
        desc.hasChains = 1;
        // A fatal ASSERT cannot stand in a constructor, because it expands to a return with a
        // value of type void, so a failure here is reported and the test goes on.
        EXPECT_TRUE(Create(desc));
    }
    uint64_t links[7];
    uint64_t tail[3];
    oxPhysRagDollChainDesc chainDescs[3];
};

TEST(RagDollChains, PresetTwoFallsOffAlongTheChainToItsFloors) {
    // One chain over all six joints.
    RagScene scene(8);
    uint64_t links[7];
    // Eight boxes have seven joints between them, 0xC00 to 0xC06, and the chain takes every one.
    for (int32_t i = 0; i < 7; ++i)
        links[i] = 0xC00 + static_cast<uint64_t>(i);
    oxPhysRagDollChainDesc chain{0xCA1, BoneHash(0), links, 7};
    oxPhysRagDollDesc desc;
    desc.skeleton = &scene.skeleton;
    desc.chains = &chain;
    desc.chainCount = 1;
    desc.hasChains = 1;
    ASSERT_TRUE(scene.Create(desc));
    // Describing a chain changes the starting state: drive mode 1 and motor preset 2, where a
    // ragdoll without chains has 0 and 5.
    EXPECT_EQ(scene.ragdoll.driveMode, 1);
    EXPECT_EQ(scene.ragdoll.motorPreset, 2);
    EXPECT_EQ(scene.ragdoll.poweredLinkCount, 7);
    // Stiffness loses 0.01 a link from 0.1. Link 5 arrives at 0.05 exactly; link 6 would get 0.04
    // and is held at the floor of 0.05.
    const float stiffness[7] = {0.1f, 0.09f, 0.08f, 0.07f, 0.06f, 0.05f, 0.05f};
    // Damping also loses 0.01 a link, but seven links only bring it from 0.69 to 0.63, so no floor
    // shows here.
    const float damping[7] = {0.69f, 0.68f, 0.67f, 0.66f, 0.65f, 0.64f, 0.63f};
    kit::PoweredChain* c = scene.ragdoll.chains[0].instance;
    ASSERT_EQ(c->GetLinkCount(), 7);
    for (int32_t i = 0; i < 7; ++i) {
        // A link has several motors, picked by the second argument. Each of the three quantities
        // is read from a different one, so the checks together touch motors 0, 1 and 2.
        EXPECT_NEAR(c->GetMotor(i, 2)->tau, stiffness[i], 1e-6f) << i;
        EXPECT_NEAR(c->GetMotor(i, 1)->damping, damping[i], 1e-6f) << i;
        // The maximum force falls in the same ratio as the stiffness: link 0 has 100 and link 6
        // has 0.05 / 0.1 * 100 = 50. The query by key below must agree, with 0.05 * 1000 = 50.
        EXPECT_NEAR(c->GetMotor(i, 0)->maxForce, stiffness[i] / 0.1f * 100.0f, 1e-3f) << i;
        EXPECT_NEAR(scene.ragdoll.GetChainLinkMaxForce(&links[i]), stiffness[i] * 1000.0f, 1e-3f);
    }
    // The preset is applied to the motors of the chain that already exists, so c stays valid and
    // shows the new values.
    scene.ragdoll.SelectMotorPreset(0);
    EXPECT_NEAR(c->GetMotor(6, 0)->damping, 0.25f, 1e-6f);  // floor p7
}

TEST(RagDollChains, KeysOfSkippedLinksNameNoLinkAndSwitchesNeedTheWorld) {
    ChainScene scene;
    oxPhysControllerRagDoll& r = scene.ragdoll;
    ASSERT_EQ(r.chains.size(), 3u);
    // Three hashes were listed, but 0xBAD names no joint and is left out, so the instance has two
    // links.
    EXPECT_EQ(r.chains[1].instance->GetLinkCount(), 2);
    EXPECT_EQ(r.chains[2].instance->GetLinkCount(), 0);  // a one-body chain
    EXPECT_EQ(r.chains[0].children.size(), 1u);          // chain 2 starts at chain 1's end
    // The keys are passed by address but compared by value, so a local copy of a hash works as
    // well as the entry in the description.
    const uint64_t bad = 0xBAD, chainHash = 0xCA1, one = 0xCA3;
    // The answer is -1 for a key that is not a link, be it an unknown hash or the hash of a whole
    // chain.
    EXPECT_EQ(r.GetChainLinkMaxForce(&bad), -1.0f);
    EXPECT_EQ(r.GetChainLinkMaxForce(&chainHash), -1.0f);
    // The link after the skipped one addresses its own link.
    EXPECT_GT(r.GetChainLinkMaxForce(&scene.tail[2]), 0.0f);
    // Out of the world every switch does nothing.
    r.ReleaseChain(&chainHash);
    // The arguments are the chain index and the link index within it. The release just before was
    // ignored because the ragdoll is not in a world yet.
    EXPECT_TRUE(r.IsLinkPowered(0, 0));
    scene.ragdoll.AddToWorld(scene.world);
    EXPECT_TRUE(r.IsSystemInWorld());
    // Five links are powered at this point: three in chain 0, two in chain 1 and none in the
    // one-body chain.
    const int32_t powered = r.poweredLinkCount;
    r.ReleaseChain(&chainHash);
    EXPECT_EQ(r.poweredLinkCount, powered - 3);
    EXPECT_FALSE(r.IsLinkPowered(0, 1));
    // Neither an unknown key nor a chain without links may change the count.
    r.PowerChainLink(&bad);
    r.PowerChain(&one);
    EXPECT_EQ(r.poweredLinkCount, powered - 3);
    // One link of a released chain can be powered by itself: the count goes from 2 to 3.
    r.PowerChainLink(&scene.links[1]);
    EXPECT_TRUE(r.IsLinkPowered(0, 1));
    EXPECT_EQ(r.poweredLinkCount, powered - 2);
    // Powering a link twice must not count it twice, otherwise the count would drift away from the
    // links that are really on.
    r.PowerChainLink(&scene.links[1]);  // its key is set already
    EXPECT_EQ(r.poweredLinkCount, powered - 2);
    r.ReleaseAllChains();
    EXPECT_EQ(r.poweredLinkCount, 0);
    r.poweredLinkCount = 0;
    // The count must stay at 0 and not go negative when a release finds nothing powered.
    r.ReleaseChainLink(&scene.links[0]);  // nothing to release at count 0
    EXPECT_EQ(r.poweredLinkCount, 0);
}

TEST(RagDollChains, CaptureAfterApplyGivesTheSetupsLists) {
    ChainScene scene;
    oxPhysRagDollSetup s;
    s.inWorld = 1;
    s.withConstraints = 1;
    s.driveMode = 1;
    s.motorPreset = 3;
    // Each entry is a body index and a motion kind. Both lists of indices are in ascending order,
    // the order in which the capture gives them back.
    s.motionChanges = {{0, 2}, {4, 1}};
    s.forceChanges = {{0, 1, 12.5f}};
    // Each entry is a chain index and a link index: the last link of chain 0 and the first of
    // chain 1.
    s.releasedLinks = {{0, 2}, {1, 0}};
    // The setup asks for the ragdoll to be in the world, so the world is passed along and no
    // AddToWorld call comes before.
    scene.ragdoll.ApplySetup(s, scene.world);
    // The capture goes into a fresh setup, so the values checked below come from the ragdoll's
    // state and not from the input.
    oxPhysRagDollSetup out;
    scene.ragdoll.CaptureSetup(scene.world, out);
    EXPECT_EQ(out.inWorld, 1);
    EXPECT_EQ(out.withConstraints, 1);
    EXPECT_EQ(out.driveMode, 1);
    EXPECT_EQ(out.motorPreset, 3);
    ASSERT_EQ(out.motionChanges.size(), 2u);
    EXPECT_EQ(out.motionChanges[0].body, 0);
    EXPECT_EQ(out.motionChanges[0].kind, 2u);
    EXPECT_EQ(out.motionChanges[1].body, 4);
    EXPECT_EQ(out.motionChanges[1].kind, 1u);
    ASSERT_EQ(out.forceChanges.size(), 1u);
    EXPECT_EQ(out.forceChanges[0].link, 1);
    // The link's own maximum force survives the choice of preset 3 in the same setup.
    EXPECT_FLOAT_EQ(out.forceChanges[0].maxForce, 12.5f);
    ASSERT_EQ(out.releasedLinks.size(), 2u);
    EXPECT_EQ(out.releasedLinks[0].chain, 0);
    EXPECT_EQ(out.releasedLinks[0].link, 2);
    EXPECT_EQ(out.releasedLinks[1].chain, 1);
    EXPECT_EQ(out.releasedLinks[1].link, 0);
    // Five links were powered at creation and two were released.
    EXPECT_EQ(scene.ragdoll.poweredLinkCount, 3);
}

TEST(RagDollUpdate, CancelledGravityKeepsTheBonesAtTheirHeight) {
    RagScene scene(3);
    ASSERT_TRUE(scene.CreatePlain());
    scene.ragdoll.AddToWorld(scene.world);
    // Bit 0 of the flags makes phase 0 cancel gravity.
    scene.ragdoll.ragdollFlags = 1;
    // Sixty steps are one second, enough for a free body to drop by metres, so a tolerance of a
    // millimetre shows that the cancelling holds in every step.
    scene.Step(60);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(scene.Body(i)->GetPosition().y, 2.0f, 1e-3f) << i;
    // Without the bit and a factor of 1 they fall; a step time of 0 skips the cancelling.
    scene.ragdoll.ragdollFlags = 0;
    // Ten steps are a sixth of a second; at about 9.8 metres per second squared a body drops some
    // 0.14 m in that time, which is more than the 0.1 m asked for.
    scene.Step(10);
    EXPECT_LT(scene.Body(0)->GetPosition().y, 1.9f);
}

TEST(RagDollUpdate, AStepOfZeroSkipsTheRagdollsWork) {
    RagScene scene(2);
    ASSERT_TRUE(scene.CreatePlain());
    scene.ragdoll.AddToWorld(scene.world);
    // Gravity cancelling, the pose drive and the stiffening ramp are all switched on, so a step of
    // zero has something to skip in each of them.
    scene.ragdoll.ragdollFlags = 1;
    scene.ragdoll.poseDrive = 1;
    scene.ragdoll.poseDriveTime = 1.0f;
    scene.ragdoll.stiffeningTime = 1.0f;
    scene.ragdoll.stiffeningLeft = 1.0f;
    // Pending filter work of the pure-dynamics update.
    scene.ragdoll.stateBits |= kPhysStateFilter;
    const float before = scene.Body(0)->GetLinearVelocity().y;
    scene.ragdoll.Update(0, RagStep(0), 0);
    // Both timers must stand still; counting them down in a step of zero would use up time that
    // never passed.
    EXPECT_FLOAT_EQ(scene.ragdoll.poseDriveTime, 1.0f);
    EXPECT_FLOAT_EQ(scene.ragdoll.stiffeningLeft, 1.0f);
    EXPECT_EQ(scene.ragdoll.stateBits & kPhysStateFilter, 0u);  // the pure-dynamics update still ran
    // No gravity was cancelled: a step of the world without the ragdoll's phase 0 lets the body fall.
    scene.world->Step(1.0f / 60.0f);
    // One step at about 9.8 metres per second squared takes some 0.16 from the velocity, so a
    // margin of 0.1 tells falling from being held.
    EXPECT_LT(scene.Body(0)->GetLinearVelocity().y, before - 0.1f);
    // A real step does count down: 1.0 - 0.5 leaves 0.5 of the pose drive time.
    scene.ragdoll.Update(0, RagStep(0.5f), 0);
    EXPECT_FLOAT_EQ(scene.ragdoll.poseDriveTime, 0.5f);
}

TEST(RagDollUpdate, TheStiffeningRampClimbsFromHalfToOne) {
    RagScene scene(2);
    ASSERT_TRUE(scene.CreatePlain());
    // The duration is set first because entering the world loads stiffeningLeft from it.
    scene.ragdoll.stiffeningTime = 1.0f;
    scene.ragdoll.AddToWorld(scene.world);
    EXPECT_FLOAT_EQ(scene.ragdoll.stiffeningLeft, 1.0f);
    float t = 0, c = 0, p = 0;
    // A tiny step stands for the start of the ramp, since a step of exactly zero would skip it.
    // The strength is 1 - 0.5 * left / time, here about 0.5.
    scene.ragdoll.Update(0, RagStep(1e-6f), 0);
    scene.system.constraints[0].constraint->GetRagdollLimitStrength(t, c, p);
    EXPECT_NEAR(t, 0.5f, 1e-5f);
    scene.ragdoll.Update(0, RagStep(0.5f), 0);
    scene.system.constraints[0].constraint->GetRagdollLimitStrength(t, c, p);
    // With half a second left the strength is 1 - 0.5 * 0.5 = 0.75. The ramp gives all three
    // strengths the same value, and each check reads a different one.
    EXPECT_NEAR(c, 0.75f, 1e-5f);
    // This step is longer than the time that remains: the ramp has to stop at 1 and not run past
    // it.
    scene.ragdoll.Update(0, RagStep(2.0f), 0);
    scene.system.constraints[0].constraint->GetRagdollLimitStrength(t, c, p);
    EXPECT_FLOAT_EQ(p, 1.0f);
}

TEST(RagDollUpdate, AGravityFactorOfOneAddsNoForce) {
    // Two ragdolls, one with factor 1 and one with 0.5: the first falls as a free box.
    RagScene a(1), b(1);
    ASSERT_TRUE(a.CreatePlain());
    ASSERT_TRUE(b.CreatePlain());
    a.ragdoll.AddToWorld(a.world);
    b.ragdoll.AddToWorld(b.world);
    b.ragdoll.gravityFactor = 0.5f;
    a.Step(30);
    b.Step(30);
    // Gravity points along -Y, so the sign is turned to get a positive acceleration.
    const float g = -a.world->GetGravity().y;
    // Thirty steps of a sixtieth of a second.
    const float t = 0.5f;
    // Stepwise integration strays from the exact parabola by about g * t * h / 2, near 0.04 m for
    // g = 9.8, which the tolerance has to cover.
    EXPECT_NEAR(a.Body(0)->GetPosition().y, 2.0f - 0.5f * g * t * t, 0.05f);
    // With half the gravity the second box covers half the distance in the same time.
    EXPECT_NEAR(2.0f - b.Body(0)->GetPosition().y, 0.5f * (2.0f - a.Body(0)->GetPosition().y), 0.05f);
}

TEST(RagDollImpulse, EachRoundHalvesTheImpulseOverTheJoinedBodies) {
    ChainScene scene;
    const Vec4 impulse{0, 0, 8, 0};
    // The point is the centre of body 1, so the impulse causes no spin. With no further rounds the
    // body takes half of 8, which is 4, and nothing reaches its neighbours.
    scene.ragdoll.PropagateImpulse(impulse, BoneHash(1), {1, 2, 0, 1}, 0);
    EXPECT_NEAR(scene.Body(1)->GetLinearVelocity().z, 4.0f * scene.Body(1)->GetInverseMass(), 1e-5f);
    EXPECT_EQ(scene.Body(0)->GetLinearVelocity().z, 0.0f);
    // With one round, body 1 again takes 4. Round 1 halves that to 2 and splits it between the two
    // joined bodies, 1 for each.
    scene.ragdoll.PropagateImpulse(impulse, BoneHash(1), {1, 2, 0, 1}, 1);
    // Round 1: bodies 0 and 2, each a quarter of the half.
    EXPECT_NEAR(scene.Body(0)->GetLinearVelocity().z, 1.0f * scene.Body(0)->GetInverseMass(), 1e-5f);
    EXPECT_NEAR(scene.Body(2)->GetLinearVelocity().z, 1.0f * scene.Body(2)->GetInverseMass(), 1e-5f);
    // Body 3 is two joints away from body 1 and would need a second round.
    EXPECT_EQ(scene.Body(3)->GetLinearVelocity().z, 0.0f);
}

TEST(RagDollStretch, PivotsFurtherApartThanTheLimitStretchTheSystem) {
    struct Case {
        float gap;
        uint32_t kind;
        bool stretched;
    };
    // The limit lies between 0.06 and 0.07 m. Only ragdoll and ball joints are measured; a joint
    // of one of the other kinds does not count as stretched, whatever its gap.
    const Case cases[] = {{0.07f, kPhysJointRagdoll, true},
                          {0.06f, kPhysJointRagdoll, false},
                          {0.07f, kPhysJointBall, true},
                          {0.07f, 1, false},
                          {0.07f, 3, false},
                          {0.07f, 7, false},
                          {0.07f, 9, false}};
    for (const Case& c : cases) {
        // Each case gets a new scene, because the checks move a body and break the joint.
        RagScene scene(2);
        ASSERT_TRUE(scene.CreatePlain());
        std::memcpy(scene.system.constraints[0].data + 12, &c.kind, 4);
        EXPECT_FALSE(scene.ragdoll.IsSystemStretched());
        // The pivot on body 1 moves with the body while the one on body 0 stays, so the distance
        // between the pivots is exactly the gap.
        scene.Body(1)->SetPosition({1 + c.gap, 2, 0, 1});
        EXPECT_EQ(scene.ragdoll.IsSystemStretched(), c.stretched) << c.gap << " kind " << c.kind;
        // A broken joint no longer holds its bodies together, so even the gap that counted a
        // moment ago is ignored.
        scene.system.constraints[0].constraint->SetBroken(true);
        EXPECT_FALSE(scene.ragdoll.IsSystemStretched());
    }
}

TEST(RagDollPose, BodiesGiveTheirBonesAndOthersFollowTheirParents) {
    // Bone 2 has no body, so its place has to come from its parent.
    RagScene scene(2, 3);
    ASSERT_TRUE(scene.CreatePlain());
    scene.Body(1)->SetPosition({1, 3, 0, 1});
    Mat44 pose[3];
    // The pose is given relative to this anchor: world heights of 2 and 3 become 1 and 2.
    const Mat44 anchor = Mat44SetTranslation({0, 1, 0, 1});
    scene.ragdoll.GetPoseFromBodies(pose, anchor, false);
    EXPECT_NEAR(pose[0].r[3].y, 1.0f, 1e-5f);  // at (0, 2, 0) seen from the anchor
    EXPECT_NEAR(pose[1].r[3].y, 2.0f, 1e-5f);
    EXPECT_NEAR(pose[2].r[3].x, 2.0f, 1e-5f);  // one metre past its parent
    EXPECT_NEAR(pose[2].r[3].y, 2.0f, 1e-5f);
    // A body marked as a broken piece is skipped.
    scene.Body(1)->SetProperty(kPhysPropertyPiece, 3);
    scene.ragdoll.GetPoseFromBodies(pose, anchor, false);
    // Without its body, bone 1 falls back to its bind offset below bone 0: one metre along X at
    // bone 0's height, which is 1 seen from the anchor.
    EXPECT_NEAR(pose[1].r[3].x, 1.0f, 1e-5f);
    EXPECT_NEAR(pose[1].r[3].y, 1.0f, 1e-5f);
    Mat44 world;
    // This query answers in world space and still uses the marked body: bone 2 is one metre past
    // body 1, which stands at (1, 3, 0).
    ASSERT_TRUE(scene.ragdoll.GetBoneChainTransformByIndex(2, world));
    EXPECT_NEAR(world.r[3].x, 2.0f, 1e-5f);
    EXPECT_NEAR(world.r[3].y, 3.0f, 1e-5f);
    // The skeleton's last bone has index 2.
    EXPECT_FALSE(scene.ragdoll.GetBoneChainTransformByIndex(3, world));
}

// A bone without a body takes its animated local matrix below its parent's body, found by index or id.
TEST(RagDollPose, ABoneWorldMatrixFollowsTheAnimatedLocalBelowTheFirstBody) {
    RagScene scene(2, 3);
    ASSERT_TRUE(scene.CreatePlain());
    scene.Body(1)->SetPosition({1, 3, 0, 1});
    // These matrices are not relative to the parent: bone 1 is at height 1 and bone 2 at height 3,
    // which puts bone 2 two metres above its parent.
    Mat44 pose[3] = {kMat44Identity, Mat44SetTranslation({0, 1, 0, 1}), Mat44SetTranslation({0, 3, 0, 1})};
    // The offset of 10 must not show up in the result, because the walk up from bone 2 meets a
    // body before it would need the character's own matrix.
    const Mat44 world = Mat44SetTranslation({10, 0, 0, 1});
    Mat44 out;
    ASSERT_TRUE(scene.ragdoll.GetBoneWorldMatrix(pose, 3, world, 2, out));
    EXPECT_NEAR(out.r[3].x, 1.0f, 1e-5f);  // two metres above the body of bone 1, not where the bind puts it
    // The height is that of body 1 plus the animated local offset, 3 + 2 = 5.
    EXPECT_NEAR(out.r[3].y, 5.0f, 1e-5f);
    Mat44 named;
    ASSERT_TRUE(scene.ragdoll.GetNamedBoneWorldMatrix(pose, 3, world, 102, named));
    EXPECT_EQ(Mat44NearlyEqual(named, out), 0);
    EXPECT_FALSE(scene.ragdoll.GetBoneWorldMatrix(pose, 3, world, 3, out));
    // Bone 2 exists in the skeleton, but a pose of two matrices does not reach it.
    EXPECT_FALSE(scene.ragdoll.GetBoneWorldMatrix(pose, 2, world, 2, out));
    EXPECT_FALSE(scene.ragdoll.GetNamedBoneWorldMatrix(pose, 3, world, 999, out));
}

TEST(RagDollPose, TheBoneIdPairNamesTheSameBoneAsItsIndex) {
    RagScene scene(2, 3);
    ASSERT_TRUE(scene.CreatePlain());
    scene.Body(1)->SetPosition({1, 3, 0, 1});
    Mat44 byPair, byIndex;
    // Both words have to match; the second word of bone 2 is 0x1000 + 2.
    ASSERT_TRUE(scene.ragdoll.GetBoneChainTransform(102, 0x1002, byPair));
    ASSERT_TRUE(scene.ragdoll.GetBoneChainTransformByIndex(2, byIndex));
    EXPECT_EQ(Mat44NearlyEqual(byPair, byIndex), 0);
    EXPECT_NEAR(byPair.r[3].x, 2.0f, 1e-5f);
    EXPECT_NEAR(byPair.r[3].y, 3.0f, 1e-5f);
    // A pair of no bone, or a bone's id with another bone's second word, names nothing.
    EXPECT_FALSE(scene.ragdoll.GetBoneChainTransform(102, 0x1001, byPair));
    EXPECT_FALSE(scene.ragdoll.GetBoneChainTransform(999, 0x1000, byPair));
}

// A record holding no kit body (its shape could not be made) gets no bone record; the others map, drive
// and read back as usual.
TEST(RagDollCreate, ABodilessRecordGetsNoBoneRecord) {
    RagScene scene(3);
    // The empty record goes in at index 1, so the boxes 1 and 2 become the records 2 and 3. Its
    // hash names no bone of this skeleton.
    scene.system.bodies.insert(scene.system.bodies.begin() + 1,
                               TableSystem::BodyRecord{nullptr, BoneHash(7)});
    // The parents are rewritten for the shifted indices: box 1, now record 2, hangs from record 0,
    // and box 2, now record 3, hangs from record 2.
    scene.system.parents = {-1, 0, 0, 2};
    // Without this entry, the records behind the empty one would read the rest matrix of their
    // neighbour.
    scene.system.rests.insert(scene.system.rests.begin() + 1, kMat44Identity);
    ASSERT_TRUE(scene.CreatePlain());
    ASSERT_EQ(scene.ragdoll.bones.size(), 3u);
    EXPECT_EQ(scene.ragdoll.bones[0].body, scene.Body(0));
    // Bone records are packed: the empty body record leaves no gap, so bone record 1 belongs to
    // body record 2.
    EXPECT_EQ(scene.ragdoll.bones[1].body, scene.Body(2));
    EXPECT_EQ(scene.ragdoll.bones[1].bone, 1);
    EXPECT_EQ(scene.ragdoll.bones[2].body, scene.Body(3));
    EXPECT_EQ(scene.ragdoll.bones[2].bone, 2);
    for (const oxPhysRagDollBone& r : scene.ragdoll.bones)
        EXPECT_NE(r.body, nullptr);
    scene.ragdoll.AddToWorld(scene.world);
    scene.ragdoll.ragdollFlags = 1;
    scene.Step(30);
    // The last box has to be held up like the others, which shows that the drive reaches records
    // behind the empty one.
    EXPECT_NEAR(scene.Body(3)->GetPosition().y, 2.0f, 1e-3f);
    Mat44 pose[3];
    scene.ragdoll.GetPoseFromBodies(pose, kMat44Identity, false);
    EXPECT_NEAR(pose[2].r[3].x, 2.0f, 1e-3f);
    // The safe restore registration walks the bone records' bodies.
    RegisterSafeCollisionRestore(scene.ragdoll);
    UnregisterSafeCollisionRestore(scene.ragdoll);
}

TEST(RagDollTransform, MovingTheRagdollKeepsItsPose) {
    RagScene scene(3);
    ASSERT_TRUE(scene.CreatePlain());
    // Body 2 is raised by half a metre, so that the move has a shape to keep which differs from
    // the rest pose.
    scene.Body(2)->SetTransform(kit::Transform::Translation(2, 2.5f, 0));  // a bent pose
    // A quarter turn about Y at (5, 1, 0): the ragdoll's transform is its root body's.
    Mat44 turn = kMat44Identity;
    turn.r[0] = {0, 0, -1, 0};
    turn.r[2] = {1, 0, 0, 0};
    turn.r[3] = {5, 1, 0, 1};
    // Mode 1 moves the whole ragdoll so that its root lands on the given matrix; the other bodies
    // keep their places relative to the root.
    scene.ragdoll.SetBodyTransform(turn, 0, 1);
    const kit::Vector4 p0 = scene.Body(0)->GetPosition(), p1 = scene.Body(1)->GetPosition(),
                       p2 = scene.Body(2)->GetPosition();
    EXPECT_NEAR(p0.x, 5.0f, 1e-4f);
    EXPECT_NEAR(p0.y, 1.0f, 1e-4f);
    // One metre along +X from the root is now one metre along -Z (row vectors: x' = x * row 0).
    EXPECT_NEAR(p1.x, 5.0f, 1e-4f);
    EXPECT_NEAR(p1.z, -1.0f, 1e-4f);
    // Body 2 was 2 m along X and 0.5 m above the root. The root is now at height 1, so the body is
    // at 1.5, and its 2 m along X have become 2 m along -Z.
    EXPECT_NEAR(p2.y, 1.5f, 1e-4f);
    EXPECT_NEAR(p2.z, -2.0f, 1e-4f);
    Mat44 t;
    scene.ragdoll.GetTransform(t);
    EXPECT_EQ(Mat44NearlyEqual(t, turn), 0);
    // Mode 0 moves the named body alone.
    scene.ragdoll.SetBodyTransform(Mat44SetTranslation({0, 9, 0, 1}), BoneHash(1), 0);
    EXPECT_NEAR(scene.Body(1)->GetPosition().y, 9.0f, 1e-4f);
    EXPECT_NEAR(scene.Body(0)->GetPosition().y, 1.0f, 1e-4f);
}

TEST(RagDollTransform, ChoosingARootBodyLetsTheReferenceObjectGoAndKeepsTheAnchor) {
    RagScene scene(3);
    ASSERT_TRUE(scene.CreatePlain());
    kit::Body* box = MakeBox(nullptr, 10, 3, 0);
    oxPhysControllerPureDyn reference;
    // The reference object is a controller of its own, tied to a box away from the ragdoll.
    ASSERT_TRUE(reference.AttachToBody(box, oxPhysAttachParams{}));
    ReattachReferenceObject(&reference, scene.ragdoll);
    scene.ragdoll.referenceOffset = Mat44SetTranslation({0, 1, 0, 1});
    Mat44 anchor;
    scene.ragdoll.GetAnchorTransform(anchor);
    // The anchor is the offset applied to the reference object's transform: (0, 1, 0) on top of
    // (10, 3, 0) gives (10, 4, 0).
    EXPECT_NEAR(anchor.r[3].x, 10.0f, 1e-5f);
    EXPECT_NEAR(anchor.r[3].y, 4.0f, 1e-5f);
    // The reference object is dropped and the ragdoll is moved so that the new root body sits
    // where the anchor was; the ragdoll's transform therefore reads the same before and after.
    scene.ragdoll.SelectRootBody(BoneHash(1));
    EXPECT_EQ(scene.ragdoll.referenceObject, nullptr);
    EXPECT_EQ(scene.ragdoll.rootBody, scene.Body(1));
    Mat44 t;
    scene.ragdoll.GetTransform(t);
    EXPECT_EQ(Mat44NearlyEqual(t, anchor), 0);
    // Without a reference object the root changes and nothing moves.
    scene.ragdoll.SelectRootBody(BoneHash(2));
    EXPECT_EQ(scene.ragdoll.rootBody, scene.Body(2));
    EXPECT_NEAR(scene.Body(2)->GetPosition().x, 2.0f, 1e-5f);
    // The controller lets go of the box before the reference held by the test is given up.
    reference.Detach();
    box->RemoveReference();
}

TEST(RagDollChains, KeyframingAChainKeyframesItsBodiesAlone) {
    ChainScene scene;
    scene.ragdoll.AddToWorld(scene.world);
    const uint64_t tailChain = 0xCA2, link = 0xC00, unknown = 0x1234;
    scene.ragdoll.KeyframeChain(&link);     // a link's key: nothing
    scene.ragdoll.KeyframeChain(&unknown);  // no key: nothing
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_FALSE(scene.Body(i)->IsFixedOrKeyframed()) << i;
    scene.ragdoll.KeyframeChain(&tailChain);  // bodies 3, 4, 5 (its skipped link adds none)
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(scene.Body(i)->GetMotionType() == kit::kMotionKeyframed, i >= 3 && i <= 5) << i;
    // The collision quality has to change together with the motion type.
    EXPECT_EQ(scene.Body(4)->GetQuality(), kit::kQualityKeyframed);
}

// In drive mode 1 with flag bit 1, each ragdoll joint's plane axis in B's space follows the animation: A's
// axis carried by A's target, brought into B's body by B's target.
TEST(RagDollUpdate, JointPlanesAreReaimedByTheTargetsInDriveModeOneWithFlagBitOne) {
    struct Case {
        int32_t driveMode;
        uint32_t flags;
        bool reaimed;
    } cases[] = {{1, 2, true}, {1, 0, false}, {0, 2, false}};
    for (const Case& c : cases) {
        // The trace tells the cases apart in a failure message as 12, 10 and 2.
        SCOPED_TRACE(c.driveMode * 10 + static_cast<int32_t>(c.flags));
        RagScene scene(2);
        ASSERT_TRUE(scene.CreatePlain());
        scene.ragdoll.driveMode = c.driveMode;
        scene.ragdoll.ragdollFlags = c.flags;
        // The pose drive is on in every case, so only the mode and the flag decide whether the
        // joint is reaimed.
        scene.ragdoll.poseDrive = 1;
        // B's bone turned a quarter about X (its twist axis): Y goes to Z.
        Mat44 turned = kMat44Identity;
        turned.r[1] = {0, 0, 1, 0};
        turned.r[2] = {0, -1, 0, 0};
        turned.r[3] = {1, 2, 0, 1};
        // The target of A is not turned, so its plane axis Y is also Y in the world.
        scene.ragdoll.bones[0].boneTarget = Mat44SetTranslation({0, 2, 0, 1});
        scene.ragdoll.bones[1].boneTarget = turned;
        kit::Constraint* joint = scene.system.constraints[0].constraint;
        kit::RagdollFrame a, b;
        joint->GetRagdollFrames(a, b);
        // The joint starts with B's plane axis along Y, which is what the cases without reaiming
        // must still show afterwards.
        ASSERT_NEAR(b.plane.y, 1.0f, 1e-5f);
        scene.ragdoll.Update(0, RagStep(1.0f / 60.0f), 0);
        joint->GetRagdollFrames(a, b);
        if (c.reaimed) {
            // A's world Y seen from B's turned body: -Z.
            EXPECT_NEAR(b.plane.y, 0.0f, 1e-5f);
            // The components are the dot products of the world's Y with the rows of B's target: 0
            // with row 0, 0 with row 1 and -1 with row 2.
            EXPECT_NEAR(b.plane.z, -1.0f, 1e-5f);
        } else {
            EXPECT_NEAR(b.plane.y, 1.0f, 1e-5f);
        }
        EXPECT_NEAR(a.plane.y, 1.0f, 1e-5f);  // A's own axis stays
    }
}

// The velocity drive of drive mode 0 sends each flagged body towards its bone's target in one step.
TEST(RagDollUpdate, ThePoseDriveGivesFlaggedBodiesTheVelocityToReachTheirTargets) {
    RagScene scene(2);
    ASSERT_TRUE(scene.CreatePlain());
    scene.ragdoll.AddToWorld(scene.world);
    scene.ragdoll.poseDrive = 1;
    scene.ragdoll.bones[0].boneTarget = Mat44SetTranslation({0, 2, 0, 1});
    scene.ragdoll.bones[1].boneTarget = Mat44SetTranslation({1, 2.5f, 0, 1});  // half a metre up
    // Only bodies whose record carries this flag are driven.
    scene.ragdoll.bones[1].driveFlag = 1;
    const float h = 1.0f / 60.0f;
    scene.ragdoll.Update(0, RagStep(h), 0);
    // Half a metre in a sixtieth of a second is 30 metres per second. The world is not stepped in
    // between, so this is the velocity as the drive set it.
    EXPECT_NEAR(scene.Body(1)->GetLinearVelocity().y, 0.5f / h, 1e-2f);
    EXPECT_NEAR(scene.Body(0)->GetLinearVelocity().y, 0.0f, 1e-6f);  // not flagged
    // With the drive off nothing is given.
    scene.Body(1)->SetLinearVelocity({0, 0, 0, 0});
    scene.ragdoll.poseDrive = 0;
    scene.ragdoll.Update(0, RagStep(h), 0);
    EXPECT_NEAR(scene.Body(1)->GetLinearVelocity().y, 0.0f, 1e-6f);
}

// In drive mode 1 a powered link's target is the turn of B's target relative to A's, from the link's
// initial rotation.
TEST(RagDollUpdate, PoweredLinksTakeTheirTargetsFromTheBoneTargets) {
    ChainScene scene;
    scene.ragdoll.AddToWorld(scene.world);
    scene.ragdoll.poseDrive = 1;
    // Every bone first gets its rest place as target, so that the single turned bone below is the
    // only difference.
    for (oxPhysRagDollBone& r : scene.ragdoll.bones)
        r.boneTarget = Mat44SetTranslation({static_cast<float>(r.bone), 2, 0, 1});
    // Bone 2 turned a quarter about Z relative to bone 1.
    Mat44 turned = kMat44Identity;
    turned.r[0] = {0, 1, 0, 0};
    turned.r[1] = {-1, 0, 0, 0};
    turned.r[3] = {2, 2, 0, 1};
    scene.ragdoll.bones[2].boneTarget = turned;
    scene.ragdoll.Update(0, RagStep(1.0f / 60.0f), 0);
    kit::PoweredChain* chain = scene.ragdoll.chains[0].instance;
    const kit::Vector4 held = chain->GetTarget(0);
    // Link 0 joins bones 0 and 1, neither of which is turned, so its target is the identity. A
    // quaternion and its negative are the same rotation, hence the absolute value.
    EXPECT_NEAR(std::fabs(held.w), 1.0f, 1e-5f);
    const kit::Vector4 q = chain->GetTarget(1);
    // A quarter turn has a half angle of 45 degrees, whose sine and cosine are both the square
    // root of one half.
    const float s = std::sqrt(0.5f);
    EXPECT_NEAR(std::fabs(q.z), s, 1e-4f);
    EXPECT_NEAR(std::fabs(q.w), s, 1e-4f);
    EXPECT_NEAR(q.x, 0.0f, 1e-5f);
    EXPECT_NEAR(q.y, 0.0f, 1e-5f);
}

// ---- Safe collision restore ----

struct FakeObjects {
    // The bodies belong to no world and are only told apart by their addresses; no contact ever
    // arises between them by itself.
    FakeObjects() {
        for (int i = 0; i < 40; ++i)
            bodies.push_back(MakeBox(nullptr, 10.0f * i, 50, 0, 0.1f, 1));
    }
    // One reference for each box is held here. The tests declare this object before the listener,
    // so the boxes outlive it.
    ~FakeObjects() {
        for (kit::Body* b : bodies)
            b->RemoveReference();
    }
    std::vector<kit::Body*> bodies;
};

TEST(SafeRestore, OnlyAcceptOnlyEntriesAreAccepted) {
    FakeObjects o;
    oxPhysSafeCollisionRestoreListener l;
    EXPECT_EQ(l.GetEventMask(), 1u);
    l.Register(o.bodies[0], o.bodies[10], true, false);
    l.Register(o.bodies[0], o.bodies[11], true, true);
    l.Register(o.bodies[0], o.bodies[12], false, false);
    l.Register(o.bodies[0], o.bodies[13], false, true);
    oxPhysCollisionInfo info;
    info.other = o.bodies[0];
    // Of the four flag combinations, only the first flag set with the second clear lets a contact
    // through. The fifth body was not registered with body 0 and is accepted.
    const bool expected[] = {true, false, false, false, true};
    for (int i = 0; i < 5; ++i) {
        info.object = o.bodies[10 + i];
        EXPECT_EQ(l.OnContactPointAdded(info), expected[i]) << i;
    }
    // Entries count for their own pair: body 11 is refused with body 0 but accepted with body 1,
    // which has no record.
    info.other = o.bodies[1];
    info.object = o.bodies[11];
    EXPECT_TRUE(l.OnContactPointAdded(info));
}

TEST(SafeRestore, AnUntouchedRecordIsDroppedAndOrderKept) {
    FakeObjects o;
    oxPhysSafeCollisionRestoreListener l;
    for (int i = 0; i < 3; ++i)
        l.Register(o.bodies[i], o.bodies[20], false, true);
    // The three calls form a cycle: clear the marks, let the contacts of a step set them again,
    // then drop what was not touched.
    l.ClearTouchedMarks();
    oxPhysCollisionInfo info;
    info.object = o.bodies[20];
    info.other = o.bodies[0];
    // A refused contact still marks its record as touched, which is what keeps the record alive.
    EXPECT_FALSE(l.OnContactPointAdded(info));
    info.other = o.bodies[2];
    EXPECT_FALSE(l.OnContactPointAdded(info));
    l.DropUntouchedRecords();
    ASSERT_EQ(l.recordCount, 2);
    // The record in the middle goes and the one behind it moves up, so the records stay packed in
    // their old order.
    EXPECT_EQ(l.records[0].other, o.bodies[0]);
    EXPECT_EQ(l.records[1].other, o.bodies[2]);
    // With its record gone, the pair collides normally again.
    info.other = o.bodies[1];
    EXPECT_TRUE(l.OnContactPointAdded(info));
}

TEST(SafeRestore, ASeventeenthObjectOrAThirtyThirdBoneIsNotRecorded) {
    FakeObjects o;
    oxPhysSafeCollisionRestoreListener l;
    for (int i = 0; i < 17; ++i)
        l.Register(o.bodies[i], o.bodies[39], false, true);
    // There is room for sixteen other objects; the seventeenth registration is dropped without an
    // error.
    EXPECT_EQ(l.recordCount, 16);
    oxPhysCollisionInfo info;
    info.object = o.bodies[39];
    info.other = o.bodies[16];
    // A pair that found no room is treated like one that was never registered, so its contact is
    // accepted.
    EXPECT_TRUE(l.OnContactPointAdded(info));
    oxPhysSafeCollisionRestoreListener m;
    std::vector<kit::Body*> bones;
    for (int i = 0; i < 33; ++i) {
        bones.push_back(MakeBox(nullptr, 0, 0, 5.0f * i, 0.1f, 1));
        m.Register(o.bodies[0], bones.back(), false, true);
    }
    // One record holds 32 bodies, the indices 0 to 31. The check on either side of that border
    // follows.
    EXPECT_EQ(m.records[0].bodyCount, 32);
    info.other = o.bodies[0];
    info.object = bones[32];
    EXPECT_TRUE(m.OnContactPointAdded(info));
    info.object = bones[31];
    EXPECT_FALSE(m.OnContactPointAdded(info));
    for (kit::Body* b : bones)
        b->RemoveReference();
}

TEST(SafeRestore, RegistrationRecordsOverlapsButNeverTheAttachBody) {
    PhysicsLibrary library(0);
    RagScene scene(3);
    ASSERT_TRUE(scene.CreatePlain());
    scene.ragdoll.AddToWorld(scene.world);
    // A crate overlapping bodies 0 and 2 (the attach body is body 0).
    kit::Body* crate = MakeBox(scene.world, 1, 2, 0, 1.3f, 10, kit::kMotionFixed);
    // Registration looks at the overlaps of this moment, so the crate has to be in the world
    // beforehand.
    RegisterSafeCollisionRestore(scene.ragdoll);
    EXPECT_TRUE(IsSafeCollisionRestoreRegistered(scene.ragdoll));
    ASSERT_EQ(scene.ragdoll.safeRestore.recordCount, 1);
    const auto& record = scene.ragdoll.safeRestore.records[0];
    EXPECT_EQ(record.other, crate);
    for (int32_t i = 0; i < record.bodyCount; ++i)
        EXPECT_NE(record.bodies[i].body, scene.Body(0));
    // The crate reaches all three boxes, but body 0 is left out, so two entries remain.
    EXPECT_EQ(record.bodyCount, 2);
    scene.ragdoll.Reset(kMat44Identity);
    EXPECT_FALSE(IsSafeCollisionRestoreRegistered(scene.ragdoll));
    // The crate is not part of the scene's system, so the scene's teardown does not remove it from
    // the world.
    scene.world->RemoveBody(crate);
    crate->RemoveReference();
}

// ---- Tuning and export ----

TEST(RagDollTuning, AClosedLimitThatIsPushedOpensAStepAtATime) {
    RagScene scene(2);
    ASSERT_TRUE(scene.CreatePlain());
    scene.ragdoll.AddToWorld(scene.world);
    EndLimitTuning(scene.ragdoll);  // without a beginning: nothing
    EXPECT_EQ(scene.ragdoll.driveMode, 0);
    scene.ragdoll.driveMode = 1;
    BeginLimitTuning(scene.ragdoll, true);
    EXPECT_EQ(scene.ragdoll.driveMode, 0);
    // The mode is changed between two beginnings to show that the second does not save it: the
    // stored value stays 1 and not 4.
    scene.ragdoll.driveMode = 4;
    BeginLimitTuning(scene.ragdoll, true);  // keeps the first saved values
    EXPECT_EQ(scene.ragdoll.savedDriveMode, 1);
    EXPECT_EQ(scene.ragdoll.ragdollFlags & 3u, 3u);
    EXPECT_EQ(scene.Body(1)->GetMotionType(), kit::kMotionKeyframed);
    kit::Constraint* joint = scene.system.constraints[0].constraint;
    kit::RagdollLimits l;
    joint->GetRagdollLimits(l);
    // Beginning closes the limits, so that they can open only as far as the motion pushes them.
    EXPECT_EQ(l.planeMax, 0.0f);
    // Both bodies keyframed: the joint never pushes, so its limits keep their values and the hold runs.
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(TickLimitTuning(scene.ragdoll, 0.1f));
    // One second without a push has neither opened a limit nor ended the tuning.
    joint->GetRagdollLimits(l);
    EXPECT_EQ(l.twistMin, 0.0f);
    for (int i = 0; i < 10; ++i)
        TickLimitTuning(scene.ragdoll, 0.1f);
    // Twenty ticks of 0.1 make about two seconds without a push, and the next tick reports that
    // the tuning is done.
    EXPECT_TRUE(TickLimitTuning(scene.ragdoll, 0.1f));
    EndLimitTuning(scene.ragdoll);
    // The end brings back the mode saved by the first beginning, along with the old flags and
    // motion types.
    EXPECT_EQ(scene.ragdoll.driveMode, 1);
    EXPECT_EQ(scene.ragdoll.ragdollFlags, 0u);
    EXPECT_EQ(scene.Body(1)->GetMotionType(), kit::kMotionDynamic);
}

TEST(RagDollTuning, ALimitTheSolverPushesOpensByOneThousandthARadianAStep) {
    RagScene scene(2);
    ASSERT_TRUE(scene.CreatePlain());
    scene.ragdoll.AddToWorld(scene.world);
    // One body has to be held and the other left free, so that gravity loads the joint.
    scene.Body(0)->SetMotionType(kit::kMotionFixed);
    kit::Constraint* joint = scene.system.constraints[0].constraint;
    kit::RagdollLimits closed;
    joint->SetRagdollLimits(closed);
    // The state is set by hand, because BeginLimitTuning would keyframe the bodies and the joint
    // would then never push.
    scene.ragdoll.tuningActive = 1;
    scene.ragdoll.limitsOpening = 1;
    for (int i = 0; i < 5; ++i)
        scene.world->Step(1.0f / 60.0f);
    EXPECT_FALSE(TickLimitTuning(scene.ragdoll, 1.0f / 60.0f));
    // Both plane limits started at 0 and only the side that is pushed opens, so the sum of their
    // absolute values is one step, whichever side it was.
    kit::RagdollLimits l;
    joint->GetRagdollLimits(l);
    // Gravity turns the free body down about Z: the plane limit pushes and opens one step.
    EXPECT_NEAR(std::fabs(l.planeMin) + std::fabs(l.planeMax), 0.001f, 1e-6f);
    // Tuning was switched on without BeginLimitTuning, so it is also switched off by hand before
    // the scene goes.
    scene.ragdoll.tuningActive = 0;
}

TEST(RagDollExport, OnlyRagdollJointsAreWrittenInTheTablesOrder) {
    RagScene scene(3);
    // Constraint 0 becomes breakable (not written), a ball joint is added (not written).
    scene.system.constraints[0].constraint->MakeBreakable(100, false, 0);
    scene.AddJoint(kit::Constraint::CreateBallAndSocket(scene.Body(0), scene.Body(2), {1, 2, 0, 1}), 0xBA11,
                   kPhysJointBall);
    // The largest 64-bit hash shows how the number is printed: as a signed value it would come out
    // as -1.
    scene.system.constraints[1].hash = 0xFFFFFFFFFFFFFFFFull;
    ASSERT_TRUE(scene.CreatePlain());
    const std::string text = MechanismOverloadText(scene.ragdoll);
    // The text is compared exactly, down to the indentation and the six decimals. Of the three
    // constraints one is written, with the limits the scene gave its joints.
    const char* golden =
        "<MechanismOverload hashcode=\"20817\" nb_constraints_overload=\"1\">\n"
        "  <Constraint hashcode_local=\"18446744073709551615\">\n"
        "    <Type>RAGDOLL</Type>\n"
        "    <DofLimiters angle_min=\"-0.500000\" angle_max=\"0.500000\" angle_cone=\"1.000000\" "
        "twist_min=\"-0.500000\" twist_max=\"0.500000\"/>\n"
        "    <BodyA>\n"
        "      <Plane x=\"0.000000\" y=\"1.000000\" z=\"0.000000\"/>\n"
        "      <Twist x=\"1.000000\" y=\"0.000000\" z=\"0.000000\"/>\n"
        "    </BodyA>\n"
        "    <BodyB>\n"
        "      <Plane x=\"0.000000\" y=\"1.000000\" z=\"0.000000\"/>\n"
        "      <Twist x=\"1.000000\" y=\"0.000000\" z=\"0.000000\"/>\n"
        "    </BodyB>\n"
        "  </Constraint>\n"
        "</MechanismOverload>\n";
    EXPECT_EQ(text, golden);
}

TEST(RagDollExport, WithoutRagdollJointsTheCountIsZeroAndHashesAreUnsigned) {
    RagScene scene(2);
    scene.system.constraints[0].constraint->MakeBreakable(100, false, 0);
    ASSERT_TRUE(scene.CreatePlain());
    // There is a constraint but none that is written, so the element closes itself with a count of
    // 0.
    EXPECT_EQ(MechanismOverloadText(scene.ragdoll),
              "<MechanismOverload hashcode=\"20817\" nb_constraints_overload=\"0\"/>\n");
    // A single box has no joint at all, and then the text is empty instead of an element with a
    // count of 0.
    RagScene bare(1);
    ASSERT_TRUE(bare.CreatePlain());
    EXPECT_EQ(MechanismOverloadText(bare.ragdoll), "");
    // With nothing to write the export succeeds, although the path lies in a directory that does
    // not exist.
    EXPECT_TRUE(ExportMechanismOverload(bare.ragdoll, "/nonexistent/dir/x.xmlovl"));
}

}  // namespace
}  // namespace physics_test
