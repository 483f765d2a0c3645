// Link actions: the conditions' reading and check codes, the zones, the point and entry the linked door
// chooses, and the aiming shut down and restarted around a link.
#include "game/npc/hotpoints/link_actions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/behaviors/hero_action_offer.h"
#include "game/objects/doors/phys_door.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/objects_fixture.h"
#include "game/objects/registry/object_host.h"

namespace zorva::test {
namespace {

// A linked body with a velocity, a frame, broken constraints by name and a collision layer.
class LinkedBody : public oxPhysControllerPureDyn {
  public:
    void GetLinearVelocity(Vec4& out) const override { out = velocity; }
    void GetTransform(Mat44& out) const override { out = frame; }
    // Constraints are looked up by hash, so a test that breaks one has to insert the value Name
    // gives for it.
    bool IsConstraintBroken(uint64_t hash) const override { return broken.count(hash) != 0; }
    void SetCollisionLayer(uint32_t value) override { layer = value; }
    uint32_t GetCollisionLayer() const override { return layer; }
    uint32_t GetType() const override { return type; }

    Vec4 velocity{0, 0, 0, 0};
    Mat44 frame = kMat44Identity;
    std::set<uint64_t> broken;
    uint32_t layer = 0;
    // The link checks branch on this number: in these tests 2 is treated as a character
    // controller, and only a body of type 0 has its speed tested as a pure-dynamic one.
    uint32_t type = 0;
};

// Hashes the text by its length without the terminating zero. The first condition test confirms
// that reading a constraint name gives the same value.
uint64_t Name(const char* text) {
    return HashStringUpper64(text, static_cast<int32_t>(std::string(text).size()));
}

// The image lives only as long as this call. What the callers look at afterwards, the numbers and
// the constraint hashes, is held by the returned condition itself.
CLinkCondition ReadCondition(const std::string& fields) {
    const std::vector<uint8_t> image = ItemTree(fields);
    CLinkCondition condition;
    CLinkCondition::Read(condition, nullptr,
                         oxXMBNode::InitFromBuffer(const_cast<uint8_t*>(image.data()), image.size()));
    return condition;
}

TEST(LinkConditions, ReadingConvertsSpeedAndAngleAndTheDefaultsRefuseNothingButTheKind) {
    const CLinkCondition read = ReadCondition(
        R"({"name": "AllowedFor", "type": "UINT32", "value": 5}, {"name": "MaximumSpeed", "type": "FLOAT", "value": 36},)"
        R"( {"name": "MaxAngleWithY", "type": "FLOAT", "value": 90},)"
        R"( {"name": "RequiredIntactConstraints", "type": "STRING", "array": true, "values": ["DoorHinge"]})");
    EXPECT_EQ(read.AllowedFor, 5u);
    // The file holds km/h and the condition m/s: 36 / 3.6 = 10.
    EXPECT_NEAR(read.MaximumSpeed, 10.0f, 1e-5f);
    // Degrees become radians on reading, so 90 is stored as half of pi.
    EXPECT_NEAR(read.MaxAngleWithY, 1.5707963f, 1e-6f);
    ASSERT_EQ(read.requiredIntact.size(), 1u);
    EXPECT_EQ(read.requiredIntact[0], Name("DoorHinge"));

    const CLinkCondition none = ReadCondition(R"({"name": "Other", "type": "UINT32", "value": 1})");
    EXPECT_EQ(none.AllowedFor, 0u);
    // Fields absent from the node keep their defaults: no kind allowed, a negative maximum speed,
    // and an angle of pi, which no tilt can exceed.
    EXPECT_LT(none.MaximumSpeed, 0.0f);
    EXPECT_NEAR(none.MaxAngleWithY, 3.1415926f, 1e-5f);
    LinkedBody body;
    int32_t code = 0;
    // AllowedFor is a mask with one bit per kind, so a mask of 0 refuses them all; 0 and 31 are
    // the two ends of its 32 bits.
    for (int kind : {0, 1, 5, 31}) {
        code = 0;
        EXPECT_FALSE(CLinkCondition::Check(none, kind, &body, &code, true));
        EXPECT_EQ(code, kLinkKindRefused) << kind;
    }
}

TEST(LinkConditions, EachTestWritesItsCodeALaterFailureOverwritesAndOnlyTheTiltStops) {
    CLinkCondition condition;
    // Bit 1 only, which is why the rows below all check kind 1, and why kind 0 is refused at the
    // end.
    condition.AllowedFor = 0x2;
    // The fields are set directly here, past the reader, so the conversions it would make are
    // written out: 10 m/s and half of pi.
    condition.MaximumSpeed = 36.0f * 0.2777778f;
    condition.MaxAngleWithY = 90.0f * 0.017453292f;
    condition.requiredIntact = {Name("Hinge")};
    condition.requiredBroken = {Name("Lock")};
    struct Row {
        Vec4 velocity;
        bool upsideDown;
        bool hingeBroken;
        bool lockBroken;
        bool testSpeed;
        bool result;
        int32_t code;
    };
    // The code left behind is that of the last test to fail, not the first. A broken hinge alone
    // gives 7; with 30 m/s on top the speed writes 4 over it; upside down as well, the tilt writes
    // 5 over both. A caller therefore learns one reason, even when several apply.
    const Row rows[] = {
        {{0, 0, 0, 0}, false, false, true, true, true, 0},
        {{0, 0, 10.0f, 0}, false, false, true, true, true, 0},    // exactly 10 m/s passes
        {{0, 0, 10.01f, 0}, false, false, true, true, false, 4},  // above refuses
        {{0, 0, 30.0f, 0}, false, false, true, false, true, 0},   // only with the speed test on
        {{0, 0, 0, 0}, true, false, true, true, false, 5},        // upside down
        {{0, 0, 0, 0}, false, true, true, true, false, 7},        // a required intact constraint broke
        {{0, 0, 0, 0}, false, false, false, true, false, 7},      // a required broken one holds
        {{0, 0, 30.0f, 0}, false, true, true, true, false, 4},    // the speed overwrites the constraint
        {{0, 0, 30.0f, 0}, true, true, true, true, false, 5},     // the tilt overwrites both
    };
    for (const Row& row : rows) {
        LinkedBody body;
        body.velocity = row.velocity;
        // Row 1 is the body's up axis. Pointing straight down it stands 180 degrees from Y, well
        // over the 90 allowed.
        if (row.upsideDown) body.frame.r[1] = {0, -1, 0, 0};
        if (row.hingeBroken) body.broken.insert(Name("Hinge"));
        if (row.lockBroken) body.broken.insert(Name("Lock"));
        // Starts at 0 for each row, so a check that passes can be told from one that left a
        // reason.
        int32_t code = 0;
        EXPECT_EQ(CLinkCondition::Check(condition, 1, &body, &code, row.testSpeed), row.result)
            << row.velocity.z << " " << row.upsideDown;
        EXPECT_EQ(code, row.code) << row.velocity.z << " " << row.upsideDown << " " << row.hingeBroken;
    }
    // Without a body only the kind counts.
    int32_t code = 0;
    // The condition also wants the lock broken, which nothing could confirm without a body; the
    // check passes all the same, because constraints, speed and tilt are skipped when there is no
    // body to ask.
    EXPECT_TRUE(CLinkCondition::Check(condition, 1, nullptr, &code, true));
    EXPECT_FALSE(CLinkCondition::Check(condition, 0, nullptr, &code, true));
    EXPECT_EQ(code, kLinkKindRefused);
}

TEST(LinkActions, ZonesAcceptTheirSideFromItsEdge) {
    struct Row {
        int zone;
        float x, y;
        bool in;
    };
    // The rows pin down the shapes. Zones 1 to 4 are the sides: at least 0.6 along their own axis
    // and at most 0.8 across it, so (0.6, 0) is in zone 4 and (0.59, 0) is not. Zones 5 to 8 are
    // the corners, with at least 0.4 on both axes, so 0.39 misses. Values on an edge count as
    // inside. Zone 0 takes even (5, 5), while 9 and -1 are no zones and accept nothing.
    for (const Row& r : {Row{0, 5, 5, true}, Row{4, 0.6f, 0, true}, Row{4, 0.59f, 0, false},
                         Row{4, 0.7f, 0.81f, false}, Row{1, 0.8f, 0.6f, true}, Row{1, 0.81f, 0.6f, false},
                         Row{2, 0, -0.6f, true}, Row{3, -0.6f, -0.8f, true}, Row{3, 0.6f, 0, false},
                         Row{5, -0.4f, 0.4f, true}, Row{6, 0.4f, 0.39f, false}, Row{7, -0.4f, -0.4f, true},
                         Row{8, 0.4f, -0.4f, true}, Row{9, 0, 0, false}, Row{-1, 0, 0, false}})
        EXPECT_EQ(CLinkAction::IsInZone(r.zone, r.x, r.y), r.in) << r.zone << " " << r.x << " " << r.y;
}

TEST(LinkActions, TheDoorsStateChoosesThePointAndTheEntry) {
    CLinkSet set;
    set.doorIndex = 0;
    set.linkMode = 1;
    set.defaults.points[3].defined = 1;
    // The four entries run parallel to the four points: A goes with 10, B with 11, C with 12 and D
    // with 13. Point and entry are chosen by separate calls, so both are checked in each state of
    // the door.
    set.defaults.entries[0] = 10;
    set.defaults.entries[1] = 11;
    set.defaults.entries[2] = 12;
    set.defaults.entries[3] = 13;
    CPhysDoor door;
    // The vehicle's doors as the selection sees them. The set's doorIndex is a position in this
    // list.
    std::vector<CPhysDoor*> doors{&door};
    const CLinkPointDef* A = &set.defaults.points[0];
    const CLinkPointDef* B = &set.defaults.points[1];
    const CLinkPointDef* C = &set.defaults.points[2];
    const CLinkPointDef* D = &set.defaults.points[3];

    // An open door: B when defined, else A; entry E1.
    door.SetAngle(1.0f);
    ASSERT_TRUE(door.CanOpen());
    ASSERT_FALSE(door.IsClosed());
    EXPECT_EQ(CLinkAction::SelectPoint(set, 0, &doors), A) << "B is not defined";
    // Giving point B an animation is what makes it count as defined; until then an open door falls
    // back to A.
    set.defaults.points[1].animation[0] = 516;
    EXPECT_EQ(CLinkAction::SelectPoint(set, 0, &doors), B);
    EXPECT_EQ(CLinkAction::SelectAnims(set, 0, &doors), 11);

    // Closed and enabled in mode 1: D with the latch test passing, else C.
    door.SetAngle(door.closedAngle);
    ASSERT_TRUE(door.IsClosedAndEnabled());
    EXPECT_EQ(CLinkAction::SelectPoint(set, 0, &doors), D) << "no latch";
    EXPECT_EQ(CLinkAction::SelectAnims(set, 0, &doors), 13);
    door.linkedLatch = 0x1A7C;
    // CanOpen takes the latch into account, so a disarmed one puts the selection back to A, just
    // as if the link had no door. Arming it again restores D for the same closed door.
    door.latchArmed = false;
    // A disarmed latch cannot open: the door logic does not apply.
    EXPECT_EQ(CLinkAction::SelectPoint(set, 0, &doors), A);
    door.latchArmed = true;
    EXPECT_EQ(CLinkAction::SelectPoint(set, 0, &doors), D);
    // Mode 2 has no closed case: B.
    set.linkMode = 2;
    // The door is still closed here. Only the mode has changed, so mode 2 goes straight to the
    // choice for an open door.
    EXPECT_EQ(CLinkAction::SelectPoint(set, 0, &doors), B);
    EXPECT_EQ(CLinkAction::SelectAnims(set, 0, &doors), 11);
    set.linkMode = 1;
    (void)C;

    // No vehicle, a bad door index, mode 0 or a door that cannot open: A and E0.
    EXPECT_EQ(CLinkAction::SelectPoint(set, 0, nullptr), A);
    // The list holds one door, so index 1 is out of range and gives the default entry instead of
    // an error.
    set.doorIndex = 1;
    EXPECT_EQ(CLinkAction::SelectAnims(set, 0, &doors), 10);
    set.doorIndex = 0;
    // A disabled door cannot open, so its angle is not considered and the choice is the same as
    // without a door.
    door.enabled = false;
    EXPECT_EQ(CLinkAction::SelectPoint(set, 0, &doors), A);
    door.enabled = true;

    // A key picks its kind's record; a key without one picks nothing.
    CLinkPoints kind;
    kind.key = 0x4B;
    kind.entries[3] = 23;
    // The record is copied into the set, so the selection has to return the address of the element
    // there and not that of the local.
    set.kinds.push_back(kind);
    // The key changes only which record is used. The door is closed and enabled in mode 1, so the
    // choice inside the record is still the last point and its entry.
    EXPECT_EQ(CLinkAction::SelectPoint(set, 0x4B, &doors), &set.kinds[0].points[3]);
    EXPECT_EQ(CLinkAction::SelectAnims(set, 0x4B, &doors), 23);
    // An unknown key does not fall back to the defaults. The point is null and the entry -1, and
    // callers have to expect both.
    EXPECT_EQ(CLinkAction::SelectPoint(set, 0x99, &doors), nullptr);
    EXPECT_EQ(CLinkAction::SelectAnims(set, 0x99, &doors), -1);
}

// Records the custom messages it receives.
class Listener final : public CEntity {
  public:
    // Name and pause are joined into one string, so a single comparison shows which message came,
    // in what order, and whether it carried the pause.
    int32_t OnMsgCustom(CEntity*, CMsgEntCustom& message) override {
        // The id, and the pause the shut-down gives as its first word after it.
        texts.push_back(std::string(message.params.Name()) +
                        (message.params.GetValue("0.500") ? " 0.500" : ""));
        return 1;
    }
    std::vector<std::string> texts;
};

// The hook below is a lambda without captures and cannot reach into a fixture, so the hero it
// returns is kept at namespace scope. Each fixture that installs the hook sets this first.
CEntity* s_hero = nullptr;

class LinkAimingTest : public ObjectModelTest {
  protected:
    LinkAimingTest() {
        hero.classDesc = &CEntity::s_ClassDesc;
        npc.classDesc = &CEntity::s_ClassDesc;
        hero.body = &heroBody;
        npc.body = &npcBody;
        s_hero = &hero;
        CLinkAction::s_Hero = [] { return s_hero; };
    }
    // The hook is static and would outlast the test, so it is removed. The bodies are fixture
    // members that the entities only borrow, so they are detached before anything is destroyed.
    ~LinkAimingTest() override {
        CLinkAction::s_Hero = nullptr;
        hero.body = npc.body = nullptr;
    }
    LinkedBody heroBody, npcBody;
    Listener hero, npc;
};

TEST_F(LinkAimingTest, TheHeroIsToldAndEveryBodyGetsItsLayerBack) {
    CLinkUse link;
    link.hasTarget = true;
    // Shutting down does three things for the hero: it notes him as the link's user, moves his
    // body to layer 1, and sends the message with its pause of half a second.
    CLinkAction::ShutDownUserAiming(link, &hero);
    EXPECT_EQ(link.user.value, &hero);
    EXPECT_EQ(heroBody.layer, 1u);
    CLinkAction::RestartUserAiming(link, &hero);
    EXPECT_EQ(link.user.value, nullptr);
    // The hero's layer after a link is always 21 here, set by the restart; his body started at 0,
    // so this is not the earlier value coming back.
    EXPECT_EQ(heroBody.layer, 21u);
    EXPECT_EQ(hero.texts, (std::vector<std::string>{"ShutDownUserAiming 0.500", "RestartUserAiming"}));

    // A character controller of another character goes back to layer 5; another controller keeps its own.
    npcBody.type = 2;
    CLinkAction::ShutDownUserAiming(link, &npc);
    CLinkAction::RestartUserAiming(link, &npc);
    EXPECT_EQ(npcBody.layer, 5u);
    npcBody.type = 0;
    npcBody.layer = 9;
    // Restart is called without a new shut-down, so the 9 written just before has to survive it
    // untouched.
    CLinkAction::RestartUserAiming(link, &npc);
    EXPECT_EQ(npcBody.layer, 9u);
    // Only the hero receives the messages. For another character the same calls change the body's
    // layer and nothing else.
    EXPECT_TRUE(npc.texts.empty());
    // A target whose flag bit 2 is set leaves the body's layer as it is.
    link.targetFlags = 0x4;
    // Put back to 21 so that an unwanted move to layer 1 would show.
    heroBody.layer = 21;
    CLinkAction::ShutDownUserAiming(link, &hero);
    EXPECT_EQ(heroBody.layer, 21u);
}

// Link action sets: what each step does to the records' actions and links, in the order the steps go.
std::vector<std::string> g_SetCalls;

// Writes its steps to the same list as the links do, so a test sees how the calls on actions and
// links interleave. Steps these tests do not follow have empty bodies.
class RecordedOffer : public CHeroActionOffer {
  public:
    void Read(CResourceBank*, CEntity*, const oxXMBNode& node) override {
        // The id read from the node labels all later entries; -1 in a log line would mean an offer
        // that was never read or had no Id.
        id = ReadXmbInt(node, "Id", -1);
        g_SetCalls.push_back("read action " + std::to_string(id));
    }
    void Clear() override { g_SetCalls.push_back("clear action " + std::to_string(id)); }
    void Resolve(CResourceBank*) override {}
    void Unresolve() override { g_SetCalls.push_back("unresolve action " + std::to_string(id)); }
    void UpdateOffer(CEntity*) override {}
    CCamera* PossibleActionCamera() const override { return nullptr; }
    void SetEnabled(bool) override {}
    bool IsEnabled() const override { return true; }
    int32_t id = -1;
};

// The hero side's maker stand-in: offers in a small arena of its own, as the bank's arena keeps them.
alignas(RecordedOffer) unsigned char g_OfferArena[8][sizeof(RecordedOffer)];
int g_OffersMade = 0;
CHeroActionOffer* MakeRecordedOffer(CResourceBank*) {
    // The arena has eight slots; a ninth request gets null, which the set treats as a record
    // without an action.
    if (g_OffersMade >= 8) return nullptr;
    // Placement new builds the offer in the next slot. SetUp puts the counter back to 0, so each
    // test builds new offers over the slots of the one before and ids never carry over.
    return new (g_OfferArena[g_OffersMade++]) RecordedOffer();
}

// The seat number serves as both label and target: a link read with seat 2 logs "link 2" and leads
// to kSeats[2].
class RecordedLink : public ILinkObject {
  public:
    void Read(CResourceBank*, const oxXMBNode& node) override {
        seat = ReadXmbInt(node, "Seat", -1);
        g_SetCalls.push_back("read link " + std::to_string(seat));
    }
    void Release() override { g_SetCalls.push_back("release link " + std::to_string(seat)); }
    void Term() override { g_SetCalls.push_back("term link " + std::to_string(seat)); }
    // A target is an address used for identity only, and the numbers stored in kSeats are never
    // read through it. A link without a seat leads to null.
    const void* Target() const override { return seat >= 0 ? &kSeats[seat] : nullptr; }
    static const int kSeats[4];
    int32_t seat = -1;
};
const int RecordedLink::kSeats[4] = {0, 1, 2, 3};

std::unique_ptr<ILinkObject> MakeRecordedLink() {
    return std::make_unique<RecordedLink>();
}

class LinkActionSetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_SetCalls.clear();
        g_OffersMade = 0;
        // The maker is installed before any set is read, because reading is what asks for the
        // offers.
        SetHeroActionOfferMaker(MakeRecordedOffer);
        log.SetSink(&sink);
        // The host is given pointers to members of this fixture, and the channel is what carries
        // the set's errors to the sink. TearDown binds null again, so that no pointer to them
        // remains once the test object is gone.
        BindObjectHost(&frameTime, &paused, &log);
    }
    void TearDown() override {
        SetHeroActionOfferMaker(nullptr);
        BindObjectHost(nullptr, nullptr, nullptr);
    }
    // The errors logged since the last call.
    std::vector<std::string> Errors() {
        std::vector<std::string> errors;
        // Swapping takes the texts and leaves the sink empty, so each case sees only its own
        // errors and one left over cannot be counted twice.
        errors.swap(sink.texts);
        return errors;
    }

    float frameTime = 0.0f;
    bool paused = false;
    oxLogChannel log{"link actions test", 1, 0, 0};
    RecordingSink sink;

    // An array "Links" of elements whose "Action" has the Id and whose "Link" leads to the seat.
    static std::vector<uint8_t> Links(const std::vector<std::pair<int, int>>& idAndSeat) {
        // One element is written per pair, in the given order, so record 0 is the first pair. The
        // same seat may appear more than once.
        std::string values;
        for (const auto& [id, seat] : idAndSeat)
            values +=
                std::string(values.empty() ? "" : ", ") +
                R"({"children": [{"name": "Action", "type": "HeroAction", "children": [{"name": "Id", "type": "SINT32", "value": )" +
                std::to_string(id) +
                R"(}]}, {"name": "Link", "type": "Link", "children": [{"name": "Seat", "type": "SINT32", "value": )" +
                std::to_string(seat) + "}]}]}";
        return ItemTree(R"({"name": "Links", "type": "LinkAction", "array": true, "values": [)" + values +
                        "]}");
    }
    static oxXMBNode Node(std::vector<uint8_t>& image, const char* child) {
        return oxXMBNode::InitFromBuffer(image.data(), image.size()).GetChildByName(child);
    }
};

TEST_F(LinkActionSetTest, ReadMakesARecordPerElementAndTermAndReleaseGoFromTheLastToTheFirst) {
    std::vector<uint8_t> image = Links({{10, 2}, {11, 0}, {12, 2}});
    CLinkActionSet set;
    // Reading makes a record per element and, inside each, reads the action before the link; the
    // call list below fixes both orders.
    ASSERT_TRUE(set.Read(nullptr, nullptr, Node(image, "Links"), MakeRecordedLink));
    ASSERT_EQ(set.Count(), 3);
    EXPECT_EQ(g_SetCalls, (std::vector<std::string>{"read action 10", "read link 2", "read action 11",
                                                    "read link 0", "read action 12", "read link 2"}));
    // The first record leading to a seat answers for it; no record leads to seat 1.
    EXPECT_EQ(set.FindByTarget(&RecordedLink::kSeats[2]), &set[0]);
    EXPECT_EQ(set.FindByTarget(&RecordedLink::kSeats[0]), &set[1]);
    EXPECT_EQ(set.FindByTarget(&RecordedLink::kSeats[1]), nullptr);
    EXPECT_EQ(set.FindByTarget(nullptr), nullptr);

    g_SetCalls.clear();
    // The records go backwards, 2, 1, 0, but inside each one the action is still handled before
    // the link. Term lets go of what the records point to and keeps the records themselves, so
    // Release can follow it.
    set.Term();
    EXPECT_EQ(g_SetCalls,
              (std::vector<std::string>{"unresolve action 12", "term link 2", "unresolve action 11",
                                        "term link 0", "unresolve action 10", "term link 2"}));
    g_SetCalls.clear();
    // The same backward walk, after which the set is empty and finds no target any more.
    set.Release();
    EXPECT_EQ(g_SetCalls, (std::vector<std::string>{"clear action 12", "release link 2", "clear action 11",
                                                    "release link 0", "clear action 10", "release link 2"}));
    EXPECT_EQ(set.Count(), 0);
    EXPECT_EQ(set.FindByTarget(&RecordedLink::kSeats[2]), nullptr);
    // Released once: the set's own end releases nothing again.
    g_SetCalls.clear();
    // Releasing an empty set is harmless, so an explicit release followed by the one at the set's
    // end does not release a link twice.
    set.Release();
    EXPECT_TRUE(g_SetCalls.empty());
}

TEST_F(LinkActionSetTest, CountsItCannotHoldAndMissingMakersLeaveItEmptyOrWithoutActions) {
    CLinkActionSet set;
    // One set runs through all the rows, so each Construct also has to replace what the row before
    // left: after two records, the count of -1 must leave none. A maker is needed only when there
    // is something to make, so 0 records without one is a success while 2 is refused. A maker that
    // returns null fails at record 0 and leaves the set empty. The limit is inclusive: 64 fits and
    // 65 does not.
    struct Case {
        int32_t count;
        LinkObjectMaker maker;
        bool made;
        int32_t records;
        const char* error;  // the error logged; null: none
    } cases[] = {{0, MakeRecordedLink, true, 0, nullptr},
                 {2, MakeRecordedLink, true, 2, nullptr},
                 {-1, MakeRecordedLink, false, 0, "Link actions: -1 records refused (at most 64)\n"},
                 {CLinkActionSet::kMaxRecords, MakeRecordedLink, true, CLinkActionSet::kMaxRecords, nullptr},
                 {CLinkActionSet::kMaxRecords + 1, MakeRecordedLink, false, 0,
                  "Link actions: 65 records refused (at most 64)\n"},
                 {0, nullptr, true, 0, nullptr},
                 {2, nullptr, false, 0, "Link actions: no link class to make 2 links of\n"},
                 {2, [] { return std::unique_ptr<ILinkObject>(); }, false, 0,
                  "Link actions: no link object for record 0\n"}};
    for (const Case& c : cases) {
        EXPECT_EQ(set.Construct(c.count, c.maker), c.made) << c.count;
        EXPECT_EQ(set.Count(), c.records) << c.count;
        // The comparison is with the full list of errors, so a row without an expected one also
        // proves that nothing was logged.
        EXPECT_EQ(Errors(), c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{})
            << c.count;
    }
    // A node that is no array gives an empty set.
    std::vector<uint8_t> image = ItemTree(R"({"name": "Links", "type": "SINT32", "value": 3})");
    // Replaces the failed construction above by a successful read of nothing; a value of the wrong
    // shape counts as no links and not as an error.
    EXPECT_TRUE(set.Read(nullptr, nullptr, Node(image, "Links"), MakeRecordedLink));
    EXPECT_EQ(set.Count(), 0);
    // Without the hero side's maker the records keep their links and have no action (logged); the steps
    // pass over the missing actions.
    SetHeroActionOfferMaker(nullptr);
    std::vector<uint8_t> links = Links({{1, 3}});
    ASSERT_TRUE(set.Read(nullptr, nullptr, Node(links, "Links"), MakeRecordedLink));
    ASSERT_EQ(set.Count(), 1);
    // A record without an action is still a usable record: it is found by its target and takes
    // part in Term and Release. Code that uses a record's action therefore has to allow for null.
    EXPECT_EQ(set[0].action, nullptr);
    EXPECT_EQ(Errors(), std::vector<std::string>{"Link actions: record 0 has no hero action\n"});
    EXPECT_EQ(set.FindByTarget(&RecordedLink::kSeats[3]), &set[0]);
    g_SetCalls.clear();
    set.Term();
    set.Release();
    // The link steps come alone; the missing action is passed over without a call and without
    // stopping the walk.
    EXPECT_EQ(g_SetCalls, (std::vector<std::string>{"term link 3", "release link 3"}));
}

// ---- Reach and ground at the link point ----------------------------------------------------------------

// A physics world that answers the probe's ray and room queries as told and keeps what it was asked.
class ProbeWorld final : public IPhysicsWorld {
  public:
    // The ray is kept before anything else, so a test can inspect it whether or not the caller
    // wanted a result. The fraction reported is 0.1 on a hit and 1.0 otherwise.
    bool CastRay(const CPhysicsRay& ray, CQueryResult* result, const CPhysicsHitFilter*) override {
        rays.push_back(ray);
        if (result) result->value = ground ? 0.1f : 1.0f;
        return ground;
    }
    Aabb WorldBounds() const override { return Aabb{}; }
    bool LayersCollide(uint32_t, uint32_t) const override { return true; }
    void AddPairException(oxPhysController&, oxPhysController&) override {}
    void RemovePairException(oxPhysController&, oxPhysController&) override {}
    // Keeps the whole request and answers as told. It does no geometry, so a test has to check the
    // recorded matrices itself.
    bool PrimitiveOverlapQuery(const oxPhysController* body, const Mat44& start, const Mat44& end,
                               int32_t value, uint32_t filterWord) override {
        rooms.push_back({body, start, end, value, filterWord});
        return room;
    }
    struct Room {
        const oxPhysController* body;
        Mat44 start, end;
        int32_t value;
        uint32_t filterWord;
    };
    // By default there is ground and room, so a test has to switch off just the part whose refusal
    // it wants to see.
    bool ground = true, room = true;
    std::vector<CPhysicsRay> rays;
    std::vector<Room> rooms;
};

// An unrotated frame, which makes composing two of them the same as adding their positions. The
// expected places below rely on that.
Mat44 At(float x, float y, float z) {
    Mat44 m = kMat44Identity;
    m.r[3] = {x, y, z, 1.0f};
    return m;
}

void ExpectAt(const Mat44& m, float x, float y, float z) {
    EXPECT_NEAR(m.r[3].x, x, 1e-5f);
    EXPECT_NEAR(m.r[3].y, y, 1e-5f);
    EXPECT_NEAR(m.r[3].z, z, 1e-5f);
}

// The character animation as the link sees it: an animation list whose locator stands 1 m along x per
// unit of time, an entry that lifts the character by 0.1 m per entry index, a track 2 m along z per unit
// of time; what it was asked.
struct ProbeAnimation {
    // State is static because the hooks are captureless lambdas. It therefore lasts from one test
    // to the next, and Install has to reset it. The counter keysAsked is the exception: the test
    // that needs it sets it to 0 itself.
    static inline bool hasList = true;
    static inline uint64_t key = 0;
    static inline int keysAsked = 0;
    static inline std::vector<uint64_t> bones;
    static inline std::vector<float> trackTimes;
    static inline std::vector<int32_t> entries;
    static void Install() {
        hasList = true;
        key = 0;
        bones.clear();
        trackTimes.clear();
        entries.clear();
        CLinkAction::s_Animation.linkKey = [](CEntity*) {
            ++keysAsked;
            return key;
        };
        CLinkAction::s_Animation.hasAnimationList = [](CEntity*) { return hasList; };
        // The time comes back as x and the entry hook below answers with y, so in the final place
        // each coordinate tells which hook it came from.
        CLinkAction::s_Animation.locator = [](CEntity*, const int32_t*, uint64_t bone, float time,
                                              Mat44& out) {
            bones.push_back(bone);
            out = At(time, 0, 0);
            return true;
        };
        // Entry 3 lifts by 0.3 and entry 5 by 0.5, so the height shows which record's entry was
        // used.
        CLinkAction::s_Animation.applyEntry = [](CEntity*, int32_t entry, Mat44& out) {
            entries.push_back(entry);
            out = At(0, 0.1f * static_cast<float>(entry), 0);
            return true;
        };
        // The track moves along z and the locator along x, so a place also tells which of the two
        // was asked.
        CLinkAction::s_Animation.track = [](const void*, float time, Mat44& out) {
            trackTimes.push_back(time);
            out = At(0, 0, 2.0f * time);
            return true;
        };
    }
};

class LinkReachTest : public ObjectModelTest {
  protected:
    LinkReachTest() {
        // World and animation hooks are global; the destructor puts both back, so no later test
        // asks a world that has been destroyed.
        SetPhysicsWorld(&world);
        ProbeAnimation::Install();
        walker.classDesc = &CEntity::s_ClassDesc;
        walker.body = &walkerBody;
        walkerBody.type = 2;
        // Bit 1 only, so these tests start links as kind 1 and use kind 0 when they want a
        // refusal.
        condition.AllowedFor = 0x2;
        // No door is given in these tests, so the selection comes down to the first point and the
        // first entry, the two set here.
        set.defaults.points[0].animation[0] = 77;
        set.defaults.entries[0] = 3;
        link.condition = &condition;
        link.set = &set;
        link.frame = At(10.0f, 2.0f, -4.0f);
    }
    ~LinkReachTest() override {
        SetPhysicsWorld(nullptr);
        CLinkAction::s_Animation = CLinkAnimationHooks{};
        walker.body = nullptr;
    }
    ProbeWorld world;
    LinkedBody walkerBody;
    CEntity walker;
    CLinkCondition condition;
    CLinkSet set;
    CLinkRef link;
};

struct AcceptingTarget final : ILinkTarget {
    bool Accepts(CEntity*) const override { return accepts; }
    bool accepts = true;
};

TEST_F(LinkReachTest, ThePlaceIsTheEntryInsideThePointsAnimationInsideTheLinkedFrame) {
    Mat44 place;
    // The steps add up as (1, 0, 0) from the locator, (0, 0.3, 0) from the entry and (10, 2, -4)
    // from the link.
    ASSERT_TRUE(CLinkAction::CanReach(&walker, link, place, 1.0f));
    // Locator (1, 0, 0) at time 1, entry 3 lifts 0.3, then the linked frame at (10, 2, -4).
    ExpectAt(place, 11.0f, 2.3f, -4.0f);
    EXPECT_EQ(ProbeAnimation::bones, (std::vector<uint64_t>{0})) << "no bone: the list's position command";
    EXPECT_EQ(ProbeAnimation::entries, (std::vector<int32_t>{3}));

    // A bone names the locator by its hash.
    Mat44 out = kMat44Identity;
    // Called directly, the placement brings in neither the entry nor the link's frame, so only the
    // locator's 0.5 along x remains.
    CLinkAction::PlaceByAnimation(out, &walker, set.defaults.points[0], "Bip01", 0.5f);
    EXPECT_EQ(ProbeAnimation::bones.back(), Name("Bip01"));
    ExpectAt(out, 0.5f, 0, 0);

    // The character's key picks its kind's record; a key without one reaches nothing.
    CLinkPoints kind;
    kind.key = 0x4B;
    kind.entries[0] = 5;
    kind.points[0].animation[0] = 78;
    set.kinds.push_back(kind);
    ProbeAnimation::key = 0x4B;
    // At time 0 the locator adds nothing and entry 5 of the kind's record lifts by 0.5, so the
    // height is 2.5 and no longer 2.3.
    ASSERT_TRUE(CLinkAction::CanReach(&walker, link, place, 0.0f));
    ExpectAt(place, 10.0f, 2.5f, -4.0f);
    ProbeAnimation::key = 0x99;
    // Not reached, although the defaults would fit: a key that matches no record is not replaced
    // by them.
    EXPECT_FALSE(CLinkAction::CanReach(&walker, link, place, 1.0f));
    // Without a character the set's defaults apply and no key is asked of anyone.
    ProbeAnimation::keysAsked = 0;
    EXPECT_FALSE(CLinkAction::CanReach(nullptr, link, place, 1.0f));
    EXPECT_EQ(ProbeAnimation::keysAsked, 0);
}

TEST_F(LinkReachTest, WithoutAnAnimationListThePointsTrackPlacesAtItsTimeScaleButNothingIsReached) {
    ProbeAnimation::hasList = false;
    CLinkPointDef point;
    point.animation[0] = 77;
    int trackData = 0;
    point.track = &trackData;
    point.timeScale = 0.5f;
    Mat44 out = At(1.0f, 0, 0);
    CLinkAction::PlaceByAnimation(out, &walker, point, nullptr, 2.0f);
    // The time of 2 is scaled by 0.5 before the track is asked, so the track sees 1 and answers
    // with 2 along z.
    EXPECT_EQ(ProbeAnimation::trackTimes, (std::vector<float>{1.0f}));
    // The track is combined with the matrix passed in: its x of 1 is kept and z gains 2. The
    // caller's matrix is an input as well as an output.
    ExpectAt(out, 1.0f, 0, 2.0f);
    EXPECT_TRUE(ProbeAnimation::bones.empty());
    // No track and no list: the matrix stays.
    point.track = nullptr;
    CLinkAction::PlaceByAnimation(out, &walker, point, nullptr, 2.0f);
    ExpectAt(out, 1.0f, 0, 2.0f);
    // With a list, a point without an animation is placed by its track, its locator never asked.
    ProbeAnimation::hasList = true;
    CLinkPointDef still;
    still.track = &trackData;
    out = kMat44Identity;
    CLinkAction::PlaceByAnimation(out, &walker, still, nullptr, 1.0f);
    // The track was asked at time 1 and gave 2 along z, so a point that sets no timeScale plays at
    // the caller's time.
    ExpectAt(out, 0, 0, 2.0f);
    EXPECT_TRUE(ProbeAnimation::bones.empty());
    // Without a list the entry cannot be applied either, so the character reaches no place at all,
    // whatever the point's track says.
    ProbeAnimation::hasList = false;

    Mat44 place;
    EXPECT_FALSE(CLinkAction::CanReach(&walker, link, place, 1.0f));
    // Nothing reached: the check passes without asking the world.
    int32_t code = 0;
    // There is no place to probe, so the check has nothing to refuse: it passes, sends no ray and
    // leaves the code at 0.
    EXPECT_TRUE(CLinkAction::CheckReach(link, 1, &walker, nullptr, nullptr, &code, nullptr, true));
    EXPECT_TRUE(world.rays.empty());
    EXPECT_EQ(code, 0);
}

TEST_F(LinkReachTest, TheGroundProbeRaysFromAMetreAboveAndAsksForRoomThereWithTheHeroFlagOnlyWithoutATarget) {
    // Only the address matters. The probe asks whether there is a target and gets no use out of
    // the number.
    const int target = 0;
    struct Case {
        const void* first;
        bool ground, room, character, expected;
    } cases[] = {
        {nullptr, true, true, true, true},   {nullptr, true, false, true, false},
        {nullptr, false, true, true, false}, {&target, true, true, true, true},
        {&target, true, false, true, false}, {nullptr, true, true, false, false},
    };
    // Three things are needed together: ground under the frame, a character, and room for its
    // body. In the last row the ray finds ground but the probe still fails, because nobody is
    // there whose room could be asked for.
    for (const Case& c : cases) {
        world.rays.clear();
        world.rooms.clear();
        world.ground = c.ground;
        world.room = c.room;
        const Mat44 frame = At(3.0f, 0.5f, 7.0f);
        EXPECT_EQ(CLinkAction::ProbeGround(c.first, c.character ? &walker : nullptr, frame), c.expected)
            << (c.first ? "target" : "none") << c.ground << c.room << c.character;
        ASSERT_EQ(world.rays.size(), 1u);
        const CPhysicsRay& ray = world.rays[0];
        // The frame is at height 0.5 and the ray starts 1 above it, so ground slightly higher than
        // the link point is still hit from above.
        EXPECT_EQ(ray.origin.y, 1.5f);
        EXPECT_EQ(ray.origin.x, 3.0f);
        EXPECT_EQ(ray.direction.y, -1.0f);
        EXPECT_EQ(ray.length, 10.0f);
        // Without a target the filter word has one more bit, 0x10000. The room query below differs
        // in the same way: it carries that bit in its own word, and its value is 0x14 instead of
        // 0x4.
        EXPECT_EQ(ray.MergedFilterInfo(), c.first ? 3u : 0x10003u);
        // The room is asked only over ground and for a character, at the frame itself.
        ASSERT_EQ(world.rooms.size(), c.ground && c.character ? 1u : 0u);
        // The room list is empty for the rows without ground or character, and there is no first
        // element to look at.
        if (world.rooms.empty()) continue;
        EXPECT_EQ(world.rooms[0].body, &walkerBody);
        // Start and end are the same, so the body is tested standing in place and not along a way.
        ExpectAt(world.rooms[0].start, 3.0f, 0.5f, 7.0f);
        ExpectAt(world.rooms[0].end, 3.0f, 0.5f, 7.0f);
        EXPECT_EQ(world.rooms[0].value, c.first ? 0x4 : 0x14);
        EXPECT_EQ(world.rooms[0].filterWord, c.first ? 0u : 0x10000u);
    }
}

TEST_F(LinkReachTest, OnlyAWalkingCharacterIsProbedAndNoGroundRefusesWithCodeEight) {
    struct Case {
        bool request, withTarget;
        uint32_t bodyType;
        bool probed;
        float time;  // the animation's time when probed
    } cases[] = {
        {true, false, 2, true, 1.0f},   // a placement request without target: the end of the animation
        {false, false, 2, true, 0.0f},  // unrequested, with the character controller: its start
        {true, true, 2, false, 0},      // a request towards a target: not probed
        {true, false, 0, false, 0},     // not a character controller
    };
    AcceptingTarget target;
    for (const Case& c : cases) {
        walkerBody.type = c.bodyType;
        world.rays.clear();
        // With the ground gone a probe must fail, so passing proves that the character was not
        // probed.
        world.ground = false;
        int32_t code = 0;
        Mat44 out = kMat44Identity;
        const bool passed = CLinkAction::CheckReach(link, 1, &walker, c.withTarget ? &target : nullptr,
                                                    nullptr, &code, &out, c.request);
        EXPECT_EQ(passed, !c.probed) << c.request << c.withTarget << c.bodyType;
        EXPECT_EQ(code, c.probed ? kLinkNoGround : 0);
        ASSERT_EQ(world.rays.size(), c.probed ? 1u : 0u);
        // The remaining checks need a place and a ray, and both exist only for a probed row.
        if (!c.probed) continue;
        // The out matrix gets the place even when the ground refuses it.
        ExpectAt(out, 10.0f + c.time, 2.3f, -4.0f);
        // The probe starts 1 above the place: 2.3 + 1 = 3.3.
        EXPECT_NEAR(world.rays[0].origin.y, 3.3f, 1e-5f);
    }
    // No character, or one without a body: passes.
    EXPECT_TRUE(CLinkAction::CheckReach(link, 1, nullptr, nullptr, nullptr, nullptr, nullptr, true));
    walker.body = nullptr;
    EXPECT_TRUE(CLinkAction::CheckReach(link, 1, &walker, nullptr, nullptr, nullptr, nullptr, true));
}

TEST_F(LinkReachTest, StartChecksTheConditionThenTheTargetThenTheGround) {
    AcceptingTarget target;
    int32_t code = 0;
    // A kind the link refuses: code 6, and neither the target nor the ground is asked.
    target.accepts = false;
    // The condition is tested first, so a target that would also refuse does not matter yet and no
    // ray is cast.
    EXPECT_FALSE(CLinkAction::Start(link, 0, &walker, false, &target, nullptr, &code, true));
    EXPECT_EQ(code, kLinkKindRefused);
    EXPECT_TRUE(world.rays.empty());
    // The target refuses the character: no code of its own.
    code = 0;
    // Refused by the target with the code still 0: a caller must go by the return value, because
    // not every refusal leaves a reason.
    EXPECT_FALSE(CLinkAction::Start(link, 1, &walker, false, &target, nullptr, &code, true));
    EXPECT_EQ(code, 0);
    // Accepted, unrequested: the ground at the point's start decides.
    target.accepts = true;
    world.ground = false;
    Mat44 out;
    // A target does not spare an unrequested start from the probe; only a request towards a target
    // skips it. The place is that of time 0, so x is the link's 10, and it is written although the
    // start is refused.
    EXPECT_FALSE(CLinkAction::Start(link, 1, &walker, false, &target, nullptr, &code, true, &out));
    EXPECT_EQ(code, kLinkNoGround);
    ExpectAt(out, 10.0f, 2.3f, -4.0f);
    world.ground = true;
    code = 0;
    EXPECT_TRUE(CLinkAction::Start(link, 1, &walker, false, &target, nullptr, &code, true));
    EXPECT_EQ(code, 0);
    // A link without a condition cannot start.
    link.condition = nullptr;
    // A missing condition is a refusal here and does not mean "no restrictions", unlike the seats
    // further down.
    EXPECT_FALSE(CLinkAction::Start(link, 1, &walker, false, &target, nullptr, &code, true));
}

// ---- Two occupants changing places -----------------------------------------------------------------

// A seat as told: its occupant, lock, the vehicle's verdict on categories, its link's condition and its
// actions.
class FakeSeat final : public ILinkSeat {
  public:
    CEntity* Occupant() const override { return occupant; }
    bool IsLocked() const override { return locked; }
    // Category n is bit n of the mask: 0x2 accepts category 1 only, and the default of all ones
    // accepts every category from 0 to 31.
    bool LinkAccepts(int32_t category) const override { return (acceptedCategories >> category) & 1u; }
    const CLinkCondition* Condition() const override { return condition; }
    CLinkActionSet* Actions() const override { return actions; }
    // A seat is identified by its own address, which is also what a link's target has to hold to
    // lead to it.
    const void* Key() const override { return this; }
    CEntity* occupant = nullptr;
    bool locked = false;
    uint32_t acceptedCategories = ~0u;
    const CLinkCondition* condition = nullptr;
    CLinkActionSet* actions = nullptr;
};

// A link leading to a seat under its own conditions.
class SeatLink final : public ILinkObject {
  public:
    void Read(CResourceBank*, const oxXMBNode&) override {}
    void Release() override {}
    void Term() override {}
    const void* Target() const override { return target; }
    // The way back has a condition of its own, apart from the one of the seat it starts at, so
    // both can refuse.
    const CLinkCondition* Condition() const override { return condition; }
    const void* target = nullptr;
    const CLinkCondition* condition = nullptr;
};

std::unique_ptr<ILinkObject> MakeSeatLink() {
    return std::make_unique<SeatLink>();
}

// The hero's offer: its own test (the zone, distance and angle it is reached from) and whom it was updated
// with.
struct FakeHeroAction final : ILinkHeroAction {
    // Records the asker even when the answer is no, so a test can tell an offer that was refused
    // from one that was never asked.
    bool Test(CEntity* who) override {
        tested = who;
        return inReach;
    }
    void Update(CEntity* other) override { updatedWith = other; }
    bool inReach = true;
    CEntity* tested = nullptr;
    CEntity* updatedWith = nullptr;
};

// The hero at the driver's seat and a passenger beside him; the passenger's seat leads back to the
// driver's. Every condition lets both categories in (hero 0, others 1).
class LinkSeatsTest : public ObjectModelTest {
  public:
    LinkSeatsTest() {
        hero.classDesc = npc.classDesc = stranger.classDesc = car.classDesc = &CEntity::s_ClassDesc;
        car.body = &carBody;
        s_hero = &hero;
        CLinkAction::s_Hero = [] { return s_hero; };
        // Bits 0 and 1: the hero and the others. A default condition allows nobody, so without
        // this every check would stop at the kind.
        for (CLinkCondition* c : {&driverLink, &passengerLink, &backLink})
            c->AllowedFor = 0x3;
        driver.occupant = &hero;
        driver.condition = &driverLink;
        passenger.occupant = &npc;
        passenger.condition = &passengerLink;
        passenger.actions = &passengerActions;
        // Makes the single record that leads back. It has no target yet, so the passenger's seat
        // is not linked to the driver's until the lines below.
        passengerActions.Construct(1, MakeSeatLink);
        // The set owns the link; this pointer is borrowed and holds only until the set is
        // constructed again or released.
        back = static_cast<SeatLink*>(passengerActions[0].link.get());
        back->target = driver.Key();
        back->condition = &backLink;
    }
    ~LinkSeatsTest() override {
        CLinkAction::s_Hero = nullptr;
        CLinkAction::s_Category = nullptr;
        // The body is declared after the car and destroyed before it, so the car has to let go of
        // it first.
        car.body = nullptr;
    }
    // These members are public because the case tables change them through a plain LinkSeatsTest
    // reference inside the tests, where protected members would not be accessible.
    CEntity hero, npc, stranger, car;
    LinkedBody carBody;
    CLinkCondition driverLink, passengerLink, backLink;
    CLinkActionSet passengerActions;
    SeatLink* back = nullptr;
    FakeSeat driver, passenger;
};

TEST_F(LinkSeatsTest, BothSidesMustPassAndEachRefusalLeavesItsCode) {
    // Both directions have to pass: the hero's seat, its lock, the vehicle's verdict and the
    // seat's condition, then the other occupant, its seat's condition and the link leading back.
    // Code 0 beside a refusal means that something other than a condition said no, such as a lock,
    // an empty seat or a link to somewhere else. A condition that is null asks for nothing.
    struct Case {
        const char* what;
        void (*change)(LinkSeatsTest&);
        bool passes;
        int32_t code;
    } cases[] = {
        {"both sides pass", [](LinkSeatsTest&) {}, true, 0},
        {"the seat is held by another", [](LinkSeatsTest& t) { t.driver.occupant = &t.stranger; }, false, 0},
        {"the seat is held through another's lock", [](LinkSeatsTest& t) { t.driver.locked = true; }, false,
         0},
        {"the vehicle's link refuses the hero", [](LinkSeatsTest& t) { t.driver.acceptedCategories = 0x2; },
         false, 0},
        {"the seat's link refuses the hero's kind", [](LinkSeatsTest& t) { t.driverLink.AllowedFor = 0x2; },
         false, kLinkKindRefused},
        {"the car is too fast for the seat's link",
         [](LinkSeatsTest& t) {
             t.driverLink.MaximumSpeed = 10.0f;
             t.carBody.velocity = {11, 0, 0, 0};
         },
         false, kLinkTooFast},
        {"a car that is no pure-dynamic body is not tested for speed",
         [](LinkSeatsTest& t) {
             t.driverLink.MaximumSpeed = 10.0f;
             t.carBody.velocity = {11, 0, 0, 0};
             t.carBody.type = 2;
         },
         true, 0},
        {"the car is too fast for the other's link",
         [](LinkSeatsTest& t) {
             t.passengerLink.MaximumSpeed = 10.0f;
             t.carBody.velocity = {11, 0, 0, 0};
         },
         false, kLinkTooFast},
        {"nor for the other's link when it is no pure-dynamic body",
         [](LinkSeatsTest& t) {
             t.passengerLink.MaximumSpeed = 10.0f;
             t.carBody.velocity = {11, 0, 0, 0};
             t.carBody.type = 2;
         },
         true, 0},
        {"the other seat is empty", [](LinkSeatsTest& t) { t.passenger.occupant = nullptr; }, false, 0},
        {"the other's link refuses its kind", [](LinkSeatsTest& t) { t.passengerLink.AllowedFor = 0x1; },
         false, kLinkKindRefused},
        {"the car lies upside down for the other's link",
         [](LinkSeatsTest& t) {
             t.passengerLink.MaxAngleWithY = 90.0f * 0.017453292f;
             t.carBody.frame.r[1] = {0, -1, 0, 0};
         },
         false, kLinkTilted},
        {"the other seat leads nowhere", [](LinkSeatsTest& t) { t.passenger.actions = nullptr; }, false, 0},
        {"the other seat leads to another seat", [](LinkSeatsTest& t) { t.back->target = &t.stranger; },
         false, 0},
        {"the way back asks for a broken constraint",
         [](LinkSeatsTest& t) { t.backLink.requiredBroken = {Name("DoorHinge")}; }, false, kLinkConstraints},
        {"a way back without conditions", [](LinkSeatsTest& t) { t.back->condition = nullptr; }, true, 0},
        {"seats without conditions",
         [](LinkSeatsTest& t) { t.driver.condition = t.passenger.condition = nullptr; }, true, 0},
    };
    for (const Case& c : cases) {
        LinkSeatsTest& t = *this;
        // Everything a row may change is put back before the next one. Assigning a new seat keeps
        // the object's address, so the key the way back leads to remains the same.
        t.driver = FakeSeat{};
        t.driver.occupant = &t.hero;
        t.driver.condition = &t.driverLink;
        t.passenger = FakeSeat{};
        t.passenger.occupant = &t.npc;
        t.passenger.condition = &t.passengerLink;
        t.passenger.actions = &t.passengerActions;
        t.back->target = t.driver.Key();
        t.back->condition = &t.backLink;
        t.driverLink = t.passengerLink = t.backLink = CLinkCondition{};
        // Has to follow the line above, because a new condition has AllowedFor 0 and would refuse
        // both characters.
        t.driverLink.AllowedFor = t.passengerLink.AllowedFor = t.backLink.AllowedFor = 0x3;
        t.carBody.velocity = {0, 0, 0, 0};
        t.carBody.frame = kMat44Identity;
        t.carBody.type = 0;
        // The change comes after the reset and before the check, so each row differs from the
        // passing one in just what it names.
        c.change(t);
        int32_t code = 0;
        EXPECT_EQ(CLinkAction::TestForActionSet(&hero, driver, &passenger, driver.Key(), &car, &code),
                  c.passes)
            << c.what;
        EXPECT_EQ(code, c.code) << c.what;
    }
    // No target seat, no vehicle, no character: refused.
    EXPECT_FALSE(CLinkAction::TestForActionSet(&hero, driver, nullptr, driver.Key(), &car));
    EXPECT_FALSE(CLinkAction::TestForActionSet(&hero, driver, &passenger, driver.Key(), nullptr));
    EXPECT_FALSE(CLinkAction::TestForActionSet(nullptr, driver, &passenger, driver.Key(), &car));
}

TEST_F(LinkSeatsTest, EachOccupantIsCheckedAsItsOwnCategory) {
    // The passenger is of category 3 here: the way back lets in 0 and 1 only.
    CLinkAction::s_Category = [](CEntity* who) { return who == s_hero ? 0 : 3; };
    int32_t code = 0;
    EXPECT_FALSE(CLinkAction::TestForActionSet(&hero, driver, &passenger, driver.Key(), &car, &code));
    EXPECT_EQ(code, kLinkKindRefused);
    // 0x9 is bits 0 and 3, so both occupants are let in. Both conditions have to change, because
    // the passenger is checked against its own seat's link and against the way back.
    for (CLinkCondition* c : {&passengerLink, &backLink})
        c->AllowedFor = 0x9;
    EXPECT_TRUE(CLinkAction::TestForActionSet(&hero, driver, &passenger, driver.Key(), &car));
    // The acting character's own category is asked of the vehicle's link too.
    driver.acceptedCategories = 0x8;
    EXPECT_FALSE(CLinkAction::TestForActionSet(&hero, driver, &passenger, driver.Key(), &car));
}

// The offer's own test and the change of places both have to pass before the offer is touched; a
// refusal on either side leaves it without a partner.
TEST_F(LinkSeatsTest, TheHerosOfferIsUpdatedWithTheOtherOccupantOnlyWhenEverythingPasses) {
    struct Case {
        const char* what;
        void (*change)(LinkSeatsTest&, FakeHeroAction&);
        bool passes;
    } cases[] = {
        {"the hero beside a passenger", [](LinkSeatsTest&, FakeHeroAction&) {}, true},
        {"an NPC at the seat", [](LinkSeatsTest& t, FakeHeroAction&) { t.driver.occupant = &t.stranger; },
         false},
        {"the seat locked", [](LinkSeatsTest& t, FakeHeroAction&) { t.driver.locked = true; }, false},
        {"nobody beside him", [](LinkSeatsTest& t, FakeHeroAction&) { t.passenger.occupant = nullptr; },
         false},
        {"the offer out of reach", [](LinkSeatsTest&, FakeHeroAction& a) { a.inReach = false; }, false},
        {"the passenger's kind refused",
         [](LinkSeatsTest& t, FakeHeroAction&) { t.passengerLink.AllowedFor = 1; }, false},
        {"no hero", [](LinkSeatsTest&, FakeHeroAction&) { s_hero = nullptr; }, false},
    };
    for (const Case& c : cases) {
        // Only what the rows of this table change is put back, the hero's own pointer included,
        // since one row removes him.
        driver.occupant = &hero;
        driver.locked = false;
        passenger.occupant = &npc;
        passengerLink.AllowedFor = 0x3;
        s_hero = &hero;
        // A new action per row, so its record of partners starts empty and a null there means that
        // this row made no update.
        FakeHeroAction action;
        c.change(*this, action);
        EXPECT_EQ(CLinkAction::TestHeroAction(action, driver, &passenger, &car), c.passes) << c.what;
        // On success the offer receives the passenger's occupant and not the hero, who is already
        // known from the test.
        EXPECT_EQ(action.updatedWith, c.passes ? &npc : nullptr) << c.what;
    }
    FakeHeroAction action;
    EXPECT_FALSE(CLinkAction::TestHeroAction(action, driver, nullptr, &car));
    // The offer is not even asked when there is no seat to change with.
    EXPECT_EQ(action.tested, nullptr);
}

TEST(LinkPoints, ThePoseRecordStartsAsTwoIdentitiesAndAZeroWord) {
    CLinkPoint point;
    // The record is made different first, so the assignment below has to bring the identity back
    // and cannot pass by leaving things alone.
    point.matrices[1].r[3] = {1, 2, 3, 1};
    point = CLinkPoint{};
    for (const Mat44& m : point.matrices)
        for (int r = 0; r < 4; ++r) {
            // The expected value is 1 where row and column agree and 0 elsewhere, so each row
            // checks one column of the diagonal; w is 1 in row 3 only.
            EXPECT_EQ(m.r[r].x, r == 0 ? 1.0f : 0.0f);
            EXPECT_EQ(m.r[r].y, r == 1 ? 1.0f : 0.0f);
            EXPECT_EQ(m.r[r].z, r == 2 ? 1.0f : 0.0f);
            EXPECT_EQ(m.r[r].w, r == 3 ? 1.0f : 0.0f);
        }
    EXPECT_EQ(point.word, 0u);
}

}  // namespace
}  // namespace zorva::test
