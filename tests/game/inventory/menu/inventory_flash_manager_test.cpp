#include "game/inventory/menu/inventory_flash_manager.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/inventory/menu/item_clip_names.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/inventory/selection/inventory_selection.h"
#include "game/ui/markup/command_markup.h"

namespace {

// A movie that keeps what the menu asked of it.
class RecordingMovie final : public IInventoryMovie {
  public:
    bool IsActive() const override { return active; }
    void Start(const char* label) override {
        active = true;
        calls.push_back(std::string("start ") + (label ? label : "-"));
    }
    void RestartRoot(const char* label) override {
        calls.push_back(std::string("root ") + (label ? label : "-"));
    }
    bool HasClip(const char* path) const override { return !missing.count(path); }
    bool GotoLabel(const char* path, const char* label, bool play) override {
        if (!HasClip(path)) return false;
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
    void SetInt(const char* variable, int32_t value) override { vars[variable] = std::to_string(value); }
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
        text = it == vars.end() ? "" : it->second;
        return text.c_str();
    }
    bool GetPosition(const char* path, float* x, float* y) const override {
        if (!HasClip(path)) return false;
        auto it = positions.find(path);
        *x = it == positions.end() ? 0.0f : it->second.first;
        *y = it == positions.end() ? 0.0f : it->second.second;
        return true;
    }
    bool GetGlobalPosition(const char* path, float* x, float* y) const override {
        if (!HasClip(path)) return false;
        *x = globalX, *y = globalY;
        return true;
    }
    float StageCentreX() const override { return 275.0f; }
    const char* MovieText(const char* name) const override {
        auto it = texts.find(name);
        return it == texts.end() ? nullptr : it->second.c_str();
    }
    bool HasTextTable() const override { return !texts.empty(); }
    void ScreenToMovie(float* x, float* y) const override {
        *x = *x / 640.0f * 550.0f;
        *y = *y / 480.0f * 400.0f;
    }
    void UpdateInput(bool inputEnabled) override { inputs.push_back(inputEnabled); }
    void Stop() override { active = false; }

    bool Has(const std::string& call) const {
        for (const std::string& c : calls)
            if (c == call) return true;
        return false;
    }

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
        menu.hooks.log = [](bool error, const char* line) {
            s_lines->push_back(std::string(error ? "E " : "") + line);
        };
        menu.hooks.updateBlocked = [] { return s_blocked; };
        menu.hooks.frameSeconds = [] { return s_frame; };
        menu.hooks.padControl = [] { return s_pad; };
        menu.Start();
        menu.SetMovie(&movie);
        menu.selection = &selection;
        selection.selectedSlot = 3;
    }
    void TearDown() override { s_lines = nullptr; }

    std::vector<std::string> lines;
    RecordingMovie movie;
    CInventorySelection selection;
    CInventoryFlashManager menu;
    CInventoryObject objectA;
    CEntity* object = &objectA;
};

TEST_F(InventoryFlashManagerTest, TheFirstCombinationObjectMovesToTheSecondCursorOnItsAnimationsEnd) {
    ASSERT_TRUE(menu.OnInventoryEvent(6, nullptr, object));
    ASSERT_TRUE(menu.OnInventoryEvent(11, nullptr, object));
    EXPECT_TRUE(movie.Has("play combine_1st_valid on clip_general/curseur"));
    EXPECT_EQ(menu.cursor1.look, 4);
    EXPECT_EQ(selection.waitA, 1);
    selection.sourceSlot = kSelectionNoSlot;
    ASSERT_TRUE(menu.OnCommandId(PackString8ToU64("curstop1")));
    EXPECT_EQ(menu.cursor2.object, object);
    EXPECT_EQ(menu.cursor2.look, 6);
    EXPECT_TRUE(movie.Has("stop green_infos on clip_general/curseur2"));
    EXPECT_EQ(menu.cursor1.object, nullptr);
    EXPECT_EQ(menu.cursor1.look, 0);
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
        EXPECT_EQ(menu.cursor1.look, 2);
        movie.calls.clear();
        selection.sourceSlot = 7;
        ASSERT_TRUE(menu.OnCommandId(PackString8ToU64("curstop1")));
        EXPECT_EQ(selection.waitA, 0);
        EXPECT_EQ(menu.cursor1.object, object);
        EXPECT_EQ(menu.cursor2.object, nullptr);
        EXPECT_TRUE(movie.calls.empty());
        EXPECT_EQ(selection.sourceSlot, 7) << "no request";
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
    const std::set<int> raiseA = {7, 8, 11, 12, 16, 22, 24, 30, 36};
    const std::set<int> raiseB = {30, 34, 36};
    for (int code = 4; code <= 37; ++code) {
        selection.waitA = selection.waitB = 0;
        const void* parameter = code == 12                   ? static_cast<const void*>(&result)
                                : (code == 29 || code == 30) ? static_cast<const void*>(&on)
                                : code == 36                 ? static_cast<const void*>(&off)
                                                             : static_cast<const void*>(&request);
        menu.OnInventoryEvent(code, parameter, nullptr);
        EXPECT_EQ(selection.waitA, raiseA.count(code) ? 1 : 0) << "event " << code;
        EXPECT_EQ(selection.waitB, (raiseB.count(code) || code == 32) ? 1 : 0) << "event " << code;
    }
    const std::set<std::string> lowerA = {"curstop1", "curunvis", "combicho", "decastop",
                                          "end_deca", "endanim",  "shcutout", "aftertip"};
    const std::set<std::string> lowerB = {"shcutout", "shcuinga", "aftertip"};
    for (int i = 0; i < CInventoryFlashManager::kNamedCommands; ++i) {
        const std::string name = CInventoryFlashManager::CommandName(i);
        selection.waitA = selection.waitB = 1;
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
    menu.movie = nullptr;
    EXPECT_STREQ(menu.ItemText("inv_lighter"), "") << "no movie";
}

TEST_F(InventoryFlashManagerTest, TheTableHas28NamesAndAnEmptyLastSlotAndUnknownIdsAreLoggedOnce) {
    EXPECT_EQ(std::string(CInventoryFlashManager::CommandName(0)), "curask1");
    EXPECT_EQ(std::string(CInventoryFlashManager::CommandName(27)), "aftertip");
    EXPECT_EQ(menu.CommandId(28), 0u);
    std::set<uint64_t> ids;
    for (int i = 0; i < CInventoryFlashManager::kNamedCommands; ++i)
        ids.insert(menu.CommandId(i));
    EXPECT_EQ(ids.size(), 28u);
    EXPECT_FALSE(menu.OnCommandId(0));
    EXPECT_FALSE(menu.OnCommandId(PackString8ToU64("bogus")));
    EXPECT_FALSE(menu.OnCommandId(PackString8ToU64("bogus")));
    int logged = 0;
    for (const std::string& line : lines)
        logged += line == "E Inventory menu: unknown command bogus\n";
    EXPECT_EQ(logged, 1);
    // Codes outside 4..37 do nothing.
    movie.calls.clear();
    EXPECT_FALSE(menu.OnInventoryEvent(3, nullptr, object));
    EXPECT_FALSE(menu.OnInventoryEvent(38, nullptr, object));
    EXPECT_TRUE(movie.calls.empty());
    EXPECT_EQ(menu.cursor1.object, nullptr);
}

TEST_F(InventoryFlashManagerTest, WithoutASelectionEveryCommandIsRefusedButEvent31StillOpensTheBar) {
    menu.selection = nullptr;
    for (int i = 0; i < CInventoryFlashManager::kNamedCommands; ++i)
        EXPECT_FALSE(menu.OnCommandId(menu.CommandId(i)));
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
    menu.skipUpdate = 1;
    menu.Update();
    EXPECT_EQ(menu.skipUpdate, 0);
    EXPECT_FLOAT_EQ(menu.topBarTimer, 0.3f);
    EXPECT_FLOAT_EQ(menu.cursor1.x, 320.0f);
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
    menu.hooks.expandMarkup = [](char* out, size_t size, const char* markup) {
        std::snprintf(out, size, "[%s]", std::strstr(markup, "INV_USE") ? "I" : "F");
    };
    menu.Update();
    EXPECT_EQ(movie.vars["/:key_favorites"], "Shortcuts and a long explanation [F]");
    EXPECT_EQ(movie.links["/:key_favorites"], menu.favouritesKeyPrompt);
    EXPECT_EQ(movie.vars["/:key_quit_inv"], "EXIT [I]");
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
        ASSERT_EQ(movie.calls.size(), 2u) << c.look;
        EXPECT_EQ(movie.calls[0], std::string(c.call) + " on clip_general/curseur");
        EXPECT_EQ(movie.calls[1], "show clip_general/curseur");
        EXPECT_EQ(menu.cursor1.look, c.look);
    }
    movie.calls.clear();
    menu.SetCursorLook(menu.cursor1, 0);
    EXPECT_EQ(movie.calls, std::vector<std::string>{"hide clip_general/curseur"});
    movie.missing.insert("clip_general/curseur");
    menu.SetCursorLook(menu.cursor1, 5);
    EXPECT_EQ(menu.cursor1.look, 5);
}

TEST_F(InventoryFlashManagerTest, ResetStateKeepsPositionsCommandsAndMovie) {
    menu.cursor1.x = 12.0f;
    menu.cursor1.object = object;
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
        menu.cursor1.look = 0;
        movie.calls.clear();
        EXPECT_TRUE(menu.OnInventoryEvent(c.code, nullptr, object)) << c.code;
        EXPECT_EQ(menu.cursor1.look, 3) << c.code;
        EXPECT_TRUE(movie.Has("play change on clip_general/curseur")) << c.code;
        if (c.frame) {
            EXPECT_EQ(movie.vars["/:new_frame"], c.frame);
            EXPECT_TRUE(movie.Has("play update_help on clip_general/barre_haut"));
        }
    }
}

TEST_F(InventoryFlashManagerTest, MovingFromObjectToObjectChangesTheBarUnlessItsTimerRuns) {
    int otherA = 0;
    CEntity* other = reinterpret_cast<CEntity*>(&otherA);
    menu.cursor1.object = object;
    menu.topBarTimer = 0.0f;
    ASSERT_TRUE(menu.OnInventoryEvent(6, nullptr, other));
    EXPECT_TRUE(movie.Has("play change on clip_general/barre_haut"));
    EXPECT_EQ(menu.topBarAction, 1);
    EXPECT_FLOAT_EQ(menu.topBarTimer, 0.3f);
    EXPECT_EQ(menu.cursor1.object, other);
    movie.calls.clear();
    ASSERT_TRUE(menu.OnInventoryEvent(6, nullptr, object));
    EXPECT_FALSE(movie.Has("play change on clip_general/barre_haut")) << "the timer still runs";
}

TEST_F(InventoryFlashManagerTest, EveryCodeOfTheTableIsTakenWithAMovieAndASelection) {
    // A request of kind 0 for the screens' codes; its first word, 0, for the codes that take a number.
    CombinationRequest request;
    for (int code = 4; code <= 37; ++code)
        EXPECT_TRUE(menu.OnInventoryEvent(code, &request, nullptr)) << code;
}

// ---- Item clip names

ItemNameKey Key(int16_t type, int16_t subType) {
    ItemNameKey key;
    key.type = type;
    key.subType = subType;
    return key;
}

TEST(ItemClipNames, NamesAndTextsFollowTheObjectAndWhatIsFixedToIt) {
    ItemNameKey fireBottle = Key(2, 0);
    fireBottle.taped = true;
    fireBottle.attachment0Type = 27, fireBottle.attachment0SubType = 0;
    fireBottle.attachment1Type = 35;
    fireBottle.liquid = 1;
    ItemNameKey glassWick = Key(2, 3);
    glassWick.attachment1Type = 35;
    glassWick.liquid = 0;
    ItemNameKey boxNoTape = Key(2, 0);
    boxNoTape.attachment0Type = 22;
    boxNoTape.liquid = 3;
    ItemNameKey blood = Key(2, 2);
    blood.liquid = 2;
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
    EXPECT_EQ(std::strlen(name), 26u);
    char small[9];
    BuildItemClipName(fireBottle, small, sizeof small);
    EXPECT_STREQ(small, "p_bottle");
    EXPECT_STREQ(GetLiquidName(1), "inflammable");
    EXPECT_STREQ(GetLiquidName(3), "");
}

}  // namespace
