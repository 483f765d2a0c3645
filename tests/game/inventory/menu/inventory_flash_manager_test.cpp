/*
 * Drives the inventory menu in three ways, by numbered inventory events, by the movie's commands
 * packed from names of up to eight letters, and by Update once a frame, and checks what the menu
 * asks of its movie. The recording movie turns calls into plain strings and keeps variables, links
 * and positions in maps, so a test compares text. The fixture joins menu, movie and selection; the
 * menu raises the selection's wait flags with an event and lowers them when the movie's command
 * arrives. Hooks have no captures and read their answers from statics or constants. Tests that
 * need pockets or tips pages lend the selection a local host and take it back before it dies.
 */
#include "game/inventory/menu/inventory_flash_manager.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/inventory/contents/content_kinds.h"
#include "game/inventory/menu/item_clip_names.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/inventory/selection/combination_rules.h"
#include "game/inventory/selection/inventory_selection.h"
#include "game/ui/markup/command_markup.h"
#include "tests/game/inventory/selection/quiet_selection_host.h"

namespace {

// A movie that keeps what the menu asked of it.
class RecordingMovie final : public IInventoryMovie {
  public:
    bool IsActive() const override { return active; }
    void Start(const char* label) override {
        active = true;
        // A null label is recorded as "-", so a start without a label can be told from one with an
        // empty label.
        calls.push_back(std::string("start ") + (label ? label : "-"));
    }
    void RestartRoot(const char* label) override {
        calls.push_back(std::string("root ") + (label ? label : "-"));
    }
    // A path exists unless a test lists it in missing. GotoLabel and SetVisible then fail without
    // recording anything, while Rewind and SetPosition do not look at the list.
    bool HasClip(const char* path) const override { return !missing.count(path); }
    bool GotoLabel(const char* path, const char* label, bool play) override {
        if (!HasClip(path)) return false;
        // The form is "play LABEL on PATH" or "stop LABEL on PATH". Has() and SlotCalls() match
        // these strings exactly, so a change of wording here breaks the expectations below.
        calls.push_back(std::string(play ? "play " : "stop ") + label + " on " + path);
        return true;
    }
    bool Rewind(const char* path) override {
        calls.push_back(std::string("rewind ") + path);
        return true;
    }
    bool SetVisible(const char* path, bool visible) override {
        if (!HasClip(path)) return false;
        calls.push_back(std::string(visible ? "show " : "hide ") + path);
        return true;
    }
    bool SetPosition(const char* path, float x, float y) override {
        positions[path] = {x, y};
        return true;
    }
    void SetText(const char* variable, const char* text) override { vars[variable] = text; }
    // Numbers are kept as decimal text in the same map as strings, so the tests expect "2" and not
    // 2.
    void SetInt(const char* variable, int32_t value) override { vars[variable] = std::to_string(value); }
    // Keeps the pointer itself in links and a copy of the text in vars. The pointer shows which
    // buffer the menu linked; reading through it later shows whether that buffer still holds the
    // text.
    void LinkText(const char* variable, const char* text) override {
        links[variable] = text;
        vars[variable] = text;
    }
    int32_t GetInt(const char* variable) const override {
        auto it = vars.find(variable);
        return it == vars.end() ? 0 : std::atoi(it->second.c_str());
    }
    const char* GetText(const char* variable) const override {
        auto it = vars.find(variable);
        // The returned pointer leads into one shared string, so it is good only until the next
        // GetText call.
        text = it == vars.end() ? "" : it->second;
        return text.c_str();
    }
    // A clip that exists but was never placed reports (0, 0); a clip listed as missing fails and
    // leaves the outputs untouched.
    bool GetPosition(const char* path, float* x, float* y) const override {
        if (!HasClip(path)) return false;
        auto it = positions.find(path);
        *x = it == positions.end() ? 0.0f : it->second.first;
        *y = it == positions.end() ? 0.0f : it->second.second;
        return true;
    }
    // All clips share one global position, so a test sets globalX and globalY for the single clip
    // it is interested in.
    bool GetGlobalPosition(const char* path, float* x, float* y) const override {
        if (!HasClip(path)) return false;
        *x = globalX, *y = globalY;
        return true;
    }
    // Half of the stage width of 550 that ScreenToMovie uses.
    float StageCentreX() const override { return 275.0f; }
    // A key without a text gives null, and the menu has to turn that into an empty string itself.
    const char* MovieText(const char* name) const override {
        auto it = texts.find(name);
        return it == texts.end() ? nullptr : it->second.c_str();
    }
    // The text table counts as present as soon as a test has stored one text, so tests that store
    // none run without it.
    bool HasTextTable() const override { return !texts.empty(); }
    // Maps a screen of 640 x 480 pixels to a stage of 550 x 400 units, in place: (320, 240)
    // becomes (275, 200).
    void ScreenToMovie(float* x, float* y) const override {
        *x = *x / 640.0f * 550.0f;
        *y = *y / 480.0f * 400.0f;
    }
    void UpdateInput(bool inputEnabled) override { inputs.push_back(inputEnabled); }
    void Stop() override { active = false; }

    // Looks at everything recorded since calls was last cleared and says nothing of the order, so
    // tests clear the list first when an earlier call could match.
    bool Has(const std::string& call) const {
        for (const std::string& c : calls)
            if (c == call) return true;
        return false;
    }

    // Starts as true, so a test that expects the menu to start the movie has to set it to false
    // first.
    bool active = true;
    std::set<std::string> missing;
    std::vector<std::string> calls;
    std::map<std::string, std::string> vars;
    std::map<std::string, const char*> links;
    std::map<std::string, std::string> texts;
    std::map<std::string, std::pair<float, float>> positions;
    std::vector<bool> inputs;
    mutable std::string text;
    float globalX = 0.0f, globalY = 0.0f;
};

// The hook lambdas capture nothing and so cannot reach the fixture; they read these statics
// instead. The values outlive a test, which is why SetUp sets all of them again.
std::vector<std::string>* s_lines = nullptr;
bool s_blocked = false;
float s_frame = 0.1f;
bool s_pad = false;

class InventoryFlashManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_lines = &lines;
        s_blocked = false;
        s_frame = 0.1f;
        s_pad = false;
        // Error lines get the prefix "E " so that a test can tell them from plain messages by
        // their text.
        menu.hooks.log = [](bool error, const char* line) {
            s_lines->push_back(std::string(error ? "E " : "") + line);
        };
        menu.hooks.updateBlocked = [] { return s_blocked; };
        menu.hooks.frameSeconds = [] { return s_frame; };
        menu.hooks.padControl = [] { return s_pad; };
        menu.Start();
        menu.SetMovie(&movie);
        menu.selection = &selection;
        // Slot 3 is what the selection takes as the first object when a combination starts, so a
        // sourceSlot of 3 further down shows that the request arrived.
        selection.selectedSlot = 3;
    }
    // The list dies with the fixture, so the static must not keep pointing to it.
    void TearDown() override { s_lines = nullptr; }

    std::vector<std::string> lines;
    RecordingMovie movie;
    CInventorySelection selection;
    // Declared after the movie and the selection. Members are destroyed in reverse order, so the
    // menu goes first, while both objects it points to still exist.
    CInventoryFlashManager menu;
    CInventoryObject objectA;
    CEntity* object = &objectA;
};

TEST_F(InventoryFlashManagerTest, TheFirstCombinationObjectMovesToTheSecondCursorOnItsAnimationsEnd) {
    ASSERT_TRUE(menu.OnInventoryEvent(6, nullptr, object));
    // Event 11 puts cursor 1 on look 4 and raises wait flag A. The object moves only when the
    // movie reports the end of the animation with "curstop1".
    ASSERT_TRUE(menu.OnInventoryEvent(11, nullptr, object));
    EXPECT_TRUE(movie.Has("play combine_1st_valid on clip_general/curseur"));
    EXPECT_EQ(menu.cursor1.look, 4);
    EXPECT_EQ(selection.waitA, 1);
    // Cleared so that the 3 found at the end can come only from the request made during
    // "curstop1".
    selection.sourceSlot = kSelectionNoSlot;
    ASSERT_TRUE(menu.OnCommandId(PackString8ToU64("curstop1")));
    EXPECT_EQ(menu.cursor2.object, object);
    EXPECT_EQ(menu.cursor2.look, 6);
    EXPECT_TRUE(movie.Has("stop green_infos on clip_general/curseur2"));
    EXPECT_EQ(menu.cursor1.object, nullptr);
    EXPECT_EQ(menu.cursor1.look, 0);
    // Hiding cursor 1 is the last call: the second cursor already shows the object by the time the
    // first one disappears.
    EXPECT_EQ(movie.calls.back(), "hide clip_general/curseur");
    EXPECT_EQ(movie.vars.count("/:cases_left"), 1u);
    EXPECT_EQ(selection.waitA, 0);
    EXPECT_EQ(selection.sourceSlot, 3);  // request 0: the selection takes the slot as the first object
}

TEST_F(InventoryFlashManagerTest, AfterAHandChangeTheCursorsStopOnlyLowersTheWaitFlag) {
    for (int code : {7, 8}) {
        menu.cursor1.object = object;
        ASSERT_TRUE(menu.OnInventoryEvent(code, nullptr, nullptr));
        EXPECT_EQ(selection.waitA, 1);
        // Looks 2 and 4 play the same label. The number is what tells "curstop1" whether a hand
        // change or a first combination object has just finished, so the two must not be merged.
        EXPECT_EQ(menu.cursor1.look, 2);
        movie.calls.clear();
        // A value other than the selected slot 3: if the command made its request here, the 7
        // would be overwritten.
        selection.sourceSlot = 7;
        ASSERT_TRUE(menu.OnCommandId(PackString8ToU64("curstop1")));
        EXPECT_EQ(selection.waitA, 0);
        EXPECT_EQ(menu.cursor1.object, object);
        EXPECT_EQ(menu.cursor2.object, nullptr);
        EXPECT_TRUE(movie.calls.empty());
        EXPECT_EQ(selection.sourceSlot, 7) << "no request";
    }
}

// With the favourites bar closed the items centre is not there, so no change animation would ever send the
// cursor's stop: a hand change then leaves the selection free instead of waiting on it for good.
TEST_F(InventoryFlashManagerTest, AHandChangeWithoutTheItemsCentreLeavesNoWait) {
    movie.missing.insert("shortcuts/items_center");
    for (int code : {7, 8}) {
        // Lowered for each event, as a flag left high by the round before would look the same as
        // one raised now. The look still changes to 2, so the event was handled and only the
        // waiting was left out.
        selection.waitA = 0;
        ASSERT_TRUE(menu.OnInventoryEvent(code, nullptr, object));
        EXPECT_EQ(selection.waitA, 0) << "event " << code;
        EXPECT_EQ(menu.cursor1.look, 2) << "event " << code;
    }
}

// Which events raise and which commands lower each wait flag: exactly these.
TEST_F(InventoryFlashManagerTest, WaitFlagsRiseAndFallOnExactlyTheirSets) {
    const uint8_t on = 1;
    const uint8_t off = 0;
    const int32_t result = 1;
    // A munition box with one cell chosen: its validation runs (a decant with nothing chosen goes back).
    CombinationRequest request;
    request.kind = 3;
    request.chosen = request.possible = 1;
    // Both directions are checked: a code in the set has to raise the flag and a code outside it
    // has to leave the flag at 0, so a new wait needs an entry here.
    const std::set<int> raiseA = {7, 8, 11, 12, 16, 22, 24, 30, 36};
    const std::set<int> raiseB = {30, 34, 36};
    for (int code = 4; code <= 37; ++code) {
        selection.waitA = selection.waitB = 0;
        // Event 12 reads a 32-bit result and events 29, 30 and 36 read a single byte; the others
        // get the request. A pointer of the wrong type would be read as something else, since the
        // parameter is a bare void pointer.
        const void* parameter = code == 12                   ? static_cast<const void*>(&result)
                                : (code == 29 || code == 30) ? static_cast<const void*>(&on)
                                : code == 36                 ? static_cast<const void*>(&off)
                                                             : static_cast<const void*>(&request);
        menu.OnInventoryEvent(code, parameter, nullptr);
        EXPECT_EQ(selection.waitA, raiseA.count(code) ? 1 : 0) << "event " << code;
        // Event 32 raises flag B as well, in addition to the three codes of the set.
        EXPECT_EQ(selection.waitB, (raiseB.count(code) || code == 32) ? 1 : 0) << "event " << code;
    }
    const std::set<std::string> lowerA = {"curstop1", "curunvis", "combicho", "decastop",
                                          "end_deca", "endanim",  "shcutout", "aftertip"};
    const std::set<std::string> lowerB = {"shcutout", "shcuinga", "aftertip"};
    for (int i = 0; i < CInventoryFlashManager::kNamedCommands; ++i) {
        const std::string name = CInventoryFlashManager::CommandName(i);
        // Both flags start high, so a command outside a set is shown to leave its flag alone.
        selection.waitA = selection.waitB = 1;
        // Set again in each round because handling a command can change the look; "curstop1" for
        // one leaves it at 0.
        menu.cursor1.look = 4;
        EXPECT_TRUE(menu.OnCommandId(menu.CommandId(i))) << name;
        EXPECT_EQ(selection.waitA, lowerA.count(name) ? 0 : 1) << name;
        EXPECT_EQ(selection.waitB, lowerB.count(name) ? 0 : 1) << name;
    }
}

// A display text is the language file's text of the picture's text key; no key, no text or no movie: none.
TEST_F(InventoryFlashManagerTest, ItemDisplayTextsComeFromTheLanguageFile) {
    movie.texts["inv_lighter"] = "Lighter";
    EXPECT_STREQ(menu.ItemText("inv_lighter"), "Lighter");
    EXPECT_STREQ(menu.ItemText("inv_glock"), "") << "a key without a text";
    EXPECT_STREQ(menu.ItemText(""), "");
    EXPECT_STREQ(menu.ItemText(nullptr), "");
    char name[32];
    EXPECT_STREQ(menu.GetItemClipName(nullptr, name, sizeof name), "");
    EXPECT_STREQ(name, "nothing");
    // Cleared directly on the field, so the lookup that worked a moment ago now has no movie to
    // ask and must return an empty string and not null.
    menu.movie = nullptr;
    EXPECT_STREQ(menu.ItemText("inv_lighter"), "") << "no movie";
}

TEST_F(InventoryFlashManagerTest, TheTableHas28NamesAndAnEmptyLastSlotAndUnknownIdsAreLoggedOnce) {
    EXPECT_EQ(std::string(CInventoryFlashManager::CommandName(0)), "curask1");
    EXPECT_EQ(std::string(CInventoryFlashManager::CommandName(27)), "aftertip");
    // The slot after the 28 names is empty and its id is 0. An incoming id of 0 must therefore be
    // refused and not matched with that slot.
    EXPECT_EQ(menu.CommandId(28), 0u);
    std::set<uint64_t> ids;
    for (int i = 0; i < CInventoryFlashManager::kNamedCommands; ++i)
        ids.insert(menu.CommandId(i));
    // A set drops duplicates, so 28 entries show that no two command names pack into the same id.
    EXPECT_EQ(ids.size(), 28u);
    EXPECT_FALSE(menu.OnCommandId(0));
    EXPECT_FALSE(menu.OnCommandId(PackString8ToU64("bogus")));
    // Sent twice on purpose: both are refused, but just one error line may appear, otherwise a
    // movie repeating the command would fill the log.
    EXPECT_FALSE(menu.OnCommandId(PackString8ToU64("bogus")));
    int logged = 0;
    for (const std::string& line : lines)
        logged += line == "E Inventory menu: unknown command bogus\n";
    EXPECT_EQ(logged, 1);
    // Codes outside 4..37 do nothing.
    movie.calls.clear();
    // 3 and 38 lie directly outside the range on either side, so a limit that is off by one is
    // caught.
    EXPECT_FALSE(menu.OnInventoryEvent(3, nullptr, object));
    EXPECT_FALSE(menu.OnInventoryEvent(38, nullptr, object));
    EXPECT_TRUE(movie.calls.empty());
    EXPECT_EQ(menu.cursor1.object, nullptr);
}

TEST_F(InventoryFlashManagerTest, WithoutASelectionEveryCommandIsRefusedButEvent31StillOpensTheBar) {
    menu.selection = nullptr;
    for (int i = 0; i < CInventoryFlashManager::kNamedCommands; ++i)
        EXPECT_FALSE(menu.OnCommandId(menu.CommandId(i)));
    // With the movie stopped, event 31 has to start it before it can open the bar, which is why
    // "start in_game" is expected as well.
    movie.active = false;
    EXPECT_FALSE(menu.OnInventoryEvent(6, nullptr, object));
    EXPECT_TRUE(menu.OnInventoryEvent(31, nullptr, nullptr));
    EXPECT_EQ(menu.shortcutsOpen, 1);
    EXPECT_TRUE(movie.Has("start in_game"));
    EXPECT_TRUE(movie.Has("play open_ig on shortcuts"));
}

TEST_F(InventoryFlashManagerTest, ABlockedFrameOnlyConsumesTheSkipFlag) {
    menu.topBarTimer = 0.3f;
    menu.cursor1.x = 320.0f;
    // The flag costs exactly one frame: Update lowers it and leaves the timer at 0.3 and the
    // cursor at 320. A cursor that had been handled would read 275.
    menu.skipUpdate = 1;
    menu.Update();
    EXPECT_EQ(menu.skipUpdate, 0);
    EXPECT_FLOAT_EQ(menu.topBarTimer, 0.3f);
    EXPECT_FLOAT_EQ(menu.cursor1.x, 320.0f);
    // Now the hook blocks the frame while the flag is set too. The flag is still used up, and the
    // movie's input was updated in neither frame.
    s_blocked = true;
    menu.skipUpdate = 1;
    menu.Update();
    EXPECT_EQ(menu.skipUpdate, 0);
    EXPECT_FLOAT_EQ(menu.topBarTimer, 0.3f);
    EXPECT_TRUE(movie.inputs.empty());
}

TEST_F(InventoryFlashManagerTest, TheTopBarFollowsTheCursorAfterThreeTenths) {
    ASSERT_TRUE(menu.OnInventoryEvent(6, nullptr, object));
    EXPECT_EQ(menu.topBarAction, 0);
    // The timer starts at 0.3. The first frame of 0.2 leaves 0.1 and nothing opens; the second one
    // runs it out and the bar opens.
    s_frame = 0.2f;
    menu.Update();
    EXPECT_FALSE(movie.Has("play open on clip_general"));
    menu.Update();
    EXPECT_TRUE(movie.Has("play open on clip_general"));
    EXPECT_EQ(menu.topBarOpen, 1);
    EXPECT_EQ(menu.topBarAction, 0) << "the action stays";
    // No slot: the bar closes when the timer runs out.
    ASSERT_TRUE(menu.OnInventoryEvent(4, nullptr, nullptr));
    menu.Update();
    menu.Update();
    EXPECT_TRUE(movie.Has("play exit on clip_general"));
    EXPECT_EQ(menu.topBarOpen, 0);
}

TEST_F(InventoryFlashManagerTest, CursorsMoveToMovieUnitsUnlessTheirClipIsMissing) {
    // The cursor's own fields are overwritten with movie units: 320 / 640 x 550 = 275 and 240 /
    // 480 x 400 = 200. Cursor 2 has no clip, so it keeps 64 and 48 and does not become 55 and 40.
    menu.cursor1.x = 320.0f, menu.cursor1.y = 240.0f;
    menu.cursor2.x = 64.0f, menu.cursor2.y = 48.0f;
    movie.missing.insert("clip_general/curseur2");
    menu.Update();
    EXPECT_FLOAT_EQ(menu.cursor1.x, 275.0f);
    EXPECT_FLOAT_EQ(menu.cursor1.y, 200.0f);
    EXPECT_FLOAT_EQ(movie.positions["clip_general/curseur"].first, 275.0f);
    EXPECT_FLOAT_EQ(menu.cursor2.x, 64.0f);
    EXPECT_FLOAT_EQ(menu.cursor2.y, 48.0f);
    ASSERT_EQ(movie.inputs.size(), 1u);
    EXPECT_TRUE(movie.inputs[0]);
}

TEST_F(InventoryFlashManagerTest, KeyPromptsAreCopiedIntoTheMenusBuffersAndKeptUnderPadControl) {
    movie.texts["m_shortcuts"] = "Shortcuts and a long explanation";
    movie.texts["m_exit_maj"] = "EXIT";
    // Writes "[I]" for markup that names INV_USE and "[F]" for the rest, so each prompt shows
    // which command's markup it was built from.
    menu.hooks.expandMarkup = [](char* out, size_t size, const char* markup) {
        std::snprintf(out, size, "[%s]", std::strstr(markup, "INV_USE") ? "I" : "F");
    };
    menu.Update();
    EXPECT_EQ(movie.vars["/:key_favorites"], "Shortcuts and a long explanation [F]");
    // Compares addresses, not text: the movie is linked to the menu's own buffer, so that buffer
    // has to stay in place as long as the link is in use.
    EXPECT_EQ(movie.links["/:key_favorites"], menu.favouritesKeyPrompt);
    EXPECT_EQ(movie.vars["/:key_quit_inv"], "EXIT [I]");
    // The text changes to QUIT but pad control is on, so the prompt built before stays as it was.
    s_pad = true;
    movie.texts["m_exit_maj"] = "QUIT";
    menu.Update();
    EXPECT_EQ(movie.vars["/:key_quit_inv"], "EXIT [I]");
}

TEST_F(InventoryFlashManagerTest, LongTextsAreLinkedFromTheMenusOwnBuffer) {
    char buffer[64];
    std::string writer(40, 'x');
    menu.LinkLongText("/:item_name", writer.c_str(), buffer, sizeof buffer);
    EXPECT_EQ(movie.links["/:item_name"], buffer);
    // Assigning the same length reuses the writer's storage. A link to the writer would now read
    // 40 times y; the 40 times x show that the text was copied into the buffer first.
    writer.assign(40, 'y');
    EXPECT_EQ(std::string(movie.links["/:item_name"]), std::string(40, 'x'));
}

TEST_F(InventoryFlashManagerTest, OpeningRefreshesTheHandNamesOnlyForPagesTwoAndFour) {
    const struct {
        int page;
        int refreshes;
        const char* root;
    } kCases[] = {{0, 0, "root tips_inventory"},
                  {1, 0, "root tips_inventory"},
                  {2, 2, "root tips_inventory"},
                  {4, 2, "root inventory"}};
    for (const auto& c : kCases) {
        movie.calls.clear();
        movie.vars.clear();
        menu.OpenMenu(c.page);
        // Each hand's refresh names its picture.
        EXPECT_EQ(int(movie.vars.count("/:left") + movie.vars.count("/:right")), c.refreshes) << c.page;
        EXPECT_TRUE(movie.Has(c.root)) << c.page;
        EXPECT_EQ(menu.menuOpen, 1);
    }
}

TEST_F(InventoryFlashManagerTest, ClosingWithoutAMovieSetsTheFieldsOnly) {
    // The recording movie is detached but still there, so a call that reached it by mistake would
    // appear in its list.
    menu.SetMovie(nullptr);
    menu.menuOpen = 1;
    menu.topBarTimer = 0.2f;
    menu.cursor1.object = object;
    menu.cursor1.look = 3;
    selection.waitB = 1;
    menu.CloseMenu();
    EXPECT_EQ(menu.menuOpen, 0);
    EXPECT_EQ(menu.topBarTimer, 0.0f);
    EXPECT_EQ(menu.cursor1.object, nullptr);
    EXPECT_EQ(menu.cursor1.look, 0);
    EXPECT_EQ(selection.waitB, 0);
    EXPECT_TRUE(movie.calls.empty());
}

TEST_F(InventoryFlashManagerTest, CursorLooksPlayOrStopTheirLabels) {
    const struct {
        int look;
        const char* call;
    } kLooks[] = {{1, "stop default"},           {2, "play combine_1st_valid"}, {3, "play change"},
                  {4, "play combine_1st_valid"}, {5, "stop green_no_infos"},    {6, "stop green_infos"},
                  {7, "stop combine_2nd_ask"},   {8, "play combine_2nd_valid"}};
    for (const auto& c : kLooks) {
        movie.calls.clear();
        menu.SetCursorLook(menu.cursor1, c.look);
        // Exactly two calls in this order, the label first and then the clip made visible, so the
        // cursor does not appear with its former picture.
        ASSERT_EQ(movie.calls.size(), 2u) << c.look;
        EXPECT_EQ(movie.calls[0], std::string(c.call) + " on clip_general/curseur");
        EXPECT_EQ(movie.calls[1], "show clip_general/curseur");
        EXPECT_EQ(menu.cursor1.look, c.look);
    }
    movie.calls.clear();
    // Look 0 has no label: the clip is hidden and that is the only call.
    menu.SetCursorLook(menu.cursor1, 0);
    EXPECT_EQ(movie.calls, std::vector<std::string>{"hide clip_general/curseur"});
    movie.missing.insert("clip_general/curseur");
    // Without its clip the cursor still stores the look, because other handlers decide by that
    // number and not by what is on the screen.
    menu.SetCursorLook(menu.cursor1, 5);
    EXPECT_EQ(menu.cursor1.look, 5);
}

TEST_F(InventoryFlashManagerTest, ResetStateKeepsPositionsCommandsAndMovie) {
    menu.cursor1.x = 12.0f;
    menu.cursor1.object = object;
    // Both values differ from the ones a reset gives: the action goes from 1 to 3 and the gauge
    // level from 3 to 1. The x position of 12 has to survive.
    menu.topBarAction = 1;
    menu.hemoLevel = 3;
    std::snprintf(menu.leftItemName, sizeof menu.leftItemName, "lighter");
    menu.ResetState();
    EXPECT_EQ(menu.cursor1.x, 12.0f);
    EXPECT_EQ(menu.cursor1.object, nullptr);
    EXPECT_EQ(menu.topBarAction, 3);
    EXPECT_EQ(menu.hemoLevel, 1);
    EXPECT_STREQ(menu.leftItemName, "nothing");
    EXPECT_EQ(menu.movie, &movie);
    EXPECT_EQ(menu.CommandId(3), PackString8ToU64("curstop1"));
}

TEST_F(InventoryFlashManagerTest, AnEmptySlotChangesTheCursorsOnlyDuringACombination) {
    // Cursor 2 holds nothing, so no combination is running and event 5 with a null object leaves
    // cursor 1 exactly as it is. With an object on cursor 2 the same event takes the object from
    // cursor 1 but not its look, and puts cursor 2 on look 5.
    menu.cursor1.object = object;
    menu.cursor1.look = 3;
    ASSERT_TRUE(menu.OnInventoryEvent(5, nullptr, nullptr));
    EXPECT_TRUE(movie.calls.empty());
    EXPECT_EQ(menu.cursor1.object, object);
    EXPECT_EQ(menu.cursor1.look, 3);
    // The first object sits on cursor 2, the top bar's timer idle: the bar changes at once.
    menu.cursor2.object = object;
    ASSERT_TRUE(menu.OnInventoryEvent(5, nullptr, nullptr));
    EXPECT_TRUE(movie.Has("play change on clip_general/barre_haut"));
    EXPECT_EQ(menu.cursor1.object, nullptr);
    EXPECT_EQ(menu.cursor1.look, 3);
    EXPECT_EQ(menu.cursor2.look, 5);
    EXPECT_TRUE(movie.Has("stop green_no_infos on clip_general/curseur2"));
}

TEST_F(InventoryFlashManagerTest, SlotAndHelpEventsPutTheCursorOnItsChangeLook) {
    const struct {
        int code;
        const char* frame;
    } kCases[] = {{6, nullptr}, {10, nullptr}, {26, "cancel_drop"}, {27, "normal"}};
    for (const auto& c : kCases) {
        // Put back to 0 so that look 3 is shown to come from this event and not from the one
        // before.
        menu.cursor1.look = 0;
        movie.calls.clear();
        EXPECT_TRUE(menu.OnInventoryEvent(c.code, nullptr, object)) << c.code;
        EXPECT_EQ(menu.cursor1.look, 3) << c.code;
        EXPECT_TRUE(movie.Has("play change on clip_general/curseur")) << c.code;
        // Events 26 and 27 change the help line too: the frame's name is written to a variable and
        // the bar then plays its update. Events 6 and 10 have no frame to check.
        if (c.frame) {
            EXPECT_EQ(movie.vars["/:new_frame"], c.frame);
            EXPECT_TRUE(movie.Has("play update_help on clip_general/barre_haut"));
        }
    }
}

TEST_F(InventoryFlashManagerTest, MovingFromObjectToObjectChangesTheBarUnlessItsTimerRuns) {
    int otherA = 0;
    // The address of an int serves as a second object that differs from the first. This works only
    // while event 6 stores and compares the pointer without reading through it.
    CEntity* other = reinterpret_cast<CEntity*>(&otherA);
    menu.cursor1.object = object;
    menu.topBarTimer = 0.0f;
    ASSERT_TRUE(menu.OnInventoryEvent(6, nullptr, other));
    EXPECT_TRUE(movie.Has("play change on clip_general/barre_haut"));
    EXPECT_EQ(menu.topBarAction, 1);
    EXPECT_FLOAT_EQ(menu.topBarTimer, 0.3f);
    EXPECT_EQ(menu.cursor1.object, other);
    movie.calls.clear();
    // The timer is still at 0.3 from the event before, so the bar's change is not played a second
    // time although the object is a different one again.
    ASSERT_TRUE(menu.OnInventoryEvent(6, nullptr, object));
    EXPECT_FALSE(movie.Has("play change on clip_general/barre_haut")) << "the timer still runs";
}

TEST_F(InventoryFlashManagerTest, EveryCodeOfTheTableIsTakenWithAMovieAndASelection) {
    // A request of kind 0 for the screens' codes; its first word, 0, for the codes that take a number.
    CombinationRequest request;
    // The codes run one after another on the same menu, so each has to be accepted in whatever
    // state the previous ones left behind.
    for (int code = 4; code <= 37; ++code)
        EXPECT_TRUE(menu.OnInventoryEvent(code, &request, nullptr)) << code;
}

// ---- Item clip names

ItemNameKey Key(int16_t type, int16_t subType) {
    // Fields not set here keep their defaults, and the plain cases rely on these meaning no tape
    // and nothing attached: Key(0, 7) has to give the bare name "maglight".
    ItemNameKey key;
    key.type = type;
    key.subType = subType;
    return key;
}

TEST(ItemClipNames, NamesAndTextsFollowTheObjectAndWhatIsFixedToIt) {
    // Name and text are built separately. The name collects the parts in a fixed order, bottle,
    // tape, stick and wick, while the text comes from the object with its liquid: liquid 1 makes
    // this one a fire bottle.
    ItemNameKey fireBottle = Key(2, 0);
    fireBottle.taped = true;
    fireBottle.attachment0Type = 27, fireBottle.attachment0SubType = 0;
    fireBottle.attachment1Type = 35;
    fireBottle.liquid = 1;
    ItemNameKey glassWick = Key(2, 3);
    glassWick.attachment1Type = 35;
    glassWick.liquid = 0;
    // Something is attached but there is no tape, and the name stays the plain "p_bottle".
    ItemNameKey boxNoTape = Key(2, 0);
    boxNoTape.attachment0Type = 22;
    boxNoTape.liquid = 3;
    ItemNameKey blood = Key(2, 2);
    blood.liquid = 2;
    // Fire bullets add "_f" to the clip name; the text key stays that of the ordinary gun.
    ItemNameKey fireGlock = Key(1, 3);
    fireGlock.fireBullets = true;
    ItemNameKey tapedEagle = Key(1, 0);
    tapedEagle.fireBullets = true;
    ItemNameKey tapedWater = Key(2, 0);
    tapedWater.taped = true;
    tapedWater.liquid = 0;
    ItemNameKey spray = Key(14, 1);
    spray.taped = true;
    spray.attachment0Type = 27, spray.attachment0SubType = 1;
    const struct {
        ItemNameKey key;
        const char* name;
        const char* text;
    } kCases[] = {
        {fireBottle, "p_bottle_taped_gstick_wick", "inv_fire_bottle_gstick"},
        {glassWick, "g_bottle_wick", "inv_g_bottle_water"},
        {boxNoTape, "p_bottle", "inv_p_bottle_empty"},
        {blood, "g_bottle", "inv_glass_bottle"},
        {Key(1, 1), "nothing", ""},
        {Key(1, 2), "nothing", ""},
        {fireGlock, "glock_gun_f", "inv_glock"},
        {tapedEagle, "d_eagle_f", "inv_desert_eagle"},
        {Key(0, 7), "maglight", "inv_lamp"},
        {tapedWater, "p_bottle_taped", "inv_p_bottle_taped"},
        {spray, "spray_rust_taped_rstick", "inv_spray_rstick"},
        {Key(6, 4), "flick_knife", "inv_knife"},
        {Key(6, 5), "nothing", ""},
        {Key(34, 0), "phone", ""},
        {Key(99, 0), "nothing", ""},
    };
    for (const auto& c : kCases) {
        char name[128];
        const char* text = BuildItemClipName(c.key, name, sizeof name);
        EXPECT_STREQ(name, c.name) << c.name;
        EXPECT_STREQ(text, c.text) << c.name;
    }
    char name[128];
    BuildItemClipName(fireBottle, name, sizeof name);
    // 8 letters for "p_bottle", 6 for "_taped", 7 for "_gstick" and 5 for "_wick" make 26.
    EXPECT_EQ(std::strlen(name), 26u);
    // Nine bytes hold eight letters and the ending zero, so the name is cut to "p_bottle" and
    // still ends properly.
    char small[9];
    BuildItemClipName(fireBottle, small, sizeof small);
    EXPECT_STREQ(small, "p_bottle");
    EXPECT_STREQ(GetLiquidName(1), "inflammable");
    EXPECT_STREQ(GetLiquidName(3), "");
}

// ---- Hemo gauge

TEST_F(InventoryFlashManagerTest, TheHemoTimeShowsItsLevelAndWholeMinutesAndSeconds) {
    // The level follows the exact time and the text follows the time rounded up to a whole second.
    // 60.5 s is above 60, so it has level 1 and shows 61 s as 01'01". 59.5 s has level 2 but shows
    // 01'00". Level 3 covers 30 s and less, level 4 is for 0, and a negative time counts as 0.
    const struct {
        float seconds;
        int32_t level;
        const char* minutes;
        const char* secondsText;
    } kCases[] = {{60.0f, 2, "01'", "00\""},  {60.5f, 1, "01'", "01\""}, {59.5f, 2, "01'", "00\""},
                  {0.5f, 3, "00'", "01\""},   {0.0f, 4, "00'", "00\""},  {30.0f, 3, "00'", "30\""},
                  {125.2f, 1, "02'", "06\""}, {-3.0f, 4, "00'", "00\""}};
    for (const auto& c : kCases) {
        menu.SetHemoTime(c.seconds);
        EXPECT_EQ(menu.hemoLevel, c.level) << c.seconds;
        EXPECT_EQ(movie.vars["/:HemMin"], c.minutes) << c.seconds;
        EXPECT_EQ(movie.vars["/:HemSec"], c.secondsText) << c.seconds;
    }
}

TEST_F(InventoryFlashManagerTest, TheHemoLoopSwitchesOnlyWhenTheLevelChanged) {
    menu.SetHemoTime(90.0f);  // level 1, as shown
    movie.calls.clear();
    menu.OnHemoLoop();
    EXPECT_TRUE(movie.calls.empty());
    const struct {
        float seconds;
        const char* call;
    } kCases[] = {{45.0f, "stop anim2 on /hemo"},
                  {10.0f, "stop anim3 on /hemo"},
                  {0.0f, "stop anim4 on /hemo"},
                  {61.0f, "stop anim1 on /hemo"}};
    for (const auto& c : kCases) {
        // Setting the time only stores the level. The picture changes when the movie's loop comes
        // round, so the calls are cleared in between and the command alone has to play "anim" with
        // the level's number.
        menu.SetHemoTime(c.seconds);
        movie.calls.clear();
        ASSERT_TRUE(menu.OnCommandId(PackString8ToU64("hemoloop")));
        EXPECT_EQ(movie.calls, std::vector<std::string>{c.call}) << c.seconds;
        movie.calls.clear();
        // The level now shown is remembered, so the next round of the loop plays nothing.
        menu.OnHemoLoop();
        EXPECT_TRUE(movie.calls.empty()) << "the same level again: " << c.seconds;
    }
}

TEST_F(InventoryFlashManagerTest, TheGaugeOpensWhenTheInGamePageAsksAndWithoutAMovieOnlyFieldsChange) {
    // The request waits in this flag until the movie says with "shcuinga" that the in-game page is
    // there. Opening uses it up, and hemoOpening then stays at 1 until "hemo_ok" arrives.
    menu.hemoRequested = 1;
    ASSERT_TRUE(menu.OnCommandId(PackString8ToU64("shcuinga")));
    EXPECT_TRUE(movie.Has("play open on /hemo"));
    EXPECT_EQ(menu.hemoShown, 1);
    EXPECT_EQ(menu.hemoOpening, 1);
    EXPECT_EQ(menu.hemoRequested, 0);
    ASSERT_TRUE(menu.OnCommandId(PackString8ToU64("hemo_ok")));
    EXPECT_EQ(menu.hemoOpening, 0);
    // Without its clip the gauge never waits for an opening.
    movie.missing.insert("/hemo");
    menu.hemoRequested = 1;
    menu.OnCommandId(PackString8ToU64("shcuinga"));
    EXPECT_EQ(menu.hemoOpening, 0);
    // Without a movie: the level and texts are kept, nothing is drawn, the helper is not shown.
    menu.SetMovie(nullptr);
    menu.SetHemoTime(20.0f);
    EXPECT_EQ(menu.hemoLevel, 3);
    EXPECT_STREQ(menu.hemoSeconds, "20\"");
    menu.CloseHemo();
    CInventoryObject bottle;
    bottle.objectType = 2;
    bottle.subType = 0;
    // The bottle is a proper object, so the refusal is due to the movie that is not there.
    // CloseHemo and HideHelper are called around it merely to show that they get by without one.
    EXPECT_FALSE(menu.ShowHelper(&bottle));
    menu.HideHelper();
}

// ---- Decant and munition box slots

std::map<int, std::string> SlotCalls(const RecordingMovie& movie, const std::string& prefix) {
    // Turns the recorded calls under one path into a map from slot number to what was done: "stop
    // full on PREFIX3" becomes 3 with "stop full". If a slot is touched twice the later call wins.
    // The path must be followed directly by a number, since stoi throws otherwise.
    std::map<int, std::string> out;
    for (const std::string& call : movie.calls) {
        // Searching for " on " together with the path matters for the label "on": in "play on on
        // PREFIX3" it skips the label and finds the second one.
        const size_t at = call.find(" on " + prefix);
        if (at == std::string::npos) {
            // Hide calls contain no " on "; they are recognised by their beginning, and the 5
            // skips the letters of "hide " in front of the path.
            if (call.rfind("hide " + prefix, 0) == 0)
                out[std::stoi(call.substr(5 + prefix.size()))] = "hidden";
            continue;
        }
        out[std::stoi(call.substr(at + 4 + prefix.size()))] = call.substr(0, at);
    }
    return out;
}

// With 6 held, 3 chosen and 5 possible, slots 1 and 2 are highlighted, slot 3 as the last chosen
// one plays "on", 4 and 5 are full, 6 is held but not possible and so locked, and 7 to 10 are
// empty.
TEST_F(InventoryFlashManagerTest, SlotStatesFollowHeldChosenAndPossible) {
    const std::string charger = "clip_general/ecran_combinaison/decant/what_from/charger/b_";
    const std::string bottle = "clip_general/ecran_combinaison/decant/what_from/bottle/bullets/b_";
    const struct {
        const std::string* prefix;
        int32_t count, held, chosen, possible;
        bool hide;
        std::map<int, std::string> expected;
    } kCases[] = {
        {&charger,
         10,
         6,
         3,
         5,
         false,
         {{1, "stop high_light"},
          {2, "stop high_light"},
          {3, "play on"},
          {4, "stop full"},
          {5, "stop full"},
          {6, "stop locked"},
          {7, "stop empty"},
          {8, "stop empty"},
          {9, "stop empty"},
          {10, "stop empty"}}},
        // A possible amount above the held units: full after the chosen one, nothing locked.
        {&charger,
         4,
         2,
         1,
         3,
         false,
         {{1, "play on"}, {2, "stop full"}, {3, "stop full"}, {4, "stop empty"}}},
        // Nothing chosen: the first slot shows the last bullet, none is on.
        {&charger, 3, 2, 0, 2, false, {{1, "stop last_bullet"}, {2, "stop full"}, {3, "stop empty"}}},
        // A bottle's empty slots are hidden.
        {&bottle, 4, 2, 1, 1, true, {{1, "play on"}, {2, "stop locked"}, {3, "hidden"}, {4, "hidden"}}},
    };
    for (const auto& c : kCases) {
        movie.calls.clear();
        // The last argument decides between two looks for empty slots: a charger shows them as
        // empty, a bottle hides them.
        menu.SetSlotStates(c.prefix->c_str(), c.count, c.held, c.chosen, c.possible, c.hide);
        EXPECT_EQ(SlotCalls(movie, *c.prefix), c.expected) << c.held << " " << c.chosen << " " << c.possible;
    }
}

TEST_F(InventoryFlashManagerTest, MunitionBoxCellsByFillModeAndBracketsOnlyForANewRectangle) {
    const std::string cells = "clip_general/ecran_combinaison/decant/what_from/munition_box/b_";
    const std::string brackets = "clip_general/ecran_combinaison/decant/what_from/munition_box/crochets";
    CombinationRequest box;
    box.kind = 3;
    box.rows = 2;
    box.columns = 3;
    // Each mask describes one row, with the lowest bit for the first column. Cells are numbered
    // row x 3 + column, so 0b111 fills cells 0 to 2 and 0b011 fills 3 and 4, leaving 5 empty.
    box.rowMasks[0] = 0b111;
    box.rowMasks[1] = 0b011;
    // The rectangle of 2 x 2 covers cells 0, 1, 3 and 4. In fill mode 0 all four are highlighted.
    // In mode 1 the 3 chosen units take 0, 1 and 3 in row order, and cell 4 is locked.
    box.selectedRows = 2;
    box.selectedColumns = 2;
    box.chosen = 3;
    box.possible = 4;
    const struct {
        uint8_t fillMode;
        int32_t previousRows, previousColumns;
        bool brackets;
        std::map<int, std::string> expected;
    } kCases[] = {
        {0,
         1,
         1,
         true,
         {{0, "stop high_light"},
          {1, "stop high_light"},
          {2, "stop full"},
          {3, "stop high_light"},
          {4, "stop high_light"},
          {5, "stop empty"}}},
        // Only the fill mode changed: the first three cells of the rectangle in row order are taken, the
        // brackets stay.
        {1,
         2,
         2,
         false,
         {{0, "stop high_light"},
          {1, "stop high_light"},
          {2, "stop full"},
          {3, "stop high_light"},
          {4, "stop locked"},
          {5, "stop empty"}}},
    };
    for (const auto& c : kCases) {
        box.fillMode = c.fillMode;
        // The brackets play only when the rectangle differs from the previous one: 1 x 1 to 2 x 2
        // does, 2 x 2 to 2 x 2 does not.
        box.previousRows = c.previousRows;
        box.previousColumns = c.previousColumns;
        movie.calls.clear();
        ASSERT_TRUE(menu.OnInventoryEvent(19, &box, nullptr));
        std::map<int, std::string> got = SlotCalls(movie, cells);
        EXPECT_EQ(got, c.expected) << int(c.fillMode);
        EXPECT_EQ(movie.Has("play " + brackets + " on " + brackets), c.brackets) << int(c.fillMode);
        EXPECT_EQ(movie.vars["/:h_bullet"], "2");
        EXPECT_EQ(movie.vars["/:v_bullet_prev"], std::to_string(c.previousRows));
    }
}

TEST_F(InventoryFlashManagerTest, AMunitionBoxWiderThanItsRowMasksOrNegativeShowsNoCells) {
    const std::string cells = "clip_general/ecran_combinaison/decant/what_from/munition_box/b_";
    // Each pair is wrong on one side only: 17 columns, -1 rows, -3 columns, 33 rows.
    for (const auto& size : {std::pair{1, 17}, std::pair{-1, 2}, std::pair{2, -3}, std::pair{33, 1}}) {
        CombinationRequest box;
        box.kind = 3;
        box.rows = size.first;
        box.columns = size.second;
        box.selectedRows = box.selectedColumns = 1;
        // All bits set, so a cell that was drawn in spite of the bad size would appear as a call.
        box.rowMasks[0] = -1;
        movie.calls.clear();
        lines.clear();
        menu.ShowMunitionBoxGrid(box);
        EXPECT_TRUE(SlotCalls(movie, cells).empty()) << size.first << " x " << size.second;
        ASSERT_EQ(lines.size(), 1u) << size.first << " x " << size.second;
        EXPECT_EQ(lines[0].rfind("E Inventory menu: munition box of", 0), 0u) << lines[0];
        // Validation has to refuse the same sizes on its own, since it walks the same cells.
        menu.ValidateMunitionBox(box);
        EXPECT_TRUE(SlotCalls(movie, cells).empty()) << size.first << " x " << size.second;
    }
    // Another kind is not a munition box.
    CombinationRequest decant;
    decant.kind = 2;
    movie.vars.clear();
    menu.ShowMunitionBoxGrid(decant);
    EXPECT_TRUE(movie.vars.empty());
}

TEST_F(InventoryFlashManagerTest, TheDecantMarkerReachesItsTargetAfterTwoThirdsOfASecondAndPlaysOutOnce) {
    const std::string end = "clip_general/ecran_combinaison/decant/what_from/charger/indic/indic/end";
    CInventoryObject clip;
    // Type 23 selects the charger branch of the screen, which is where the marker's path below
    // comes from.
    clip.objectType = 23;
    clip.subType = 0;
    menu.cursor2.object = &clip;
    CombinationRequest decant;
    decant.kind = 2;
    menu.ShowDecantScreen(decant);
    EXPECT_STREQ(menu.endMarkerPath, end.c_str());
    EXPECT_FLOAT_EQ(menu.markerStartX, -31.7f);
    EXPECT_FLOAT_EQ(menu.markerStartY, -9.3f);
    // The target's pocket at (640, 480) pixels is (550, 400) in the movie; the indicator's origin at (64, 48)
    // pixels is taken off it.
    static float s_screen[2] = {640.0f, 480.0f};
    menu.hooks.screenSize = [](float* w, float* h) { return *w = s_screen[0], *h = s_screen[1], true; };
    menu.hooks.objectScreenPosition = [](CEntity*, float* x, float* y) {
        return *x = 640.0f, *y = 480.0f, true;
    };
    movie.globalX = 64.0f, movie.globalY = 48.0f;
    // The screen alone does not move the marker; "end_deca" sets it going once the hooks can tell
    // where the target is.
    ASSERT_TRUE(menu.OnCommandId(PackString8ToU64("end_deca")));
    // A frame of 1/6 s moves the progress by 0.25, so the whole way takes 2/3 s. The loop runs
    // eight frames, four more than needed, to show that "out" is played on arrival and not again
    // in the frames after it.
    s_frame = 1.0f / 6.0f;  // four frames reach 1
    int outs = 0;
    for (int frame = 0; frame < 8; ++frame) {
        movie.calls.clear();
        menu.Update();
        for (const std::string& call : movie.calls)
            outs += call == "play out on " + end;
        if (frame == 1) {
            // After the second frame the progress is 0.5: from -31.7 towards 495 that is -31.7 +
            // 526.7 x 0.5 = 231.65.
            EXPECT_NEAR(movie.positions[end].first, -31.7f + (495.0f + 31.7f) * 0.5f, 1e-3f);
        }
    }
    EXPECT_EQ(outs, 1);
    EXPECT_FLOAT_EQ(menu.markerProgress, 1.0f);
    // The target at 640 pixels is 550 units and the indicator's origin at 64 pixels is 55, which
    // leaves 495. Vertically 400 - 40 leaves 360.
    EXPECT_NEAR(movie.positions[end].first, 550.0f - 55.0f, 1e-3f);
    EXPECT_NEAR(movie.positions[end].second, 400.0f - 40.0f, 1e-3f);
    ASSERT_TRUE(menu.OnCommandId(PackString8ToU64("fadecart")));
    EXPECT_EQ(menu.decantMarkerRunning, 0);
    menu.cursor2.object = nullptr;
}

TEST_F(InventoryFlashManagerTest, AHighlightedChoiceNamesItsSubtitleAndMenuNumber) {
    movie.vars["/:choice_1"] = "scotch_items";
    movie.vars["/:choice_2"] = "decant_liquids";
    movie.vars["/:m_decant_liquids"] = "Pour the water";
    CombinationRequest choice;
    choice.kind = 0;
    // The chosen value counts from 0 while the movie's names and menu numbers count from 1, so 1
    // stands for "/:choice_2" and number 2.
    choice.chosen = 1;
    ASSERT_TRUE(menu.OnInventoryEvent(17, &choice, nullptr));
    EXPECT_EQ(movie.vars["/:num_menu"], "2");
    // The subtitle is found in two steps: the choice's variable gives "decant_liquids", and the
    // variable of that name with "m_" in front gives the text.
    EXPECT_EQ(movie.vars["/:subtitle"], "Pour the water");
    EXPECT_TRUE(movie.Has("play off on clip_general/ecran_combinaison/ic_1"));
    EXPECT_TRUE(movie.Has("play on on clip_general/ecran_combinaison/ic_2"));
    // Validating uses the choice highlighted last, as the event has no parameter. The movie gets
    // the bare name and the same name with "open_" in front.
    ASSERT_TRUE(menu.OnInventoryEvent(20, nullptr, nullptr));
    EXPECT_EQ(movie.vars["/:choice"], "decant_liquids");
    EXPECT_EQ(movie.vars["/:valid_choice"], "open_decant_liquids");
    EXPECT_TRUE(movie.Has("play valid on clip_general/ecran_combinaison/ic_2/ic/fond"));
    // Another value plays nothing and leaves the subtitle empty.
    movie.calls.clear();
    // There is no icon for this value, so no clip is touched, yet the number is still written as 4
    // + 1 and the former subtitle is removed.
    choice.chosen = 4;
    menu.HighlightChoice(choice);
    EXPECT_TRUE(movie.calls.empty());
    EXPECT_EQ(movie.vars["/:subtitle"], "");
    EXPECT_EQ(movie.vars["/:num_menu"], "5");
    // Leaving the choice asks the selection for request 6.
    menu.OnInventoryEvent(21, nullptr, nullptr);
    EXPECT_TRUE(movie.Has("play exit_choice on clip_general/ecran_combinaison"));
}

// The sub-type's meaning depends on the type: sub-type 1 is "shotgun" for type 1 but "uzi" for
// type 23, although both use the "charger" clip. A type may have a clip without a sub-type name,
// and an unknown pair gives empty strings and not null.
TEST(InventoryScreenNames, CombinationAndSubtypeClipNames) {
    const struct {
        int32_t type, subType;
        const char* combination;
        const char* subtype;
    } kCases[] = {{1, 1, "charger", "shotgun"},
                  {23, 1, "charger", "uzi"},
                  {2, 1, "bottle", "plastic_2"},
                  {2, 4, "bottle", "glass_1"},
                  {14, 2, "spray_mosquito", ""},
                  {14, 3, "", ""},
                  {22, 2, "munition_box", "uzi"},
                  {25, 0, "scotch", ""},
                  {27, 2, "green_stick", ""},
                  {27, 3, "red_stick", ""},
                  {28, 0, "blood_pack", ""},
                  {1, 3, "charger", "desert_eagle"},
                  {0, 0, "", ""},
                  {23, 2, "charger", ""}};
    for (const auto& c : kCases) {
        EXPECT_STREQ(CInventoryFlashManager::GetCombinationClipName(c.type, c.subType), c.combination)
            << c.type << "/" << c.subType;
        EXPECT_STREQ(CInventoryFlashManager::GetSubtypeClipName(c.type, c.subType), c.subtype)
            << c.type << "/" << c.subType;
    }
    EXPECT_STREQ(CInventoryFlashManager::GetCombinationActionName(nullptr), "");
    EXPECT_FALSE(g_InventoryFlashManager.PlayCombinationAnimation(nullptr));
}

// ---- Action panel and prompts

struct Binding {
    bool bound;
    int32_t device;
    const char* channel;
    const char* name;
};
// The answer the binding hook gives for the current case; a row with bound set to false makes the
// hook fail without filling its outputs.
Binding s_binding;
uint32_t s_options = 0;

TEST_F(InventoryFlashManagerTest, KeyPromptsShowPadButtonsOrTheBoundKeyInBrackets) {
    menu.hooks.optionFlags = [] { return s_options; };
    menu.hooks.commandBinding = [](int32_t, int32_t* device, const char** channel, const char** name) {
        if (!s_binding.bound) return false;
        *device = s_binding.device, *channel = s_binding.channel, *name = s_binding.name;
        return true;
    };
    const std::string display = "/clip_general/curseur/cases/cases/handle:what_to_display";
    const std::string key = "/clip_general/curseur/cases/cases/handle:handle_key";
    const struct {
        Binding binding;
        uint32_t options;
        const char* shown;
        const char* key;
    } kCases[] = {{{true, 1, "BUTTON_0", "A"}, 0, "1", nullptr},
                  {{true, 1, "BUTTON_1", "B"}, 0, "2", nullptr},
                  {{true, 1, "BUTTON_2", "X"}, 0, "3", nullptr},
                  {{true, 1, "BUTTON_3", "Y"}, 0, "4", "[Y]"},
                  {{true, 0, "BUTTON_1", "MOUSE 2"}, 0, "4", "[MOUSE 2]"},
                  {{true, 0, "E", "E"}, 0, "4", "[E]"},
                  {{true, 1, "BUTTON_1", "B"}, 0x10, "0", nullptr},
                  {{false, 0, "", ""}, 0, "0", nullptr}};
    for (const auto& c : kCases) {
        s_binding = c.binding;
        s_options = c.options;
        // Emptied for each case, since the key's variable must be absent, not merely old, when a
        // picture or nothing is shown.
        movie.vars.clear();
        menu.ShowKeyPrompt(31, "handle", "handle_key");
        EXPECT_EQ(movie.vars[display], c.shown) << c.binding.channel << " " << c.options;
        if (c.key)
            EXPECT_EQ(movie.vars[key], c.key) << c.binding.channel;
        else
            EXPECT_EQ(movie.vars.count(key), 0u) << c.binding.channel;
    }
}

// A hero inventory that knows one rule (lighter 0 with bottle 5) and one slot interaction (the lighter
// with pocket 5's contents).
class PanelHost final : public zorva::test::QuietSelectionHost {
  public:
    bool PadOptionSet() const override { return false; }
    bool MouseMoved() const override { return false; }
    bool MouseButtonDown() const override { return false; }
    // Slots outside 0 to 11 give null, so a selection without a slot does not read past the array.
    CEntity* PocketObject(int32_t slot) const override {
        return slot >= 0 && slot < 12 ? pockets[slot] : nullptr;
    }
    bool HandForObject(CEntity* object, int32_t* hand) const override {
        *hand = 1;
        return object == usable;
    }
    // The rule holds in one direction only, from pocket 0 to pocket 5. The menu has to ask with
    // the lighter as source whether or not a combination is under way.
    bool FindRule(CEntity* source, CEntity* target) const override {
        return rule && source == pockets[0] && target == pockets[5];
    }
    bool ContentAccepts(CEntity* source, int32_t slot) const override {
        return interaction && source == pockets[0] && slot == 5;
    }
    CEntity* pockets[12] = {};
    CEntity* usable = nullptr;
    bool rule = false;
    bool interaction = false;
};

TEST_F(InventoryFlashManagerTest, TheActionPanelsCaseFollowsWhatTheObjectCanDo) {
    static bool s_data = true;
    // The switch for the inventory's data is a static that keeps its value after the test, so it
    // is set back to true before the end.
    menu.hooks.inventoryData = [] { return s_data; };
    PanelHost host;
    CInventoryObject lighter, bottle;
    host.pockets[0] = &lighter;
    host.pockets[5] = &bottle;
    selection.host = &host;
    const struct {
        bool usable, rule, interaction, combining, dropping;
        // While browsing, the number comes from three answers: 0 nothing, 1 use, 2 use and rule, 3
        // use and interaction, 4 all three, 5 rule, 6 interaction, 7 rule and interaction.
        // Dropping gives 8 whatever else is possible. During a combination 9 is the rule alone, 10
        // the interaction alone, and 7 again both.
        int32_t whatcase;
    } kCases[] = {{false, false, false, false, false, 0}, {true, false, false, false, false, 1},
                  {true, true, false, false, false, 2},   {true, false, true, false, false, 3},
                  {true, true, true, false, false, 4},    {false, true, false, false, false, 5},
                  {false, false, true, false, false, 6},  {false, true, true, false, false, 7},
                  {true, true, true, false, true, 8},     {false, true, true, true, false, 7},
                  {false, true, false, true, false, 9},   {false, false, true, true, false, 10},
                  {false, false, false, true, false, 0}};
    for (const auto& c : kCases) {
        host.usable = c.usable ? &lighter : nullptr;
        host.rule = c.rule;
        host.interaction = c.interaction;
        selection.state = c.dropping ? CInventorySelection::kDropping : CInventorySelection::kBrowse;
        // Slot 5 holds the bottle, so this is the slot the interaction is asked about when the two
        // are being combined.
        selection.selectedSlot = 5;
        // Combining: the lighter is the first object and the cursor stands on the bottle.
        menu.cursor2.object = c.combining ? &lighter : nullptr;
        menu.cursor1.object = c.combining ? static_cast<CEntity*>(&bottle) : &lighter;
        movie.vars.clear();
        ASSERT_TRUE(menu.OnCommandId(PackString8ToU64("curask1")));
        EXPECT_EQ(movie.vars["/:whatcase"], std::to_string(c.whatcase))
            << c.usable << c.rule << c.interaction << c.combining << c.dropping;
    }
    // No object under the cursor while browsing: nothing to offer, whatever the hands could take.
    host.usable = &lighter;
    host.rule = host.interaction = false;
    menu.cursor2.object = menu.cursor1.object = nullptr;
    // Slot 7 is an empty pocket. The lighter could still be used, but with no object under the
    // cursor the panel must offer nothing.
    selection.selectedSlot = 7;
    menu.UpdateActionPanel();
    EXPECT_EQ(movie.vars["/:whatcase"], "0");
    EXPECT_EQ(movie.vars["/:droppable"], "0");
    // Held in a hand: selected and un-equip.
    selection.state = CInventorySelection::kBrowse;
    menu.cursor2.object = nullptr;
    menu.cursor1.object = &lighter;
    // The right hand refers to pocket 0, where the lighter lies, so the object under the cursor is
    // now the one being held.
    selection.rightHandSlot = 0;
    menu.UpdateActionPanel();
    EXPECT_EQ(movie.vars["/:selected_item"], "1");
    EXPECT_EQ(movie.vars["/:txt_un_equip"], "1");
    // Without the inventory's data nothing changes.
    s_data = false;
    // Cleared so that an empty map afterwards shows that not a single variable was written.
    movie.vars.clear();
    menu.UpdateActionPanel();
    EXPECT_TRUE(movie.vars.empty());
    s_data = true;
    selection.host = nullptr;
    menu.cursor1.object = nullptr;
}

// ---- Item information

// An object with contents made of the given contents (not owned).
struct Holder {
    CObjectContents contents;
    CContentSlot slots[3];
    CInventoryObject object;
    // Fills the slots in the order of the list and gives each content a pointer back to its
    // container. The array holds three, so a longer list would write past its end. An empty list
    // leaves the object without contents at all, which is another case than contents with nothing
    // in them.
    Holder(int16_t type, int16_t subType, std::initializer_list<CObjectContent*> list) {
        uint32_t n = 0;
        for (CObjectContent* content : list) {
            slots[n].content = content;
            slots[n].type = content->type;
            content->container = &contents;
            ++n;
        }
        contents.Contents.items = slots;
        contents.Contents.count = n;
        object.objectType = type;
        object.subType = subType;
        object.contents = list.size() ? &contents : nullptr;
    }
    ~Holder() {
        // The items are a member array here, not memory of the contents' own, so they are detached
        // before the contents' destructor runs.
        contents.Contents.items = nullptr;
        contents.Contents.count = 0;
        object.contents = nullptr;
    }
};

TEST_F(InventoryFlashManagerTest, ItemInformationByTypeWithItsEdgeCases) {
    CBatteryContent weak, half;
    weak.type = half.type = ECONTENT_TYPE_Battery;
    // Energy equals the maximum, which as a plain ratio would be 100 %. The expected 0% shows that
    // so small a maximum counts as no battery power.
    weak.MaxEnergy = 0.001f, weak.energy = 0.001f;
    // 449 / 900 is 49.9 %, and the expected 49% shows that the value is cut and not rounded.
    half.MaxEnergy = 900.0f, half.energy = 449.0f;
    CAmmoContent noBullets, bottleAmmo;
    noBullets.type = bottleAmmo.type = ECONTENT_TYPE_Ammo;
    CStickContent stick;
    stick.type = ECONTENT_TYPE_Stick;
    Holder weakLamp(0, 0, {&weak});
    Holder halfLamp(0, 0, {&half});
    Holder emptyGun(1, 0, {&noBullets});
    // A bottle that has contents but no liquid among them: it must fall back to the default page
    // and not read the ammunition as liquid.
    Holder dryBottle(2, 0, {&bottleAmmo});
    Holder bareStick2(27, 2, {});
    Holder bareStick1(27, 1, {});
    Holder spray(14, 1, {});
    const struct {
        const CInventoryObject* object;
        const char* details;
        const char* count;
        const char* flame;
    } kCases[] = {
        {&weakLamp.object, "maglight", "0%", nullptr},  {&halfLamp.object, "maglight", "49%", nullptr},
        {&emptyGun.object, "gun", "x0", "0"},           {&dryBottle.object, "default", "x0", nullptr},
        {&bareStick2.object, "default", "x0", nullptr}, {&bareStick1.object, "red_stick", "x0", nullptr},
        {&spray.object, "spray_rust", "x0", nullptr},   {nullptr, "default", "x0", nullptr}};
    for (const auto& c : kCases) {
        movie.vars.clear();
        // The table holds const pointers because the test changes none of these objects; the
        // cursor's field needs a plain pointer.
        menu.cursor1.object = const_cast<CInventoryObject*>(c.object);
        ASSERT_TRUE(menu.OnCommandId(PackString8ToU64("infoitem")));
        const std::string what = c.object ? std::to_string(c.object->objectType) : "none";
        EXPECT_EQ(movie.vars["/:item_details"], c.details) << what;
        EXPECT_EQ(movie.vars["/:nb_item"], c.count) << what;
        // The counters are expected for every object, even for none, so values from the object
        // shown before cannot stay on the page.
        EXPECT_EQ(movie.vars["/:nb_liq"], "0") << what;
        EXPECT_EQ(movie.vars["/:nb_bul"], "0") << what;
        EXPECT_EQ(movie.vars["/:nb_boxes"], "x0") << what;
        EXPECT_EQ(movie.vars["/:power_explosion"], "0") << what;
        if (c.flame) {
            EXPECT_EQ(movie.vars["/:bullet_flame"], c.flame) << what;
        }
    }
    menu.cursor1.object = nullptr;
}

// ---- Favourites and the items centre

FavouriteDescription s_left, s_right;
int32_t s_leftStatus[5], s_rightStatus[5];

TEST_F(InventoryFlashManagerTest, FavouriteSlotsShowTheirPartsByTheStatusesReported) {
    menu.hooks.inventoryData = [] { return true; };
    menu.hooks.favourite = [](int32_t, FavouriteDescription* left, FavouriteDescription* right) {
        *left = s_left, *right = s_right;
        return true;
    };
    menu.hooks.favouriteStatuses = [](int32_t, int32_t* left, int32_t* right) {
        // An entry of -1 leaves the menu's own preset in place, which lets a case check what an
        // unreported status counts as.
        for (int i = 0; i < 5; ++i)
            if (s_leftStatus[i] >= 0) left[i] = s_leftStatus[i];
        for (int i = 0; i < 5; ++i)
            if (s_rightStatus[i] >= 0) right[i] = s_rightStatus[i];
    };
    FavouriteDescription bottle;
    bottle.type = 2, bottle.subType = 0, bottle.liquid = 0;
    FavouriteDescription gun;
    gun.type = 1, gun.subType = 0;
    const struct {
        FavouriteDescription left, right;
        std::array<int32_t, 5> leftStatus, rightStatus;
        const char* status;
        const char* leftName;
        // has_item, has_box, has_tape, has_wick; right has_item, has_fire_bullets; left liquid
        const char* parts;
        const char* liquid;
    } kCases[] = {
        // The left object is gone: all four left parts 0 and no liquid, whatever the rest says.
        {bottle, gun, {5, 6, 6, 6, 6}, {6, 6, 6, 6, 6}, "full", "p_bottle", "000011", ""},
        // Untouched statuses (preset 6) count as present.
        {bottle, gun, {-1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1}, "full", "p_bottle", "111111", "water"},
        // 4 is missing for the wick and the box, not for the tape; fire bullets only by 5.
        {bottle, gun, {6, 4, 4, 4, 6}, {6, 6, 6, 6, 4}, "full", "p_bottle", "101011", "water"},
        {bottle, gun, {6, 5, 5, 5, 6}, {6, 6, 6, 6, 5}, "full", "p_bottle", "100010", "water"},
        {bottle, gun, {6, 6, 6, 6, 6}, {5, 6, 6, 6, 6}, "full", "p_bottle", "111100", "water"},
        // Only a right object: full, the left named "nothing".
        {FavouriteDescription{}, gun, {6, 6, 6, 6, 6}, {6, 6, 6, 6, 6}, "full", "nothing", "111111", ""},
    };
    for (const auto& c : kCases) {
        s_left = c.left, s_right = c.right;
        for (int i = 0; i < 5; ++i)
            s_leftStatus[i] = c.leftStatus[i], s_rightStatus[i] = c.rightStatus[i];
        movie.vars.clear();
        // Slot 2 is the one named x, hence the "_x" and "/x/" in the variables. The second
        // argument is the label used when the slot has no object at all.
        menu.UpdateFavouriteSlot(2, "empty");
        EXPECT_EQ(movie.vars["/:status_x"], c.status);
        EXPECT_EQ(movie.vars["/:left_x"], c.leftName);
        std::string parts;
        for (const char* v : {"/shortcuts/x/left/:has_item", "/shortcuts/x/left/:has_box",
                              "/shortcuts/x/left/:has_tape", "/shortcuts/x/left/:has_wick",
                              "/shortcuts/x/right/:has_item", "/shortcuts/x/right/:has_fire_bullets"})
            parts += movie.vars[v];
        // Read in the order of the list above: "101011" is left object yes, box no, tape yes, wick
        // no, right object yes, fire bullets yes.
        EXPECT_EQ(parts, c.parts) << c.leftName << " " << c.leftStatus[0];
        EXPECT_EQ(movie.vars["/shortcuts/x/left/:liquid_type"], c.liquid) << c.leftStatus[0];
    }
    // Both empty: the empty label of the mode only, in the menu and in play.
    s_left = s_right = FavouriteDescription{};
    for (const auto& mode : {std::pair{false, "empty"}, std::pair{true, "empty_ig"}}) {
        movie.vars.clear();
        menu.UpdateFavourites(mode.first);
        for (const char* status : {"/:status_a", "/:status_b", "/:status_x", "/:status_y"})
            EXPECT_EQ(movie.vars[status], mode.second) << status;
        // With neither side filled just the status is written; the variables for the parts are not
        // touched.
        EXPECT_EQ(movie.vars.count("/shortcuts/a/left/:has_item"), 0u);
    }
}

TEST_F(InventoryFlashManagerTest, TheItemsCentreHasVariablesAreAlwaysOneAndAChangedHandReplays) {
    PanelHost host;
    selection.host = &host;
    movie.vars.clear();
    menu.UpdateLeftHand();
    menu.UpdateRightHand();
    EXPECT_EQ(movie.vars["/:left"], "nothing");
    EXPECT_EQ(movie.vars["/:right"], "nothing");
    // These stay at 1 even with empty hands. What the centre shows is chosen by the names in
    // "/:left" and "/:right", unlike a favourite slot, where the parts can be lacking.
    for (const char* v :
         {"/shortcuts/items_center/left/:has_item", "/shortcuts/items_center/left/:has_box",
          "/shortcuts/items_center/left/:has_tape", "/shortcuts/items_center/left/:has_wick",
          "/shortcuts/items_center/right/:has_item", "/shortcuts/items_center/right/:has_fire_bullets"})
        EXPECT_EQ(movie.vars[v], "1") << v;
    EXPECT_EQ(movie.vars["/shortcuts/items_center/left/:liquid_type"], "");
    movie.calls.clear();
    // Both names are still "nothing", the same as stored, so no change animation is played.
    menu.RefreshHandsIfChanged();
    EXPECT_TRUE(movie.calls.empty());
    CInventoryObject lighter;
    lighter.objectType = 4;
    host.pockets[0] = &lighter;
    // Only the left hand gets an object, so event 14 has to replay that side and leave the right
    // one still.
    selection.leftHandSlot = 0;
    ASSERT_TRUE(menu.OnInventoryEvent(14, nullptr, nullptr));
    EXPECT_TRUE(movie.Has("play change_left on shortcuts/items_center"));
    EXPECT_FALSE(movie.Has("play change_right on shortcuts/items_center"));
    // The stored name changes only when the movie asks.
    EXPECT_STREQ(menu.leftItemName, "nothing");
    menu.OnCommandId(PackString8ToU64("shcuchle"));
    EXPECT_STREQ(menu.leftItemName, "lighter");
    // A clip the movie lacks takes no variable; the root's still do.
    movie.missing.insert("shortcuts/items_center/left");
    movie.vars.clear();
    menu.UpdateLeftHand();
    EXPECT_EQ(movie.vars["/:left"], "lighter");
    EXPECT_EQ(movie.vars.count("/shortcuts/items_center/left/:has_item"), 0u);
    EXPECT_EQ(movie.vars.count("/shortcuts/items_center/left/:liquid_type"), 0u);
    selection.host = nullptr;
}

TEST_F(InventoryFlashManagerTest, ValidatingADecantPlaysTheChosenSlotsAndTheWaitOfTheFirstObject) {
    const std::string what = "clip_general/ecran_combinaison/decant/what_from";
    CInventoryObject bottle, clip;
    bottle.objectType = 2, bottle.subType = 0;
    clip.objectType = 23, clip.subType = 0;
    const struct {
        CInventoryObject* first;
        const char* slots;
        const char* label;
        const char* wait;
    } kCases[] = {{&bottle, "/bottle/bullets/b_", "valid_bottle", "wait_bottle"},
                  {&clip, "/charger/b_", "valid", "wait_charger"}};
    for (const auto& c : kCases) {
        CombinationRequest decant;
        decant.kind = 2;
        decant.chosen = 2;
        decant.possible = 3;
        menu.cursor2.object = c.first;
        movie.calls.clear();
        menu.ValidateDecant(decant);
        // The whole list is compared, so the order counts too: the chosen slots 1 and 2 first,
        // then the wait on the parent clip. The third slot is possible but not chosen and gets no
        // call.
        EXPECT_EQ(movie.calls,
                  (std::vector<std::string>{std::string("play ") + c.label + " on " + what + c.slots + "1",
                                            std::string("play ") + c.label + " on " + what + c.slots + "2",
                                            std::string("play ") + c.wait + " on " + what}))
            << c.wait;
        // Nothing chosen: nothing validated.
        decant.chosen = 0;
        movie.calls.clear();
        menu.ValidateDecant(decant);
        EXPECT_TRUE(movie.calls.empty()) << c.wait;
    }
    // A liquid decant stops the gauge of the bottle's kind at the chosen amount.
    for (const auto& kind : {std::pair{int16_t(1), "/liquids/liquid_possible_h"},
                             std::pair{int16_t(0), "/liquids/liquid_possible"}}) {
        bottle.subType = kind.first;
        CombinationRequest pour;
        pour.kind = 1;
        pour.chosen = 2;
        pour.possible = 4;
        menu.cursor2.object = &bottle;
        movie.calls.clear();
        menu.ShowBottleLiquidSlots(pour);
        EXPECT_EQ(movie.calls, std::vector<std::string>{"stop slot_2 on " + what + "/bottle" + kind.second});
        EXPECT_EQ(movie.vars["/:nb_decant"], "2");
        EXPECT_EQ(movie.vars["/:max"], "0");
    }
    menu.cursor2.object = nullptr;
}

TEST_F(InventoryFlashManagerTest, ThePairsEndPlaysTheRulesAnimationOrTheCursorsEnd) {
    CCombinationRule splash, tape;
    // Interaction 4 has no name here, so the target action of kind 2 decides and gives
    // "splash_bullets".
    splash.interaction.kind = 4, splash.sourceAction.kind = 6, splash.targetAction.kind = 2;
    tape.interaction.kind = 0;  // "scotch_items": no animation of its own
    const struct {
        CombinationResult result;
        bool animation;  // "splash_bullets" played on the screen instead of the cursors' end
        // The objects stay on the cursors in two cases: when the rule's own animation plays, and
        // when the result is 2. Result 1 removes them and plays the cursors' end even though its
        // rule has an animation.
        bool keepsObjects;
    } kCases[] = {{{0, &splash}, true, true},
                  {{0, &tape}, false, false},
                  {{0, nullptr}, false, false},
                  {{1, &splash}, false, false},
                  {{2, nullptr}, false, true}};
    for (const auto& c : kCases) {
        movie.calls.clear();
        selection.waitA = 0;
        menu.cursor1.object = menu.cursor2.object = object;
        ASSERT_TRUE(menu.OnInventoryEvent(12, &c.result, object));
        const std::string at = std::to_string(c.result.kind) + (c.result.rule == &splash ? " splash" : "");
        EXPECT_EQ(movie.Has("play splash_bullets on clip_general/ecran_combinaison"), c.animation) << at;
        EXPECT_EQ(movie.Has("play combine_2nd_valid on clip_general/curseur"), !c.animation) << at;
        EXPECT_EQ(menu.cursor1.object == object, c.keepsObjects) << at;
        // The flag goes up on both paths, so whichever animation was played has to end with a
        // command that lowers it again.
        EXPECT_EQ(selection.waitA, 1) << at;
        EXPECT_EQ(movie.vars["/:choice_combinaison"], "empty") << at;
    }
}

// The interaction is asked first: kind 0, or kind 2 with content type 0, 1 or 3, names the action
// at once. Content type 5 has no name, so the actions are asked next, and source kind 0 gives
// "scotch". Kind 2 gives "splash_bullets" as the target action but nothing as the source.
TEST(InventoryScreenNames, ActionNamesFollowTheRulesInteractionThenItsActions) {
    CDecantInteraction liquids, bullets, batteries, gas;
    liquids.contentType = 0, bullets.contentType = 1, batteries.contentType = 3, gas.contentType = 5;
    const struct {
        int32_t interactionKind;
        CCombinationInteraction* interaction;
        int32_t sourceKind, targetKind;
        const char* name;
    } kCases[] = {{0, nullptr, 6, 6, "scotch_items"},
                  {2, &liquids, 6, 6, "decant_liquids"},
                  {2, &bullets, 6, 6, "decant_bullets"},
                  {2, &batteries, 6, 6, "decant_batteries"},
                  {2, &gas, 0, 6, "scotch"},
                  {4, nullptr, 6, 0, "scotch"},
                  {4, nullptr, 6, 2, "splash_bullets"},
                  {4, nullptr, 6, 1, ""},
                  {4, nullptr, 2, 6, ""}};
    for (const auto& c : kCases) {
        CCombinationRule rule;
        rule.interaction.kind = c.interactionKind;
        rule.interaction.record = c.interaction;
        rule.sourceAction.kind = c.sourceKind;
        rule.targetAction.kind = c.targetKind;
        EXPECT_STREQ(CInventoryFlashManager::GetCombinationActionName(&rule), c.name)
            << c.interactionKind << " " << c.sourceKind << " " << c.targetKind;
        // The record is a local of the test, so the rule must let go of it before it is destroyed.
        rule.interaction.record = nullptr;
    }
    // The animations: scotch and splash play, a battery decant only for combination 11.
    CCombinationRule scotch, recharge;
    scotch.sourceAction.kind = 0;
    recharge.interaction.kind = 2;
    recharge.interaction.record = &batteries;
    // The same battery rule plays its animation with combination 11 and not with 10, so the id
    // decides here and not the name of the action.
    recharge.combinationId = 11;
    EXPECT_TRUE(g_InventoryFlashManager.PlayCombinationAnimation(&scotch));
    EXPECT_TRUE(g_InventoryFlashManager.PlayCombinationAnimation(&recharge));
    recharge.combinationId = 10;
    EXPECT_FALSE(g_InventoryFlashManager.PlayCombinationAnimation(&recharge));
    recharge.interaction.record = nullptr;
}

}  // namespace

namespace {

// A hero inventory with one tips page record per page, for the menu's tips commands.
class TipsHost final : public zorva::test::QuietSelectionHost {
  public:
    TipsHost() { step = 0.1f; }
    void ReleaseHeroInput() override { ++releases; }
    // Page numbers outside 0 to 2 give null, so the value 4 that the selection ends with has no
    // record here.
    CTipsPageRecord* TipsPage(int32_t index) override {
        return index >= 0 && index < 3 ? &pages[index] : nullptr;
    }
    CTipsPageRecord pages[3] = {{0}, {1}, {2}};
    int32_t releases = 0;
};

// The hook reads this static, and it keeps its value between tests, so the test sets it back to
// false at the end.
bool s_favouritesTipSeen = false;

// The movie's tips commands: "sktipon" lets the page go with the movie's next-page flag; on the favourites
// page "tipshere" opens the neutral top bar and links the favourites tip, expanded, into the page's text;
// the bar closing with the tip seen closes the page, and its "shcutout" ends the favourites step.
TEST_F(InventoryFlashManagerTest, TheTipsCommandsLetThePageGoAndTheFavouritesPageEndsWithTheBar) {
    TipsHost host;
    selection.host = &host;
    selection.tipsPage = 0;
    selection.state = CInventorySelection::kTips;
    // Stored as text and read through GetInt, so "1" becomes the number kept in nextPageFollows.
    // The second round with "0" shows that the flag is written anew each time and can be lowered
    // too.
    movie.vars["/:is_next_tips"] = "1";
    ASSERT_TRUE(menu.OnCommandId(PackString8ToU64("sktipon")));
    EXPECT_EQ(host.pages[0].waiting, 1);
    EXPECT_EQ(host.pages[0].nextPageFollows, 1);
    movie.vars["/:is_next_tips"] = "0";
    ASSERT_TRUE(menu.OnCommandId(PackString8ToU64("sktipon")));
    EXPECT_EQ(host.pages[0].nextPageFollows, 0);

    selection.tipsPage = 2;
    menu.hooks.favouritesTipText = [] { return "Hold #pccommand:INV_CALL_FAVORITE# for the favourites"; };
    menu.hooks.expandMarkup = [](char* out, size_t size, const char*) {
        std::snprintf(out, size, "Hold [`] for the favourites");
    };
    menu.hooks.tipSeen = [](int32_t kind) { return kind == 2 && s_favouritesTipSeen; };
    ASSERT_TRUE(menu.OnCommandId(PackString8ToU64("tipshere")));
    EXPECT_TRUE(movie.Has("play open on tips_inventory"));
    EXPECT_EQ(movie.vars["/:what_tips"], "2");
    ASSERT_TRUE(movie.links.count("tips_inventory/txt/:txt"));
    EXPECT_STREQ(movie.links["tips_inventory/txt/:txt"], "Hold [`] for the favourites");
    // The page's text clip comes with the page's frame, after the command: the tip waits for it and is
    // linked by the first frame that finds it.
    movie.links.clear();
    // Taking the clip away makes the link fail at the time of the command. The update that follows
    // finds no clip either and has to keep the tip for a later frame.
    movie.missing.insert("tips_inventory/txt");
    ASSERT_TRUE(menu.OnCommandId(PackString8ToU64("tipshere")));
    menu.Update();
    EXPECT_FALSE(movie.links.count("tips_inventory/txt/:txt"));
    movie.missing.erase("tips_inventory/txt");
    menu.Update();
    ASSERT_TRUE(movie.links.count("tips_inventory/txt/:txt"));
    EXPECT_STREQ(movie.links["tips_inventory/txt/:txt"], "Hold [`] for the favourites");
    // The bar closes before the tip is seen: the page stays.
    const uint8_t tips = 1;
    // The tip has not been seen yet, so the bar goes back to its default look and the page is not
    // closed.
    menu.OnInventoryEvent(30, &tips, nullptr);
    EXPECT_TRUE(movie.Has("play to_default on tips_inventory"));
    EXPECT_FALSE(movie.Has("play close on tips_inventory"));
    s_favouritesTipSeen = true;
    menu.OnInventoryEvent(30, &tips, nullptr);
    EXPECT_TRUE(movie.Has("play close on tips_inventory"));
    EXPECT_EQ(movie.vars["/:neutral_position"], "0");
    // "shcutout" ends the step only once the page waits (the favourite stored).
    ASSERT_TRUE(menu.OnCommandId(PackString8ToU64("shcutout")));
    EXPECT_EQ(selection.state, CInventorySelection::kTips);
    host.pages[2].waiting = 1;
    ASSERT_TRUE(menu.OnCommandId(PackString8ToU64("shcutout")));
    EXPECT_EQ(selection.state, CInventorySelection::kBrowse);
    EXPECT_EQ(selection.tipsPage, 4);
    // The command came twice, yet the hero's input is released once, at the moment the step really
    // ends.
    EXPECT_EQ(host.releases, 1);
    s_favouritesTipSeen = false;
    selection.host = nullptr;
}

}  // namespace
