// The door entity's AI link: the record it posts from its seed edge, the side its leaf swings to for a
// character, when the door counts as open for its user, and the open a character's AI asks for.
#include "game/props/doors/door_ai_link.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/ai/pathobjects/ai_path_objects.h"
#include "game/objects/doors/door_sets.h"
#include "game/objects/doors/phys_door.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

// Checks the AI side of one hand-built door. The fixture shuts and latches a single leaf, AddEdge
// gives the door the seed edge its record is built from, and FarEdgeZ turns an opening into a
// place in the world, so that a swing is judged by the side it reaches and not by its sign. The
// static calls are checked on their own first. The last case takes the service through register,
// request, update and unregister, and steps the leaf itself in between, because the swing needs
// the leaf's own updates.
class DoorAiLink : public ::testing::Test {
  protected:
    DoorAiLink() {
        door.name = const_cast<char*>("TestDoor");
        // A 0.9-m leaf hinged at (209.55, 0, 10), lying along +x closed, in a wall along x.
        CPhysDoor& leaf = Leaf();
        leaf.hingePivot = {209.55f, 0.0f, 10.0f};
        leaf.closedDirection = {1.0f, 0.0f, 0.0f};
        leaf.width = 0.9f;
        leaf.SetLatch(true, false);
    }
    ~DoorAiLink() override {
        // The link goes first, while the door and its seed edges still exist. The door sets are
        // reached through the door's address, which the next test's door may share, so they are
        // cleared as well.
        service.UnregisterAiLink(door);
        door.name = nullptr;
        ClearDoorSets();
    }
    CPhysDoor& Leaf() { return DoorSetOf(&door)->leaves[0]; }
    void AddEdge(const Vec4& a, const Vec4& b) {
        CDoorSeedEdge edge;
        edge.a = a;
        edge.b = b;
        edge.flags = 2;
        door.aiInfo.seedEdges.push_back(edge);
        // The bounds depend on the edges, so they are taken again after each push.
        door.aiInfo.BoundSeedEdges();
    }
    // Where the leaf's far edge ends up at an opening, along z (the wall's normal).
    float FarEdgeZ(float opening) {
        CPhysDoor& leaf = Leaf();
        // The wall stands at z 10, so a shut leaf gives 10 and a result below 10 means the leaf
        // swung towards -z.
        return leaf.hingePivot.z + leaf.DirectionAt(leaf.RatioToAngle(opening)).z * leaf.width;
    }
    CDoor door;
    CDoorAiLinkService service;
};

TEST_F(DoorAiLink, TheRecordStandsOnTheFirstSeedEdgeWithASideAtEachEndFacingTheOther) {
    // The edge crosses the wall at the middle of the shut leaf, x = 209.55 + 0.9 / 2 = 210, and
    // reaches 1.2 m to either side of z 10.
    AddEdge({210.0f, 0.0f, 11.2f, 1.0f}, {210.0f, 0.0f, 8.8f, 1.0f});
    CAiDoorPathObjectProxy record;
    ASSERT_TRUE(CDoorAiLinkService::FillRecord(door, record));
    EXPECT_EQ(record.owner, &door);
    ASSERT_EQ(record.seeds.seeds.size(), 1u);
    ASSERT_EQ(record.seeds.seeds[0].edges.size(), 1u);
    EXPECT_FLOAT_EQ(record.seeds.seeds[0].edges[0].a.z, 11.2f) << "the edge stays where the door puts it";
    EXPECT_FLOAT_EQ(record.seeds.seeds[0].edges[0].b.z, 8.8f);
    EXPECT_EQ(record.seeds.seeds[0].familyMask, -1);
    EXPECT_FLOAT_EQ(record.sideA.z, 11.2f);
    EXPECT_FLOAT_EQ(record.sideB.z, 8.8f);
    EXPECT_FLOAT_EQ(record.sideAFacing.z, -1.0f) << "from A the door lies towards B";
    EXPECT_FLOAT_EQ(record.sideBFacing.z, 1.0f);
    // Half-way between the two sides: (11.2 + 8.8) / 2 = 10.
    EXPECT_NEAR(record.position.z, 10.0f, 1e-5f);
    EXPECT_GE(record.radius, CDoorAiLinkService::kMinRadius);

    CDoor bare;
    CAiDoorPathObjectProxy none;
    EXPECT_FALSE(CDoorAiLinkService::FillRecord(bare, none)) << "no seed edge, no record";
    CDoor point;
    CDoorSeedEdge flat;
    // With both ends on one point there is no direction for either side to face.
    flat.a = flat.b = {1.0f, 0.0f, 1.0f, 1.0f};
    point.aiInfo.seedEdges.push_back(flat);
    EXPECT_FALSE(CDoorAiLinkService::FillRecord(point, none)) << "an edge without length has no sides";
}

TEST_F(DoorAiLink, TheLeafSwingsAwayFromTheCharacterAndIsOpenForHimPastHalfItsRange) {
    const struct {
        float z;
        bool farSideSouth;
    } sides[] = {{11.2f, true}, {8.8f, false}, {14.0f, true}};
    for (const auto& c : sides) {
        const float opening = CDoorAiLinkService::OpeningAwayFrom(Leaf(), door, {210.0f, 0.0f, c.z, 1.0f});
        // The answer is a full opening, 1 or -1. Which sign leads to which side is left to
        // FarEdgeZ.
        EXPECT_EQ(std::fabs(opening), 1.0f);
        EXPECT_EQ(FarEdgeZ(opening) < 10.0f, c.farSideSouth) << "a character at z " << c.z;
    }
    const struct {
        float opening;
        bool latched, open;
    } states[] = {{0.0f, true, false},
                  {0.4f, false, false},
                  {0.5f, false, true},
                  {-0.8f, false, true},
                  {1.0f, false, true}};
    for (const auto& c : states) {
        CPhysDoor& leaf = Leaf();
        // The first row leaves the latch on, so it is taken off before the next angle is set and
        // put back only once the leaf stands there.
        leaf.SetLatch(false, false);
        leaf.SetAngle(leaf.RatioToAngle(c.opening));
        if (c.latched) leaf.SetLatch(true, false);
        EXPECT_EQ(CDoorAiLinkService::OpenForUser(&leaf), c.open) << "opening " << c.opening;
    }
    EXPECT_FALSE(CDoorAiLinkService::OpenForUser(nullptr)) << "a door without leaves";
}

TEST_F(DoorAiLink, ACharactersRequestOpensTheShutLeafAwayFromHimUnlessItIsLocked) {
    CActorEntity walker;
    // He stands on the z 11.2 side, so a leaf that opens away from him must end below z 10.
    walker.worldMatrix.r[3] = {210.0f, 0.0f, 11.2f, 1.0f};
    const struct {
        const char* what;
        bool edge, locked, request;
        bool opens;
    } cases[] = {{"asked", true, false, true, true},
                 {"locked", true, true, true, false},
                 {"not asked", true, false, false, false},
                 {"no seed edge", false, false, true, false}};
    for (const auto& c : cases) {
        door.aiInfo.seedEdges.clear();
        if (c.edge) AddEdge({210.0f, 0.0f, 11.2f, 1.0f}, {210.0f, 0.0f, 8.8f, 1.0f});
        CPhysDoor& leaf = Leaf();
        // Rows share one leaf. A timed move left over from the row that opens would swing the leaf
        // in the rows that must stay shut.
        leaf.timedMove = CPhysDoor::CTimedMove();
        leaf.SetAngle(0.0f);
        leaf.SetLatch(true, false);
        leaf.isLocked = c.locked;
        service.RegisterAiLink(door);
        door.aiOpenRequest = c.request ? &walker : nullptr;
        service.UpdateAiLink(door);
        EXPECT_EQ(door.aiOpenRequest, nullptr) << c.what << ": a request is served once";
        // Twenty steps of 0.05 s give the swing one second, with the second argument as the
        // running time.
        for (int i = 0; i < 20; ++i)
            leaf.Update(0.05f, 0.05f * static_cast<float>(i));
        EXPECT_EQ(CDoorAiLinkService::OpenForUser(&leaf), c.opens) << c.what;
        if (c.opens) {
            EXPECT_LT(FarEdgeZ(leaf.GetOpening()), 10.0f) << "swung to the far side";
        }
        service.UnregisterAiLink(door);
        EXPECT_EQ(door.aiRecord, nullptr);
    }
}

}  // namespace
