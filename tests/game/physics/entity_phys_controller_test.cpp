// The entity physics controller: the breakable creation descriptor and root piece taken from an entity's
// body descriptor, and the one body a plain primitive makes.
#include "game/physics/entity_phys_controller.h"

#include <gtest/gtest.h>

#include "engine/physics/kit_convert.h"

namespace {

TEST(EntityPhysControllerTest, TheBreakableDescriptorTakesTheProgressiveModeFromTheBodyDescriptor) {
    struct Case {
        int32_t progressive;
        uint32_t mode;
    };
    // Only 1 to 4 select a mode: 1, 2 and 3 share mode 1, and 4 is mode 2. The out-of-range values
    // 5 and -1 also come out as mode 0, but they are not treated as off: the resistance 0.9 and
    // deformation 0.3 are still taken over, while 0 itself gives the defaults 0.5 and 0.05.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 0}, {-1, 0}};
    for (const Case& c : cases) {
        CPhysBreakableBodyDesc desc;
        desc.progressiveBreakage = c.progressive;
        desc.resistance = 0.9f;
        desc.maxDeformation = 0.3f;
        desc.convexity = 1;
        desc.linearDamping = 0.2f;
        desc.flotationCoefficient = 0.7f;
        const oxPhysBreakableDesc out = MakeBreakableDesc(desc);
        EXPECT_EQ(out.progressive, c.mode) << c.progressive;
        EXPECT_EQ(out.providerKind, 1u);
        EXPECT_FLOAT_EQ(out.linearDamping, 0.2f);
        EXPECT_FLOAT_EQ(out.flotationCoefficient, 0.7f);
        // Off: the defaults, whatever the deformation and resistance hold.
        EXPECT_FLOAT_EQ(out.stiffness, c.progressive == 0 ? 0.5f : 0.9f) << c.progressive;
        EXPECT_FLOAT_EQ(out.tolerance, c.progressive == 0 ? 0.05f : 0.3f) << c.progressive;
    }
    // A plain body's descriptor: concave lists, no progressive breakage.
    const oxPhysBreakableDesc plain = MakeBreakableDesc(CPhysBodyDesc{});
    EXPECT_EQ(plain.providerKind, 2u);
    EXPECT_EQ(plain.progressive, 0u);
}

TEST(EntityPhysControllerTest, TheRootIsControlledElseTheControlledBoneElseNone) {
    oxPhysData data;
    data.bodies.index = {{0xB0DE, 0, 0}, {0xB0E5, 1, 0}};
    CPhysBodyDesc desc;
    // A name counts only if the data's index holds it. 0x1234 is not there, so the choice falls to
    // the bone 0xB0E5; once the controlled name is found, it wins over the bone. With neither
    // found the answer is 0.
    desc.controlled = 0x1234;
    desc.controlledBone = 0xB0E5;
    EXPECT_EQ(SelectRootPiece(desc, data), 0xB0E5u);
    desc.controlled = 0xB0DE;
    EXPECT_EQ(SelectRootPiece(desc, data), 0xB0DEu);
    desc.controlled = desc.controlledBone = 0x77;
    EXPECT_EQ(SelectRootPiece(desc, data), 0u);
}

TEST(EntityPhysControllerTest, APrimitiveMakesOneBodyAtTheStartOnLayerThree) {
    oxPhysPrimitive box;
    box.type = oxPhysPrimitive::kBox;
    box.mass = 40;
    box.halfExtents = {0.5f, 0.5f, 0.5f, 0};
    box.radius = 0;
    CPhysBodyDesc desc;
    desc.carryDamping = 0.5f;
    desc.config = 3;
    CEntityPhysController controller;
    const Mat44 start = Mat44SetTranslation({2, 7, -1, 1});
    ASSERT_TRUE(controller.SetUp(desc, nullptr, &box, start, "Box"));
    ASSERT_NE(controller.rootBody, nullptr);
    // A primitive has no pieces to choose a root from, so the controller's own body is the root.
    EXPECT_EQ(controller.rootBody, controller.ownBody);
    EXPECT_FLOAT_EQ(controller.rootBody->GetMass(), 40.0f);
    EXPECT_NEAR(controller.rootBody->GetPosition().y, 7.0f, 1e-6f);
    EXPECT_EQ(controller.rootBody->GetFilterInfo() & 0x1F, 3u);
    // The low 16 bits carry the damping fraction, 0.5 as 0x7FFF, and the config number 3 starts at
    // bit 16.
    EXPECT_EQ(controller.dampingWord, 0x7FFFu | (3u << 16));
    EXPECT_TRUE(controller.flags & kPhysOutOfWorld);  // its entity adds it when activated
    EXPECT_TRUE(controller.IsType(kPhysKindRigid));
    EXPECT_TRUE(controller.IsType(kPhysKindPartial));
    EXPECT_FALSE(controller.IsType(kPhysKindCharacter));
    box.ReleaseShape();

    // With neither physics data nor a primitive there is nothing to make a body from, and SetUp
    // reports that by returning false.
    CEntityPhysController none;
    EXPECT_FALSE(none.SetUp(desc, nullptr, nullptr, start, "Nothing"));
}

}  // namespace
