// The entity physics controller: the breakable creation descriptor and root piece taken from an entity's
// body descriptor, and the one body a plain primitive makes.
#include "game/physics/entities/entity_phys_controller.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/physics/kit/kit_convert.h"

namespace {

// Each row runs the same breakable descriptor with a different progressive value. The checks
// separate what depends on that value (mode, stiffness, tolerance) from what is copied whatever it
// is (the damping and flotation).
TEST(EntityPhysControllerTest, TheBreakableDescriptorTakesTheProgressiveModeFromTheBodyDescriptor) {
    struct Case {
        int32_t progressive;
        uint32_t mode;
    };
    // Values 1 to 3 share mode 1, 4 has mode 2, and values outside 0 to 4 fall back to mode 0.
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
        // The defaults go with an input of 0, not with a resulting mode of 0: an input of 5 also
        // ends in mode 0 but still takes 0.9 and 0.3 from the descriptor.
        EXPECT_FLOAT_EQ(out.tolerance, c.progressive == 0 ? 0.05f : 0.3f) << c.progressive;
    }
    // A plain body's descriptor: concave lists, no progressive breakage.
    const oxPhysBreakableDesc plain = MakeBreakableDesc(CPhysBodyDesc{});
    EXPECT_EQ(plain.providerKind, 2u);
    EXPECT_EQ(plain.progressive, 0u);
}

// Breakable data has counted links; ordinary joints may stand beside them, a link that is not counted may
// not.
TEST(EntityPhysControllerTest, BreakableDataHasCountedLinksAndMayHoldOrdinaryJoints) {
    struct Case {
        std::vector<uint32_t> flags;
        bool breakable;
    };
    // No constraints, or ordinary joints alone, are not enough. In the last row the first link
    // would qualify by itself, but the uncounted one beside it turns the whole data down.
    const Case cases[] = {{{}, false},
                          {{0}, false},
                          {{kBreakRecordLink}, true},
                          {{kBreakRecordLink, 0}, true},
                          {{kBreakRecordLink, kBreakRecordLink | kBreakRecordNotCounted}, false}};
    for (const Case& c : cases) {
        oxPhysData data;
        // The single body is the same in every case, so only the constraint flags decide the
        // answer.
        data.bodies.records = {{0xA0, 0, 0}};
        for (uint32_t flags : c.flags)
            data.constraints.records.push_back({0xC0, 0, flags});
        EXPECT_EQ(IsBreakableData(data), c.breakable) << c.flags.size();
    }
}

TEST(EntityPhysControllerTest, TheRootIsControlledElseTheControlledBoneElseNone) {
    oxPhysData data;
    data.bodies.index = {{0xB0DE, 0, 0}, {0xB0E5, 1, 0}};
    CPhysBodyDesc desc;
    // 0x1234 is not in the body index, so the choice moves on to the controlled bone, which is.
    desc.controlled = 0x1234;
    desc.controlledBone = 0xB0E5;
    EXPECT_EQ(SelectRootPiece(desc, data), 0xB0E5u);
    // Now both names are in the index, and the controlled one wins.
    desc.controlled = 0xB0DE;
    EXPECT_EQ(SelectRootPiece(desc, data), 0xB0DEu);
    // Neither name is in the index; 0 is the answer for no root piece.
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
    EXPECT_EQ(controller.rootBody, controller.ownBody);
    EXPECT_FLOAT_EQ(controller.rootBody->GetMass(), 40.0f);
    EXPECT_NEAR(controller.rootBody->GetPosition().y, 7.0f, 1e-6f);
    EXPECT_EQ(controller.rootBody->GetFilterInfo() & 0x1F, 3u);
    // 0.5 x 65535 is 32767.5, cut to 0x7FFF, which matches the carry damping; the config, 3, sits
    // above it from bit 16, giving 0x37FFF.
    EXPECT_EQ(controller.dampingWord, 0x7FFFu | (3u << 16));
    EXPECT_TRUE(controller.flags & kPhysOutOfWorld);  // its entity adds it when activated
    // The kinds are not exclusive: one controller answers to both rigid and partial.
    EXPECT_TRUE(controller.IsType(kPhysKindRigid));
    EXPECT_TRUE(controller.IsType(kPhysKindPartial));
    EXPECT_FALSE(controller.IsType(kPhysKindCharacter));
    box.ReleaseShape();

    // With neither physics data nor a primitive there is nothing to make a body from, so the
    // set-up reports failure.
    CEntityPhysController none;
    EXPECT_FALSE(none.SetUp(desc, nullptr, nullptr, start, "Nothing"));
}

// Two boxes, A (2 kg at x = 0) and B (3 kg at x = 1), held by one counted link.
class TwoPieces {
  public:
    TwoPieces() {
        shape_ = kit::CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
        const float masses[2] = {2, 3};
        for (int i = 0; i < 2; ++i) {
            kit::BodyInfo info;
            info.shape = shape_;
            info.mass = masses[i];
            info.transform = kit::Transform::Translation(static_cast<float>(i), 0, 0);
            bodies_[i] = kit::Body::Create(info);
            bodies_[i]->SetProperty(kPhysPropertyController, 0);
            objects_[i] = bodies_[i];
            // The record's second field is the object's slot plus one: body i lies in objects_[i]
            // and gets i + 1, as the link in slot 2 gets 3. The index entry's second field is the
            // record's own position, counted from 0.
            data.bodies.records.push_back({kKeys[i], static_cast<uint32_t>(i + 1), 0});
            data.bodies.index.push_back({kKeys[i], static_cast<uint16_t>(i), 0});
            oxPhysBodyInitState state;
            state.transform[12] = static_cast<float>(i);
            state.mass = masses[i];
            // The diagonal for a solid cube of side 1, mass / 6: 0.333 for A and 0.5 for B.
            state.inertia[0] = state.inertia[5] = state.inertia[10] = masses[i] / 6.0f;
            extra.bodyStates.push_back(state);
        }
        // The pivot is at x = 0.5, where A's right face meets B's left one.
        link_ = kit::Constraint::CreateBallAndSocket(bodies_[0], bodies_[1], {0.5f, 0, 0, 0});
        link_->MakeBreakable(100.0f, true, 0);
        objects_[2] = link_;
        data.constraints.records.push_back({0x1AB, 3, kBreakRecordLink});
        data.constraints.index.push_back({0x1AB, 0, 0});
        extra.constraintParams.resize(1);
        // The data points at this object's own members, so a TwoPieces has to stay in place and
        // must not be copied.
        data.extra = &extra;
        data.hasExtra = 1;
        data.objects = objects_;
        data.objectCount = 3;
    }
    ~TwoPieces() {
        // Gives back the references the Create calls returned; both bodies share the one shape.
        link_->RemoveReference();
        for (kit::Body* b : bodies_)
            b->RemoveReference();
        shape_->RemoveReference();
    }
    static constexpr uint64_t kKeys[2] = {0xA0, 0xB0};
    oxPhysData data;
    oxPhysDataExtra extra;

  private:
    kit::Shape* shape_ = nullptr;
    kit::Body* bodies_[2] = {};
    kit::Constraint* link_ = nullptr;
    void* objects_[3] = {};
};

// Body names address the pieces; a name that is no piece reads zero and changes nothing.
TEST(EntityPhysControllerTest, BodyNamesAddressThePiecesAndUnknownNamesReadNothing) {
    TwoPieces pieces;
    {
        // The inner scope ends the controller before the pieces it was created from.
        CEntityPhysController controller;
        ASSERT_TRUE(controller.Create(&pieces.data, 0, oxPhysBreakableDesc{}));
        // With 0 the answer is the named piece's own mass, 2 or 3; with 3 it is that of the joined
        // body, 2 + 3 = 5, whichever piece is named.
        EXPECT_FLOAT_EQ(controller.GetBodyValue(0xA0, 0), 2.0f);
        EXPECT_FLOAT_EQ(controller.GetBodyValue(0xB0, 0), 3.0f);
        EXPECT_FLOAT_EQ(controller.GetBodyValue(0xB0, 3), 5.0f);  // the one body both pieces make
        EXPECT_FLOAT_EQ(controller.GetBodyValue(0x77, 0), 0.0f);
        EXPECT_FLOAT_EQ(controller.GetBodyValue(0x77, 3), 0.0f);
        // Starts at nines, so the values read after the first call must have been written by it.
        Vec4 position{9, 9, 9, 9};
        controller.GetBodyPosition(position, 0xB0, 3);
        EXPECT_NEAR(position.x, 0.0f, 1e-5f);  // the body sits where its leader, A, lies
        EXPECT_FLOAT_EQ(position.w, 1.0f);
        controller.GetBodyPosition(position, 0x77, 3);
        EXPECT_EQ(position.x, 0.0f);
        EXPECT_EQ(position.w, 1.0f);
        controller.GetBodyPosition(position, 0x77, 0);
        EXPECT_EQ(position.y, 0.0f);
        EXPECT_EQ(position.w, 1.0f);

        oxPhysRigidBodyState state;
        state.mass = 42;
        // The call fills the state from the body: an unknown name leaves the 42 alone, while name
        // 0 stands for the root body and replaces it with 5.
        controller.ApplyToBody(0x77, state);
        EXPECT_EQ(state.mass, 42.0f);
        controller.ApplyToBody(0, state);
        EXPECT_FLOAT_EQ(state.mass, 5.0f);

        oxPhysBodyInitState init;
        // The initial state is the one stored for the piece, so B still answers x = 1 although the
        // joined body lies at 0.
        EXPECT_TRUE(controller.GetBodyInitialState(0xB0, init));
        EXPECT_FLOAT_EQ(init.transform[12], 1.0f);
        EXPECT_TRUE(controller.GetBodyInitialState(0, init));  // the root piece, A
        EXPECT_FLOAT_EQ(init.transform[12], 0.0f);
        init.mass = 42;
        // An unknown name returns false and leaves the output untouched, unlike GetBodyPosition,
        // which overwrites it with the origin.
        EXPECT_FALSE(controller.GetBodyInitialState(0x77, init));
        EXPECT_EQ(init.mass, 42.0f);
    }
}

}  // namespace
