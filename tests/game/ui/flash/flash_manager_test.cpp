// The Flash manager's movies, commands, keys and front-end voices, on movies built in the test and a fake
// audio manager whose sources are never mixed.
#include "game/ui/flash/flash_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio/source.h"
#include "engine/audio/spatial.h"
#include "engine/flash/format/movie_format.h"
#include "engine/flash/format/tags.h"
#include "engine/platform/math/halffloat.h"
#include "engine/platform/oxlib.h"
#include "game/audio/audio_manager_services.h"
#include "game/core/debug/display_list_recorder.h"
#include "game/core/progress/options.h"
#include "game/objects/hashes.h"
#include "game/resources/banks/kind_list.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/ref_lists.h"
#include "game/ui/markup/command_markup.h"
#include "game/world/language/language_file.h"
#include "tools/content/data/wav_writer.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"
#include "tools/content/movie/vmf_writer.h"

namespace {

using zorva::tools::VmfActions;
using zorva::tools::VmfMovie;
using zorva::tools::VmfPlace;

// A movie of two frames with a button that sends "k13" on key 13.
std::vector<uint8_t> KeyMovie() {
    VmfMovie movie;
    // Both character ids, the shape's 1 and the button's 2, have to lie within this bound.
    movie.highestCharacterId = 2;
    movie.root.Shape(1, {0.0f, 1280.0f, 0.0f, 960.0f});
    VmfActions send;
    // In Flash an address that begins with "FSCommand:" is a message to the host, not a page to
    // load. The screens receive only what follows the prefix, so the tests look for "k13".
    send.GetURL("FSCommand:k13", "");
    // The key code sits above the low nine bits of the button's condition word: 13 << 9 is 6656.
    // The low bits stay zero, so no pointer event fires the action, only the key.
    movie.root.Button(2, 0, 1, {1, 1, 0, 0, 0, 0}, {{uint16_t(13u << 9), send}});
    VmfPlace place;
    place.depth = 1;
    place.characterId = 2;
    movie.root.Place(place).ShowFrame().ShowFrame();
    std::vector<uint8_t> bytes;
    std::string error;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns one.
    EXPECT_TRUE(zorva::tools::WriteVmf(movie, &bytes, &error)) << error;
    return bytes;
}

// Appends the value lowest byte first, whatever the byte order of the machine: 0x01020304 becomes
// 04 03 02 01.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// A movie of one red triangle over the stage (a shape record of one solid style and its triangles).
std::vector<uint8_t> RedTriangleMovie() {
    std::vector<uint8_t> body;  // body[i] lies at record offset 8 + i
    Put32(body, 1);             // character id
    // The bounds go in as the raw bits of floats, in the order left, right, top, bottom. memcpy
    // takes the bits without breaking the aliasing rules.
    for (float v : {0.0f, 6400.0f, 0.0f, 4800.0f}) {
        uint32_t w;
        std::memcpy(&w, &v, 4);
        Put32(body, w);
    }
    // Offsets inside the record count from its start, eight bytes before body[0], hence the 8 in
    // each sum. This value only holds the place until the length of the style is known.
    Put32(body, 8 + 28);  // the commands, patched below
    Put32(body, 8 + 24);  // the style table: one style
    Put32(body, 0);       // solid, start and end colour red
    Put32(body, 0xFF0000FFu);
    Put32(body, 0xFF0000FFu);
    // Both offsets point four bytes before their first entry. The style starts at body[28], record
    // offset 36, and 32 is stored. With the style written the body is 40 bytes long, so the
    // commands start at record offset 48 and 44 is stored.
    const uint32_t commands = uint32_t(8 + body.size() - 4);
    // body[20] is the commands field: four bytes of character id and sixteen of bounds come before
    // it. A new field ahead of it would move this index.
    std::memcpy(body.data() + 20, &commands, 4);
    Put32(body, 8);              // triangles
    Put32(body, 1u | 1u << 16);  // one, of style 1
    // Each point packs x in the low half and y in the high half of a word: (0, 0), (6400, 0) and
    // (0, 4800). The third is the one that lies lower on the screen.
    for (uint32_t point : {0u, 6400u, 4800u << 16})
        Put32(body, point);
    Put32(body, 0);
    VmfMovie movie;
    movie.highestCharacterId = 1;
    movie.root.Raw(2, body);
    VmfPlace place;
    place.depth = 1;
    place.characterId = 1;
    movie.root.Place(place).ShowFrame();
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(zorva::tools::WriteVmf(movie, &bytes, &error)) << error;
    return bytes;
}

// A language file image: ids 1 and 2, English and French texts, and the "FLASH" variables they go to.
std::vector<uint8_t> TextBankImage(const char* variable1, const char* variable2) {
    // The tree is written as JSON text, parsed and converted to an image, so the tests read the
    // same binary form that LanguageFile reads. Entry n of each Strings array belongs to entry n
    // of Hashcodes, so the arrays must have equal length.
    std::string json = R"({"name": "LanguageFile", "type": "LanguageFile", "children": [)"
                       R"({"name": "VersionMajor", "type": "SINT32", "value": 2},)"
                       R"({"name": "VersionMinor", "type": "SINT32", "value": 0},)"
                       R"({"name": "Hashcodes", "type": "UINT64", "array": true, "values": ["0x1", "0x2"]},)"
                       R"({"name": "Languages", "type": "LanguageRecord", "array": true, "values": [)";
    // The second member is ready-quoted JSON, put between the brackets of a Strings array as it
    // is. English comes first and French second, which makes them languages 0 and 1 for
    // SetLanguage. The variables travel as a third record of the same shape.
    const std::pair<const char*, std::string> columns[] = {
        {"EN", "\"Title\", \"Own\""},
        {"FR", "\"Titre\", \"Propre\""},
        {"FLASH", std::string("\"") + variable1 + "\", \"" + variable2 + "\""}};
    for (size_t c = 0; c < 3; ++c)
        json += std::string(c ? ", " : "") +
                R"({"children": [{"name": "LanguageId", "type": "STRING", "value": ")" + columns[c].first +
                R"("}, {"name": "Strings", "type": "STRING", "array": true, "values": [)" +
                columns[c].second + "]}]}";
    // Closes the Languages values and their object, then the root's children and the root itself.
    json += "]}]}";
    JsonValue value;
    std::string error;
    XmbTree tree;
    std::vector<uint8_t> image;
    // Each step needs the result of the one before it, so the first message that fails names the
    // cause and the later ones only follow from it.
    EXPECT_TRUE(ParseJson(json, &value, &error)) << error;
    EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    return image;
}

// Serves both as a movie's controller and as a listener. It keeps what it is told in order of
// arrival, so a test can check the sequence of calls with one string comparison.
class RecordingScreen : public CFlashScreen {
  public:
    bool OnCommand(CFlashMovie*, uint64_t id, const char* text) override {
        // The text is copied into a string, so the record stays valid after the caller's buffer is
        // gone.
        commands.emplace_back(id, text);
        return true;  // never combined: the others still see it
    }
    // Each hook appends one word and a space: a first update after opening reads "open pre post ".
    void OnPreUpdate(CFlashMovie*) override { calls += "pre "; }
    void OnPostUpdate(CFlashMovie*) override { calls += "post "; }
    void OnOpen(CFlashMovie*) override { calls += "open "; }
    void OnClose(CFlashMovie*) override { calls += "close "; }
    std::vector<std::pair<uint64_t, std::string>> commands;
    std::string calls;
};

// Sources that are never mixed: they keep the state the game gives them.
class FakeAudio final : public IAudioManagerServices {
  public:
    // These five services have nothing to record for the tests here, so they do nothing or answer
    // null.
    CResource* ResolveCurve(CResourceBank*, uint64_t) override { return nullptr; }
    void RegisterController(CAudioController*) override {}
    void UnregisterController(CAudioController*) override {}
    CAudioMixPreset* CurrentMixPreset() override { return nullptr; }
    void SetCurrentMixPreset(CAudioMixPreset*) override {}
    // Any name gets the one pipeline. The name is kept so that a test can check which one was
    // asked for.
    oxAudioModule* GetPipeline(const char* name) override {
        pipelineName = name;
        return &pipeline;
    }
    // Adds one only when the very pipeline that was handed out comes back.
    void ReleasePipeline(oxAudioModule* p) override { released += p == &pipeline; }
    // Hands out the stored sources in order. A foreign pipeline is refused before the group is
    // noted, while a full store is refused after it.
    oxAudioSourceBase* NewSource(oxAudioModule* p, int32_t group) override {
        if (p != &pipeline) return nullptr;
        lastGroup = group;
        // Keeps the index below in range. Entries are never taken out again, so a source that the
        // manager has released still uses up its place.
        if (sources.size() >= kCapacity) return nullptr;
        sources.push_back(&storage[sources.size()]);
        return sources.back();
    }
    oxAudioSourceBase pipeline;
    std::string pipelineName;
    int released = 0;
    int32_t lastGroup = -1;
    // More than the manager's sixteen voices, so the limit a test meets is the manager's own. The
    // longest test takes seventeen sources: sixteen, and one more after a voice has ended.
    static constexpr size_t kCapacity = 20;
    // A plain array keeps the addresses fixed while the list of pointers to it grows.
    oxAudioSourceBase storage[kCapacity];  // audio objects come from no general heap
    std::vector<oxAudioSourceBase*> sources;
};

// Each test gets a fresh key movie, but the manager, the language and the options are globals that
// outlive the test. TearDown therefore puts back what the tests change.
class FlashManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bytes_ = KeyMovie();
        CFlashMovieSource source;
        // The source only points at the bytes. They are a member of the fixture, so they are still
        // there when TearDown destroys the movie.
        source.data = bytes_.data();
        source.size = uint32_t(bytes_.size());
        movie_ = g_FlashManager.CreateMovie("KEYS", nullptr, source, true);
        // A fatal failure in SetUp keeps the test body from running, so the bodies may use movie_
        // without checking it.
        ASSERT_NE(movie_, nullptr);
        movie_->controller = &controller_;
        // Fixed clocks make each update worth 0.05 seconds, however fast the test runs.
        g_FlashManager.hooks.frameSeconds = [] { return 0.05f; };
        g_FlashManager.hooks.timeSeconds = [] { return 1.0f; };
    }
    void TearDown() override {
        g_FlashManager.DestroyMovie(movie_);
        // Hooks, modal lock, shortcut key, language and options would otherwise leak into the next
        // test. A test that touches other shared state has to reset it itself.
        g_FlashManager.hooks = CFlashManager::Hooks{};
        g_FlashManager.modalInputLock = false;
        g_FlashManager.Keys().shortcuts.keyCode = 0;
        g_LanguageFileManager.SetLanguage(0);
        g_Options.flags = 0;
    }
    // Searches only what the controller received, for an exact match of the text, and not the
    // listeners.
    bool SawCommand(const char* text) const {
        for (const auto& c : controller_.commands)
            if (c.second == text) return true;
        return false;
    }

    std::vector<uint8_t> bytes_;
    CFlashMovie* movie_ = nullptr;
    RecordingScreen controller_;
};

TEST_F(FlashManagerTest, CommandsReachTheControllerAndEveryListenerAsPackedIds) {
    // One more than the movie has room for: four are taken in the order they are added, and the
    // fifth must stay without commands.
    RecordingScreen listeners[5];
    for (RecordingScreen& l : listeners)
        CFlashManager::AddListener(movie_, &l);
    // A fifth listener finds no free slot.
    for (int i = 0; i < CFlashMovie::kListeners; ++i)
        EXPECT_EQ(movie_->listeners[i], &listeners[i]);

    // An id packs at most eight characters, so "skipmenuXYZ" has the id of "skipmenu" while its
    // text arrives whole. "sndp:" followed by a name is used up as a sound and goes to no screen.
    const struct {
        const char* command;
        const char* packedAs;  // null: reaches no screen
    } cases[] = {
        {"sndp:", "sndp:"},       // the prefix alone is a command
        {"sndp:click", nullptr},  // a front-end sound, even an unknown one
        {"skipmenuXYZ", "skipmenu"},
        {"exit", "exit"},
    };
    for (const auto& c : cases) {
        // Emptied before each case, the fifth listener too, so that the counts below belong to
        // this command alone.
        for (RecordingScreen* s :
             {&controller_, &listeners[0], &listeners[1], &listeners[2], &listeners[3], &listeners[4]})
            s->commands.clear();
        // The command comes with the player, not the movie: the manager has to find the movie
        // whose controller and listeners are to hear it.
        g_FlashManager.OnMovieCommand(c.command, movie_->player);
        for (RecordingScreen* s :
             {&controller_, &listeners[0], &listeners[1], &listeners[2], &listeners[3]}) {
            if (!c.packedAs) {
                EXPECT_TRUE(s->commands.empty()) << c.command;
                continue;
            }
            // ASSERT, because the next lines read element 0.
            ASSERT_EQ(s->commands.size(), 1u) << c.command;
            EXPECT_EQ(s->commands[0].first, PackString8ToU64(c.packedAs)) << c.command;
            EXPECT_EQ(s->commands[0].second, c.command);
        }
        EXPECT_TRUE(listeners[4].commands.empty()) << c.command;
    }
    // The first character is the most significant byte and a short name is not padded at the end:
    // 'e' 65, 'x' 78, 'i' 69, 't' 74.
    EXPECT_EQ(PackString8ToU64("exit"), 0x65786974u);
}

TEST_F(FlashManagerTest, TheFirstUpdateAfterPlayHasNoKeyAndTheModalLockKeepsKeysFromOtherMovies) {
    g_FlashManager.Keys().shortcuts.keyCode = 13;  // FLASH_ENTER held through every update
    g_FlashManager.UpdateInput(movie_, false);
    EXPECT_EQ(controller_.calls, "") << "a stopped movie is not updated";

    // Play calls the open hook at once, without waiting for an update. It also leaves
    // restartPending set, which makes the next update run without a key.
    CFlashManager::Play(movie_, nullptr, true);
    EXPECT_EQ(controller_.calls, "open ");
    g_FlashManager.UpdateInput(movie_, false);
    EXPECT_FALSE(SawCommand("k13")) << "right after Play: no key";
    EXPECT_FALSE(movie_->restartPending);
    // The pending mark is cleared by now, so the same held key reaches the button on this second
    // update.
    g_FlashManager.UpdateInput(movie_, false);
    EXPECT_TRUE(SawCommand("k13"));
    EXPECT_EQ(controller_.calls, "open pre post pre post ");

    // The "k13" from before would satisfy the search below, so it is dropped first.
    controller_.commands.clear();
    g_FlashManager.modalInputLock = true;
    g_FlashManager.UpdateInput(movie_, false);
    EXPECT_FALSE(SawCommand("k13")) << "under the modal lock";
    // The lock is still on. The movie's own flag lets it have the key all the same.
    movie_->inputWhileModal = true;
    g_FlashManager.UpdateInput(movie_, false);
    EXPECT_TRUE(SawCommand("k13")) << "a movie that takes input while modal";
    // The same lock applies to direct questions about a key, although the shortcut still holds 13.
    EXPECT_FALSE(g_FlashManager.IsKeyPressed(13, true));

    g_FlashManager.modalInputLock = false;
    EXPECT_TRUE(g_FlashManager.IsKeyPressed(13, true));
    CFlashManager::Stop(movie_);
    EXPECT_FALSE(movie_->playing);
    // Drops whatever Stop itself reported, so that the check below sees only the update of a
    // stopped movie.
    controller_.calls.clear();
    g_FlashManager.UpdateInput(movie_, false);
    EXPECT_EQ(controller_.calls, "");
}

TEST_F(FlashManagerTest, TheKeyComesFromTheStickForPrimaryMoviesThenTheButtonsThenTheShortcuts) {
    CPadKeySources& keys = g_FlashManager.Keys();
    // Three different codes, so that each answer tells which source it came from.
    keys.stick.keyCode = 14;
    keys.buttons.keyCode = 1;
    keys.shortcuts.keyCode = 13;
    keys.stick.repeatCount = 0;
    // With all three held, the stick wins for a primary movie. For any other movie the stick is
    // passed over and the buttons come first.
    EXPECT_EQ(g_FlashManager.KeyFor(true), 14u);
    EXPECT_EQ(g_FlashManager.KeyFor(false), 1u);
    keys.stick.repeatCount = 1;  // the stick repeats: the buttons give way to the shortcuts
    EXPECT_EQ(g_FlashManager.KeyFor(false), 13u);
    // The key state is shared by all tests and TearDown clears only the shortcuts, so the stick
    // and the buttons are cleared here.
    keys.stick.keyCode = keys.buttons.keyCode = 0;
    keys.stick.repeatCount = 0;
}

TEST_F(FlashManagerTest, TheLanguageSetsWideTextAndTextScale) {
    // Language 5 is the only row with a doubled scale. The last row returns to 4 after 11, which
    // shows that wide text is switched off again and not only on.
    const struct {
        int32_t language;
        uint8_t wide;
        float scale;
    } cases[] = {{0, 0, 1.0f}, {5, 1, 2.0f}, {6, 1, 1.0f}, {11, 1, 1.0f}, {4, 0, 1.0f}};
    for (const auto& c : cases) {
        g_LanguageFileManager.SetLanguage(c.language);
        // Choosing a language does not by itself bring it to the movies. This call carries it into
        // the player of each live movie.
        g_FlashManager.RefreshLanguage();
        EXPECT_EQ((*movie_->player)->config.wideText, c.wide) << c.language;
        EXPECT_EQ((*movie_->player)->config.scale, c.scale) << c.language;
    }
}

TEST_F(FlashManagerTest, TextBanksBindTheirTextsInTheCurrentLanguage) {
    // The common bank names a variable for id 1 and the movie's own bank one for id 2, so each
    // variable can be filled from one bank only.
    const std::vector<uint8_t> common = TextBankImage("/:title", "");
    const std::vector<uint8_t> own = TextBankImage("", "/:own");
    LanguageFile commonTexts, ownTexts;
    ASSERT_TRUE(commonTexts.ReadImage(common.data(), common.size()));
    ASSERT_TRUE(ownTexts.ReadImage(own.data(), own.size()));
    CFlashMovieSource source;
    source.data = bytes_.data();
    source.size = uint32_t(bytes_.size());
    // The movie goes on using this bank after its creation: the later refresh reads the French
    // text from it. It must therefore live as long as the movie.
    source.textBank = &ownTexts;
    CFlashMovie* second = g_FlashManager.CreateMovie("OWN", nullptr, source, false);
    ASSERT_NE(second, nullptr);
    // Reads a variable back through the player, as the movie would see it. The longest text here,
    // "Propre", fits easily in 32 bytes.
    auto text = [](CFlashMovie* movie, const char* path) {
        char buffer[32] = {};
        flash::Player::GetVariableText(movie->player, path, buffer, sizeof buffer);
        return std::string(buffer);
    };
    EXPECT_EQ(text(second, "/:own"), "Own") << "the movie's own bank, at creation";

    // The common bank reaches movies that already exist, both the fixture's and the second one.
    g_FlashManager.SetTextBank(&commonTexts);
    EXPECT_EQ(text(movie_, "/:title"), "Title");
    EXPECT_EQ(text(second, "/:title"), "Title");
    g_LanguageFileManager.SetLanguage(1);
    // One refresh binds both kinds of bank again: "Titre" comes from the common one, "Propre" from
    // the movie's own.
    g_FlashManager.RefreshLanguage();
    EXPECT_EQ(text(movie_, "/:title"), "Titre");
    EXPECT_EQ(text(second, "/:own"), "Propre");
    // Both banks are locals of this test. Taking the common one away also keeps the manager from
    // holding a pointer to it after the test ends.
    g_FlashManager.SetTextBank(nullptr);
    EXPECT_EQ(text(movie_, "/:title"), "") << "unbound from every live movie";
    EXPECT_EQ(text(second, "/:title"), "");
    EXPECT_EQ(g_FlashManager.TextBank(), nullptr);
    // Destroyed here because TearDown knows only movie_, and before ownTexts goes out of scope.
    g_FlashManager.DestroyMovie(second);
}

TEST_F(FlashManagerTest, ADrawingUpdateDrawsTheMovieInItsViewport) {
    // The player's screen mapping after a draw in the viewport, drawn directly for comparison.
    const float viewport[4] = {0.25f, 0.4f, 0.5f, 0.3f};  // four different values
    flash::Player::Draw(movie_->player, viewport[0], viewport[1], viewport[2], viewport[3]);
    const flash::Player& player = **movie_->player;
    // player refers to the live object, which the next draw changes, so the expected numbers are
    // copied out now.
    const float expected[4] = {player.scaleX, player.scaleY, player.offsetX, player.offsetY};
    // A draw over the full screen overwrites the mapping. Without it the checks at the end would
    // pass even if the update drew nothing.
    flash::Player::Draw(movie_->player, 0.0f, 0.0f, 1.0f, 1.0f);
    ASSERT_NE(player.offsetX, expected[2]);
    for (int i = 0; i < 4; ++i)
        movie_->viewport[i] = viewport[i];
    // A stopped movie is skipped by UpdateInput and would not be drawn.
    CFlashManager::Play(movie_, nullptr, true);
    // The second argument asks for a draw after the update. The other tests pass false and only
    // run the movie.
    g_FlashManager.UpdateInput(movie_, true);
    EXPECT_FLOAT_EQ(player.scaleX, expected[0]);
    EXPECT_FLOAT_EQ(player.scaleY, expected[1]);
    EXPECT_FLOAT_EQ(player.offsetX, expected[2]);
    EXPECT_FLOAT_EQ(player.offsetY, expected[3]);
}

TEST_F(FlashManagerTest, ControlVariablesFollowThePadLayoutBits) {
    // Both variables are read before ApplyPadLayout is called here, so creation has already set
    // them.
    EXPECT_EQ(flash::Player::GetVariableInt(movie_->player, "/:WhatPlatform"), 1);
    EXPECT_EQ(flash::Player::GetVariableInt(movie_->player, "/:pc_config_xbox"), 0);
    // Bits 4 and 5, together 48, turn both variables on.
    g_Options.flags = 1u << 4 | 1u << 5;
    g_FlashManager.ApplyPadLayout();
    EXPECT_EQ(flash::Player::GetVariableInt(movie_->player, "/:pc_config_xbox"), 1);
    EXPECT_EQ(flash::Player::GetVariableInt(movie_->player, "/:pc_pgen"), 1);
    // Without bit 4 the value is 32 and pc_config_xbox goes back to 0: the call writes zeros too,
    // not only ones.
    g_Options.flags = 1u << 5;
    g_FlashManager.ApplyPadLayout();
    EXPECT_EQ(flash::Player::GetVariableInt(movie_->player, "/:pc_config_xbox"), 0);
}

TEST_F(FlashManagerTest, ViewportCoordinatesBecomeMoviePixels) {
    // The movie fills the right half of the screen: left edge 0.5, width 0.5. Top and height keep
    // their defaults, the full height.
    movie_->viewport[0] = 0.5f;
    movie_->viewport[2] = 0.5f;
    // Traced for x: (0.75 - 0.5) / 0.5 is 0.5, and half of 640 is 320. For y, 0.5 of a 480-pixel
    // stage is 240.
    float x = 0.75f, y = 0.5f;
    CFlashManager::ViewportToMovie(movie_, &x, &y);
    EXPECT_FLOAT_EQ(x, 320.0f);  // half of the 640-pixel stage
    EXPECT_FLOAT_EQ(y, 240.0f);
}

TEST_F(FlashManagerTest, ScreenPixelsBecomeMoviePixelsThroughTheScreenSize) {
    movie_->viewport[0] = 0.5f;
    movie_->viewport[2] = 0.5f;
    // Width and height differ, so dividing by the wrong one would show in the result.
    g_FlashManager.hooks.screenPixels = [](uint32_t* width, uint32_t* height) {
        *width = 800;
        *height = 400;
        return true;
    };
    // 600 / 800 is 0.75, which lies halfway across the right half: 320. 100 / 400 is 0.25, and a
    // quarter of 480 is 120.
    float x = 600.0f, y = 100.0f;  // 0.75 and 0.25 of the screen
    g_FlashManager.ScreenToMovie(movie_, &x, &y);
    EXPECT_FLOAT_EQ(x, 320.0f);
    EXPECT_FLOAT_EQ(y, 120.0f);
    // No screen size: nothing to map against.
    g_FlashManager.hooks.screenPixels = [](uint32_t*, uint32_t*) { return false; };
    // The first call replaced both values in place, so they are set again. Zeros afterwards must
    // then come from the failed size query.
    x = 600.0f, y = 100.0f;
    g_FlashManager.ScreenToMovie(movie_, &x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
}

// A controller that sees the drawing: it records the clips, doubles the red of every colour and moves
// every vertex a quarter to the right and its texture coordinates by an eighth and a half.
class DrawingScreen final : public CFlashScreen {
  public:
    void OnBeginDrawClip(CFlashMovie* movie, const char* clip, int32_t level) override {
        // A missing movie would add a "?" to the text, so the comparison in the test also proves
        // that the hook was given one.
        seen += std::string(movie ? "" : "?") + "begin " + clip + " " + std::to_string(level) + "; ";
    }
    void OnEndDrawClip(CFlashMovie*, const char* clip, int32_t level) override {
        seen += std::string("end ") + clip + " " + std::to_string(level) + "; ";
    }
    // Integer halving stays within a byte and rounds down: 255 becomes 127. Green, blue and alpha
    // are left as they are.
    void FilterColor(uint8_t rgba[4]) override { rgba[0] = uint8_t(rgba[0] / 2); }
    // Elements 0 and 1 are the position, 2 and 3 the texture coordinates. Three different steps
    // tell the changed elements apart, and y is left alone to show that it stays.
    void TransformVertex(float vertex[4]) override {
        vertex[0] += 0.25f;
        vertex[2] += 0.125f;
        vertex[3] += 0.5f;
    }
    std::string seen;
};

TEST_F(FlashManagerTest, TheControllerSeesTheClipsAndFiltersColoursAndVerticesWhileItsFlagIsSet) {
    CRecordingDisplayListManager lists{4096, 1024, 64};
    // The bridge is given the address of this variable, so it has to outlive the bridge, as the
    // lists do.
    uint32_t flags = CDebugDisplayList::kFlagEditable;
    CMovieDrawBridge bridge{lists, &flags};
    DrawingScreen screen;
    const std::vector<uint8_t> bytes = RedTriangleMovie();
    CFlashMovieSource source;
    source.data = bytes.data();
    source.size = uint32_t(bytes.size());
    CFlashMovie* movie = g_FlashManager.CreateMovie("TRIANGLE", nullptr, source, false);
    ASSERT_NE(movie, nullptr);
    movie->controller = &screen;
    // The bridge needs the movie to reach its controller and its filter flag. The player needs the
    // bridge as its host before anything is drawn.
    bridge.SetMovie(movie);
    flash::Player::SetHost(movie->player, &bridge);
    CFlashManager::Play(movie, nullptr, true);
    // The player is run directly, without the manager. One update has to pass so that frame one
    // places the triangle; before that there would be nothing to draw.
    flash::Player::Update(movie->player, 0, 0.05f, 0.05f);
    // Unfiltered first, then filtered: the same triangle.
    for (bool filter : {false, true}) {
        movie->filtersDrawing = filter;
        flash::Player::Draw(movie->player, 0.0f, 0.0f, 1.0f, 1.0f);
    }
    // What was drawn stays in the recorded lists, so the movie can go before they are read. It
    // goes while the bridge, its host, still exists.
    g_FlashManager.DestroyMovie(movie);
    // Two pairs for two draws: the clip hooks are called with the flag clear as well. The flag
    // governs only colours and vertices.
    EXPECT_EQ(screen.seen, "begin root 0; end root 0; begin root 0; end root 0; ");
    // With fewer than two primitives, front and back would be the same one and the comparison
    // would mean nothing.
    ASSERT_GE(lists.Primitives().size(), 2u);
    const std::vector<TexturedVertex> plain = lists.TexturedVertices(lists.Primitives().front());
    const std::vector<TexturedVertex> filtered = lists.TexturedVertices(lists.Primitives().back());
    ASSERT_FALSE(plain.empty());
    // The loop indexes both lists by the length of the first.
    ASSERT_EQ(plain.size(), filtered.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        EXPECT_FLOAT_EQ(filtered[i].x, plain[i].x + 0.25f) << i;
        EXPECT_FLOAT_EQ(filtered[i].y, plain[i].y) << i;
        // The recorded texture coordinates are half floats, so both sides are turned into floats
        // before they are compared.
        EXPECT_FLOAT_EQ(HalfToFloat(filtered[i].u), HalfToFloat(plain[i].u) + 0.125f) << i;
        EXPECT_FLOAT_EQ(HalfToFloat(filtered[i].v), HalfToFloat(plain[i].v) + 0.5f) << i;
    }
    EXPECT_NE(plain[2].y, plain[0].y);  // the third point lies lower
    // Colours are kept as blue, green, red, alpha: red is the third byte.
    EXPECT_EQ((filtered[0].colour >> 16) & 0xFF, ((plain[0].colour >> 16) & 0xFF) / 2);
    // Red has to start at full strength, or the halving could not be told from a colour that was
    // black all along.
    EXPECT_EQ((plain[0].colour >> 16) & 0xFF, 0xFFu);
    // The mask leaves out the red byte: alpha, green and blue must be equal in both draws.
    EXPECT_EQ(filtered[0].colour & 0xFF00FFFFu, plain[0].colour & 0xFF00FFFFu);
}

TEST_F(FlashManagerTest, AMissingOrRefusedMovieIsNotMade) {
    // The fixture's own movie is already in this count.
    const uint32_t before = g_FlashManager.MovieCount();
    CFlashMovieSource source;
    EXPECT_EQ(g_FlashManager.CreateMovie("NONE", nullptr, source, false), nullptr);
    // Only the first three bytes are named; the other thirteen are zero.
    const uint8_t junk[16] = {'n', 'o', 't'};
    source.data = junk;
    source.size = sizeof junk;
    EXPECT_EQ(g_FlashManager.CreateMovie("JUNK", nullptr, source, false), nullptr);
    // A file of another kind read as a movie (a script, say): its bytes where a movie's header keeps its
    // counts would size a block of many megabytes; it is refused before that.
    std::vector<uint8_t> script(4096, 0xFF);
    source.data = script.data();
    source.size = uint32_t(script.size());
    EXPECT_EQ(g_FlashManager.CreateMovie("SCRIPT", nullptr, source, false), nullptr);
    // A refused movie leaves no entry behind, and the fixture's movie can still be found from its
    // player.
    EXPECT_EQ(g_FlashManager.MovieCount(), before);
    EXPECT_EQ(FindFlashMovie(movie_->player), movie_);
}

// Movies are found by name in the registered lists, in registration order, until the lists go.
TEST(FlashMovieLists, MoviesAreFoundByNameUntilTheirListIsUnregistered) {
    // The hash folds letters to upper case, so "menu" and "MENU" give the same id.
    auto id = [](const char* name) { return HashStringUpper64(name, int32_t(std::strlen(name))); };
    // Only the addresses matter: they stand for movie objects, and the values are never read.
    int a = 0, b = 0, c = 0, first = 0;
    RefItem itemsA[] = {{id("MENU"), &a}, {id("OTHER"), &first}};
    // "menu" has the same id as "MENU" in the first list but another object, which shows which
    // list wins.
    RefItem itemsB[] = {{id("PAUSE"), &b}, {id("menu"), &first}};
    RefItem itemsC[] = {{id("TIPS"), &c}, {id("UNBOUND"), nullptr}};
    RefGroup groupA{2, 1678, itemsA}, groupB{2, 1678, itemsB}, groupC{2, 1678, itemsC};
    ResourceRefList listA, listB, listC;
    listA.groupCount = listB.groupCount = listC.groupCount = 1;
    listA.groups = &groupA;
    listB.groups = &groupB;
    listC.groups = &groupC;
    g_FlashManager.RegisterMovieLists(&listA, nullptr);
    g_FlashManager.RegisterMovieLists(&listB, nullptr);
    g_FlashManager.RegisterMovieLists(&listC, nullptr);
    EXPECT_EQ(g_FlashManager.FindMovieResource("menu"), &a) << "the first list first, case ignored";
    EXPECT_EQ(g_FlashManager.FindMovieResource("PAUSE"), &b);
    EXPECT_EQ(g_FlashManager.FindMovieResource("TIPS"), &c);
    EXPECT_EQ(g_FlashManager.FindMovieResource("UNBOUND"), nullptr);
    EXPECT_EQ(g_FlashManager.FindMovieResource("NONE"), nullptr);
    // The middle list is taken out, so the third must move up or otherwise stay within reach of
    // the search.
    g_FlashManager.UnregisterMovieLists(&listB, nullptr);
    EXPECT_EQ(g_FlashManager.FindMovieResource("PAUSE"), nullptr);
    EXPECT_EQ(g_FlashManager.FindMovieResource("TIPS"), &c) << "the lists after it stay";
    EXPECT_EQ(g_FlashManager.FindMovieResource("MENU"), &a);
    // The manager keeps pointers to these lists, which are locals. They all have to be
    // unregistered before the test returns.
    g_FlashManager.UnregisterMovieLists(&listA, nullptr);
    g_FlashManager.UnregisterMovieLists(&listC, nullptr);
    EXPECT_EQ(g_FlashManager.FindMovieResource("TIPS"), nullptr);
    EXPECT_EQ(g_FlashManager.FindMovieResource("MENU"), nullptr);
}

// Sixteen lists are searched; a seventeenth is refused, and a list unregistered from a full table leaves
// the others in order.
TEST(FlashMovieLists, SixteenListsAreKept) {
    constexpr int kLists = 17;
    // Left without values on purpose, since the test compares only addresses.
    int objects[kLists];
    RefItem items[kLists];
    RefGroup groups[kLists];
    ResourceRefList lists[kLists];
    // Each list holds a single movie of its own name, so finding a name tells whether that list is
    // in the table.
    for (int i = 0; i < kLists; ++i) {
        const std::string name = "MOVIE" + std::to_string(i);
        items[i] = {HashStringUpper64(name.c_str(), int32_t(name.size())), &objects[i]};
        groups[i] = {1, 1678, &items[i]};
        lists[i].groupCount = 1;
        lists[i].groups = &groups[i];
        g_FlashManager.RegisterMovieLists(&lists[i], nullptr);
    }
    EXPECT_EQ(g_FlashManager.FindMovieResource("MOVIE15"), &objects[15]);
    EXPECT_EQ(g_FlashManager.FindMovieResource("MOVIE16"), nullptr) << "the seventeenth list was refused";
    // Taking out the first of sixteen affects the place of all the others; the last one, MOVIE15,
    // must still be found.
    g_FlashManager.UnregisterMovieLists(&lists[0], nullptr);
    EXPECT_EQ(g_FlashManager.FindMovieResource("MOVIE0"), nullptr);
    EXPECT_EQ(g_FlashManager.FindMovieResource("MOVIE15"), &objects[15]);
    // The list refused before is accepted now that a place is free, so a refusal leaves no lasting
    // mark.
    g_FlashManager.RegisterMovieLists(&lists[16], nullptr);
    EXPECT_EQ(g_FlashManager.FindMovieResource("MOVIE16"), &objects[16]);
    // This passes lists[0] a second time. Unregistering a list that is not in the table has to
    // leave the rest as they are.
    for (ResourceRefList& list : lists)
        g_FlashManager.UnregisterMovieLists(&list, nullptr);
    EXPECT_EQ(g_FlashManager.FindMovieResource("MOVIE16"), nullptr);
}

// A movie with bitmaps 3 and 4, a shared bitmap of key 0A FF, and sounds 5 and 6.
std::vector<uint8_t> BoundMovie() {
    VmfMovie movie;
    movie.highestCharacterId = 7;
    // The two named bytes are followed by thirty zeros. The file name "0aff" has to give the same
    // 32 bytes for the texture to bind.
    const uint8_t key[32] = {0x0A, 0xFF};
    movie.root.Bitmap(3, 8, 8).Bitmap(4, 8, 8).BitmapShared(7, 8, 8, key);
    for (uint32_t id : {5u, 6u}) {
        // A sound record made by hand: twelve bytes that are zero but for the character id in the
        // first four. It needs no sound data, since only the binding is tested.
        std::vector<uint8_t> body(12, 0);
        std::memcpy(body.data(), &id, 4);
        movie.root.Raw(flash::kTagCodeSound, body);
    }
    movie.root.ShowFrame();
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(zorva::tools::WriteVmf(movie, &bytes, &error)) << error;
    return bytes;
}

// One kind list of a bank, filled by hand: ids ascending, each item's object and file name.
struct HandList {
    // The three vectors run in parallel: position n in each describes the same item, so they must
    // have the same length.
    std::vector<uint64_t> ids;
    std::vector<void*> objects;
    std::vector<const char*> names;
    // The bank list only borrows these arrays. The HandList must outlive its use and its vectors
    // must not grow in the meantime.
    void Into(BankKindList& list) {
        list.ids = reinterpret_cast<const uint8_t*>(ids.data());
        list.idCount = list.objectCount = list.nameCount = uint32_t(ids.size());
        list.objects = objects.data();
        list.names = names.data();
    }
};

// A log that keeps its lines.
struct KeptLines : oxLogSink {
    std::vector<std::string> lines;
    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        // Copied, because the text need not last beyond the call.
        lines.emplace_back(text);
        return 0;
    }
};

// Textures and sounds of the movie's reference bind to the characters their file names give: a texture to
// its bitmap (a "common" one to the shared bitmap of its key), a sound to its sound character; a name that
// gives a character of another kind, an id the bank does not list and an unbound item bind nothing. The
// bitmap left without a texture would draw blank: the log says which.
TEST(FlashMovieBinding, TexturesAndSoundsBindToTheCharactersTheirFileNamesGive) {
    // Each variable's address stands for a texture or a sound, so a bound handle tells exactly
    // which item it came from.
    int texture3 = 0, textureCommon = 0, textureOfSound = 0, texture4 = 0, sound5 = 0, soundOfBitmap = 0,
        sound6 = 0, unnamed = 0;
    // The number after the last underscore picks the character: HUD_3 gives bitmap 3. HUD_5 names
    // a sound character, so as a texture it must bind nothing.
    HandList textures{
        {0x10, 0x11, 0x12, 0x13},
        {&texture3, &textureCommon, &textureOfSound, &texture4},
        {"Textures/HUD_3.png", "Textures\\common\\0aff.tga", "Textures/HUD_5.png", "Textures/HUD_4.png"}};
    HandList sounds{{0x20, 0x21, 0x22},
                    {&sound5, &soundOfBitmap, &sound6},
                    {"Data/Sound/HUD_5.wav", "Data/Sound/HUD_4.wav", "Data/Sound/HUD_6.wav"}};
    CResourceBank bank;
    textures.Into(bank.KindList(size_t(KindListIndex(1670))));
    sounds.Into(bank.KindList(size_t(KindListIndex(1676))));
    // Each group's last item lies past its count: it is not the group's.
    RefItem textureItems[] = {{0x10, &texture3},
                              {0x11, &textureCommon},
                              {0x12, &textureOfSound},
                              {0x99, &unnamed},
                              {0x13, &texture4}};
    RefItem soundItems[] = {
        {0x20, &sound5}, {0x21, &soundOfBitmap}, {0x99, &unnamed}, {0x20, nullptr}, {0x22, &sound6}};
    // Both counts are 4 although the arrays have five items, so HUD_4.png and HUD_6.wav stay
    // outside their groups.
    RefGroup groups[] = {{4, 1670, textureItems}, {4, 1676, soundItems}};
    ResourceRefList refs;
    refs.groupCount = 2;
    refs.groups = groups;

    const std::vector<uint8_t> bytes = BoundMovie();
    CFlashMovieSource source;
    source.data = bytes.data();
    source.size = uint32_t(bytes.size());
    source.refs = &refs;
    KeptLines kept;
    oxLogChannel channel("FlashTest", 1, 0, 0);
    channel.SetSink(&kept);
    // The log is replaced only while the movie is made. It is put back before the first ASSERT,
    // which could leave the test with the global still pointing at the local channel.
    oxLogChannel* const before = g_FlashManager.log;
    g_FlashManager.log = &channel;
    CFlashMovie* movie = g_FlashManager.CreateMovie("BOUND", &bank, source, false);
    g_FlashManager.log = before;
    ASSERT_NE(movie, nullptr);
    std::vector<std::string> blank;
    for (const std::string& line : kept.lines)
        if (line.find("no texture") != std::string::npos) blank.push_back(line);
    // One line exactly: bitmap 3 and the shared bitmap have textures, and bitmap 4 has none.
    ASSERT_EQ(blank.size(), 1u) << ::testing::PrintToString(kept.lines);
    EXPECT_NE(blank[0].find("Movie BOUND: bitmap 4 has no texture"), std::string::npos) << blank[0];
    flash::Player* player = *movie->player;
    // Bound characters leave the dictionary until their definitions run: their states keep the handle.
    auto handleOf = [&](flash::TagType type, uint32_t id) -> uintptr_t {
        for (uint32_t i = 0; i < player->tagCount; ++i) {
            const flash::TagState& state = player->tags[i];
            // The type is compared as well as the id, and states without a tag have no type to ask
            // for.
            if (!state.tag || state.tag->GetType() != uint32_t(type)) continue;
            uint32_t own;
            // The id is copied out of the raw record bytes, which need not be aligned for a 32-bit
            // read.
            std::memcpy(&own, player->Record(state) + flash::layout::kCharacterId, 4);
            if (own == id) return state.handle;
        }
        // All bits set means that there is no such character. It differs from 0, which means that
        // the character is there but nothing is bound to it.
        return ~uintptr_t{0};
    };
    EXPECT_EQ(handleOf(flash::kTypeBitmap, 3), reinterpret_cast<uintptr_t>(&texture3));
    EXPECT_EQ(handleOf(flash::kTypeBitmap, 4), 0u);  // only a sound's name and an item past the count give 4
    EXPECT_EQ(handleOf(flash::kTypeBitmapShared, 7), reinterpret_cast<uintptr_t>(&textureCommon));
    // A later item with the same id 0x20 has no object. It is passed over and does not clear the
    // sound bound before it.
    EXPECT_EQ(handleOf(flash::kTypeSound, 5), reinterpret_cast<uintptr_t>(&sound5));
    EXPECT_EQ(handleOf(flash::kTypeSound, 6), 0u);  // only an item past the count gives 6
    // The movie goes first, while the bank and the reference list that it was made with still
    // exist.
    g_FlashManager.DestroyMovie(movie);
    // The lists point into the two HandLists and at plain integers. They are emptied so that the
    // bank owns none of that when it is destroyed.
    for (uint32_t kind : {1670u, 1676u})
        bank.KindList(size_t(KindListIndex(kind))) = BankKindList{};
}

TEST(FlashBitmapNames, CharacterIdsAndCommonKeys) {
    // The id is the run of digits after the last underscore, and a dot must follow later:
    // "a_b_7.png" gives 7, "x_1a.png" stops at the letter and gives 1. "dot.before_4" has its dot
    // too early. 0 means no id, also for null.
    const struct {
        const char* name;
        uint32_t id;
    } ids[] = {{"menu_12.tga", 12}, {"x_5.wav", 5}, {"x_1a.png", 1},     {"a_b_7.png", 7},
               {"menu.tga", 0},     {"menu_3", 0},  {"dot.before_4", 0}, {nullptr, 0}};
    for (const auto& c : ids)
        EXPECT_EQ(BitmapCharacterId(c.name), c.id) << (c.name ? c.name : "null");

    // Not cleared first: the comparison of all 32 bytes shows that the call writes the whole key,
    // with zeros after the digits. Two digits make a byte, so "0aff" gives 0A, FF.
    uint8_t key[32];
    CommonBitmapKey("Data\\Flash\\common\\0aff.tga", key);
    uint8_t expected[32] = {0x0A, 0xFF};
    EXPECT_EQ(std::vector<uint8_t>(key, key + 32), std::vector<uint8_t>(expected, expected + 32));
    // Upper-case digits, and a name in no folder.
    CommonBitmapKey("common\\0AFF.tga", key);
    EXPECT_EQ(std::vector<uint8_t>(key, key + 32), std::vector<uint8_t>(expected, expected + 32));
    CommonBitmapKey("0aff.tga", key);
    EXPECT_EQ(std::vector<uint8_t>(key, key + 32), std::vector<uint8_t>(expected, expected + 32));
    // At most 32 bytes are read.
    CommonBitmapKey(("common\\" + std::string(80, 'f') + ".tga").c_str(), key);
    // Eighty digits would make forty bytes. The last byte of the key is filled and the rest is
    // ignored.
    EXPECT_EQ(key[31], 0xFF);
}

// Gives the manager a bank of three named sounds and the fake audio. The engine hooks are called
// here by hand, in the order the manager needs.
class FrontEndVoices : public ::testing::Test {
  protected:
    void SetUp() override {
        WaveSpec spec;
        spec.samples.assign(2205, 1000);
        wave_ = WriteWave(spec);
        // "click" can be played, the second name is too long for a voice's name field, and "mute"
        // is listed but has no data.
        elements_[0] = {"click", 0, {1, wave_.data()}};
        elements_[1] = {long_.c_str(), 0, {2, wave_.data()}};
        elements_[2] = {"mute", 0, {3, nullptr}};
        sounds_.count = 3;
        sounds_.elements = elements_;
        // Linked only once count and elements are set, since it works on the array they describe.
        LinkNamedRefArray(sounds_);
        // The services come first, because OnEngineCreate asks them for the pipeline. TearDown
        // goes the other way round, so the manager can still give the pipeline back.
        SetAudioManagerServices(&audio_);
        g_FlashManager.OnEngineCreate();
    }
    void TearDown() override {
        g_FlashManager.OnEngineDestroy();
        SetAudioManagerServices(nullptr);
        UnbindNamedRefArray(sounds_);
    }

    std::vector<uint8_t> wave_;
    // Forty letters, more than the 31 that a voice keeps. As a member it keeps the pointer in
    // elements_[1] valid through the test.
    std::string long_ = std::string(40, 'L');
    NamedRefElement elements_[3];
    NamedRefArray sounds_;
    FakeAudio audio_;
};

TEST_F(FrontEndVoices, SixteenPlayAtOnceAndTheSeventeenthIsDropped) {
    EXPECT_EQ(audio_.pipelineName, "SFX_FRONT_END");
    // Names alternate in case to show that the lookup ignores it. The same sound may take any
    // number of voices.
    for (int i = 0; i < CFlashManager::kVoices; ++i)
        EXPECT_TRUE(g_FlashManager.PlayFrontEndSound(i % 2 ? "CLICK" : "click")) << i;
    EXPECT_EQ(audio_.lastGroup, 17) << "the front-end group";
    EXPECT_EQ(g_FlashManager.VoicesInUse(), 16);
    EXPECT_FALSE(g_FlashManager.PlayFrontEndSound("click"));
    // The refused call asked for no source: the manager checks its own slots before it turns to
    // the audio services.
    EXPECT_EQ(audio_.sources.size(), 16u);
    for (const auto& s : audio_.sources)
        EXPECT_EQ(s->State(), oxAudioPipeEntry::kPlaying);

    // A voice that ended frees its slot in update pass 3; the others play on.
    audio_.sources[3]->state = oxAudioPipeEntry::kStopped;
    g_FlashManager.UpdatePass3();
    EXPECT_EQ(g_FlashManager.VoicesInUse(), 15);
    // The manager does not destroy a source but marks it for release. Its neighbour, still
    // playing, stays unmarked.
    EXPECT_EQ(audio_.sources[3]->release.load(), 1);
    EXPECT_EQ(audio_.sources[2]->release.load(), 0);
    // Takes the freed slot with a seventeenth source, so all sixteen voices are in use again
    // before the reset.
    EXPECT_TRUE(g_FlashManager.PlayFrontEndSound("click"));

    // The world reset stops and frees them all.
    g_FlashManager.OnCheckpoint(false);
    EXPECT_EQ(g_FlashManager.VoicesInUse(), 0);
    for (const auto& s : audio_.sources)
        EXPECT_EQ(s->release.load(), 1);
}

TEST_F(FrontEndVoices, NamesAreCutToTheirFieldAndUnknownOrUnboundSoundsDoNothing) {
    EXPECT_TRUE(g_FlashManager.PlayFrontEndSound(long_.c_str()));
    // The whole name was used to find the sound; only the copy kept with the voice is cut, to 31
    // letters.
    EXPECT_EQ(std::string(g_FlashManager.VoiceName(0)), std::string(31, 'L'));
    EXPECT_FALSE(g_FlashManager.PlayFrontEndSound("unknown"));
    // The name is found but has no data, so the result is the same as for an unknown one.
    EXPECT_FALSE(g_FlashManager.PlayFrontEndSound("mute"));
    // Only the first sound took a slot; a refused one leaves nothing behind.
    EXPECT_EQ(g_FlashManager.VoicesInUse(), 1);
    // "sndp:" with a name plays it.
    g_FlashManager.OnMovieCommand("sndp:click", nullptr);
    EXPECT_EQ(g_FlashManager.VoicesInUse(), 2);
    // A movie's own sound character plays its data; data that is no WAVE file is refused.
    EXPECT_TRUE(g_FlashManager.PlayMovieSound(wave_.data()));
    // A movie's sound has no name in the bank, so the voice gets a fixed one. Slot 2 is the next
    // free after the two sounds above.
    EXPECT_EQ(std::string(g_FlashManager.VoiceName(2)), "movie");
    // The fourth letter differs from "RIFF" and the remaining eight bytes are zero, so the header
    // check fails before any length is used.
    const uint8_t notWave[12] = {'R', 'I', 'F', 'X'};
    EXPECT_FALSE(g_FlashManager.PlayMovieSound(notWave));
    EXPECT_FALSE(g_FlashManager.PlayMovieSound(nullptr));
    EXPECT_EQ(g_FlashManager.VoicesInUse(), 3);
    // The voice plays the WAVE file whole, as long as its header says.
    EXPECT_EQ(audio_.sources[0]->soundSize, uint32_t(wave_.size()));
}

TEST_F(FrontEndVoices, EngineDestructionStopsEveryVoiceAndGivesThePipelineBack) {
    EXPECT_TRUE(g_FlashManager.PlayFrontEndSound("click"));
    EXPECT_TRUE(g_FlashManager.PlayFrontEndSound("click"));
    // TearDown calls this again, so it has to cope with having nothing left to stop or give back.
    g_FlashManager.OnEngineDestroy();
    EXPECT_EQ(g_FlashManager.VoicesInUse(), 0);
    for (oxAudioSourceBase* s : audio_.sources)
        EXPECT_EQ(s->release.load(), 1);
    // Counted before TearDown runs: one pipeline was taken and one comes back, however many voices
    // used it.
    EXPECT_EQ(audio_.released, 1);
    EXPECT_FALSE(g_FlashManager.PlayFrontEndSound("click")) << "no pipeline: silent";
}

}  // namespace
