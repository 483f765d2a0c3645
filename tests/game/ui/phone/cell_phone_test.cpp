/*
 * Runs the phone manager, its calls, contacts, message list and bank tables without a game around
 * them. The phone fixture registers a fake world and movie and replaces the manager's hooks with
 * small functions; a test then moves the clock, calls Update or sends the commands the movie would
 * send, and reads back the phone's fields and what it wrote into the movie. The bank tests build
 * records from JSON, take the contact and call tables up and down through their stages, and save
 * and restore their flags as chunks. Owner, world, banks and chapter state are registered
 * globally, so each fixture takes back in TearDown what its SetUp installed.
 */
#include "game/ui/phone/cell_phone.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/core/progress/chunk_stream.h"
#include "game/objects/doors/stimulus_fx.h"
#include "game/objects/entities/entity.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/type_table.h"
#include "tests/game/resources/record_fixture.h"

namespace {

using namespace recordtest;

// The movie as a record of what the phone wrote.
class FakeMovie final : public ICellPhoneMovie {
  public:
    // The maps keep the last value per path and work in both directions: the phone's writes land
    // here, and a test writes the same maps to play the movie's part, such as a typed number or a
    // chosen icon.
    void SetText(const char* path, const char* text) override { texts[path] = text; }
    void SetInt(const char* path, int32_t value) override { ints[path] = value; }
    // A path nobody wrote reads as 0, and a missing text reads as an empty string, so a test sets
    // only the variables it cares about.
    int32_t GetInt(const char* path) const override {
        auto it = ints.find(path);
        return it == ints.end() ? 0 : it->second;
    }
    void GetText(const char* path, char* out, uint32_t size) const override {
        auto it = texts.find(path);
        std::snprintf(out, size, "%s", it == texts.end() ? "" : it->second.c_str());
    }
    // Jumps are logged in order as "path label", with " play" added when the clip is to run on.
    // "/alert ring play" and "/mini_map/brouillage default" show the two forms; the tests mostly
    // look at the last entry.
    void GotoLabel(const char* path, const char* label, bool play) override {
        labels.push_back(std::string(path) + " " + label + (play ? " play" : ""));
    }
    void SetVisible(bool v) override { visible = v; }
    bool IsVisible() const override { return visible; }
    void SetMouseInput(bool) override {}
    // The 16 is the length of "/mini_map/roots/", so whatever name follows that prefix counts as
    // an existing clip and other paths do not.
    bool ClipExists(const char* path) const override {
        return std::strncmp(path, "/mini_map/roots/", 16) == 0;
    }
    // Only hiding is recorded. Showing a clip again does not take it off the list, so a test
    // clears the list before the step it checks.
    void SetClipVisible(const char* path, bool v) override {
        if (!v) hidden.push_back(path);
    }

    std::vector<std::string> hidden;
    std::map<std::string, std::string> texts;
    std::map<std::string, int32_t> ints;
    std::vector<std::string> labels;
    bool visible = false;
};

// A world whose chapter is loaded and whose cinematic banks load at once.
class FakeWorld final : public ICellPhoneWorld {
  public:
    bool ChapterLoaded() const override { return true; }
    bool HasCurrentChapter() const override { return true; }
    float SpectroMeterValue() const override { return spectro; }
    bool RequestCinematicBank(CEntity&) override { return true; }
    bool CinematicBankLoaded(CEntity&) const override { return true; }
    // A cinematic is an opaque pointer to the phone. The fake hands out the address of its own
    // flag word, which the two flag methods below cast back to uint32_t, so a test can read and
    // set the cinematic's state through cinematicFlags. With withCinematic false the answer is
    // null, and an answered voice call then has nothing to play.
    void* FindPlayableCinematic(CEntity&, const char*, CWeakRefAnchor**) const override {
        return withCinematic ? const_cast<uint32_t*>(&cinematicFlags) : nullptr;
    }
    uint32_t CinematicFlags(void* cinematic) const override { return *static_cast<uint32_t*>(cinematic); }
    void SetCinematicFlags(void* cinematic, uint32_t flags) override {
        *static_cast<uint32_t*>(cinematic) = flags;
    }
    float spectro = 0.0f;
    bool withCinematic = false;
    uint32_t cinematicFlags = 0;
};

// One call of the startMotor hook, with its arguments kept in the order they came.
struct Motor {
    int32_t motor;
    float elapsed, strength, attack, sustain, release;
};
std::vector<Motor> s_motors;
// The hook lambdas capture nothing, so the state they use must have static storage. SetUp gives
// these variables fresh values, because they outlive the fixture.
float s_now = 0.0f;
bool s_vibration = true;

class PhoneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_motors.clear();
        // The clock starts at 10 and not at 0, because the phone's start times use 0 for "not
        // ringing"; a ring begun at time 0 could not be told from none.
        s_now = 10.0f;
        s_vibration = true;
        SetCellPhoneWorld(&world);
        SetCellPhoneOwner(&phone);
        phone.hooks.now = [] { return s_now; };
        phone.hooks.chapterLoaded = [] { return true; };
        phone.hooks.worldRunning = [] { return true; };
        phone.hooks.vibrationOn = [] { return s_vibration; };
        phone.hooks.startMotor = [](int32_t m, float e, float s, float a, float su, float r) {
            s_motors.push_back({m, e, s, a, su, r});
        };
        // The movie is given last, when the world, the owner and the hooks are already in place.
        phone.SetUp(&movie);
    }
    void TearDown() override {
        // The phone lets go of its movie while the owner and the world are still registered. The
        // two global pointers are then cleared, as they would otherwise point into a destroyed
        // fixture in the next test.
        phone.SetUp(nullptr);
        SetCellPhoneOwner(nullptr);
        SetCellPhoneWorld(nullptr);
    }
    // Fills in a contact by hand and links it to the phone. The manager keeps pointers to linked
    // contacts, so a test unlinks its local contacts before they go out of scope. The index is the
    // contact's icon number, which also appears in movie paths such as "/menu_messages/ic_2".
    void Contact(CCellPhoneContact& c, const char* flashId, const char* number, int32_t index) {
        c.flashId = flashId;
        c.phoneNumber = number;
        c.flashIndex = index;
        phone.LinkContact(c);
    }
    // Makes a voice call that can start: without a cinematic bank Start refuses one. A maxRing of
    // 0 means that the ring has no time limit.
    void Voice(CCellPhoneCall& call, float maxRing, uint32_t props) {
        call.callType = CCellPhoneCall::kVoice;
        call.cinematicBank = &bankEntity;
        call.cinematicName = "Talk";
        call.maxRingDuration = maxRing;
        call.props = props;
    }
    // The clock moves before Update, so the phone sees the new time in the same frame. The game
    // clock used by the ring noise is a separate variable and does not move here.
    void Frame(float seconds) {
        s_now += seconds;
        phone.Update();
    }

    FakeWorld world;
    FakeMovie movie;
    CEntity bankEntity;
    CCellPhoneManager phone;
};

// A call takes one frame to get from loading to ringing, and the rumble is checked one frame
// later. Ring mode 2 and the vibration option each silence the pad on their own, which is why the
// last two cases change only one of them.
TEST_F(PhoneTest, RingingStartsMotorOneUnlessRingModeTwoOrVibrationOff) {
    struct Case {
        const char* what;
        int32_t ringMode;
        bool vibration;
        bool rumbles;
    } cases[] = {{"ring mode 0", 0, true, true},
                 {"ring mode 1", 1, true, true},
                 {"ring mode 2: silent pad", 2, true, false},
                 {"vibration off", 0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_motors.clear();
        s_vibration = c.vibration;
        phone.ringMode = c.ringMode;
        CCellPhoneCall call;
        Voice(call, 15.0f, 0);
        ASSERT_TRUE(phone.ReceiveCall(call));
        EXPECT_EQ(phone.callState, CCellPhoneManager::kCallLoading);
        Frame(0.1f);  // ready: it rings
        EXPECT_EQ(phone.callState, CCellPhoneManager::kRinging);
        EXPECT_EQ(movie.labels.back(), "/alert ring play");
        Frame(0.1f);
        ASSERT_EQ(s_motors.empty(), !c.rumbles);
        if (c.rumbles) {
            // The pulse is shaped as 0.2 s attack, 0.5 s sustain and 0.3 s release at full
            // strength, one second in all.
            const Motor& m = s_motors.front();
            EXPECT_EQ(m.motor, 1);
            EXPECT_FLOAT_EQ(m.elapsed, 0.0f);
            EXPECT_FLOAT_EQ(m.strength, 1.0f);
            EXPECT_FLOAT_EQ(m.attack, 0.2f);
            EXPECT_FLOAT_EQ(m.sustain, 0.5f);
            EXPECT_FLOAT_EQ(m.release, 0.3f);
        }
        // Both must be idle again before the next case, since the phone refuses a second incoming
        // call while it still has one.
        phone.Reset();
        call.End();
    }
}

TEST_F(PhoneTest, ARingThatTimesOutOpensThePhoneOnlyWithOpenOnTimeout) {
    for (uint32_t props : {CCellPhoneCall::kOpenOnTimeout, 0u}) {
        SCOPED_TRACE(props);
        CCellPhoneCall call;
        Voice(call, 2.0f, props);
        ASSERT_TRUE(phone.ReceiveCall(call));
        Frame(0.1f);
        ASSERT_EQ(phone.callState, CCellPhoneManager::kRinging);
        const float started = phone.callStartTime;
        phone.hooks.inputAllowed = nullptr;  // the request stays pending
        Frame(1.0f);
        EXPECT_EQ(phone.callState, CCellPhoneManager::kRinging) << "1.1 s of 2";
        EXPECT_FALSE(phone.openRequest);
        // The clock is set from the phone's own start time, so the elapsed time is the limit
        // itself and not a sum of frame steps. Reaching the limit is enough; it need not be
        // passed.
        s_now = started + 2.0f;
        phone.Update();
        if (props) {
            EXPECT_TRUE(phone.openRequest);
            // With the open request still waiting, the call goes on ringing. The timeout only asks
            // for the phone to open and does not answer.
            EXPECT_EQ(phone.callState, CCellPhoneManager::kRinging);
        } else {
            EXPECT_EQ(phone.callState, CCellPhoneManager::kNoCall) << "hung up";
            EXPECT_EQ(call.status, CCellPhoneCall::kIdle);
            EXPECT_FLOAT_EQ(phone.callStartTime, 0.0f);
        }
        phone.Reset();
        call.End();
    }
}

TEST_F(PhoneTest, ARingWithoutLimitRingsUntilCallsAreDisabled) {
    CCellPhoneCall call;
    Voice(call, 0.0f, 0);
    ASSERT_TRUE(phone.ReceiveCall(call));
    Frame(0.1f);
    // A thousand seconds are far beyond the ring limits the other tests use, so a limit of 0 that
    // was taken as "already over" would show here.
    Frame(1000.0f);
    EXPECT_EQ(phone.callState, CCellPhoneManager::kRinging);
    phone.callsEnabled = false;
    Frame(0.1f);
    EXPECT_EQ(phone.callState, CCellPhoneManager::kNoCall);
}

// Two contacts share the number 5550, with a third linked between them. The lookup settles on the
// one linked last, and only that one gets the kCalled bit.
TEST_F(PhoneTest, ADialledNumberCallsTheLastMatchingContactOrShowsUnknown) {
    CCellPhoneContact first, second, other;
    Contact(first, "first", "5550", 1);
    Contact(other, "other", "1234", 2);
    Contact(second, "second", "5550", 3);
    phone.phoneOpen = true;
    phone.SwitchPage(CCellPhoneManager::kDialler);
    ASSERT_EQ(phone.subPage, 6);
    // Plays the player's typing. The phone reads the number back out of the movie when the
    // "calling" command arrives.
    movie.texts["/menu_call/numerotation:number"] = "5550";
    EXPECT_TRUE(phone.screen.HandleCommand("calling"));
    EXPECT_EQ(phone.selectedContact.value, &second) << "the later of two";
    // The name is the contact's FlashId with "m_" in front, so "second" becomes "m_second".
    EXPECT_EQ(movie.texts["/:name_calling"], "m_second");
    EXPECT_EQ(movie.texts.count("/:who_calling"), 0u) << "not for an outgoing call";
    EXPECT_EQ(phone.subPage, 8);
    EXPECT_TRUE(second.contactFlags & CCellPhoneContact::kCalled);
    EXPECT_FALSE(first.contactFlags & CCellPhoneContact::kCalled);
    phone.HangUp();

    phone.SwitchPage(CCellPhoneManager::kDialler);
    // The previous lookup left a contact selected, so this one also shows that a number without a
    // match clears the selection and does not keep the old contact. The digits themselves are then
    // shown beside the "unknown" text.
    movie.texts["/menu_call/numerotation:number"] = "999";
    phone.screen.HandleCommand("numindex");
    EXPECT_EQ(phone.selectedContact.value, nullptr);
    EXPECT_EQ(movie.texts["/:m_unknown_number"], "unknown");
    EXPECT_EQ(movie.texts["/:num_calling"], "999");
    for (CCellPhoneContact* c : {&first, &other, &second})
        phone.UnlinkContact(*c);
}

// No linked contact is being called, yet the outgoing call still waits for an answer. At 4.9 s it
// is waiting on sub-page 8; at 5.0 s it hangs up and the phone goes back to its home page.
TEST_F(PhoneTest, AnUnansweredOutgoingCallHangsUpAfterFiveSeconds) {
    phone.phoneOpen = true;
    phone.SwitchPage(CCellPhoneManager::kDialler);
    phone.screen.HandleCommand("calling");
    ASSERT_TRUE(phone.outgoingCalling);
    const float started = phone.callStartTime;
    s_now = started + 4.9f;
    phone.Update();
    EXPECT_TRUE(phone.outgoingCalling);
    EXPECT_EQ(phone.subPage, 8);
    s_now = started + 5.0f;
    phone.Update();
    EXPECT_FALSE(phone.outgoingCalling);
    EXPECT_EQ(phone.page, CCellPhoneManager::kHome);
}

// An outgoing call is answered from the game's side through SendCall. It is accepted only while
// outgoingCalling is set, and accepting clears that flag and keeps the call in outgoing until it
// has finished.
TEST_F(PhoneTest, SendCallAnswersOnlyWhileTheCallerWaits) {
    CCellPhoneCall call;
    Voice(call, 15.0f, 0);
    EXPECT_FALSE(phone.SendCall(call)) << "nobody is calling";
    phone.phoneOpen = true;
    phone.SwitchPage(CCellPhoneManager::kDialler);
    phone.screen.HandleCommand("calling");
    EXPECT_TRUE(phone.SendCall(call));
    EXPECT_EQ(phone.outgoing.value, &call);
    EXPECT_FALSE(phone.outgoingCalling);
    Frame(0.1f);  // ready, no cinematic: answered and finished at once
    Frame(0.1f);
    EXPECT_EQ(phone.outgoing.value, nullptr);
    EXPECT_TRUE(call.IsReceived());
}

// HandleCommand returns whether the command counts as handled, and "param" and "valparam" do their
// work although they return false. A caller must not take false to mean that nothing happened.
TEST_F(PhoneTest, TheCommandsOfTheHomeAndParametersPages) {
    phone.phoneOpen = true;
    EXPECT_TRUE(phone.screen.HandleCommand("analogik"));
    EXPECT_TRUE(phone.stickLatch);
    // Icons 0 and 6 lie on either side of the home page's icons 1 to 5.
    for (int32_t icon : {0, 6}) {
        movie.ints["/menu:num_ic"] = icon;
        EXPECT_TRUE(phone.screen.HandleCommand("home_out"));
        EXPECT_EQ(phone.page, CCellPhoneManager::kHome) << "icon " << icon << " changes nothing";
    }
    movie.ints["/menu:num_ic"] = 3;
    phone.options.ringMode = 1;
    phone.options.miniMapShown = false;
    phone.options.mapRotation = true;
    phone.screen.HandleCommand("home_out");
    ASSERT_EQ(phone.page, CCellPhoneManager::kParameters);
    EXPECT_FALSE(phone.stickLatch) << "a new page clears the latch";
    EXPECT_FALSE(phone.screen.HandleCommand("param")) << "reported as not handled";
    // The movie counts from 1 where the options count from 0, and it writes a switch as 1 for on
    // and 2 for off. Ring mode 1 is shown as 2, the hidden mini-map as 2 and the rotating map as
    // 1.
    EXPECT_EQ(movie.ints["/:ring_parameter"], 2);
    EXPECT_EQ(movie.ints["/:map_parameter"], 2);
    EXPECT_EQ(movie.ints["/:map_rotation"], 1);
    // The way back uses the same coding: ring 3 becomes mode 2, map 1 turns the mini-map on and
    // rotation 2 turns the rotation off.
    movie.ints["/:ring_parameter"] = 3;
    movie.ints["/:map_parameter"] = 1;
    movie.ints["/:map_rotation"] = 2;
    movie.ints["/parameters/m_4/gauge:max_level"] = 11;
    movie.ints["/parameters/m_4/gauge:num_level"] = 5;
    EXPECT_FALSE(phone.screen.HandleCommand("valparam"));
    EXPECT_EQ(phone.options.ringMode, 2);
    EXPECT_TRUE(phone.options.miniMapShown);
    EXPECT_FALSE(phone.options.mapRotation);
    // The gauge has 11 levels, 0 to 10, so level 5 gives 5 / (11 - 1) = 0.5.
    EXPECT_FLOAT_EQ(phone.options.mapAlpha, 0.5f);
    EXPECT_TRUE(phone.options.changed);
    movie.ints["/:ring_parameter"] = 7;
    phone.screen.HandleCommand("valparam");
    EXPECT_EQ(phone.options.ringMode, 2) << "out of 1..3: unchanged";
    static int s_saves = 0;
    phone.hooks.saveOptions = [] { ++s_saves; };
    // The command only sets a request. The phone closes in the next Update, and that is where the
    // options are saved, once, and their changed mark is cleared.
    EXPECT_TRUE(phone.screen.HandleCommand("tel_exit"));
    EXPECT_TRUE(phone.closeRequest);
    phone.Update();
    EXPECT_FALSE(phone.phoneOpen);
    EXPECT_EQ(s_saves, 1) << "the changed options are written as the phone closes";
    EXPECT_FALSE(phone.options.changed);
}

// Follows one message from arrival to reading. Sub-page 1 is the contact icons, 2 the messages of
// the selected contact and 3 the text; the commands step in and back out in that order. The
// contact's icon number 2 picks the movie variables "who2" and "ic_2".
TEST_F(PhoneTest, ReadingAMessageExpandsItsTextWithinTheBufferAndMarksItRead) {
    CCellPhoneContact friendly;
    Contact(friendly, "friend", "1", 2);
    CCellPhoneCall sms;
    sms.callType = CCellPhoneCall::kMessage;
    sms.contact = &friendly;
    sms.textId = 7;
    // Puts the message on its contact's list, which is where the message pages look for it. The
    // Deactivate at the end takes it off again before both go out of scope.
    sms.Activate();
    ASSERT_TRUE(phone.ReceiveCall(sms));
    EXPECT_EQ(phone.newMessageCount, 1);
    // The text is much longer than the message buffer. It must be cut to the buffer size less one,
    // which leaves room for the closing zero.
    static std::string s_long(5000, 'x');
    phone.hooks.text = [](uint64_t id) -> const char* { return id == 7 ? s_long.c_str() : nullptr; };
    phone.phoneOpen = true;
    phone.SwitchPage(CCellPhoneManager::kMessages);
    EXPECT_TRUE(phone.screen.HandleCommand("c_msglist"));
    EXPECT_EQ(movie.texts["/menu_messages/:who2"], "friend");
    EXPECT_EQ(movie.labels.back(), "/menu_messages/ic_2/ic_msg new_msg play");
    // Stands in for the stick choosing this icon. The "open" command lists the messages of the
    // selected contact.
    phone.selectedContact.Set(friendly.bank, &friendly);
    phone.screen.HandleCommand("menu_messages:open");
    ASSERT_EQ(phone.messageList.ItemCount(), 1);
    EXPECT_EQ(phone.subPage, 2);
    EXPECT_TRUE(phone.screen.HandleCommand("read_msg"));
    EXPECT_EQ(phone.subPage, 3);
    EXPECT_EQ(std::strlen(phone.messageText), size_t(CCellPhoneManager::kMessageTextSize - 1));
    EXPECT_TRUE(sms.IsRead());
    // The count follows the read flag at once: the only new message has now been read.
    EXPECT_EQ(phone.newMessageCount, 0);
    EXPECT_EQ(movie.texts["/:msg_type"], "sms");
    phone.screen.HandleCommand("exitread");
    EXPECT_EQ(phone.subPage, 2);
    phone.screen.HandleCommand("menu_messages:clos");
    EXPECT_EQ(phone.subPage, 1);
    EXPECT_EQ(phone.messageList.ItemCount(), 0);
    sms.Deactivate();
    phone.UnlinkContact(friendly);
}

// With the phone already open, the call rings in its own state and the movie's root is sent back
// to "in". The "calling" command, which dials on the dialler page, here answers the waiting call.
TEST_F(PhoneTest, AnAnsweredCallRewindsTheOpenPhoneAndEndsWhenItsCinematicDoes) {
    CCellPhoneContact caller;
    Contact(caller, "boss", "9", 1);
    CCellPhoneCall call;
    Voice(call, 15.0f, 0);
    call.contact = &caller;
    ASSERT_TRUE(phone.ReceiveCall(call));
    EXPECT_FALSE(phone.ReceiveCall(call)) << "one incoming call at a time";
    phone.phoneOpen = true;
    Frame(0.1f);
    EXPECT_EQ(phone.callState, CCellPhoneManager::kRingingOpen);
    EXPECT_EQ(movie.labels.back(), "/ in play");
    EXPECT_TRUE(phone.screen.HandleCommand("calling"));
    EXPECT_EQ(phone.callState, CCellPhoneManager::kInCallOpen);
    EXPECT_EQ(movie.texts["/:name_calling"], "m_boss");
    // An incoming call fills "who_calling" as well as "name_calling"; an outgoing one leaves it
    // alone.
    EXPECT_EQ(movie.texts["/:who_calling"], "boss");
    EXPECT_TRUE(caller.IsKnown());
    Frame(0.1f);  // no cinematic: finished at once
    EXPECT_EQ(phone.callState, CCellPhoneManager::kNoCall);
    EXPECT_EQ(call.status, CCellPhoneCall::kIdle);
    phone.UnlinkContact(caller);
}

TEST_F(PhoneTest, TheToggleOpensThePhoneAndItsPauseBitHoldsTheGame) {
    static bool s_pressed = false;
    static int s_paused = 0;
    phone.hooks.inputAllowed = [] { return true; };
    phone.hooks.togglePressed = [] { return s_pressed; };
    // Opening adds one and closing takes one away, so the 0 at the end shows that the pause was
    // released exactly as often as it was taken.
    phone.hooks.setPaused = [](bool paused) { s_paused += paused ? 1 : -1; };
    phone.Update();
    EXPECT_FALSE(phone.phoneOpen) << "no press";
    s_pressed = true;
    phone.Update();
    EXPECT_TRUE(phone.phoneOpen);
    EXPECT_TRUE(movie.visible);
    EXPECT_EQ(s_paused, 1);
    EXPECT_EQ(phone.page, CCellPhoneManager::kHome);
    phone.screen.HandleCommand("tel_exit");
    // The button is let go first, so the closing below comes from the command and not from another
    // press.
    s_pressed = false;
    phone.Update();
    EXPECT_FALSE(phone.phoneOpen);
    EXPECT_FALSE(movie.visible);
    EXPECT_EQ(s_paused, 0);
    s_pressed = true;
    phone.hooks.chapterLoaded = [] { return false; };
    phone.Update();
    EXPECT_FALSE(phone.phoneOpen) << "no chapter, no phone";
}

TEST_F(PhoneTest, AMessageArrivingUnderTheHeadUpMapPlaysItsAlert) {
    phone.ShowHud();
    CCellPhoneContact friendly;
    Contact(friendly, "friend", "1", 2);
    CCellPhoneCall sms;
    sms.callType = CCellPhoneCall::kMessage;
    sms.contact = &friendly;
    sms.Activate();
    // The message is marked by hand, which keeps its delivery apart from the alert. The labels are
    // cleared afterwards so that only the arrival can supply the one checked.
    sms.MarkReceived();
    movie.labels.clear();
    phone.OnMessageArrived();
    ASSERT_FALSE(movie.labels.empty());
    EXPECT_EQ(movie.labels.back(), "/alert receive_msg play");
    // Hiding the head-up map also hides the movie and resets the interference clip by a plain
    // jump, without play.
    phone.HideHud();
    EXPECT_FALSE(movie.visible);
    EXPECT_EQ(movie.labels.back(), "/mini_map/brouillage default");
    sms.Deactivate();
    phone.UnlinkContact(friendly);
}

// The call itself survives the opening: it moves from kRinging to kRingingOpen and still waits for
// an answer. Only the ring ends, with its start time back at 0 and the motors stopped. The motors
// may be stopped more than once, hence the "at least" check.
TEST_F(PhoneTest, OpeningThePhoneOnARingStopsItAndShowsTheCall) {
    static int s_ended = 0;
    phone.hooks.endMotors = [] { ++s_ended; };
    CCellPhoneCall call;
    Voice(call, 15.0f, 0);
    ASSERT_TRUE(phone.ReceiveCall(call));
    Frame(0.1f);
    ASSERT_EQ(phone.callState, CCellPhoneManager::kRinging);
    ASSERT_GT(phone.callStartTime, 0.0f);
    phone.phoneOpen = true;
    Frame(0.1f);
    EXPECT_EQ(phone.callState, CCellPhoneManager::kRingingOpen);
    EXPECT_FLOAT_EQ(phone.callStartTime, 0.0f);
    EXPECT_GE(s_ended, 1);
    phone.Reset();
    call.End();
}

TEST_F(PhoneTest, TheIndexPageCallsTheStickSelectedContactAndHangsUpUnanswered) {
    CCellPhoneContact a, b;
    Contact(a, "a", "11", 3);
    Contact(b, "b", "22", 4);
    static int s_sent = 0;
    phone.hooks.sendOutgoing = [](CEntity*, CCellPhoneContact*) { ++s_sent; };
    phone.phoneOpen = true;
    phone.SwitchPage(CCellPhoneManager::kIndex);
    ASSERT_EQ(phone.subPage, 4);
    // Latches the stick, as the movie does once its page is ready to take it.
    phone.screen.HandleCommand("analogik");
    phone.SelectIconByStick("/menu_index", 4, 0.3f, 0.3f);
    EXPECT_EQ(movie.ints["/menu_index/:num_ic"], 0) << "inside the dead zone";
    // Up (the stick's y) on four icons: 1 + trunc(4 ((pi/2 + pi/2 + pi/2) mod 2pi) / 2pi) = 4.
    phone.SelectIconByStick("/menu_index", 4, 0.0f, 1.0f);
    EXPECT_EQ(movie.ints["/menu_index/:num_ic"], 4);
    // The icon number is matched against FlashIndex, so icon 4 selects b and not the fourth
    // contact linked.
    EXPECT_EQ(phone.selectedContact.value, &b);
    EXPECT_EQ(movie.labels.back(), "/menu_index/barre_de_sous_titre change play");
    phone.screen.HandleCommand("numindex");
    EXPECT_EQ(phone.subPage, 5);
    // On this page "numindex" dials the selected contact's own number, copied from b, and no typed
    // number is read.
    EXPECT_STREQ(phone.dialledNumber, "22");
    EXPECT_EQ(s_sent, 0) << "no calls manager";
    const float started = phone.callStartTime;
    // The same five-second limit applies as for a call from the dialler page.
    s_now = started + 5.0f;
    phone.Update();
    EXPECT_FALSE(phone.outgoingCalling);
    EXPECT_EQ(phone.page, CCellPhoneManager::kHome);
    phone.screen.HandleCommand("inputoff");
    EXPECT_FALSE(phone.listInput);
    phone.screen.HandleCommand("inputon");
    EXPECT_TRUE(phone.listInput);
    phone.UnlinkContact(a);
    phone.UnlinkContact(b);
}

// Receiving the message switches the prop on. The notice ends in the Update at three seconds, so
// the direct StopRinging after it finds nothing running and must not switch the prop off a second
// time.
TEST_F(PhoneTest, StoppingTheRingSwitchesThePropOffOnce) {
    static int s_on = 0, s_off = 0;
    phone.hooks.phoneProp = [](bool on) { ++(on ? s_on : s_off); };
    CCellPhoneCall sms;
    sms.callType = CCellPhoneCall::kMessage;
    ASSERT_TRUE(phone.ReceiveCall(sms));
    EXPECT_EQ(s_on, 1);
    s_now += 3.0f;
    phone.Update();
    phone.StopRinging();
    EXPECT_EQ(s_off, 1);
}

// The test plays the engine's part by changing the cinematic's flag word between Polls. Start
// loads the bank, Poll makes the call ready, and Answer sets the play request; from then on Poll
// keeps the call in kPlaying for as long as the flags show the cinematic running or still asked
// for.
TEST_F(PhoneTest, AVoiceCallPlaysItsCinematicUntilItEndsAndStopsItOnEnd) {
    world.withCinematic = true;
    CCellPhoneCall call;
    Voice(call, 15.0f, 0);
    ASSERT_TRUE(call.Start());
    EXPECT_EQ(call.status, CCellPhoneCall::kLoading);
    call.Poll();
    ASSERT_EQ(call.status, CCellPhoneCall::kReady);
    call.Answer();
    EXPECT_EQ(call.status, CCellPhoneCall::kPlaying);
    EXPECT_EQ(world.cinematicFlags, CCellPhoneCall::kCinPlayRequest);
    world.cinematicFlags = CCellPhoneCall::kCinPlaying;
    call.Poll();
    EXPECT_EQ(call.status, CCellPhoneCall::kPlaying) << "still playing";
    call.End();
    // The stop request is added to the flags and does not replace them: the playing bit belongs to
    // the engine and stays.
    EXPECT_EQ(world.cinematicFlags, CCellPhoneCall::kCinPlaying | CCellPhoneCall::kCinStopRequest);
    EXPECT_EQ(call.status, CCellPhoneCall::kIdle);
    world.cinematicFlags = CCellPhoneCall::kCinPlayed;  // played once, its entity not replayable: still asked
    ASSERT_TRUE(call.Start());
    call.Poll();
    call.Answer();
    // With neither bit left the next Poll ends the call. Had the request bit been ignored, a call
    // would finish before its cinematic had begun.
    world.cinematicFlags = 0;
    call.Poll();
    EXPECT_EQ(call.status, CCellPhoneCall::kFinished) << "neither playing nor asked";
    call.End();
}

// The notice lasts three seconds, ending when the time is reached. At 2.9 s its start time is
// still set; at 3.0 s it is back to 0. A second ReceiveCall of the same message is refused because
// the first has already marked it received.
TEST_F(PhoneTest, AMessageNoticeRumblesAndStopsAfterThreeSeconds) {
    CCellPhoneCall sms;
    sms.callType = CCellPhoneCall::kMessage;
    ASSERT_TRUE(phone.ReceiveCall(sms));
    EXPECT_FALSE(phone.ReceiveCall(sms)) << "once";
    const float started = phone.smsRingStartTime;
    ASSERT_GT(started, 0.0f);
    s_now = started + 2.9f;
    phone.Update();
    EXPECT_GT(phone.smsRingStartTime, 0.0f);
    EXPECT_FALSE(s_motors.empty());
    s_now = started + 3.0f;
    phone.Update();
    EXPECT_FLOAT_EQ(phone.smsRingStartTime, 0.0f);
}

// A message with kDirectRead starts no notice. The phone keeps it as directMessage and asks to be
// opened; once open it goes straight to the messages page with the sender selected and tells the
// movie through "direct_read".
TEST_F(PhoneTest, ADirectMessageAsksToOpenThePhoneOnIt) {
    CCellPhoneContact friendly;
    Contact(friendly, "friend", "1", 2);
    CCellPhoneCall sms;
    sms.callType = CCellPhoneCall::kMessage;
    sms.props = CCellPhoneCall::kDirectRead;
    sms.contact = &friendly;
    ASSERT_TRUE(phone.ReceiveCall(sms));
    EXPECT_TRUE(phone.openRequest);
    EXPECT_EQ(phone.directMessage.value, &sms);
    EXPECT_FLOAT_EQ(phone.smsRingStartTime, 0.0f) << "no notice";
    EXPECT_TRUE(friendly.IsKnown());
    phone.OpenPhone();
    EXPECT_EQ(phone.page, CCellPhoneManager::kMessages);
    EXPECT_EQ(movie.ints["/:direct_read"], 1);
    EXPECT_EQ(phone.selectedContact.value, &friendly);
    phone.UnlinkContact(friendly);
}

TEST_F(PhoneTest, WithoutAMovieOrWithCallsDisabledNothingIsReceived) {
    CCellPhoneCall sms;
    sms.callType = CCellPhoneCall::kMessage;
    phone.callsEnabled = false;
    EXPECT_FALSE(phone.ReceiveCall(sms));
    // Calls are allowed again so that the next refusal rests on the missing movie alone. A refused
    // message stays unreceived and can be delivered later.
    phone.callsEnabled = true;
    phone.SetUp(nullptr);
    EXPECT_FALSE(phone.ReceiveCall(sms));
    EXPECT_FALSE(sms.IsReceived());
}

TEST_F(PhoneTest, TheNewMessageCountSkipsReadMessagesAndTheFirstIconsContact) {
    CCellPhoneContact icon1, icon2;
    Contact(icon1, "one", "1", 1);
    Contact(icon2, "two", "2", 2);
    CCellPhoneCall calls[4];
    CCellPhoneContact* owners[4] = {&icon1, &icon2, &icon2, &icon2};
    // Traced through the four messages: the first belongs to icon 1 and is passed over, the second
    // counts, the third is already read and the fourth has not arrived. That leaves a count of 1.
    uint32_t flags[4] = {1, 1, 3, 0};  // received; received; received and read; not received
    for (int i = 0; i < 4; ++i) {
        calls[i].callType = CCellPhoneCall::kMessage;
        calls[i].contact = owners[i];
        calls[i].callFlags = flags[i];
        calls[i].Activate();
    }
    phone.RefreshNewMessageCount();
    EXPECT_EQ(phone.newMessageCount, 1);
    EXPECT_EQ(movie.ints["/:nb_new_msg"], 1);
    // The messages must leave the lists before this array ends, and the list's count has to come
    // back to 0.
    for (CCellPhoneCall& c : calls)
        c.Deactivate();
    EXPECT_EQ(icon2.calls[0].count, 0);
    phone.UnlinkContact(icon1);
    phone.UnlinkContact(icon2);
}

// Insert keeps the greatest key first. The newer and same messages have the default date; the
// older one is put a day before it with day 6. The unread message comes first although its year
// 1700 is the earliest, because being unread weighs more than any date.
TEST_F(PhoneTest, TheMessageListPutsGreaterKeysFirstAndTheLaterOfEqualKeys) {
    CCellPhoneCall older, newer, same, unread;
    for (CCellPhoneCall* c : {&older, &newer, &same, &unread})
        c->callFlags = CCellPhoneCall::kReceived | CCellPhoneCall::kRead;
    older.day = 6;
    unread.callFlags = CCellPhoneCall::kReceived;
    unread.year = 1700;
    CCellPhoneMessageList list;
    for (CCellPhoneCall* c : {&older, &newer, &same, &unread})
        list.Insert(c);
    ASSERT_EQ(list.items.size(), 4u);
    EXPECT_EQ(list.items[0], &unread) << "unread before any date";
    EXPECT_EQ(list.items[1], &same) << "equal keys: the later inserted first";
    EXPECT_EQ(list.items[2], &newer);
    EXPECT_EQ(list.items[3], &older);
}

TEST(PhoneSortKey, FieldsOutsideAByteAreClampedBeforeTheyAreJoined) {
    CCellPhoneCall call;
    call.callFlags = CCellPhoneCall::kRead;
    call.year = 2000;
    call.month = 300;
    call.day = -4;
    call.hour = 23;
    call.minute = 256;
    // The key holds the year from bit 32, then one byte each for month, day, hour and minute. A
    // month of 300 left as it is would spill one unit into the year, 300 being 256 + 44, and turn
    // 2000 into 2001; clamped it is 255. The day -4 becomes 0 and the minute 256 becomes 255.
    EXPECT_EQ(call.SortKey(), uint64_t(2000) << 32 | uint64_t(255) << 24 | 0u << 16 | 23u << 8 | 255u);
    call.callFlags = 0;
    // An unread message has a 1 in the top byte, above the year, which is what sorts it before
    // read ones.
    EXPECT_EQ(call.SortKey() >> 56, 1u);
}

TEST_F(PhoneTest, TheSpectrometerDeliversOnlyAboveAThresholdOfZero) {
    CCellPhoneContact c;
    Contact(c, "c", "1", 2);
    CCellPhoneCall never, due, later;
    never.autoSendSpectro = 0.0f;
    due.autoSendSpectro = 30.0f;
    later.autoSendSpectro = 80.0f;
    // At a meter value of 50 the threshold 30 has been reached and 80 has not. A threshold of 0
    // switches the automatic sending off and does not mean "at once".
    for (CCellPhoneCall* call : {&never, &due, &later}) {
        call->callType = CCellPhoneCall::kMessage;
        call->contact = &c;
        call->Activate();
    }
    float value = 50.0f;
    static float* s_value = &value;
    phone.hooks.spectroMeter = [] { return *s_value; };
    phone.OnSpectroMeterChanged();
    EXPECT_FALSE(never.IsReceived());
    EXPECT_TRUE(due.IsReceived());
    EXPECT_FALSE(later.IsReceived());
    value = 1000.0f;
    // The hook's value and the world's are both raised, so a check is far above the thresholds
    // whichever of the two it reads.
    world.spectro = 1000.0f;
    never.CheckAutoSend(true);
    EXPECT_FALSE(never.IsReceived()) << "threshold 0 is never";
    // The argument says whether to give a notice. With false the message is marked read along with
    // received, so it raises no alert and does not count as new.
    later.CheckAutoSend(false);
    EXPECT_TRUE(later.IsReceived() && later.IsRead()) << "reached at a check: silently";
    CCellPhoneCall voice;
    Voice(voice, 15.0f, 0);
    voice.autoSendSpectro = 1.0f;
    voice.CheckAutoSend(false);
    EXPECT_FALSE(voice.IsReceived()) << "only messages";
    for (CCellPhoneCall* call : {&never, &due, &later})
        call->Deactivate();
    phone.UnlinkContact(c);
}

TEST_F(PhoneTest, HudAlertAndGaugeFollowTheSpectrometer) {
    phone.ShowHud();
    static float s_value = 42.7f;
    phone.hooks.spectroMeter = [] { return s_value; };
    phone.OnSpectroMeterChanged();
    // The gauge takes whole points and the fraction is cut off: 42.7 shows as 42, not 43.
    EXPECT_EQ(movie.ints["/:new_nb_points"], 42);
    EXPECT_EQ(movie.labels.back(), "/spectral increasing play");
}

// Needs no fixture, since these steps use neither the phone nor a world. A voice call without a
// cinematic bank and a call of type 1 cannot start. A message is ready at once, without loading,
// and answering it finishes it, marks it received and makes its contact known.
TEST(PhoneCall, AnswerWithoutCinematicFinishesAndMakesTheContactKnown) {
    CCellPhoneContact contact;
    CCellPhoneCall call;
    call.contact = &contact;
    call.callType = CCellPhoneCall::kVoice;
    EXPECT_FALSE(call.Start()) << "no cinematic bank";
    call.callType = 1;
    EXPECT_FALSE(call.Start());
    call.callType = CCellPhoneCall::kMessage;
    EXPECT_TRUE(call.Start());
    EXPECT_EQ(call.status, CCellPhoneCall::kReady);
    call.Answer();
    EXPECT_EQ(call.status, CCellPhoneCall::kFinished);
    EXPECT_TRUE(call.IsReceived());
    EXPECT_TRUE(contact.IsKnown());
    call.End();
    EXPECT_EQ(call.status, CCellPhoneCall::kIdle);
}

// ---- The bank types and their save chunks

class BankArenas final : public CObjectBanks {
  public:
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    // Memory comes out of the bank's own arena, so it belongs to the bank and is not freed one
    // piece at a time. Without a bank the answer is null.
    void* ArenaAlloc(CResourceBank* bank, size_t bytes) override {
        return bank ? bank->ArenaAlloc(bytes) : nullptr;
    }
};

// Runs the real contact and call tables on records built in the test. The types are installed
// after the record fixture's own set-up, as the tests look the tables up by type name, and
// TearDown undoes the steps in reverse order.
class PhoneBankTest : public RecordTest {
  protected:
    void SetUp() override {
        RecordTest::SetUp();
        InstallCellPhoneBankTypes();
        SetObjectBanks(&arenas_);
        SetCellPhoneOwner(&phone);
    }
    void TearDown() override {
        SetCellPhoneOwner(nullptr);
        SetObjectBanks(nullptr);
        RemoveCellPhoneBankTypes();
        RecordTest::TearDown();
    }
    CCellPhoneManager phone;

  private:
    BankArenas arenas_;
};

// Contact 0x100 has Props bit 0 set and 0x200 has not. Call 0x300 is a message to 0x200. Call
// 0x400 is of type 3 and names a contact that does not exist; it also carries message keys, which
// must have no effect on it.
const char* kPhoneBank =
    R"({"name": "CellPhoneContact", "type": "T", "children": [{"name": "Items", "type": "I",
    "array": true, "values": [
      {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x100"},
                    {"name": "__Name", "type": "STRING", "value": "Friend"},
                    {"name": "Props", "type": "UINT32", "array": true, "values": [1]},
                    {"name": "FlashId", "type": "STRING", "value": "friend"},
                    {"name": "FlashIndex", "type": "SINT32", "value": 2},
                    {"name": "PhoneNumber", "type": "STRING", "value": "5550"}]},
      {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x200"},
                    {"name": "__Name", "type": "STRING", "value": "Stranger"},
                    {"name": "Props", "type": "UINT32", "array": true, "values": [0]},
                    {"name": "FlashId", "type": "STRING", "value": "stranger"},
                    {"name": "FlashIndex", "type": "SINT32", "value": 3},
                    {"name": "PhoneNumber", "type": "STRING", "value": "1234"}]}]}]},
   {"name": "CellPhoneCall", "type": "T", "children": [{"name": "Items", "type": "I", "array": true, "values": [
      {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x300"},
                    {"name": "__Name", "type": "STRING", "value": "Sms"},
                    {"name": "CallType", "type": "SINT32", "value": 0},
                    {"name": "Contact", "type": "UINT64", "value": "0x200"},
                    {"name": "Month", "type": "SINT32", "value": 3},
                    {"name": "AutoSendWhenSpectroMeterReaches", "type": "FLOAT", "value": 0.0}]},
      {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x400"},
                    {"name": "__Name", "type": "STRING", "value": "Plain"},
                    {"name": "CallType", "type": "SINT32", "value": 3},
                    {"name": "Contact", "type": "UINT64", "value": "0x999"},
                    {"name": "Month", "type": "SINT32", "value": 7},
                    {"name": "AutoSendWhenSpectroMeterReaches", "type": "FLOAT", "value": 5.0}]}]}]})";

TEST_F(PhoneBankTest, TheTablesReadTheKeysAndLinkContactsAndMessages) {
    TestBank bank("PHONE");
    Tree tree(RootJson(kPhoneBank));
    CResourceTypeTable& contacts = bank.bank.Table(size_t(TypeTableIndex("CellPhoneContact")));
    CResourceTypeTable& calls = bank.bank.Table(size_t(TypeTableIndex("CellPhoneCall")));
    ASSERT_EQ(contacts.Load(&bank.bank, tree.Root(), 0, UINT64_MAX), -1);
    ASSERT_EQ(calls.Load(&bank.bank, tree.Root(), 0, UINT64_MAX), -1);
    ASSERT_EQ(contacts.Init(&bank.bank, 0, UINT64_MAX), -1);
    ASSERT_EQ(calls.Init(&bank.bank, 0, UINT64_MAX), -1);
    // Contacts go before calls on the way up, and calls before contacts on the way down: a call
    // joins its contact's list when it is activated and leaves it when it is deactivated, so the
    // contact has to be there at both moments.
    contacts.Activate(&bank.bank);
    calls.Activate(&bank.bank);
    auto* friendly = static_cast<CCellPhoneContact*>(contacts.Find(0x100));
    auto* stranger = static_cast<CCellPhoneContact*>(contacts.Find(0x200));
    auto* sms = static_cast<CCellPhoneCall*>(calls.Find(0x300));
    auto* plain = static_cast<CCellPhoneCall*>(calls.Find(0x400));
    ASSERT_TRUE(friendly && stranger && sms && plain);
    EXPECT_TRUE(friendly->IsKnown()) << "Props bit 0";
    EXPECT_FALSE(stranger->IsKnown());
    EXPECT_STREQ(friendly->phoneNumber, "5550");
    EXPECT_EQ(friendly->flashIndex, 2);
    // Contacts are linked in table order, so the head is the first record and the tail the last.
    EXPECT_EQ(phone.contactsHead, friendly);
    EXPECT_EQ(phone.contactsTail, stranger);
    EXPECT_EQ(sms->contact, stranger);
    EXPECT_EQ(stranger->calls[0].head, sms);
    EXPECT_EQ(sms->month, 3);
    // The record gives only the month. The year 1777 and the minute 7 are the defaults a call has
    // before its keys are read.
    EXPECT_EQ(sms->year, 1777);
    EXPECT_EQ(sms->minute, 7);
    EXPECT_FLOAT_EQ(sms->autoSendSpectro, 0.0f);
    EXPECT_EQ(plain->callType, 3);
    EXPECT_FLOAT_EQ(plain->maxRingDuration, 15.0f);
    EXPECT_FLOAT_EQ(plain->autoSendSpectro, -1.0f) << "a type-3 call reads no message keys";
    EXPECT_EQ(plain->contact, nullptr) << "no contact has the id";

    // Saving: CTS v2 { CNT v1: id low, high, flags } per contact.
    stranger->contactFlags = CCellPhoneContact::kCalled;
    CChunkWriter stream;
    ASSERT_TRUE(stream.Create(4096));
    contacts.SaveStates(&stream);
    const uint32_t* cts = stream.FindChunk(nullptr, ChunkTag("CTS"), stream.Root());
    ASSERT_NE(cts, nullptr);
    EXPECT_EQ(ChunkVersionOf(cts), 2);
    const uint32_t* cnt = stream.FindChunk(nullptr, ChunkTag("CNT"), cts);
    ASSERT_NE(cnt, nullptr);
    // The first word holds the version in the top byte and the three tag letters below it: 01,
    // then 43 4E 54 for "CNT". The second word is the payload length in words, so the payload
    // starts at index 2 with the low half of the id, the high half and the flags.
    EXPECT_EQ(cnt[0], 0x01434E54u);
    EXPECT_EQ(ChunkLengthOf(cnt), 3u);
    EXPECT_EQ(cnt[2], 0x100u);
    EXPECT_EQ(cnt[3], 0u);
    EXPECT_EQ(cnt[4], 1u);
    // The search goes on just behind the first record: two header words plus the payload length.
    // Starting at the record itself would find it again.
    const uint32_t* next = stream.FindChunk(cnt + 2 + ChunkLengthOf(cnt), ChunkTag("CNT"), cts);
    ASSERT_NE(next, nullptr) << "one record per contact, side by side";
    EXPECT_EQ(next[2], 0x200u);
    EXPECT_EQ(next[4], CCellPhoneContact::kCalled);

    // Restoring after a level reset: the saved bits come back; a call the save received keeps its contact
    // known though the contact's own record has the bit clear.
    contacts.QuitSecondPass();
    calls.QuitSecondPass();
    EXPECT_FALSE(stranger->contactFlags & CCellPhoneContact::kCalled);
    // The saved record of this contact holds only kCalled. The known bit expected after the
    // restore therefore comes from this received message.
    sms->MarkReceived();
    contacts.RestoreStates(&stream);
    EXPECT_TRUE(stranger->contactFlags & CCellPhoneContact::kCalled);
    EXPECT_TRUE(stranger->IsKnown());
    EXPECT_TRUE(friendly->IsKnown());

    // The objects still exist after Deactivate and until Destroy, so the contact's empty list can
    // still be read below.
    calls.Deactivate(&bank.bank);
    contacts.Deactivate(&bank.bank);
    EXPECT_EQ(phone.contactsHead, nullptr);
    EXPECT_EQ(stranger->calls[0].count, 0);
    ASSERT_EQ(calls.Deinit(&bank.bank, 0, UINT64_MAX), -1);
    ASSERT_EQ(contacts.Deinit(&bank.bank, 0, UINT64_MAX), -1);
    ASSERT_EQ(calls.Destroy(&bank.bank, 0, UINT64_MAX), -1);
    ASSERT_EQ(contacts.Destroy(&bank.bank, 0, UINT64_MAX), -1);
}

// Three calls, the first of the one contact (0x999 names none).
const char* kCallFlagsBank =
    R"({"name": "CellPhoneContact", "type": "T", "children": [{"name": "Items", "type": "I",
    "array": true, "values": [
      {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x200"},
                    {"name": "__Name", "type": "STRING", "value": "Stranger"},
                    {"name": "Props", "type": "UINT32", "array": true, "values": [0]}]}]}]},
   {"name": "CellPhoneCall", "type": "T", "children": [{"name": "Items", "type": "I", "array": true, "values": [
      {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x310"},
                    {"name": "__Name", "type": "STRING", "value": "First"},
                    {"name": "CallType", "type": "SINT32", "value": 3},
                    {"name": "Contact", "type": "UINT64", "value": "0x200"}]},
      {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x320"},
                    {"name": "__Name", "type": "STRING", "value": "Second"},
                    {"name": "CallType", "type": "SINT32", "value": 3},
                    {"name": "Contact", "type": "UINT64", "value": "0x999"}]},
      {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x330"},
                    {"name": "__Name", "type": "STRING", "value": "Third"},
                    {"name": "CallType", "type": "SINT32", "value": 3},
                    {"name": "Contact", "type": "UINT64", "value": "0x999"}]}]}]})";

// Covers the round trip of the call flags. The tables are only loaded and initialised and not
// activated, which is enough for saving and restoring.
TEST_F(PhoneBankTest, CallFlagsAreSavedInTableOrderAndRestoredOntoTheCallsAndTheirContact) {
    TestBank bank("PHONE");
    Tree tree(RootJson(kCallFlagsBank));
    CResourceTypeTable& contacts = bank.bank.Table(size_t(TypeTableIndex("CellPhoneContact")));
    CResourceTypeTable& calls = bank.bank.Table(size_t(TypeTableIndex("CellPhoneCall")));
    ASSERT_EQ(contacts.Load(&bank.bank, tree.Root(), 0, UINT64_MAX), -1);
    ASSERT_EQ(calls.Load(&bank.bank, tree.Root(), 0, UINT64_MAX), -1);
    ASSERT_EQ(contacts.Init(&bank.bank, 0, UINT64_MAX), -1);
    ASSERT_EQ(calls.Init(&bank.bank, 0, UINT64_MAX), -1);
    auto* contact = static_cast<CCellPhoneContact*>(contacts.Find(0x200));
    auto* first = static_cast<CCellPhoneCall*>(calls.Find(0x310));
    auto* second = static_cast<CCellPhoneCall*>(calls.Find(0x320));
    auto* third = static_cast<CCellPhoneCall*>(calls.Find(0x330));
    ASSERT_TRUE(contact && first && second && third);
    // Init has already turned the contact id into a pointer, before any activation.
    ASSERT_EQ(first->contact, contact);

    // The second was run, the third read; other bits of the flag word are not saved.
    first->callFlags = 0x40;
    second->callFlags = CCellPhoneCall::kReceived;
    third->callFlags = CCellPhoneCall::kRead | 0x80;
    CChunkWriter stream;
    ASSERT_TRUE(stream.Create(4096));
    calls.SaveStates(&stream);
    const uint32_t* cls = stream.FindChunk(nullptr, ChunkTag("CLS"), stream.Root());
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(ChunkVersionOf(cls), 2);
    // Each row is low id, high id and flags. The first call's 0x40 is dropped and leaves 0, the
    // second's received bit is 1, and the third keeps its read bit 2 without 0x80. A call with no
    // flags to save still gets its record.
    const uint32_t expected[3][3] = {{0x310, 0, 0}, {0x320, 0, 1}, {0x330, 0, 2}};
    const uint32_t* cll = nullptr;
    for (const auto& record : expected) {
        cll = stream.FindChunk(cll ? cll + 2 + ChunkLengthOf(cll) : nullptr, ChunkTag("CLL"), cls);
        ASSERT_NE(cll, nullptr);
        EXPECT_EQ(ChunkVersionOf(cll), 1);
        ASSERT_EQ(ChunkLengthOf(cll), 3u);
        EXPECT_EQ(cll[2], record[0]);
        EXPECT_EQ(cll[3], record[1]);
        EXPECT_EQ(cll[4], record[2]);
    }
    // The table has three calls, so a search behind the third record finds nothing more.
    EXPECT_EQ(stream.FindChunk(cll + 2 + ChunkLengthOf(cll), ChunkTag("CLL"), cls), nullptr);

    // A stream without "CLS" changes nothing.
    first->callFlags = second->callFlags = third->callFlags = 0;
    // Everything is cleared first, so any bit found after the restore must have come out of the
    // stream.
    contact->contactFlags = 0;
    CChunkWriter empty;
    ASSERT_TRUE(empty.Create(4096));
    calls.RestoreStates(&empty);
    EXPECT_EQ(first->callFlags | second->callFlags | third->callFlags, 0u);

    // The saved stream: the second is run again, the third read; a bit the save has clear stays set.
    first->callFlags = CCellPhoneCall::kRead;
    calls.RestoreStates(&stream);
    EXPECT_EQ(first->callFlags, CCellPhoneCall::kRead);
    EXPECT_EQ(second->callFlags, CCellPhoneCall::kReceived);
    EXPECT_EQ(third->callFlags, CCellPhoneCall::kRead);
    EXPECT_EQ(contact->contactFlags, 0u) << "the first call, the contact's, was not run";
    // The restore leaves the stream where it found it: a second one reads the same records.
    second->callFlags = third->callFlags = 0;
    calls.RestoreStates(&stream);
    EXPECT_EQ(second->callFlags, CCellPhoneCall::kReceived);
    EXPECT_EQ(third->callFlags, CCellPhoneCall::kRead);

    // Flags 3 set both bits and the contact's bit 0; an id the table does not hold is skipped.
    first->callFlags = 0;
    CChunkWriter both;
    ASSERT_TRUE(both.Create(4096));
    ASSERT_TRUE(both.BeginChunk(ChunkTag("CLS"), 2, false));
    // Writes by hand the layout that SaveStates produces: WriteU64 fills the two id words and
    // WriteWord the flags. The unknown id comes first on purpose, as skipping it must still leave
    // the reader at the record for 0x310.
    for (uint64_t id : {uint64_t(0x999), uint64_t(0x310)}) {
        ASSERT_TRUE(both.BeginChunk(ChunkTag("CLL"), 1, true));
        both.WriteU64(id);
        both.WriteWord(3);
        both.EndChunk();
    }
    // Closes the outer chunk; the records inside it were closed one by one in the loop.
    both.EndChunk();
    calls.RestoreStates(&both);
    EXPECT_EQ(first->callFlags, CCellPhoneCall::kReceived | CCellPhoneCall::kRead);
    EXPECT_EQ(contact->contactFlags, CCellPhoneContact::kKnown);

    ASSERT_EQ(calls.Deinit(&bank.bank, 0, UINT64_MAX), -1);
    ASSERT_EQ(contacts.Deinit(&bank.bank, 0, UINT64_MAX), -1);
    ASSERT_EQ(calls.Destroy(&bank.bank, 0, UINT64_MAX), -1);
    ASSERT_EQ(contacts.Destroy(&bank.bank, 0, UINT64_MAX), -1);
}

// ---- Chapter validity, objects taken and what a bank starts with

// Chapters A (current) and B; objects of type 5 taken, and sub-type 3 of type 6.
class ChapterWorld final : public ICellPhoneWorld, public IChapterState {
  public:
    bool ChapterLoaded() const override { return true; }
    bool HasCurrentChapter() const override { return true; }
    // Turns the chapter ids of the test records into the two entities below. Any other id names no
    // chapter.
    CEntity* FindEntity(CResourceBank*, uint64_t id) const override {
        return id == 0xA   ? const_cast<CEntity*>(&chapterA)
               : id == 0xB ? const_cast<CEntity*>(&chapterB)
                           : nullptr;
    }
    // Objects are counted in two tables, and type 5 is present only in the second, index 1. A
    // check that looks at the other table finds none.
    int32_t TakenCount(int32_t table, int32_t type) const override { return table == 1 && type == 5 ? 1 : 0; }
    // One bit per sub-type: type 6 answers 1 << 3 = 8. Type 7 has bit 0 set to catch sub-type 32,
    // because a shift that wrapped round at 32 would land on that bit and report it as taken.
    uint32_t TakenSubTypes(int32_t type) const override { return type == 6 ? 1u << 3 : type == 7 ? 1u : 0u; }
    // Chapters are compared by address, so a test changes chapter by pointing current at the other
    // entity.
    bool IsCurrentChapter(const void* chapter) const override { return chapter == current; }
    bool WasRestored() const override { return false; }
    CEntity chapterA, chapterB;
    const CEntity* current = &chapterA;
};

std::string Refs(const char* name, const char* id) {
    return std::string(R"({"name": ")") + name +
           R"(", "type": "Ref", "array": true, "values": [{"children": [{"name": "rsc", "type": "UINT64", "value": ")" +
           id + R"("}]}]})";
}

// A contact or a message valid in chapter `in` except in chapter `except`.
std::string ValidityItem(const char* id, const char* in, const char* except, const char* extra) {
    // The extra keys are placed directly in front of the validity key, so the text passed in has
    // to end with a comma.
    return std::string(R"({"children": [{"name": "__Hc", "type": "UINT64", "value": ")") + id +
           R"("}, {"name": "__Name", "type": "STRING", "value": "V"}, )" + extra +
           R"({"name": "AlwaysInPhoneInChapters", "type": "Validity", "children": [)" +
           Refs("ValidInChapters", in) + ", " + Refs("ExceptInChapters", except) + "]}]}";
}

// Builds the keys of a message to contact 0x10. A condSub of -1 accepts any sub-type of condType.
// Tests that do not want this condition pass type 9, of which the world has nothing, and likewise
// -1 as the object type.
std::string MessageKeys(uint32_t props, int32_t objectType, int32_t condType, int32_t condSub) {
    return R"({"name": "CallType", "type": "SINT32", "value": 0}, {"name": "Contact", "type": "UINT64", "value": "0x10"}, {"name": "Props", "type": "UINT32", "array": true, "values": [)" +
           std::to_string(props) +
           R"(]}, {"name": "AutoSendWhenObjectTypeFirstTaken", "type": "SINT32", "value": )" +
           std::to_string(objectType) +
           R"(}, {"name": "AutoSendWhenObjectComplexTypesFirstTaken", "type": "Cond", "array": true, "values": [{"children": [{"name": "AdvancedType", "type": "A", "children": [{"name": "if", "type": "V", "children": [{"name": "v", "type": "SINT32", "value": )" +
           std::to_string(condType) +
           R"(}]}, {"name": "then", "type": "T", "children": [{"name": "SubTypeIs", "type": "SINT32", "value": )" +
           std::to_string(condSub) + "}]}]}]}]}, ";
}

class PhoneValidityTest : public PhoneBankTest {
  protected:
    void SetUp() override {
        PhoneBankTest::SetUp();
        // Joins the two global registrations the chapter checks read, after the base fixture is
        // ready. TearDown removes them before the base fixture goes.
        SetCellPhoneWorld(&world);
        SetChapterState(&world);
    }
    void TearDown() override {
        SetChapterState(nullptr);
        SetCellPhoneWorld(nullptr);
        PhoneBankTest::TearDown();
    }
    ChapterWorld world;
};

TEST_F(PhoneValidityTest, ChaptersTakenObjectsAndPropsDeliverSilentlyAtLoad) {
    TestBank bank("PHONE");
    const std::string none = R"({"name": "Props", "type": "UINT32", "array": true, "values": [0]}, )";
    // Chapter A is current. Items made with 0xB twice are both allowed and excepted in B, so the
    // chapter can never deliver them and only the condition under test can. Item 0x26 is valid in
    // B and excepted in A; it is kept for the change of chapter at the end.
    Tree tree(RootJson(
        R"({"name": "CellPhoneContact", "type": "T", "children": [{"name": "Items", "type": "I", "array": true, "values": [)" +
        ValidityItem("0x10", "0xA", "0xB", none.c_str()) + ", " +
        ValidityItem("0x11", "0xA", "0xA", none.c_str()) + ", " +
        ValidityItem("0x12", "0xB", "0xB", none.c_str()) + R"(]}]},
        {"name": "CellPhoneCall", "type": "T", "children": [{"name": "Items", "type": "I", "array": true, "values": [)" +
        ValidityItem("0x20", "0xA", "0xB", MessageKeys(0, -1, 9, -1).c_str()) + ", " +
        ValidityItem("0x21", "0xB", "0xB", MessageKeys(1, -1, 9, -1).c_str()) + ", " +
        ValidityItem("0x22", "0xB", "0xB", MessageKeys(0, 5, 9, -1).c_str()) + ", " +
        ValidityItem("0x23", "0xB", "0xB", MessageKeys(0, -1, 6, 3).c_str()) + ", " +
        ValidityItem("0x24", "0xB", "0xB", MessageKeys(0, -1, 6, 2).c_str()) + ", " +
        ValidityItem("0x25", "0xB", "0xB", MessageKeys(0, -1, 5, -1).c_str()) + ", " +
        ValidityItem("0x26", "0xB", "0xA", MessageKeys(0, -1, 9, -1).c_str()) + ", " +
        ValidityItem("0x27", "0xB", "0xB", MessageKeys(0, -1, 7, 32).c_str()) + "]}]}"));
    CResourceTypeTable& contacts = bank.bank.Table(size_t(TypeTableIndex("CellPhoneContact")));
    CResourceTypeTable& calls = bank.bank.Table(size_t(TypeTableIndex("CellPhoneCall")));
    // With the phone's movie there, what holds at load is still delivered silently.
    FakeMovie movie;
    // This movie is a local of the test, so the phone is detached from it again before the test
    // ends.
    phone.SetUp(&movie);
    ASSERT_EQ(contacts.Load(&bank.bank, tree.Root(), 0, UINT64_MAX), -1);
    ASSERT_EQ(calls.Load(&bank.bank, tree.Root(), 0, UINT64_MAX), -1);
    ASSERT_EQ(contacts.Init(&bank.bank, 0, UINT64_MAX), -1);
    ASSERT_EQ(calls.Init(&bank.bank, 0, UINT64_MAX), -1);
    struct Case {
        uint64_t id;
        bool received;
        const char* what;
    } cases[] = {
        {0x10, true, "contact valid in the current chapter: known"},
        {0x11, false, "contact valid and excepted in the current chapter"},
        {0x12, false, "contact of another chapter"},
        {0x20, true, "message valid in the current chapter: received"},
        {0x21, true, "message with Props bit 0"},
        {0x22, true, "message whose object type was taken (second table)"},
        {0x23, true, "message whose sub-type 3 of type 6 was taken"},
        {0x24, false, "sub-type 2 of type 6 was not taken"},
        {0x25, false, "any sub-type of type 5: the first table counts none"},
        {0x26, false, "message of the next chapter"},
        {0x27, false, "sub-type 32 lies outside the 32 bits"},
    };
    // No table has been activated yet, so whatever is received at this point was delivered while
    // loading and initialising. Ids below 0x20 are contacts, for which "received" means known.
    for (const Case& c : cases) {
        if (c.id < 0x20) {
            EXPECT_EQ(static_cast<CCellPhoneContact*>(contacts.Find(c.id))->IsKnown(), c.received) << c.what;
        } else {
            const auto* call = static_cast<CCellPhoneCall*>(calls.Find(c.id));
            EXPECT_EQ(call->IsReceived(), c.received) << c.what;
            EXPECT_EQ(call->IsRead(), c.received) << c.what << ": silently, so read as well";
        }
    }
    // A level reset forgets the flags and takes what holds again.
    contacts.QuitSecondPass();
    // The second pass of a reset clears the flags and checks the conditions once more, so a
    // message whose object is still taken comes back without a notice.
    calls.QuitSecondPass();
    EXPECT_TRUE(static_cast<CCellPhoneCall*>(calls.Find(0x22))->IsRead());
    EXPECT_TRUE(static_cast<CCellPhoneContact*>(contacts.Find(0x10))->IsKnown());
    // The next chapter: its message arrives as the progress record asks, with a notice, unread.
    contacts.Activate(&bank.bank);
    calls.Activate(&bank.bank);
    // With B current, 0x26 now meets its condition. Passing true asks for a notice, so unlike the
    // messages delivered at load it stays unread and the notice's start time is set.
    world.current = &world.chapterB;
    phone.CheckAutoSendAll(true);
    const auto* next = static_cast<CCellPhoneCall*>(calls.Find(0x26));
    EXPECT_TRUE(next->IsReceived());
    EXPECT_FALSE(next->IsRead());
    EXPECT_GT(phone.smsRingStartTime, 0.0f);
    phone.SetUp(nullptr);
    calls.Deactivate(&bank.bank);
    contacts.Deactivate(&bank.bank);
    ASSERT_EQ(calls.Deinit(&bank.bank, 0, UINT64_MAX), -1);
    ASSERT_EQ(contacts.Deinit(&bank.bank, 0, UINT64_MAX), -1);
    ASSERT_EQ(calls.Destroy(&bank.bank, 0, UINT64_MAX), -1);
    ASSERT_EQ(contacts.Destroy(&bank.bank, 0, UINT64_MAX), -1);
}

TEST_F(PhoneTest, TheOpenHomePageSelectsItsIconWithTheMenuStickEachFrame) {
    static float s_x = 0.0f, s_y = 0.0f;
    static int s_sounds = 0;
    phone.hooks.screenStepAllowed = [] { return true; };
    phone.hooks.menuStick = [](float* x, float* y) { *x = s_x, *y = s_y; };
    phone.hooks.selectSound = [] { ++s_sounds; };
    // Opens the phone directly, without the toggle, so the frames below deal only with the stick.
    phone.OpenPhone();
    ASSERT_TRUE(phone.phoneOpen);
    movie.ints["/menu:num_ic"] = 1;
    s_x = 1.0f;  // right, before "analogik" latches the stick: nothing
    Frame(0.1f);
    EXPECT_EQ(movie.ints["/menu:num_ic"], 1);
    phone.screen.HandleCommand("analogik");
    // Right on five icons: 1 + trunc(5 ((0 + 2pi/5 + pi/2) mod 2pi) / 2pi) = 3.
    Frame(0.1f);
    EXPECT_EQ(movie.ints["/menu:num_ic"], 3);
    EXPECT_EQ(s_sounds, 1);
    // Choosing an icon starts two clips, the icon and then the caption bar, so the last two labels
    // are compared together.
    const std::vector<std::string> tail(movie.labels.end() - 2, movie.labels.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"/menu/ic_3 on play", "/menu/barre_de_sous_titre change play"}));
    // Held there: the same icon plays nothing again; a released button blocks the stick.
    Frame(0.1f);
    EXPECT_EQ(s_sounds, 1);
    movie.ints["/:release_button"] = 1;
    s_x = 0.0f, s_y = -1.0f;
    // The stick now points down, which would pick another icon; the release flag set in the movie
    // keeps it at 3.
    Frame(0.1f);
    EXPECT_EQ(movie.ints["/menu:num_ic"], 3);
    // These variables are static and outlive the test, so they are put back to rest.
    s_x = s_y = 0.0f;
    phone.hooks.menuStick = nullptr;
}

TEST_F(PhoneTest, TheGpsBitmapStandsInForLureWhileTheMapShowsAndTheRootMarkersHideOnTheChapterChange) {
    static const uint32_t kFlag[1] = {5};
    // The map has two roots: index 0 lies on it, while index 1 is marked as kept off it.
    phone.miniMap.hooks.rootCount = [] { return 2; };
    phone.miniMap.hooks.root = [](int32_t i, CMapRoot* r) {
        r->flags = kFlag, r->flagCount = 1, r->offMap = i == 1;
        return true;
    };
    // A separate movie object takes the draw callbacks. The phone's replies depend on the clip
    // being drawn at the moment, so they are asked for between a begin and an end.
    CFlashMovie drawn;
    phone.screen.OnBeginDrawClip(&drawn, "lure", 0);
    EXPECT_EQ(phone.screen.MapTexture(&drawn, 7), 7u) << "no GPS bitmap";
    phone.miniMap.gpsBitmap = 0x1234;
    phone.options.mapAlpha = 0.5f;
    phone.ShowHud();
    ASSERT_TRUE(phone.hudShown);
    // The bitmap is there and the map is shown, but another clip is being drawn, so the texture 7
    // passes through unchanged.
    phone.screen.OnBeginDrawClip(&drawn, "other", 0);
    EXPECT_EQ(phone.screen.MapTexture(&drawn, 7), 7u);
    phone.screen.OnBeginDrawClip(&drawn, "lure", 0);
    EXPECT_TRUE(drawn.filtersDrawing);
    EXPECT_EQ(phone.screen.MapTexture(&drawn, 7), 0x1234u);
    uint8_t rgba[4] = {1, 2, 3, 200};
    phone.screen.FilterColor(rgba);
    // An option value of 0.5 gives (0.7 * 0.5 + 0.3) * 255 = 165.75, cut to 165. The incoming
    // alpha of 200 is replaced and not scaled, and even an option value of 0 would leave 0.3 of
    // full opacity.
    EXPECT_EQ(rgba[3], uint8_t(((1.0f - 0.3f) * 0.5f + 0.3f) * 255.0f));
    // The window's centre is the map point the mini-map centres on.
    const Vec4 pan = phone.miniMap.views[CMiniMap::kMiniMapView].pan;
    // The point is the window's left and top plus half its size: 0.8648 across and 0.2039 down.
    // TransformVertex writes the map coordinates for it into the last two floats.
    float vertex[4] = {0.8004f + 0.1288f * 0.5f, 0.0894f + 0.229f * 0.5f, 0.0f, 0.0f};
    phone.screen.TransformVertex(vertex);
    EXPECT_NEAR(vertex[2], pan.x, 1e-4f);
    EXPECT_NEAR(vertex[3], pan.y, 1e-4f);
    phone.screen.OnEndDrawClip(&drawn, "lure", 0);
    EXPECT_FALSE(drawn.filtersDrawing);
    EXPECT_EQ(phone.screen.MapTexture(&drawn, 7), 7u);
    // Slot 17: the shown head-up map's roots hide, but for the one kept off the map.
    movie.hidden.clear();
    phone.OnCheckpoint(false);
    // Clip names count from 1, so root index 0 is "r_1". Root index 1 would be "r_2" and is left
    // alone.
    EXPECT_EQ(movie.hidden, std::vector<std::string>{"/mini_map/roots/r_1"});
    phone.HideHud();
    movie.hidden.clear();
    phone.OnCheckpoint(false);
    EXPECT_TRUE(movie.hidden.empty()) << "the head-up map is not shown";
    phone.miniMap.hooks = CMiniMap::Hooks();
}

// Types 0, 1 and 2 each have a list of their own in the contact. A type 3 call is activated and
// deactivated the same way but must leave the contact untouched.
TEST(PhoneCall, OnlyTypesZeroToTwoJoinTheirContactsLists) {
    CCellPhoneContact contact;
    CCellPhoneCall calls[4];
    for (int32_t type = 0; type < 4; ++type) {
        calls[type].callType = type;
        calls[type].contact = &contact;
        calls[type].Activate();
    }
    for (int32_t type = 0; type < 3; ++type) {
        EXPECT_EQ(contact.calls[type].count, 1);
        EXPECT_EQ(contact.calls[type].head, &calls[type]);
    }
    EXPECT_EQ(contact.next, nullptr) << "type 3 has no list";
    for (CCellPhoneCall& call : calls)
        call.Deactivate();
}

std::vector<AiStimulusRecord> s_heard;
float s_gameClock = 0.0f;
CEntity s_hero;

// The ring's noise runs around the hero while the call rings: a stimulus at once, then every 0.35 s of the
// game clock, none once the ring has stopped.
TEST_F(PhoneTest, ARingingCallPostsItsRingNoiseAroundTheHeroUntilTheRingStops) {
    s_heard.clear();
    s_gameClock = 20.0f;
    // The noise runs on this clock and the phone on s_now, so the loops below move both by the
    // same step.
    BindGameAbsoluteTime(&s_gameClock);
    CStimulusFx::SetPoster([](const AiStimulusRecord& r) {
        s_heard.push_back(r);
        return true;
    });
    // Row 3 of the matrix is the position, and the posted stimulus must carry it.
    s_hero.worldMatrix.r[3] = {3.0f, 0.0f, -4.0f, 1.0f};
    CStimulusFx ring, sms;
    ring.stimulusRadius = 25.0f;
    sms.stimulusRadius = 5.0f;
    phone.ringNoise = &ring;
    phone.smsRingNoise = &sms;
    // The hook names the entity the noise comes from, and this same entity is then reported as the
    // stimulus source.
    phone.hooks.noiseSource = []() -> CEntity* { return &s_hero; };
    CCellPhoneCall call;
    Voice(call, 0.0f, 0);
    ASSERT_TRUE(phone.ReceiveCall(call));
    // Ten frames of 0.1 s: it rings from the first, and posts on the next (0.2 s), then at 0.6 and 1.0 s.
    for (int i = 0; i < 10; ++i) {
        s_gameClock += 0.1f;
        Frame(0.1f);
    }
    EXPECT_EQ(phone.callState, CCellPhoneManager::kRinging);
    EXPECT_TRUE(ring.IsActive());
    EXPECT_FALSE(sms.IsActive());
    // The first stimulus falls at 0.2 s. The next is due at 0.55 s and goes out on the frame at
    // 0.6 s, the third is due at 0.95 s and goes out at 1.0 s: three in ten frames.
    ASSERT_EQ(s_heard.size(), 3u);
    EXPECT_EQ(s_heard[0].radius, 25.0f);
    EXPECT_EQ(s_heard[0].source, &s_hero);
    EXPECT_EQ(s_heard[0].position.x, 3.0f);
    EXPECT_EQ(s_heard[0].position.z, -4.0f);
    // Ends the ring from outside. The next Update hangs up and stops the noise in the same frame.
    phone.callsEnabled = false;
    s_gameClock += 0.1f;
    Frame(0.1f);
    EXPECT_EQ(phone.callState, CCellPhoneManager::kNoCall);
    EXPECT_FALSE(ring.IsActive());
    const size_t heard = s_heard.size();
    // One more second is longer than two periods of 0.35 s, so a noise left running would have
    // added to the count.
    for (int i = 0; i < 10; ++i) {
        s_gameClock += 0.1f;
        Frame(0.1f);
    }
    EXPECT_EQ(s_heard.size(), heard) << "a phone that stopped ringing is silent";
    // The poster and the clock pointer are global and would carry over into later tests.
    CStimulusFx::SetPoster(nullptr);
    BindGameAbsoluteTime(nullptr);
}

}  // namespace
