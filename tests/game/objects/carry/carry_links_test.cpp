#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/config/game_config.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/carry/carry_links.h"
#include "game/objects/entities/entity.h"
#include "game/objects/fx_resource.h"
#include "game/objects/messages/entity_messages.h"
#include "tests/engine/physics/physics_fixture.h"
#include "tests/game/objects/fake_fx.h"
#include "tests/game/objects/fake_physics.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::FakeController;
using zorva::test::FakeFxManager;
using zorva::test::FakeWorld;

const CFxResource kCarriedEffect;

// An entity that writes down the carry messages it receives, in order.
class CarryRecorder : public CEntity {
  public:
    CarryRecorder(const char* who, std::vector<std::string>& log) : log_(log) {
        name = who;
        classDesc = &CEntity::s_ClassDesc;
    }
    int32_t HandleMessage(CEntity* sender, CMsg& message, EntityMsgThunk entityHandler,
                          BehaviorMsgThunk behaviorHandler) override {
        std::string line = std::string(name) + " ";
        if (auto* m = dynamic_cast<CMsgEntCarriedBegin*>(&message))
            line += "CarriedBegin " + std::to_string(m->carryFlags);
        else if (auto* m = dynamic_cast<CMsgEntCarryBegin*>(&message))
            line += "CarryBegin " + std::to_string(m->carryFlags);
        else if (auto* m = dynamic_cast<CMsgEntCarryEnd*>(&message))
            line += "CarryEnd " + std::to_string(m->carryFlags);
        else if (auto* m = dynamic_cast<CMsgEntCarriedEnd*>(&message))
            line += "CarriedEnd " + std::to_string(m->attachId);
        else
            line += "other";
        log_.push_back(line);
        return CEntity::HandleMessage(sender, message, entityHandler, behaviorHandler);
    }

  private:
    std::vector<std::string>& log_;
};

// A rigid body that can go back to its loaded motion type.
class CarryBody : public FakeController {
  public:
    void RestoreMotionType() override {
        motionType = kPhysMotionDynamic;
        ++restores;
    }
    int restores = 0;
};

// An actor whose animated transform is a translation by its value along X.
class ValueAnimatedActor : public CActorEntity {
  public:
    ValueAnimatedActor() { classDesc = &CActorEntity::s_ClassDesc; }
    void GetTransformAtValue(Mat44& out, float value) const override {
        out = Mat44SetTranslation({value, 0, 0, 1});
    }
    void GetLinkTransformAtValue(Mat44& out, const Mat44*, float value) const override {
        out = Mat44Mul(Mat44SetTranslation({value, 0, 0, 1}), worldMatrix);
    }
};

Mat44 CarryTurned(float angle, const Vec4& position) {
    Mat44 m = Mat44SetIdentity();
    MatrixPreRotateY(m, angle);
    m.r[3] = position;
    return m;
}

void ExpectMatrixNear(const Mat44& a, const Mat44& b) {
    for (int r = 0; r < 4; ++r) {
        EXPECT_NEAR(a.r[r].x, b.r[r].x, 1e-5f) << "row " << r;
        EXPECT_NEAR(a.r[r].y, b.r[r].y, 1e-5f) << "row " << r;
        EXPECT_NEAR(a.r[r].z, b.r[r].z, 1e-5f) << "row " << r;
        EXPECT_NEAR(a.r[r].w, b.r[r].w, 1e-5f) << "row " << r;
    }
}

class CarryLinkTest : public zorva::test::ObjectModelTest {
  protected:
    CarryLinkTest() {
        g_GameConfig.System.MaxCarriedFxes = 8;
        g_GameConfig.System.MaxCarriedEntities = 8;
        CreateAttachmentPools();
        carrier.worldMatrix = CarryTurned(0.3f, {1, 2, 3, 1});
    }
    ~CarryLinkTest() override {
        while (carrier.attachedFx.head)
            carrier.ReleaseFxLink(carrier.attachedFx.head->Handle);
        DestroyAttachmentPools();
        g_GameConfig.System = {};
    }

    std::vector<std::string> log;
    CarryRecorder carrier{"Carrier", log};
    CarryRecorder carried{"Carried", log};
    FakeFxManager effects;
};

// How the carried thing follows the carrier's turn by 0.8 and move to (5, 0, -2), by carry flags. The
// link is made with the carrier turned by 0.3 at (1, 2, 3) and the child at a turn of 0.1 at (2, 2, 2).
TEST_F(CarryLinkTest, EvaluateFollowsByCarryFlags) {
    const Mat44 child = CarryTurned(0.1f, {2, 2, 2, 1});
    const Mat44 local = CarryTurned(-0.2f, {0, 1, 0, 1});
    const Mat44 moved = CarryTurned(0.8f, {5, 0, -2, 1});
    struct Case {
        uint32_t flags;
        bool explicitLocal;
        Mat44 expected;
    };
    const Mat44 linkTime = Mat44Mul(child, Mat44InverseRigid(carrier.worldMatrix));
    Mat44 positionOnly = Mat44Mul(local, moved);
    positionOnly = Mat44SetTranslation(positionOnly.r[3]);
    Mat44 rotationOnly = Mat44Mul(local, moved);
    rotationOnly.r[3] = {0, 0, 0, 1};
    const Case cases[] = {
        // Both: Local x anchor.
        {0x6, true, Mat44Mul(local, moved)},
        // Relative with both: the link-time placement kept in the moved anchor.
        {0x7, false, Mat44Mul(linkTime, moved)},
        // Relative, position only: the link-time orientation, moved by the anchor's displacement.
        {0x3, false, Mat44Mul(child, Mat44SetTranslation({4, -2, -5, 1}))},
        // Neither relative nor both: position alone (rotation identity), rotation alone (at the origin).
        {0x2, true, positionOnly},
        {0x4, true, rotationOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        CCarryLink link;
        carrier.worldMatrix = CarryTurned(0.3f, {1, 2, 3, 1});
        CCarryLink::Attach(&carrier, link, c.flags, &child, c.explicitLocal ? &local : nullptr, 0, 0,
                           kCarryNoAnchorValue);
        carrier.worldMatrix = moved;
        Mat44 world;
        CCarryLink::Evaluate(link, world, nullptr);
        ExpectMatrixNear(world, c.expected);
        link.Carrier.Reset();
    }
}

// With flags 0x6 and no anchor the Local defaults to identity: the carried thing takes the carrier's
// matrix.
TEST_F(CarryLinkTest, WithoutRelativeOrLocalTheCarrierMatrixIsTaken) {
    CCarryLink link;
    const Mat44 child = CarryTurned(1.0f, {9, 9, 9, 1});
    CCarryLink::Attach(&carrier, link, kCarryDefault, &child, nullptr, 0, 0, kCarryNoAnchorValue);
    Mat44 world;
    CCarryLink::Evaluate(link, world, nullptr);
    ExpectMatrixNear(world, carrier.worldMatrix);
    link.Carrier.Reset();
}

// On an actor, a value of exactly -1.0 is no anchor value: the link follows the body. Any other value
// anchors it to the animated transform, at link time and after.
TEST_F(CarryLinkTest, AnAnchorValueOfMinusOneIsABodyLink) {
    ValueAnimatedActor actor;
    actor.worldMatrix = Mat44SetTranslation({1, 0, 0, 1});
    CCarryLink body, animated;
    CCarryLink::Attach(&actor, body, kCarryDefault, nullptr, nullptr, 0, 0, -1.0f);
    CCarryLink::Attach(&actor, animated, kCarryDefault, nullptr, nullptr, 0, 0, 2.0f);
    EXPECT_EQ(body.AnchorValue, -1.0f);
    EXPECT_EQ(animated.AnchorValue, 2.0f);
    EXPECT_EQ(animated.Reference.r[3].x, 3.0f);  // the transform at 2 composed with the world matrix
    Mat44 world;
    CCarryLink::Evaluate(body, world, nullptr);
    EXPECT_EQ(world.r[3].x, 1.0f);
    CCarryLink::Evaluate(animated, world, nullptr);
    EXPECT_EQ(world.r[3].x, 3.0f);
    // A plain entity carrier keeps no anchor ids.
    CCarryLink plain;
    CCarryLink::Attach(&carrier, plain, kCarryDefault, nullptr, nullptr, 7, 8, 2.0f);
    EXPECT_EQ(plain.BoneId, 0u);
    EXPECT_EQ(plain.SubObjectId, 0u);
    EXPECT_EQ(plain.AnchorValue, -1.0f);
    for (CCarryLink* l : {&body, &animated, &plain})
        l->Carrier.Reset();
}

// Start: the carried entity hears first, then the carrier with the flags; the body goes keyframed and
// the pair stops colliding. Stop: the carrier hears first, then the carried entity; the body is restored.
TEST_F(CarryLinkTest, StartAndStopSendTheirMessagesInOrderAndSetTheBody) {
    FakeWorld world;
    CarryBody carrierBody, carriedBody;
    carrier.body = &carrierBody;
    carried.body = &carriedBody;
    CEntityCarryLink link;
    CEntityCarryLink::Start(link, &carrier, &carried, 0x6, nullptr, nullptr, 0, 0, -1.0f, 0, true);
    EXPECT_EQ(log, (std::vector<std::string>{"Carried CarriedBegin 6", "Carrier CarryBegin 6"}));
    EXPECT_EQ(carriedBody.motionType, static_cast<int32_t>(kPhysMotionKeyframed));
    ASSERT_EQ(world.exceptions.size(), 1u);
    EXPECT_EQ(carried.carrier.value, &carrier);
    log.clear();
    CEntityCarryLink::Stop(link);
    EXPECT_EQ(log, (std::vector<std::string>{"Carrier CarryEnd 6", "Carried CarriedEnd 0"}));
    EXPECT_EQ(carriedBody.restores, 1);
    EXPECT_EQ(carriedBody.motionType, static_cast<int32_t>(kPhysMotionDynamic));
    EXPECT_EQ(link.CarriedEntity(), nullptr);
    EXPECT_EQ(carried.carrier.value, nullptr);

    // 0x100 leaves the body's mode alone, 0x20 the pair's collisions.
    log.clear();
    world.exceptions.clear();
    CEntityCarryLink::Start(link, &carrier, &carried, 0x126, nullptr, nullptr, 0, 0, -1.0f, 0, true);
    EXPECT_EQ(log, (std::vector<std::string>{"Carried CarriedBegin 294", "Carrier CarryBegin 294"}));
    EXPECT_EQ(carriedBody.motionType, static_cast<int32_t>(kPhysMotionDynamic));
    EXPECT_TRUE(world.exceptions.empty());
    CEntityCarryLink::Stop(link);
    carrier.body = carried.body = nullptr;
}

// A carried entity follows; a hidden link leaves it where it is until shown; a carrier that has gone
// leaves the record inert (no messages on Stop).
TEST_F(CarryLinkTest, HiddenLinksAreNotUpdatedAndGoneCarriersSendNothing) {
    carried.worldMatrix = Mat44SetTranslation({2, 2, 3, 1});
    ASSERT_TRUE(carrier.CarryEntity(carried, nullptr));
    CEntityCarryLink& link = *carrier.carriedEntityLinks.head;
    carrier.worldMatrix = CarryTurned(0.3f, {1, 7, 3, 1});
    carrier.UpdateCarriedLinks();
    EXPECT_NEAR(carried.worldMatrix.r[3].y, 7.0f, 1e-5f);
    carrier.SuspendCarry(carried);
    carrier.worldMatrix = CarryTurned(0.3f, {1, 9, 3, 1});
    carrier.UpdateCarriedLinks();
    EXPECT_NEAR(carried.worldMatrix.r[3].y, 7.0f, 1e-5f);
    carrier.ResumeCarry(carried);  // shown and placed at once
    EXPECT_NEAR(carried.worldMatrix.r[3].y, 9.0f, 1e-5f);

    log.clear();
    link.Carrier.Reset();
    CEntityCarryLink::Update(link);  // inert: nothing is moved without a carrier
    EXPECT_NEAR(carried.worldMatrix.r[3].y, 9.0f, 1e-5f);
    carrier.UncarryEntity(carried);
    EXPECT_TRUE(log.empty());
}

// A carrier that goes releases its links also when a carried entity has gone before it.
TEST_F(CarryLinkTest, ACarrierGoesAfterTheEntityItCarried) {
    auto* dying = new CEntity;
    auto* gone = new CEntity;
    ASSERT_TRUE(dying->CarryEntity(*gone, nullptr));
    ASSERT_TRUE(dying->CarryEntity(carried, nullptr));
    dying->carriedEntityLinks.head->carried.Reset();  // as the gone entity's bank does
    delete gone;
    delete dying;
    EXPECT_EQ(carried.carrier.value, nullptr);
    EXPECT_EQ(AttachmentPoolUsed(0), 0u);
}

// An effect link whose instance ended goes only when made to go then; a hidden one stays untouched.
TEST_F(CarryLinkTest, EffectLinksFollowAndGoWhenDoneOnlyWhenAskedTo) {
    for (bool releaseWhenDone : {true, false}) {
        SCOPED_TRACE(releaseWhenDone);
        CLinkedFxInstance link;
        CLinkedFxInstance::StartArgs args;
        args.effect = &kCarriedEffect;
        args.releaseWhenDone = releaseWhenDone;
        ASSERT_TRUE(CLinkedFxInstance::Start(link, &carrier, args));
        oxFxFx* fx = link.Handle.Get();
        ASSERT_NE(fx, nullptr);
        EXPECT_EQ(fx->world[12], 1.0f);  // world-driven: placed on the carrier
        EXPECT_EQ(fx->world[13], 2.0f);
        carrier.worldMatrix = CarryTurned(0.3f, {4, 2, 3, 1});
        EXPECT_TRUE(CLinkedFxInstance::Update(link));
        EXPECT_EQ(fx->world[12], 4.0f);

        CLinkedFxInstance::Hide(link);
        EXPECT_NE(fx->flags & kFxHidden, 0u);
        carrier.worldMatrix = CarryTurned(0.3f, {6, 2, 3, 1});
        fx->flags |= kFxEnded;
        EXPECT_TRUE(CLinkedFxInstance::Update(link));  // hidden: kept and not moved
        EXPECT_EQ(fx->world[12], 4.0f);
        CLinkedFxInstance::Show(link);
        EXPECT_EQ(CLinkedFxInstance::Update(link), !releaseWhenDone);
        CLinkedFxInstance::Stop(link);
        EXPECT_FALSE(link.Handle.IsValid());
        carrier.worldMatrix = CarryTurned(0.3f, {1, 2, 3, 1});
    }
    // No instance: no link.
    effects.refuse = true;
    CLinkedFxInstance link;
    CLinkedFxInstance::StartArgs args;
    args.effect = &kCarriedEffect;
    EXPECT_FALSE(CLinkedFxInstance::Start(link, &carrier, args));
    link.Carrier.Reset();
}

// The carrier's pass releases a finished effect link whose record was made to go when done.
TEST_F(CarryLinkTest, TheCarriersPassReleasesFinishedEffectLinks) {
    CFxStartParams params;
    params.matrix = Mat44SetTranslation({1, 3, 3, 1});
    const oxFxHandle handle = carrier.LinkFxInstance(&kCarriedEffect, params);
    ASSERT_TRUE(handle.IsValid());
    CLinkedFxInstance& link = *carrier.attachedFx.head;
    CLinkedFxInstance::Show(link);  // outside list 3 it starts hidden
    carrier.worldMatrix = CarryTurned(0.3f, {1, 5, 3, 1});
    carrier.UpdateCarriedLinks();
    EXPECT_NEAR(handle.instance->world[13], 6.0f, 1e-5f);  // the start placement kept relative to the carrier
    handle.instance->flags |= kFxEnded;
    carrier.UpdateCarriedLinks();
    EXPECT_EQ(carrier.attachedFx.head, nullptr);
    EXPECT_EQ(AttachmentPoolUsed(3), 0u);
}

// A part of the carried entity's physics object is carried: its placement goes to the controller's
// linked-part matrix, the part alone is keyframed, the hidden link unlinks the part, and the end gives
// the part back its loaded motion. Linked as the reference body (0x80), the part becomes the root body
// for the carry and the controller's own root comes back after.
TEST_F(CarryLinkTest, APartOfTheCarriedBodyIsLinkedThroughItsController) {
    physics_test::PhysicsLibrary library{0};
    physics_test::TableSystem system;
    system.AddBody(physics_test::MakeBox(nullptr, 0, 0, 0), 0x11);
    system.AddBody(physics_test::MakeBox(nullptr, 3, 0, 0), 0x22);
    oxPhysControllerPureDyn body;
    ASSERT_TRUE(body.AttachToSystem(&system, nullptr, {}));
    const uint64_t root = body.rootHash;
    carried.body = &body;
    carrier.worldMatrix = Mat44SetIdentity();

    CEntityCarryLink link;
    CEntityCarryLink::Start(link, &carrier, &carried, 0x7, nullptr, nullptr, 0, 0, -1.0f, 0x22, true);
    EXPECT_EQ(link.subPartId, 0x22u);
    EXPECT_EQ(body.partLinked, 1);
    EXPECT_EQ(body.alternate, 0);
    EXPECT_EQ(body.linkedPartId, 0x22u);
    EXPECT_EQ(body.GetBodyMotionType(0x22), static_cast<uint32_t>(kPhysMotionKeyframed));
    EXPECT_EQ(body.GetBodyMotionType(0x11), static_cast<uint32_t>(kPhysMotionDynamic));
    // The part's data placement (the identity in these tables) kept relative to the carrier.
    EXPECT_NEAR(body.linkedPartMatrix.r[3].x, 0.0f, 1e-5f);
    carrier.worldMatrix = Mat44SetTranslation({1, 0, 0, 1});
    CEntityCarryLink::Update(link);
    EXPECT_NEAR(body.linkedPartMatrix.r[3].x, 1.0f, 1e-5f);
    EXPECT_EQ(carried.worldMatrix.r[3].x, 0.0f);  // the entity itself is not moved
    CEntityCarryLink::Hide(link);
    EXPECT_EQ(body.partLinked, 0);
    CEntityCarryLink::Show(link);
    EXPECT_EQ(body.partLinked, 1);
    log.clear();
    CEntityCarryLink::Stop(link);
    EXPECT_EQ(log, (std::vector<std::string>{"Carrier CarryEnd 7", "Carried CarriedEnd 34"}));
    EXPECT_EQ(body.partLinked, 0);
    EXPECT_EQ(link.subPartId, 0u);
    EXPECT_EQ(body.GetBodyMotionType(0x22), static_cast<uint32_t>(kPhysMotionDynamic));

    CEntityCarryLink::Start(link, &carrier, &carried, 0x86, nullptr, nullptr, 0, 0, -1.0f, 0x22, true);
    EXPECT_EQ(body.alternate, 1);
    EXPECT_EQ(body.rootHash, 0x22u);
    EXPECT_EQ(body.GetBodyMotionType(0x22), static_cast<uint32_t>(kPhysMotionKeyframed));
    CEntityCarryLink::Stop(link);
    EXPECT_EQ(body.rootHash, root);
    EXPECT_EQ(body.GetBodyMotionType(0x22), static_cast<uint32_t>(kPhysMotionDynamic));
    body.Detach();
    carried.body = nullptr;
}

// An actor without a skeleton keeps no bone: the sub-object id counts, and the value only without it.
// A sub-object the actor's hierarchy lacks gives the actor's world matrix.
TEST_F(CarryLinkTest, WithoutABoneTheSubObjectIsTheAnchor) {
    ValueAnimatedActor actor;
    actor.worldMatrix = Mat44SetTranslation({1, 0, 0, 1});
    CCarryLink link;
    CCarryLink::Attach(&actor, link, kCarryDefault, nullptr, nullptr, 5, 8, 2.0f);
    EXPECT_EQ(link.BoneId, 0u);
    EXPECT_EQ(link.SubObjectId, 8u);
    EXPECT_EQ(link.AnchorValue, -1.0f);
    Mat44 world;
    CCarryLink::Evaluate(link, world, nullptr);
    EXPECT_EQ(world.r[3].x, 1.0f);
    link.Carrier.Reset();
}

// The link's scale sizes the effect's axes, not its position.
TEST_F(CarryLinkTest, TheEffectScaleSizesTheAxes) {
    CLinkedFxInstance link;
    CLinkedFxInstance::StartArgs args;
    args.effect = &kCarriedEffect;
    args.scale = 2.0f;
    ASSERT_TRUE(CLinkedFxInstance::Start(link, &carrier, args));
    const float* w = link.Handle.Get()->world;
    EXPECT_NEAR(w[0] * w[0] + w[1] * w[1] + w[2] * w[2], 4.0f, 1e-4f);
    EXPECT_EQ(w[12], 1.0f);
    EXPECT_EQ(w[13], 2.0f);
    EXPECT_EQ(w[14], 3.0f);
    EXPECT_EQ(w[15], 1.0f);
    CLinkedFxInstance::Stop(link);
}

TEST(FxMessage, IntegerMessagesAreClampedToTheParameterRange) {
    oxFxParameterDesc desc{};
    desc.minimum.i = -2;
    desc.maximum.i = 5;
    for (auto [value, expected] : {std::pair{9, 5}, {-7, -2}, {3, 3}, {5, 5}, {-2, -2}}) {
        oxFxMessage<int32_t> message(0, 0, 0, value);
        message.Clamp(desc);
        EXPECT_EQ(message.value, expected) << value;
    }
}

}  // namespace
