// A hit's impulse reaches the struck entity's body through the kit once the physics parts are installed.
#include "game/physics/entities/entity_body_parts.h"

#include <gtest/gtest.h>

#include "game/objects/entities/entity.h"
#include "game/objects/messages/entity_messages.h"
#include "tests/engine/physics/physics_fixture.h"

namespace {

using physics_test::MakeBox;
using physics_test::TableSystem;

// The physics parts installed for one test, the default put back after it.
class EntityBodyPartsTest : public ::testing::Test {
  protected:
    void SetUp() override { InstallPhysicsEntityParts(); }
    void TearDown() override { RemovePhysicsEntityParts(); }

    // A hit on `body` carrying `impulse` (its length in w, as the hit senders fill it).
    static CMsgEntHit Hit(oxPhysController* body, Vec4 impulse) {
        CMsgEntHit hit;
        hit.hitBody = body;
        impulse.w = std::sqrt(impulse.x * impulse.x + impulse.y * impulse.y + impulse.z * impulse.z);
        hit.impulse = impulse;
        return hit;
    }
};

kit::Vector4 Velocity(kit::Body* body) {
    return body->GetLinearVelocity();
}

// A 2 kg box struck by an impulse of 8 along y: 4 m/s along y, none across; with a point off its centre it
// turns as well. Flagged hits and hits without an impulse leave it still.
TEST_F(EntityBodyPartsTest, AHitPushesTheBodyByTheImpulseItCarries) {
    struct Case {
        const char* what;
        uint32_t flags;
        bool withPoint;
        bool noImpulse;
        float expectedVy;
        bool turns;
    };
    const Case cases[] = {
        {"plain", 0, false, false, 4.0f, false},
        {"at a point off the centre", 0, true, false, 4.0f, true},
        {"the point ignored", CMsgEntHit::kIgnoreHitPoint, true, false, 4.0f, false},
        {"no physical reaction", CMsgEntHit::kNoPhysicalReaction, false, false, 0.0f, false},
        {"no impulse", 0, false, true, 0.0f, false},
    };
    for (const Case& c : cases) {
        kit::Body* box = MakeBox(nullptr, 10, 5, 0, 0.5f, 2);
        oxPhysControllerPureDyn controller;
        ASSERT_TRUE(controller.AttachToBody(box, {}));
        CEntity struck;
        CMsgEntHit hit = Hit(&controller, {0, 8, 0, 0});
        hit.flags = c.flags;
        if (c.withPoint) hit.hitPoint = {10.5f, 5, 0, 1};
        if (c.noImpulse) hit.impulse.w = -1.0f;
        EXPECT_EQ(struck.OnMsgHit(nullptr, hit), 1) << c.what;
        EXPECT_NEAR(Velocity(box).y, c.expectedVy, 1e-4f) << c.what;
        EXPECT_NEAR(Velocity(box).x, 0.0f, 1e-6f) << c.what;
        const kit::Vector4 spin = box->GetAngularVelocity();
        EXPECT_EQ(std::fabs(spin.z) > 1e-3f, c.turns) << c.what << ": spin " << spin.z;
        controller.Detach();
        box->RemoveReference();
    }
}

// A controller over a system of bodies: the hit's part id names the body that takes the impulse; an id the
// system does not know falls back to the root body.
TEST_F(EntityBodyPartsTest, TheNamedPartTakesTheImpulse) {
    TableSystem system;
    kit::Body* root = MakeBox(nullptr, 0, 5, 0, 0.5f, 1);
    kit::Body* lid = MakeBox(nullptr, 0, 6, 0, 0.5f, 1);
    system.AddBody(root, 0xA0);
    system.AddBody(lid, 0xA1);
    oxPhysControllerPureDyn controller;
    ASSERT_TRUE(controller.AttachToSystem(&system, nullptr, oxPhysAttachParams{}));
    CEntity struck;

    CEntityParts& parts = EntityParts();
    EXPECT_TRUE(parts.BodyHasPart(&controller, 0xA1));
    EXPECT_FALSE(parts.BodyHasPart(&controller, 0xBAD));
    EXPECT_FALSE(parts.BodyHasPart(&controller, 0));

    CMsgEntHit onLid = Hit(&controller, {3, 0, 0, 0});
    onLid.hitPartId = 0xA1;
    struck.OnMsgHit(nullptr, onLid);
    EXPECT_NEAR(Velocity(lid).x, 3.0f, 1e-4f);
    EXPECT_NEAR(Velocity(root).x, 0.0f, 1e-6f);

    CMsgEntHit unknownPart = Hit(&controller, {0, 0, 2, 0});
    unknownPart.hitPartId = 0xBAD;
    struck.OnMsgHit(nullptr, unknownPart);
    EXPECT_NEAR(Velocity(controller.rootBody).z, 2.0f, 1e-4f);
    controller.Detach();
}

// Without the physics parts (the entity base's default) the impulse goes nowhere: the installation is what
// connects hits to the kit.
TEST_F(EntityBodyPartsTest, TheDefaultPartsMoveNothing) {
    RemovePhysicsEntityParts();
    kit::Body* box = MakeBox(nullptr, 0, 5, 0, 0.5f, 2);
    oxPhysControllerPureDyn controller;
    ASSERT_TRUE(controller.AttachToBody(box, {}));
    CEntity struck;
    CMsgEntHit hit = Hit(&controller, {0, 8, 0, 0});
    struck.OnMsgHit(nullptr, hit);
    EXPECT_NEAR(Velocity(box).y, 0.0f, 1e-6f);
    controller.Detach();
    box->RemoveReference();
}

}  // namespace
