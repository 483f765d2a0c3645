// The wiring panel: its data, the carousel's names and slots, the cable choices, the contacts and what
// they send, the hands' states from their pushes, the input's mix and pad mapping, the use from the hero's
// action to the right pair or the leave, the hero's hand phase, and the WIR chunk word for word.
#include "game/props/puzzles/wires_user.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/camera/camera.h"
#include "game/camera/camera_manager.h"
#include "game/core/progress/chunk_stream.h"
#include "game/effects/arcs/electric_arc_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/entity_messages.h"
#include "tests/game/objects/objects_fixture.h"
#include "tests/support/json_tree.h"

namespace zorva::test {
namespace {

// An actor that writes down the hero actions and custom messages it hears, in order.
class ListeningActor final : public CActorEntity {
  public:
    int32_t OnMsgAHPA(CEntity* sender, CMsgAHPA& message) override {
        // The id goes into the text, so one vector comparison checks the kind of message, its
        // action and its place in the order.
        heard.push_back("perform " + std::to_string(message.actionId));
        senders.push_back(sender);
        return 1;
    }
    int32_t OnMsgInfoHeroAction(CEntity*, CMsgActInfoHeroAction& message) override {
        heard.push_back("info " + std::to_string(message.actionId));
        return 1;
    }
    int32_t OnMsgCustom(CEntity*, CMsgEntCustom& message) override {
        // An id other than these two becomes "custom other" instead of being dropped, so an
        // unexpected message still breaks an exact comparison of heard.
        heard.push_back(std::string("custom ") + (message.IsId("WiresUserRightCombination")      ? "right"
                                                  : message.IsId("WiresUserRightCombinationEnd") ? "end"
                                                                                                 : "other"));
        return 1;
    }
    std::vector<std::string> heard;
    // Filled by OnMsgAHPA alone, so its index counts "perform" entries and does not run parallel
    // to heard: after "perform 30", "info 30" it holds one sender.
    std::vector<CEntity*> senders;
};

// The children go in as raw JSON, so the caller supplies the commas between them and leaves none
// at the end. An empty string gives an item with an empty children array.
std::string WiresItem(const std::string& children) {
    return R"({"name": "Item", "type": "EntityItem", "children": [)" + children + "]}";
}

// The target is a quoted hex string, not a number, and has to spell an id registered in
// world.entities for the combo to find its entity.
std::string Combo(int left, int right, const char* target) {
    return R"({"children": [{"name": "CableLeft", "type": "SINT32", "value": )" + std::to_string(left) +
           R"(}, {"name": "CableRight", "type": "SINT32", "value": )" + std::to_string(right) +
           R"(}, {"name": "SendActionTo", "type": "UINT64", "value": ")" + target + R"("}]})";
}

// Builds an array of cable descriptions under the given key. The first colour component is 0.1 *
// (i + 1), which tells the cables apart: cable 2 reads back as 0.3. The other three components are
// the same for the whole array.
std::string Cables(const char* key, int count) {
    std::string out =
        std::string(R"({"name": ")") + key + R"(", "type": "CableDesc", "array": true, "values": [)";
    // The separator goes before each entry but the first, so a count of 0 still gives a valid,
    // empty array.
    for (int i = 0; i < count; ++i)
        out += std::string(i ? ", " : "") +
               R"({"children": [{"name": "Colour", "type": "FLOAT", "array": true, "values": [)" +
               std::to_string(0.1f * float(i + 1)) + ", 0.5, 0.25, 1.0]}]}";
    return out + "]}";
}

// LoadPanel writes these two ids again as hex text in its combos. A change here has to be made
// there too, or the combos no longer find the panel and the target.
constexpr uint64_t kPanelId = 0x4541000000000001ull;
constexpr uint64_t kTargetId = 0x4541000000000002ull;

// Links a real panel and its behavior by hand, with listening actors as the combo target and the
// hero. Nothing runs on its own: a test moves the behavior with Step or HandleInput and the sides
// with UpdateSide or SetSide.
class WiresUserTest : public ObjectModelTest {
  protected:
    // The world and its ids are in place before a test calls LoadPanel, because the combos' target
    // ids are turned into entity pointers there.
    WiresUserTest() {
        SetBehaviorWorld(&world);
        panel.classDesc = &CWiresUser::s_ClassDesc;
        // The name points at a string literal, which may be neither written nor freed. The
        // destructor clears the pointer before the panel member itself is destroyed.
        panel.name = const_cast<char*>("TestWires");
        behavior.classDesc = &CWiresUserBehavior::s_ClassDesc;
        behavior.owner = &panel;
        panel.runningBehavior = &behavior;
        target.classDesc = &CActorEntity::s_ClassDesc;
        hero.classDesc = &CActorEntity::s_ClassDesc;
        world.entities[kPanelId] = &panel;
        world.entities[kTargetId] = &target;
        g_Hero = &hero;
        frameTime = 0.05f;
    }
    // This body runs before the members are destroyed, so the globals stop pointing at the hero
    // and the world while both still exist. The behavior is declared after the panel and dies
    // first, which is why the panel's pointer to it is cleared here.
    ~WiresUserTest() override {
        g_Hero = nullptr;
        panel.runningBehavior = nullptr;
        panel.name = nullptr;
        SetBehaviorWorld(nullptr);
    }
    // (0, 1) -> the target, (2, 2) -> the panel itself; four cables a side.
    void LoadPanel(uint32_t flags = 0x3) {
        Load(Cables("LeftCablesDesc", 4) + "," + Cables("RightCablesDesc", 4) +
             R"(, {"name": "Combos", "type": "Combo", "array": true, "values": [)" +
             Combo(0, 1, "0x4541000000000002") + ", " + Combo(2, 2, "0x4541000000000001") +
             R"(]}, {"name": "WiresUserFlags", "type": "UINT32", "array": true, "values": [)" +
             std::to_string(flags) + "]}");
        // Init comes after Load because it works on the loaded data; a test that loads its own
        // children has to call it itself.
        panel.Init();
    }
    void Load(const std::string& children) {
        // Trees are added, not replaced, so one from an earlier load in the same test stays alive.
        // The unique_ptr keeps its address fixed when the vector grows, and as trees is declared
        // before panel it is destroyed after it.
        trees.push_back(std::make_unique<JsonTree>(WiresItem(children)));
        panel.Load(nullptr, trees.back()->Root());
    }
    // Counts log lines that contain the text, not occurrences: a line holding it twice counts
    // once.
    int Logged(const std::string& text) const {
        int n = 0;
        for (const std::string& line : sink.texts)
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }
    // Puts both hands in contact without browsing or pushing. The pair is written first, since the
    // contact is judged by the pair in force when the second side touches; the other order would
    // report the old pair.
    void Touch(int32_t left, int32_t right) {
        panel.combination[0] = left;
        panel.combination[1] = right;
        panel.SetSide(0, CWiresUser::kContact);
        panel.SetSide(1, CWiresUser::kContact);
    }

    MapBehaviorWorld world;
    std::vector<std::unique_ptr<JsonTree>> trees;
    CWiresUser panel;
    CWiresUserBehavior behavior;
    ListeningActor target;
    ListeningActor hero;
};

TEST_F(WiresUserTest, ItsDataIsReadAndTheCombosFindTheirTargets) {
    // 0x5 sets bits 0 and 2 and leaves bit 1 clear, which gives active and reusable as 1 and
    // available as 0 below.
    LoadPanel(0x5);
    EXPECT_EQ(panel.CableCount(0), 4);
    EXPECT_EQ(panel.CableCount(1), 4);
    EXPECT_NEAR(panel.cables[0][2].x, 0.3f, 1e-6f);
    EXPECT_FLOAT_EQ(panel.cables[1][0].w, 1.0f);
    ASSERT_EQ(panel.combos.size(), 2u);
    EXPECT_EQ(panel.combos[0].target, &target);
    EXPECT_EQ(panel.combos[1].target, &panel);
    // The loaded children name neither of these two limits, so 0.8 and 1.0 are what the panel has
    // without data.
    EXPECT_FLOAT_EQ(panel.rightComboBegin, 0.8f);
    EXPECT_FLOAT_EQ(panel.rightComboEnd, 1.0f);
    EXPECT_EQ(panel.active, 1);
    EXPECT_EQ(panel.available, 0);
    EXPECT_EQ(panel.reusable, 1);

    // Nothing read: no cables, no combos, no flags.
    CWiresUser empty;
    empty.classDesc = &CWiresUser::s_ClassDesc;
    trees.push_back(std::make_unique<JsonTree>(WiresItem("")));
    empty.Load(nullptr, trees.back()->Root());
    empty.Init();
    EXPECT_EQ(empty.CableCount(0), 0);
    EXPECT_TRUE(empty.combos.empty());
    EXPECT_EQ(empty.active, 0);
    // With no combos there is nothing to match, so the lookup yields null and the pair does not
    // count as right.
    EXPECT_FALSE(empty.IsRightCombination());
    EXPECT_EQ(empty.FindComboTarget(), nullptr);
}

// Slot s is number s + 1 on the left and 11 - s on the right: slot 0 is "Cable_01_L" but
// "Cable_11_R", and slot 10 on the right is "Cable_01_R". The bone ids of mirrored slots are
// equal, while the colour names still differ in their side suffix.
TEST_F(WiresUserTest, TheCarouselsSlotsAreNamedMirroredOnTheRight) {
    EXPECT_EQ(CWiresUser::SlotBoneId(0, 0), 0x9D92C0A8ull);
    EXPECT_EQ(CWiresUser::SlotBoneId(1, 0), 0x9D93C0A8ull);
    EXPECT_EQ(CWiresUser::SlotBoneId(1, 10), CWiresUser::SlotBoneId(0, 0));
    EXPECT_EQ(CWiresUser::SlotColourId(0, 0), HashString("Cable_01_L"));
    EXPECT_EQ(CWiresUser::SlotColourId(1, 0), HashString("Cable_11_R"));
    EXPECT_EQ(CWiresUser::SlotColourId(1, 10), HashString("Cable_01_R"));
}

TEST_F(WiresUserTest, TheChosenCableStandsInTheMiddleSlotAndTheOthersBesideIt) {
    LoadPanel();
    struct Case {
        int32_t index;
        // Equals 5 - index, as the chosen cable stands in slot 5. With index 2, cable 0 is in slot
        // 3 and the four cables fill slots 3 to 6.
        int32_t firstShown;  // the slot of cable 0
    } cases[] = {{0, 5}, {2, 3}, {3, 2}};
    for (const Case& c : cases) {
        panel.combination[0] = c.index;
        // Writing combination directly leaves the slots as they were, so they have to be refreshed
        // before they are compared.
        panel.RefreshCableSide(0);
        for (int32_t slot = 0; slot < CWiresUser::kSlots; ++slot) {
            const int32_t shown = slot - c.firstShown;
            // A slot with no cable holds -1: for index 3 the cables fill slots 2 to 5, and slots
            // 0, 1 and 6 upward are empty.
            EXPECT_EQ(panel.slotCable[slot][0], shown >= 0 && shown < 4 ? shown : -1)
                << c.index << " " << slot;
        }
    }
}

// CycleCable wraps round, from cable 3 to 0 with four cables, while SelectPreviousCable stops at
// the first one. The browse state follows the direction in the row, so the wrap counts as a browse
// back.
TEST_F(WiresUserTest, CyclingPastTheLastCableBrowsesBackToTheFirstAndABrowseEndsOnItsNextStep) {
    LoadPanel();
    panel.SetSide(0, CWiresUser::kIdle);
    panel.combination[0] = 3;
    panel.CycleCable(0);
    EXPECT_EQ(panel.combination[0], 0);
    EXPECT_EQ(panel.sideState[0], CWiresUser::kBrowseBack);
    // Without an animated cable the browse ends on its next step, ending the combination's contact.
    panel.combination[1] = 1;
    // With side 1 at cable 1 the pair is now (0, 1), a combo with a target, so the end of the
    // contact has somebody to go to.
    panel.UpdateSide(0, 0.05f);
    EXPECT_EQ(panel.sideState[0], CWiresUser::kIdle);
    // The end of the browse also refreshes the slots: the newly chosen cable 0 is now in the
    // middle one.
    EXPECT_EQ(panel.slotCable[5][0], 0);
    // The end messages are sent although no contact was made before, so a target has to cope with
    // a 31 that no 30 preceded.
    EXPECT_EQ(target.heard, (std::vector<std::string>{"perform 31", "info 31"}));

    panel.CycleCable(0);
    EXPECT_EQ(panel.combination[0], 1);
    EXPECT_EQ(panel.sideState[0], CWiresUser::kBrowseForward);
    // Side 0 is still in the forward browse here. A new choice is taken during a browse and turns
    // it round, without waiting for UpdateSide.
    panel.SelectPreviousCable(0);
    EXPECT_EQ(panel.combination[0], 0);
    EXPECT_EQ(panel.sideState[0], CWiresUser::kBrowseBack);
    panel.SelectPreviousCable(0);
    EXPECT_EQ(panel.combination[0], 0) << "no cable before the first";

    // A side without cables: cycling chooses 0 and browses back; next and previous do nothing.
    CWiresUser bare;
    bare.SetSide(0, CWiresUser::kIdle);
    bare.SelectNextCable(0);
    bare.SelectPreviousCable(0);
    EXPECT_EQ(bare.sideState[0], CWiresUser::kIdle);
    EXPECT_EQ(bare.combination[0], 0);
    bare.CycleCable(0);
    EXPECT_EQ(bare.combination[0], 0);
    EXPECT_EQ(bare.sideState[0], CWiresUser::kBrowseBack);
}

// The contact sends action 30 and its end action 31, each first as the action itself and then as
// the hero action info.
TEST_F(WiresUserTest, AComboTargetHearsTheHerosActionOnContactAndItsEndOnceWhenOneHandLetsGo) {
    LoadPanel();
    Touch(0, 1);
    EXPECT_EQ(target.heard, (std::vector<std::string>{"perform 30", "info 30"}));
    // The message comes in the hero's name, not the panel's, so a target reacts as if he had acted
    // on it directly.
    EXPECT_EQ(target.senders[0], &hero);
    EXPECT_EQ(panel.electricityOn, 1);
    // The hero hears of a contact when the combo's target is the panel itself, as for (2, 2); the
    // combo (0, 1) points at another entity.
    EXPECT_TRUE(hero.heard.empty()) << "not the right combination";
    panel.SetSide(1, CWiresUser::kMoving);
    // The first hand to leave has already ended the contact, so the second adds no further 31.
    panel.SetSide(0, CWiresUser::kMoving);
    EXPECT_EQ(target.heard, (std::vector<std::string>{"perform 30", "info 30", "perform 31", "info 31"}));
    EXPECT_EQ(panel.electricityOn, 0);
}

// A pair is right when its combo targets the panel. Such a contact goes out as custom messages and
// switches the electricity on; the other combo's target hears nothing of it.
TEST_F(WiresUserTest, TheRightPairAnnouncesItselfToThePanelAndTheHeroAndAWrongOneToNobody) {
    LoadPanel();
    Touch(2, 2);
    EXPECT_TRUE(panel.IsRightCombination());
    EXPECT_EQ(hero.heard, (std::vector<std::string>{"custom right"}));
    EXPECT_EQ(panel.electricityOn, 1);
    EXPECT_TRUE(target.heard.empty());
    panel.SetSide(0, CWiresUser::kMoving);
    EXPECT_EQ(hero.heard, (std::vector<std::string>{"custom right", "custom end"}));

    // (1, 0): no combo; without a failed-contact effect nothing else happens.
    hero.heard.clear();
    // Side 1 is still in contact from the first Touch, so bringing side 0 to rest is enough to
    // make the next Touch a new contact.
    panel.SetSide(0, CWiresUser::kIdle);
    Touch(1, 0);
    EXPECT_TRUE(hero.heard.empty());
    EXPECT_TRUE(target.heard.empty());
    EXPECT_EQ(panel.electricityOn, 0);
    // One failed contact gives one log line, although Touch sets both sides and side 1 was already
    // touching.
    EXPECT_EQ(Logged("sides 3 3, combination (1, 0)"), 1);
}

// The panel's electricity actor is an electric arc: a reset switches it off even though the panel's own
// flag is already off, a combo's contact switches it on and the broken contact off again.
TEST_F(WiresUserTest, TheElectricArcIsOffAfterTheResetAndOnWhileAComboTouches) {
    constexpr uint64_t kArcId = 0x4541000000000003ull;
    CElectricArcEntity arc;
    arc.name = const_cast<char*>("TestArc");
    world.entities[kArcId] = &arc;
    Load(Cables("LeftCablesDesc", 4) + "," + Cables("RightCablesDesc", 4) +
         R"(, {"name": "Combos", "type": "Combo", "array": true, "values": [)" +
         Combo(0, 1, "0x4541000000000002") +
         R"(]}, {"name": "ElectricityActor", "type": "UINT64", "value": "0x4541000000000003"})" +
         R"(, {"name": "WiresUserFlags", "type": "UINT32", "array": true, "values": [3]})");
    ASSERT_EQ(panel.electricityOn, 0);
    panel.Init();
    EXPECT_EQ(panel.electricity, &arc);
    EXPECT_FALSE(arc.IsSwitchedOn());
    Touch(1, 1);
    EXPECT_FALSE(arc.IsSwitchedOn()) << "no combo: the failed contact";
    // Side 0 has to leave the contact before the pair can be tried again; side 1 stays in contact,
    // and the next Touch closes the pair (0, 1).
    panel.SetSide(0, CWiresUser::kMoving);
    panel.SetSide(0, CWiresUser::kIdle);
    Touch(0, 1);
    EXPECT_TRUE(arc.IsSwitchedOn());
    panel.SetSide(1, CWiresUser::kMoving);
    EXPECT_FALSE(arc.IsSwitchedOn());
    // Disabled while a combo touches and after a use: the arc goes off and the use state starts afresh.
    panel.SetSide(1, CWiresUser::kContact);
    ASSERT_TRUE(arc.IsSwitchedOn());
    // Set by hand so that the check after Disable shows the flag being cleared, not merely never
    // set.
    panel.used = 1;
    panel.Disable();
    EXPECT_FALSE(arc.IsSwitchedOn());
    EXPECT_EQ(panel.used, 0);
    EXPECT_EQ(panel.sideState[0], CWiresUser::kReleased);
    EXPECT_EQ(panel.sideState[1], CWiresUser::kReleased);
    EXPECT_EQ(panel.combination[0], 0);
    // The arc is a local and dies before the fixture's panel. The panel is shut down and the arc's
    // id taken out of the world first, so that neither keeps a pointer to it.
    panel.Term();
    arc.name = nullptr;
    world.entities.erase(kArcId);
}

// Contact needs the full push of 1.0: 0.99 already takes a touching hand back to moving, and 0
// brings a moving one to rest. A released hand ignores its push until something else sets its
// state.
TEST_F(WiresUserTest, AHandsStateFollowsItsPush) {
    struct Case {
        int32_t from;
        float push;
        int32_t to;
    } cases[] = {
        {CWiresUser::kIdle, 0.0f, CWiresUser::kIdle},
        {CWiresUser::kIdle, 0.3f, CWiresUser::kMoving},
        {CWiresUser::kMoving, 0.5f, CWiresUser::kMoving},
        {CWiresUser::kMoving, 1.0f, CWiresUser::kContact},
        {CWiresUser::kMoving, 0.0f, CWiresUser::kIdle},
        {CWiresUser::kContact, 1.0f, CWiresUser::kContact},
        {CWiresUser::kContact, 0.99f, CWiresUser::kMoving},
        {CWiresUser::kReleased, 1.0f, CWiresUser::kReleased},
    };
    for (const Case& c : cases) {
        // A new panel for each row keeps states from carrying over, and writing sideState directly
        // sets the start without the effects of SetSide.
        CWiresUser wires;
        wires.sideState[1] = c.from;
        wires.push[1] = c.push;
        wires.UpdateSide(1, 0.05f);
        EXPECT_EQ(wires.sideState[1], c.to) << c.from << " " << c.push;
    }
}

TEST_F(WiresUserTest, TheHerosHandPhaseFollowsTheBehavioursState) {
    // Indexed by the behavior's state value. States 0 to 2 give 7, the same phase as a panel
    // without a behavior, and states 5 and 7 share phase 2. A state added to the enum needs an
    // entry here, as a missing one is silently 0.
    const int32_t phases[CWiresUserBehavior::kStateCount] = {7, 7, 7, 0, 1, 2, 3, 2, 4, 5, 6};
    for (int32_t s = 0; s < CWiresUserBehavior::kStateCount; ++s) {
        behavior.state = s;
        EXPECT_EQ(panel.PanelState(), phases[s]) << s;
    }
    panel.runningBehavior = nullptr;
    EXPECT_EQ(panel.PanelState(), 7);
}

// The mouse keeps one signed mix for both hands, held between -1 and 1: from 0.9, a strong move up
// ends at 1.0. The pad has no such memory and maps the stick's value directly.
TEST_F(WiresUserTest, TheMouseMixMovesBothHandsAndThePadMapsItsStick) {
    struct Mix {
        float start, up, down, mix;
    } mixes[] = {{0.0f, 0.0f, 50.0f, -0.2f},
                 {0.0f, 10.0f, 0.0f, 0.1f},
                 {0.9f, 100.0f, 0.0f, 1.0f},
                 {-1.0f, 0.0f, 100.0f, -1.0f}};
    for (const Mix& m : mixes) {
        behavior.pushMix = m.start;
        // UpdatePushMix takes both by reference and overwrites them with the two halves of the
        // mix, so they are copied first. A mix of -0.2 leaves up at 0 and down at 0.2; the two are
        // never both above 0.
        float up = m.up, down = m.down;
        behavior.UpdatePushMix(up, down, 1.0f);
        EXPECT_NEAR(behavior.pushMix, m.mix, 1e-5f) << m.start << " " << m.up << " " << m.down;
        EXPECT_NEAR(up, m.mix > 0 ? m.mix : 0.0f, 1e-5f);
        EXPECT_NEAR(down, m.mix < 0 ? -m.mix : 0.0f, 1e-5f);
    }
    // The values fit (p - 0.2) / 0.6 held between 0 and 1: 0.2 and below give no push, 0.5 gives
    // 0.5, and 0.8 already gives the full push that a contact needs.
    const float pad[][2] = {{0.0f, 0.0f}, {0.2f, 0.0f}, {0.5f, 0.5f}, {0.8f, 1.0f}, {1.0f, 1.0f}};
    for (const auto& p : pad)
        EXPECT_NEAR(CWiresUserBehavior::PadPush(p[0]), p[1], 1e-5f) << p[0];

    // With the mouse, moving down at a mix of 0 keeps both pushes at 0; a zero frame time moves nothing.
    LoadPanel();
    panel.SetSide(0, CWiresUser::kIdle);
    panel.SetSide(1, CWiresUser::kIdle);
    behavior.pushMix = 0.0f;
    CWiresInput mouse;
    mouse.hasRecord = mouse.mousePresent = true;
    mouse.dt = 0.05f;
    mouse.mouseDown = 1.0f;
    behavior.HandleInput(mouse);
    EXPECT_EQ(panel.push[0], 0.0f);
    EXPECT_EQ(panel.push[1], 0.0f);
    mouse.mouseDown = 0.0f;
    mouse.mouseUp = 1.0f;
    mouse.dt = 0.0f;
    // Set again because the move down just before may have left the mix below 0; the zero frame
    // time is to be judged from a mix of exactly 0.
    behavior.pushMix = 0.0f;
    behavior.HandleInput(mouse);
    EXPECT_EQ(panel.push[0], 0.0f);
}

// A selection is taken once per deflection of the stick. HandleInput has to see direction 0 before
// it takes the next one.
TEST_F(WiresUserTest, APadSelectionNeedsTheStickBackAtRestBeforeTheNext) {
    LoadPanel();
    panel.SetSide(0, CWiresUser::kIdle);
    panel.SetSide(1, CWiresUser::kIdle);
    CWiresInput pad;
    pad.hasRecord = pad.padMode = true;
    pad.direction[0] = 1;
    behavior.HandleInput(pad);
    EXPECT_EQ(panel.combination[0], 1);
    // Ending the browse first puts the side at rest, so the refusal that follows can come only
    // from the held stick and not from a browse still running.
    panel.UpdateSide(0, 0.05f);  // the browse ends
    ASSERT_EQ(panel.sideState[0], CWiresUser::kIdle);
    behavior.HandleInput(pad);
    EXPECT_EQ(panel.combination[0], 1) << "the stick still held: no second choice";
    pad.direction[0] = 0;
    // The stick at rest has to pass through HandleInput; changing the input record alone would not
    // make the side ready for a new choice.
    behavior.HandleInput(pad);
    pad.direction[0] = 1;
    behavior.HandleInput(pad);
    EXPECT_EQ(panel.combination[0], 2);
    // A push toward the other hand is the hand's own word only.
    pad.direction[0] = 3;
    pad.padValue[0] = 1.0f;
    behavior.HandleInput(pad);
    // For hand 0 direction 3 gives no push even at a full pad value, while 4 does. Hand 1 is the
    // mirror image and is pushed with 3.
    EXPECT_EQ(panel.push[0], 0.0f);
    pad.direction[0] = 4;
    behavior.HandleInput(pad);
    EXPECT_EQ(panel.push[0], 1.0f);
}

// The hero's action takes the cables (3), which are in hand (4) and in use (5) once the taking has
// played; both ends pushed home on the right pair solve it (8) and it rests again (0); the leave in the
// same frame wins.
TEST_F(WiresUserTest, AUseRunsFromTheHerosActionToTheRightPairOrToTheLeave) {
    // Both passes run the same steps up to the contact and differ only in the leave flag of the
    // deciding Step.
    for (const bool leave : {false, true}) {
        LoadPanel();
        target.heard.clear();
        behavior.state = CWiresUserBehavior::kIdle;
        CMsgAHPA start(CHeroDigicodeBehavior::kWirePanelAction);
        // Here the panel has no use action of its own and the message carries id 0; a panel in
        // this state accepts that as the start.
        panel.useAction = nullptr;
        start.actionId = 0;
        EXPECT_EQ(behavior.OnMsgAHPA(&hero, start), 1);
        EXPECT_EQ(behavior.state, CWiresUserBehavior::kTake);
        CWiresInput input;
        input.hasRecord = input.padMode = true;
        behavior.Step(input);
        EXPECT_EQ(behavior.state, CWiresUserBehavior::kReady);
        EXPECT_EQ(panel.cablesCarried, 1);
        behavior.Step(input);
        ASSERT_EQ(behavior.state, CWiresUserBehavior::kUse);
        EXPECT_EQ(panel.sideState[0], CWiresUser::kIdle);
        // Written directly instead of chosen with the stick: (2, 2) is the combo that targets the
        // panel, hence the right pair.
        panel.combination[0] = panel.combination[1] = 2;
        input.direction[0] = 4;
        input.direction[1] = 3;
        input.padValue[0] = input.padValue[1] = 1.0f;
        // This Step only turns the pad values into pushes. The sides change state in UpdateSide,
        // so the behavior cannot see a contact before its next Step.
        behavior.Step(input);
        // Two rounds are needed because a side changes by one state per call: from rest to moving,
        // then from moving to contact.
        panel.UpdateSide(0, 0.05f);
        panel.UpdateSide(1, 0.05f);
        panel.UpdateSide(0, 0.05f);
        panel.UpdateSide(1, 0.05f);
        ASSERT_EQ(panel.sideState[0], CWiresUser::kContact);
        ASSERT_EQ(panel.sideState[1], CWiresUser::kContact);
        // Both sides are already in contact, so this Step finds the solution and the leave
        // together, and the leave decides.
        input.leave = leave;
        behavior.Step(input);
        if (leave) {
            EXPECT_EQ(behavior.state, CWiresUserBehavior::kPutBack);
            behavior.Step(input);
            EXPECT_EQ(behavior.state, CWiresUserBehavior::kLeave);
            EXPECT_EQ(panel.cablesCarried, 0);
        } else {
            EXPECT_EQ(behavior.state, CWiresUserBehavior::kSolved);
            behavior.Step(input);
        }
        // Either way this is the second Step after the decision: solved, then rest, or put back,
        // leave, then rest.
        behavior.Step(input);
        EXPECT_EQ(behavior.state, CWiresUserBehavior::kIdle) << leave;
        // Leaving the use let both hands go.
        EXPECT_EQ(panel.sideState[0], CWiresUser::kReleased);
        EXPECT_EQ(panel.sideState[1], CWiresUser::kReleased);
    }
    // A panel that is not available ignores the action.
    panel.available = 0;
    CMsgAHPA again(0);
    // The return value is 1 for a refused action too, so it does not tell whether a use began; the
    // state does.
    EXPECT_EQ(behavior.OnMsgAHPA(&hero, again), 1);
    EXPECT_EQ(behavior.state, CWiresUserBehavior::kIdle);
}

// A camera that follows an entity, the hero by default.
class FollowingCamera final : public CCamera {
  public:
    CEntity* GetTargetEntity() const override { return followed; }
    // Null stands for the default target, so clearing the target makes the camera follow the hero
    // and not nothing.
    void SetTargetEntity(CEntity* entity) override { followed = entity ? entity : g_Hero; }
    CEntity* followed = nullptr;
};

// While the cables are in his hands the current camera follows its default target; the target a script
// gave it before comes back when the use ends, solved or left (the leave saves again, and must not save
// the default it gave itself at the take).
TEST_F(WiresUserTest, TheCameraFollowsItsDefaultTargetDuringAUseAndGetsItsOwnTargetBackAfter) {
    g_CameraManager.CreatePools();
    g_CameraManager.OnEngineCreate();
    g_CameraManager.OnEngineStart();
    FollowingCamera camera;
    camera.classDesc = &CCamera::s_ClassDesc;
    camera.name = "Cam";
    camera.alwaysValid = 1;
    camera.disableOutOfWorld = 1;
    camera.RuntimeReset();
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&camera, false, -1.0f));
    ASSERT_EQ(g_CameraManager.CurrentCamera(), &camera);
    for (const bool leave : {false, true}) {
        LoadPanel();
        // Stands for the target a script gave the camera, and is set anew in each pass because the
        // use must bring back exactly this one.
        camera.followed = &target;
        behavior.state = CWiresUserBehavior::kIdle;
        CMsgAHPA start(0);
        panel.useAction = nullptr;
        behavior.OnMsgAHPA(&hero, start);
        ASSERT_EQ(behavior.state, CWiresUserBehavior::kTake);
        EXPECT_EQ(camera.followed, &hero) << leave;
        CWiresInput input;
        input.hasRecord = input.padMode = true;
        behavior.Step(input);
        behavior.Step(input);
        ASSERT_EQ(behavior.state, CWiresUserBehavior::kUse);
        if (leave) {
            input.leave = true;
            behavior.Step(input);
            behavior.Step(input);
            ASSERT_EQ(behavior.state, CWiresUserBehavior::kLeave);
            // The cables are already put back, but the camera's own target returns only with the
            // step to rest.
            EXPECT_EQ(camera.followed, &hero);
        } else {
            // Goes straight to solved, as the contacts do not matter here; the camera has to come
            // back whichever way the use ends.
            behavior.SetState(CWiresUserBehavior::kSolved);
            EXPECT_EQ(camera.followed, &hero);
        }
        input.leave = false;
        behavior.Step(input);
        EXPECT_EQ(behavior.state, CWiresUserBehavior::kIdle) << leave;
        EXPECT_EQ(camera.followed, &target) << leave;
        // A flag left at 1 would mark an old target as still saved when the next use begins.
        EXPECT_EQ(panel.cameraTargetSaved, 0) << leave;
    }
    panel.Term();
    // The manager is global and outlives this local camera, so the camera is removed before its
    // pools are destroyed and before it goes out of scope.
    g_CameraManager.RemoveCamera(&camera);
    g_CameraManager.DestroyPools();
    g_CameraManager.OnEngineStart();
}

// In the chunk, word 0 is the tag, word 2 is used and word 3 is available. A restore only raises
// flags: a 1 sets its flag and a 0 leaves it as it was.
TEST_F(WiresUserTest, TheWirChunkHoldsUsedAndAvailableAndZeroWordsClearNothing) {
    for (const bool used : {false, true}) {
        CWiresUser saved;
        saved.classDesc = &CWiresUser::s_ClassDesc;
        saved.used = used ? 1 : 0;
        // The two flags are opposites in both passes, so swapped words would show up.
        saved.available = used ? 0 : 1;
        CChunkWriter stream;
        ASSERT_TRUE(stream.Create(4096));
        saved.SaveContext(stream);
        const uint32_t* chunk = stream.FindChunk(nullptr, CWiresUser::kSaveTag, stream.CurrentChunk());
        ASSERT_NE(chunk, nullptr);
        const uint8_t tag[] = {'W', 'I', 'R', 0x01};
        // Compared byte by byte, which fixes the order of the tag in memory and not just its value
        // as a number.
        EXPECT_EQ(std::memcmp(chunk, tag, sizeof tag), 0);
        EXPECT_EQ(chunk[2], used ? 1u : 0u);
        EXPECT_EQ(chunk[3], used ? 0u : 1u);

        CWiresUser restored;
        restored.classDesc = &CWiresUser::s_ClassDesc;
        // Both flags start at 1 while one of the saved words is 0 in each pass; a restore that
        // simply assigned the words would clear that flag.
        restored.used = 1;
        restored.available = 1;
        restored.RestoreContext(stream);
        EXPECT_EQ(restored.used, 1) << "a zero word clears nothing";
        EXPECT_EQ(restored.available, 1);
        CWiresUser fresh;
        fresh.classDesc = &CWiresUser::s_ClassDesc;
        // The same stream is read a second time without a rewind. This panel starts with both
        // flags at 0, so it ends with exactly the saved values.
        fresh.RestoreContext(stream);
        EXPECT_EQ(fresh.used, used ? 1 : 0);
        EXPECT_EQ(fresh.available, used ? 0 : 1);
    }
}

}  // namespace
}  // namespace zorva::test
