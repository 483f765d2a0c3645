// The door behaviour's open offer: made while the first leaf can latch and nobody handles the door.
#include "game/props/doors/door_behavior.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "game/objects/behaviors/hero_action_offer.h"
#include "game/objects/doors/door_sets.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

// Checks when a door behaviour offers its open action. CountingOffer notes how often it is updated
// and for whom, and MakeOffer hands such objects to the behaviour while it loads its fields. The
// fixture installs that maker before a load and removes it only after the behaviour has let go of
// its offers. The cases then change the door's opener or one flag of its first leaf and look at
// both OffersOpen and the update count.
class CountingOffer final : public CHeroActionOffer {
  public:
    void Read(CResourceBank*, CEntity*, const oxXMBNode&) override {}
    void Clear() override {}
    void Resolve(CResourceBank*) override {}
    void Unresolve() override {}
    void UpdateOffer(CEntity* owner) override {
        ++updates;
        lastOwner = owner;
    }
    CCamera* PossibleActionCamera() const override { return nullptr; }
    void SetEnabled(bool) override {}
    bool IsEnabled() const override { return true; }
    int updates = 0;
    CEntity* lastOwner = nullptr;
};

// Offers live in fixed slots, as they would in a bank's arena (destroyed in place, never freed).
alignas(CountingOffer) unsigned char g_Slots[4][sizeof(CountingOffer)];
// Index of the next free slot. The fixture sets it back to 0, so each test builds its offers from
// the first slot again.
int g_Made = 0;
CHeroActionOffer* MakeOffer(CResourceBank*) {
    // A fifth request gets null and does not write past the slots.
    return g_Made < 4 ? new (g_Slots[g_Made++]) CountingOffer : nullptr;
}

class DoorBehavior : public ::testing::Test {
  protected:
    DoorBehavior() {
        g_Made = 0;
        // The maker has to be in place before Load, which is when the action fields turn into
        // offers.
        SetHeroActionOfferMaker(&MakeOffer);
        door.name = const_cast<char*>("TestDoor");
        behavior.owner = &door;
        behavior.classDesc = &CDoorBehavior::s_ClassDesc;
    }
    ~DoorBehavior() override {
        // The offers are dropped first, while the maker, the door and the loaded image are still
        // there.
        behavior.ClearRuntime();
        SetHeroActionOfferMaker(nullptr);
        door.name = nullptr;
        ClearDoorSets();
    }
    void Load(const std::string& fields) {
        // The bytes are kept in a member, so they last as long as the behaviour loaded from them.
        image = zorva::test::ItemTree(fields);
        behavior.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    }
    // The cast holds because MakeOffer builds nothing but CountingOffer; a null action stays null.
    CountingOffer* Open() const { return static_cast<CountingOffer*>(behavior.actionOpen); }
    CDoor door;
    CDoorBehavior behavior;
    std::vector<uint8_t> image;
};

const char* kBothActions = R"({"name": "Param2", "type": "FLOAT", "value": 2.5},
    {"name": "Action_Open", "type": "HeroActionDesc", "array": true, "values": [{"children": [
      {"name": "IdHeroAction", "type": "SINT32", "value": 30}]}]},
    {"name": "Action_Close", "type": "HeroActionDesc", "array": true, "values": [{"children": [
      {"name": "IdHeroAction", "type": "SINT32", "value": 31}]}]})";

TEST_F(DoorBehavior, OffersOpenOnlyWhileTheLatchWorksAndNobodyHandlesTheDoor) {
    Load(kBothActions);
    ASSERT_NE(Open(), nullptr);
    ASSERT_NE(behavior.actionClose, nullptr);
    EXPECT_FLOAT_EQ(behavior.param2, 2.5f);
    CPhysDoor& leaf = DoorSetOf(&door)->leaves[0];
    behavior.OfferOpenAction();
    EXPECT_EQ(Open()->updates, 1);
    EXPECT_EQ(Open()->lastOwner, &door);

    CActorEntity hero;
    // An opener alone withdraws the offer, though the leaf is still able to latch.
    door.opener = &hero;
    EXPECT_FALSE(behavior.OffersOpen()) << "handled";
    door.opener = nullptr;

    struct Case {
        const char* what;
        // Each row spoils one flag, so any one of the three is shown to be enough to stop the
        // offer.
        void (*spoil)(CPhysDoor&);
    } cases[] = {{"hinge broken", [](CPhysDoor& d) { d.hasHinge = false; }},
                 {"latch body torn off", [](CPhysDoor& d) { d.enabled = false; }},
                 {"handle displaced", [](CPhysDoor& d) { d.latchArmed = false; }}};
    for (const Case& c : cases) {
        // The whole leaf is copied and put back, so no row inherits the damage of the one before.
        CPhysDoor saved = leaf;
        c.spoil(leaf);
        EXPECT_FALSE(behavior.OffersOpen()) << c.what;
        behavior.OfferOpenAction();
        leaf = saved;
    }
    // The count is still the 1 from the undamaged door: three more calls to OfferOpenAction
    // reached the offer not once.
    EXPECT_EQ(Open()->updates, 1) << "nothing offered while the latch was lost";
    EXPECT_TRUE(behavior.OffersOpen());
}

TEST_F(DoorBehavior, WithoutAnOpenActionNothingIsOffered) {
    Load(R"({"name": "Param1", "type": "FLOAT", "value": 1.0})");
    // Makes the door's leaves exist, so the refusal below comes from the missing action and not
    // from a missing leaf.
    DoorSetOf(&door);
    EXPECT_EQ(behavior.actionOpen, nullptr);
    EXPECT_EQ(behavior.actionClose, nullptr);
    EXPECT_FALSE(behavior.OffersOpen());
    behavior.OfferOpenAction();  // nothing to offer, nothing to crash on
}

}  // namespace
