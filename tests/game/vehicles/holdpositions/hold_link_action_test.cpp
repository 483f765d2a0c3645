// The moves of characters into, out of and between places: the link records a place reads (its entry
// point, its stand exit, its links), the test a move passes before it starts (the command, then the link's
// conditions and the target place), the stand exit's reasons, and the entries offered to the hero.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/physics/controllers/phys_character.h"
#include "game/npc/hotpoints/link_actions.h"
#include "game/objects/behaviors/hero_action_offer.h"
#include "game/objects/entities/entity.h"
#include "game/vehicles/holdpositions/hold_link_command.h"
#include "game/vehicles/holdpositions/hold_position.h"
#include "tests/game/objects/fake_physics.h"
#include "tests/support/json_tree.h"

// A namespace of its own: the unity build puts this file beside the other vehicle tests.
namespace hold_link_action_test {
namespace {

using zorva::test::FakeController;
using zorva::test::JsonTree;
using zorva::test::RootJson;

std::string Int(const char* key, int value) {
    return std::string(R"({"name": ")") + key + R"(", "type": "SINT32", "value": )" + std::to_string(value) +
           "}";
}

std::string Node(const char* key, const std::string& children) {
    return std::string(R"({"name": ")") + key + R"(", "type": "Node", "children": [)" + children + "]}";
}

std::string Array(const char* key, const std::string& items) {
    return std::string(R"({"name": ")") + key + R"(", "type": "Item", "array": true, "values": [)" + items +
           "]}";
}

std::string Item(const std::string& children) {
    return R"({"children": [)" + children + "]}";
}

std::string Props(int value) {
    return R"({"name": "Props", "type": "UINT32", "array": true, "values": [)" + std::to_string(value) + "]}";
}

std::string Command(int condition, int stick, int button) {
    return Node("Command",
                Node("Command", Int("if", condition) + "," +
                                    Node("then", Int("Command", stick) + "," + Int("Action", button))));
}

TEST(HoldLinkRecord, APlaceReadsItsEntryItsStandExitAndItsLinksAndBindingKindsThem) {
    const std::string link = Item(Props(0) + "," + Int("OpenablePartIndex", 2) + "," + Command(2, 6, 1));
    const JsonTree tree(RootJson(Array("EntryPoint", Item(Array("Link", link))) + "," +
                                 Array("ExitToStand", Item(Props(2) + "," + Command(3, 0, 0))) + "," +
                                 Array("PossibleLinks", Item(Props(1) + "," + Command(1, 0, 1)) + "," +
                                                            Item(Props(0) + "," + Command(0, 0, 0)))));
    CHoldPosition place;
    place.Load(nullptr, tree.Root());
    ASSERT_TRUE(place.entryPoint);
    ASSERT_TRUE(place.exitToStand);
    ASSERT_EQ(place.possibleLinks.size(), 2u);
    EXPECT_EQ(place.entryPoint->action, nullptr) << "no hero side to make the action";
    const CHoldLinkAction& entry = place.entryPoint->link;
    EXPECT_EQ(entry.openablePartIndex, 2);
    EXPECT_EQ(entry.command.condition, 2);
    EXPECT_EQ(entry.command.stick, 6);
    EXPECT_EQ(entry.command.button, 1);
    EXPECT_EQ(place.exitToStand->openablePartIndex, -1) << "no door without one named";
    EXPECT_EQ(place.exitToStand->command.condition, 3);

    place.Bind();
    EXPECT_EQ(entry.linkKind, 1);
    EXPECT_EQ(place.exitToStand->linkKind, 2);
    EXPECT_EQ(place.possibleLinks[0]->linkKind, 0);
    // Neither seat nor standing place is a seat; a standing place stays one.
    EXPECT_EQ(entry.props, kHoldPropsSeat);
    EXPECT_EQ(place.exitToStand->props, kHoldPropsStand);
    EXPECT_EQ(place.possibleLinks[1]->props, kHoldPropsSeat);
    EXPECT_EQ(place.possibleLinks[0]->command.condition, 1);
    EXPECT_EQ(entry.linkTo, nullptr) << "LinkTo 0 leads nowhere";
    place.Unbind();
    place.Clear();
    EXPECT_FALSE(place.entryPoint);
    EXPECT_FALSE(place.exitToStand);
    EXPECT_TRUE(place.possibleLinks.empty());

    // A place without them reads none.
    const JsonTree bare(RootJson(Props(1)));
    CHoldPosition plain;
    plain.Load(nullptr, bare.Root());
    EXPECT_FALSE(plain.entryPoint);
    EXPECT_FALSE(plain.exitToStand);
}

// A link allowed for the hero (kind 0) and kind 1.
std::unique_ptr<CHoldLinkAction> Link(int condition, int stick, int button, CHoldPosition* to = nullptr) {
    auto link = std::make_unique<CHoldLinkAction>();
    link->validity.AllowedFor = 0x3;
    link->command.condition = condition;
    link->command.stick = stick;
    link->command.button = button;
    link->linkTo = to;
    return link;
}

CHoldInput Pressing(int button) {
    CHoldInput input;
    if (button > 0) input.buttons[button / 32] |= 1u << (button % 32);
    return input;
}

TEST(HoldLinkTry, TheCommandComesFirstThenTheLinksConditionsAndTheTargetPlace) {
    CHoldPosition from, to;
    from.props = to.props = kHoldPropsSeat;
    to.position = {1.0f, 0.0f, 0.0f, 0.0f};
    CEntity character, other, car;
    const Vec4 towards = {1.0f, 0.0f, 0.0f, 0.0f}, across = {0.0f, 0.0f, 1.0f, 0.0f};
    const CHoldInput button1 = Pressing(1), nothing;
    struct Case {
        const char* what;
        int condition, stick, button;
        const CHoldInput* input;
        bool away, withTarget, targetHeld, fast;
        Vec4 direction;
        uint32_t allowedFor;
        bool passes;
        int32_t reason;
    } cases[] = {
        {"stick and button held", 2, 0, 1, &button1, false, false, false, false, across, 0x3, true, 0},
        {"the button not held", 2, 0, 1, &nothing, false, false, false, false, across, 0x3, false, 3},
        {"no input at all", 2, 0, 1, nullptr, false, false, false, false, across, 0x3, false, 3},
        {"toward the target", 0, 0, 0, nullptr, false, true, false, false, towards, 0x3, true, 0},
        {"across the target", 0, 0, 0, nullptr, false, true, false, false, across, 0x3, false, 3},
        {"a direction test without a target", 0, 0, 0, nullptr, false, false, false, false, towards, 0x3,
         false, 3},
        {"away needs no target", 3, 0, 0, nullptr, true, false, false, false, across, 0x3, true, 0},
        {"the kind refused", 2, 0, 1, &button1, false, false, false, false, across, 0x2, false,
         kLinkKindRefused},
        {"the target held by another", 0, 0, 0, nullptr, false, true, true, false, towards, 0x3, false,
         kHoldOccupied},
        {"the owner too fast", 2, 0, 1, &button1, false, false, false, true, across, 0x3, false,
         kLinkTooFast},
    };
    FakeController body(kPhysKindRigid);
    for (const Case& c : cases) {
        auto link = Link(c.condition, c.stick, c.button, c.withTarget ? &to : nullptr);
        link->validity.AllowedFor = c.allowedFor;
        link->validity.MaximumSpeed = 5.0f * 0.2777778f;
        body.linear = {c.fast ? 3.0f : 0.5f, 0.0f, 0.0f, 0.0f};
        car.body = &body;
        to.occupant = c.targetHeld ? &other : nullptr;
        int32_t reason = 0;
        EXPECT_EQ(from.TryLinkAction(0, *link, &character, c.input, c.away, &car, &reason,
                                     c.withTarget ? &to : nullptr, c.direction),
                  c.passes)
            << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
        // A caller without a reason slot gets the same answer.
        EXPECT_EQ(from.TryLinkAction(0, *link, &character, c.input, c.away, &car, nullptr,
                                     c.withTarget ? &to : nullptr, c.direction),
                  c.passes)
            << c.what;
        car.body = nullptr;
    }
}

TEST(HoldLinkTry, AStandExitThatDoesNotPassGivesOneOnlyWhenNothingElseWasSaid) {
    CHoldPosition place;
    CEntity character;
    int32_t reason = 0;
    EXPECT_FALSE(place.TryExitToStand(0, &character, nullptr, nullptr, &reason)) << "no stand exit";
    EXPECT_EQ(reason, kHoldNoCharacter);

    place.exitToStand = Link(2, 0, 1);
    const CHoldInput button1 = Pressing(1);
    reason = 0;
    EXPECT_FALSE(place.TryExitToStand(0, &character, nullptr, nullptr, &reason));
    EXPECT_EQ(reason, kHoldCommand) << "the command's reason stays";
    reason = 0;
    EXPECT_TRUE(place.TryExitToStand(0, &character, &button1, nullptr, &reason));
    EXPECT_EQ(reason, 0);
    reason = 0;
    EXPECT_FALSE(place.TryExitToStand(2, &character, &button1, nullptr, &reason)) << "kind 2 not allowed";
    EXPECT_EQ(reason, kLinkKindRefused);
}

// An offer that counts the frames it was handed to the hero.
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
    void SetEnabled(bool on) override { enabled = on; }
    bool IsEnabled() const override { return enabled; }
    int updates = 0;
    CEntity* lastOwner = nullptr;
    bool enabled = true;
};

CEntity* g_Hero = nullptr;

// Two seats of a car, each with an entry; the second's entry leads into the first.
class HoldEntries : public ::testing::Test {
  protected:
    HoldEntries() {
        CLinkAction::s_Hero = [] { return g_Hero; };
        g_Hero = &hero;
        for (int i = 0; i < 2; ++i) {
            seats[i].props = kHoldPropsSeat;
            seats[i].entryPoint = std::make_unique<CHoldPositionEntry>();
            seats[i].entryPoint->action = &offers[i];
            seats[i].entryPoint->link.validity.AllowedFor = 0x1;
            seats[i].entryPoint->link.validity.MaximumSpeed = 5.0f * 0.2777778f;
        }
        seats[0].position = {0.0f, 0.0f, -1.0f, 0.0f};
        seats[1].position = {0.0f, 0.0f, 1.0f, 0.0f};
        set.places = {&seats[0], &seats[1]};
        set.owner = &car;
        carBody.linear = {0.0f, 0.0f, 0.0f, 0.0f};
        car.body = &carBody;
    }
    ~HoldEntries() override {
        for (CHoldPosition& seat : seats)
            seat.entryPoint->action = nullptr;  // the offers are the fixture's
        car.body = nullptr;
        CLinkAction::s_Hero = nullptr;
        g_Hero = nullptr;
    }
    CountingOffer offers[2];
    CHoldPosition seats[2];
    CHoldPositionSet set;
    CEntity car, hero, other;
    FakeController carBody{kPhysKindRigid};
};

TEST_F(HoldEntries, EveryEntryThatAllowsTheHeroIsOfferedEachFrameAndNoneWhileHeSits) {
    set.Manage();
    EXPECT_EQ(offers[0].updates, 1);
    EXPECT_EQ(offers[1].updates, 1);
    EXPECT_EQ(offers[0].lastOwner, &car);
    EXPECT_TRUE(set.CanHeroEnter());

    // The car moving faster than its entries allow offers none.
    carBody.linear = {2.0f, 0.0f, 0.0f, 0.0f};
    set.Manage();
    EXPECT_EQ(offers[0].updates, 1);
    EXPECT_FALSE(set.CanHeroEnter());
    carBody.linear = {0.0f, 0.0f, 0.0f, 0.0f};

    // A seat held by another is not offered; a disabled offer neither.
    seats[0].occupant = &other;
    offers[1].enabled = false;
    set.Manage();
    EXPECT_EQ(offers[0].updates, 1);
    EXPECT_EQ(offers[1].updates, 1);
    seats[0].occupant = nullptr;
    offers[1].enabled = true;

    // Seated, the hero is offered no entry of the car, his own seat's neither.
    ASSERT_TRUE(set.Seat(seats[1], &hero, 0, nullptr));
    EXPECT_EQ(set.PlaceUsedBy(&hero), &seats[1]);
    set.Manage();
    EXPECT_EQ(offers[0].updates, 1);
    EXPECT_EQ(offers[1].updates, 1);
    ASSERT_TRUE(set.Unseat(seats[1], &hero));
    EXPECT_EQ(set.PlaceUsedBy(&hero), nullptr);
    set.Manage();
    EXPECT_EQ(offers[1].updates, 2);
}

TEST_F(HoldEntries, TheHerosEntryTakesHimToTheNearestPlaceItLeadsInto) {
    hero.worldMatrix.r[3] = {0.0f, 0.0f, 3.0f, 1.0f};
    EXPECT_EQ(set.ChooseHeroEntry(&hero), &seats[1]);
    hero.worldMatrix.r[3] = {0.0f, 0.0f, -3.0f, 1.0f};
    EXPECT_EQ(set.ChooseHeroEntry(&hero), &seats[0]);
    // Held by another, the nearer seat is passed over.
    seats[0].occupant = &other;
    EXPECT_EQ(set.ChooseHeroEntry(&hero), &seats[1]);
    seats[0].occupant = nullptr;
    // An entry that leads into another place takes him there, and is found by its action.
    seats[1].entryPoint->link.linkTo = &seats[0];
    hero.worldMatrix.r[3] = {0.0f, 0.0f, 3.0f, 1.0f};
    EXPECT_EQ(set.ChooseHeroEntry(&hero), &seats[0]);
    EXPECT_EQ(set.FindEntryLinkAction(&offers[1]), &seats[1].entryPoint->link);
    EXPECT_EQ(set.FindEntryLinkAction(nullptr), nullptr);
    // Not allowed for the hero: no entry.
    for (CHoldPosition& seat : seats)
        seat.entryPoint->link.validity.AllowedFor = 0x2;
    EXPECT_EQ(set.ChooseHeroEntry(&hero), nullptr);
}

CEntity* g_SeatHero = nullptr;

// Two seats of one car, each with a possible link to the other on button 2; the hero sits at the first.
TEST(HoldSeatChange, TheChangeKeyMovesHimToAFreeSeatOrExchangesHimWithItsHolderWhenBothWaysLetThemIn) {
    struct Case {
        const char* what;
        int button;        // the button held
        int other;         // 0: the second seat free; 1: only marked as another's; 2: another sits there
        uint32_t heroWay;  // "AllowedFor" of the link out of his seat
        uint32_t backWay;  // of the link back (0: the second seat has no link back)
        bool changes;
        int32_t reason;
    } cases[] = {
        {"a free seat", 2, 0, 0x3, 0x3, true, 0},
        {"the change key not held", 1, 0, 0x3, 0x3, false, kHoldCommand},
        {"his way out refuses him", 2, 0, 0x2, 0x3, false, kLinkKindRefused},
        {"a seat marked as another's", 2, 1, 0x3, 0x3, true, 0},
        {"a seat another sits in", 2, 2, 0x3, 0x3, true, 0},
        {"the key not held beside another", 1, 2, 0x3, 0x3, false, kHoldCommand},
        {"the way back refuses the other", 2, 2, 0x3, 0x1, false, kLinkKindRefused},
        {"no way back for the other", 2, 2, 0x3, 0, false, 0},
    };
    for (const Case& c : cases) {
        CHoldPosition wheel, beside;
        wheel.props = beside.props = kHoldPropsSeat;
        wheel.position = {0.0f, 0.5f, -0.4f, 0.0f};
        beside.position = {0.0f, 0.5f, 0.4f, 0.0f};
        wheel.possibleLinks.push_back(Link(2, 0, 2, &beside));
        wheel.possibleLinks.back()->validity.AllowedFor = c.heroWay;
        if (c.backWay) {
            beside.possibleLinks.push_back(Link(2, 0, 2, &wheel));
            beside.possibleLinks.back()->validity.AllowedFor = c.backWay;
        }
        CHoldPositionSet set;
        set.places = {&wheel, &beside};
        CEntity car, hero, other;
        FakeController body(kPhysKindRigid);
        car.body = &body;
        set.owner = &car;
        g_SeatHero = &hero;
        CLinkAction::s_Hero = [] { return g_SeatHero; };
        ASSERT_TRUE(set.Seat(wheel, &hero, 0, nullptr)) << c.what;
        if (c.other == 1) beside.SetOccupant(&other, 0);
        if (c.other == 2) {
            ASSERT_TRUE(set.Seat(beside, &other, 1, nullptr)) << c.what;
        }

        struct Offer final : ILinkHeroAction {
            bool Test(CEntity*) override { return true; }
            void Update(CEntity* with) override { this->with = with; }
            CEntity* with = nullptr;
        } offer;
        int32_t reason = 0;
        CHoldPosition* now = set.ChangeHeroSeat(&hero, Pressing(c.button), offer, &reason);
        EXPECT_EQ(now, c.changes ? &beside : nullptr) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
        CHoldPosition& heroSeat = c.changes ? beside : wheel;
        CHoldPosition& otherSeat = c.changes ? wheel : beside;
        EXPECT_EQ(set.PlaceUsedBy(&hero), &heroSeat) << c.what;
        EXPECT_NEAR(hero.worldMatrix.r[3].z, heroSeat.position.z, 1e-5f) << c.what;
        EXPECT_EQ(otherSeat.occupant, c.other ? &other : nullptr) << c.what;
        // One only marked as the holder stays only marked; one seated is seated where he now is.
        EXPECT_EQ(otherSeat.inUse, c.other == 2 ? 1 : 0) << c.what;
        if (c.other == 2) {
            EXPECT_NEAR(other.worldMatrix.r[3].z, otherSeat.position.z, 1e-5f) << c.what;
        }
        EXPECT_EQ(offer.with, c.changes && c.other ? &other : nullptr) << c.what;
        car.body = nullptr;
        CLinkAction::s_Hero = nullptr;
        g_SeatHero = nullptr;
    }
}

}  // namespace
}  // namespace hold_link_action_test
