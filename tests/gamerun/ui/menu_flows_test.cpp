// The menus as a player goes through them by keys: each path through a popup that writes a file goes on
// past the file to the next screen, whose keys must still choose its own items (the save in play, quit to
// menu after it, the front end after the options popup).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "game/core/progress/chunk_stream.h"
#include "support/game_run.h"
#include "support/test_support.h"
#include "tools/content/json.h"

namespace zorva::test {
namespace {
namespace flows {

namespace fs = std::filesystem;

constexpr const char kSave[] = "../data/Dovra/VEXO/save.vexo";
constexpr const char kPrefs[] = "../data/Dovra/VEXO/prefs.vexo";

// In play, Escape opens the in-game menu (Resume, Save, Quit to menu, Exit, Options); Down, Return: Save;
// the popup's Return answers OK and the save is written while the menu waits (Shift held).
constexpr const char kSaveInPlay[] =
    "Escape Left_Shift*100 Down*2 Return*2 Left_Shift*100 Return*2 Left_Shift*200";

// What the menus log when a popup or a waiting screen they open shows a text id the language file lacks
// (the player reads "UNKNOWN TEXT").
constexpr const char kUnknownText[] = "is not in the language file";

size_t Count(const GameRun& run, const std::string& text) {
    return run.LogLines(text).size();
}

// The lines of the log after the first holding `from` and before the next holding `to` (to the end when
// none does).
std::vector<std::string> LinesBetween(const GameRun& run, const std::string& from, const std::string& to) {
    std::vector<std::string> out;
    bool seen = false;
    for (const std::string& line : run.log) {
        if (seen && line.find(to) != std::string::npos) break;
        if (seen) out.push_back(line);
        seen = seen || line.find(from) != std::string::npos;
    }
    return out;
}

// The demo chapter from a user folder of the test's own, with the menu's words logged.
RunOptions InPlay(GameFolder& folder, const std::string& keys) {
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    RunOptions options;
    options.stayAtMenu = true;
    options.env = {{"XDG_DATA_HOME", (folder.TempFolder().parent_path() / "data").string()}};
    options.keys = keys;
    options.keysAfter = "Path DemoLoop: key 1";
    options.timeout = std::chrono::milliseconds(90000);
    return options;
}

TEST(GameRunMenuFlows, ASaveInPlayClosesItsPopupAndTheMenuTakesItsKeysAgain) {
    GameFolder folder;
    // After the save the menu shows again from its first item: Return, Resume.
    RunOptions options = InPlay(folder, std::string(kSaveInPlay) + " Return*2");
    // Until the demo's path has moved on after the menu closed.
    options.signal = SIGTERM;
    const fs::path log = folder / "Zorva.log";
    options.signalWhen = [&log] {
        std::ifstream in(log);
        bool closed = false;
        for (std::string line; std::getline(in, line);) {
            closed = closed || line.find("Menus: in-game menu closed") != std::string::npos;
            if (closed && line.find("Path DemoLoop: key") != std::string::npos) return true;
        }
        return false;
    };
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(folder.Exists(kSave)) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Menus: in-game menu open", "FSCommand \"popsave\"", "Menus: popup \"",
                                   "FSCommand \"avva\"", "FSCommand \"geou\"", "FSCommand \"resume\"",
                                   "Menus: in-game menu closed", "Path DemoLoop: key"}))
        << run.Describe();
    // One Return, one answer: the popup answered once is gone, and Resume is taken once.
    EXPECT_EQ(Count(run, "FSCommand \"avva\""), 1u) << run.Describe();
    EXPECT_EQ(Count(run, "FSCommand \"geou\""), 1u) << run.Describe();
    EXPECT_EQ(Count(run, "FSCommand \"resume\""), 1u) << run.Describe();
    EXPECT_EQ(Count(run, "Menus: in-game menu open"), 1u) << run.Describe();
    // The game is held from the menu's opening to Resume, the save included.
    const std::vector<std::string> held =
        LinesBetween(run, "Menus: in-game menu open", "FSCommand \"resume\"");
    for (const std::string& line : held) {
        EXPECT_EQ(line.find("Path DemoLoop: key"), std::string::npos) << line;
        EXPECT_EQ(line.find("Menus: in-game menu closed"), std::string::npos) << line;
    }
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_FALSE(run.LogHas(kUnknownText)) << run.Describe();
}

// The popups' texts as the language files write them, whole (longer than a movie variable's 31 bytes) and
// in UTF-8.
struct PopupTexts {
    const char* language;
    const char* createSave;
    const char* quitToMenu;
    const char* saveOptions;
};
constexpr PopupTexts kTexts[] = {
    {"EN", "Save your game? A save file will be created.",
     "Quit to the main menu? The progress since the last save is lost.", "Save the changed options?"},
    {"FR", "Enregistrer la partie ? Un fichier de sauvegarde sera cr\xC3\xA9\xC3\xA9.",
     "Revenir au menu principal ? La progression depuis la derni\xC3\xA8re sauvegarde sera perdue.",
     "Enregistrer les options modifi\xC3\xA9"
     "es ?"},
};

std::string PopupLine(const char* text) {
    return std::string("Menus: popup \"") + text + "\"";
}

TEST(GameRunMenuFlows, QuitToMenuAfterASaveAsksAndReturnsToTheMainMenu) {
    for (const PopupTexts& texts : kTexts) {
        SCOPED_TRACE(texts.language);
        GameFolder folder;
        folder.SetIni("System", "DefaultWrittenLanguage", std::string("\"") + texts.language + "\"");
        // After the save the menu shows again from Resume: Down twice and Return, Quit to menu; its popup's
        // Return answers OK. At the front end, Down twice and Return: its third item, Quit, which ends the
        // run.
        RunOptions options =
            InPlay(folder, std::string(kSaveInPlay) +
                               " Down*2 Down*2 Return*2 Left_Shift*100 Return*2 ?Menus:_front_end_open "
                               "Left_Shift*30 Down*2 Down*2 Return*2");
        const GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
        EXPECT_TRUE(folder.Exists(kSave)) << run.Describe();
        EXPECT_TRUE(
            run.LogHasInOrder({"FSCommand \"popsave\"", "FSCommand \"geou\"", "FSCommand \"popquit\"",
                               "Menus: popup \"", "FSCommand \"avva\"", "FSCommand \"geou\"",
                               "Menus: in-game menu closed", "Main menu: chapter MainMenu chosen",
                               "Menus: front end open", "FSCommand \"exit\"", "Menus: front end closed"}))
            << run.Describe();
        // Quit to menu's Return is taken by the menu alone: the question is asked before any answer comes.
        const std::vector<std::string> asking = LinesBetween(run, "FSCommand \"popquit\"", "Menus: popup \"");
        for (const std::string& line : asking) {
            EXPECT_EQ(line.find("FSCommand \"avva\""), std::string::npos) << line;
            EXPECT_EQ(line.find("FSCommand \"geou\""), std::string::npos) << line;
        }
        EXPECT_EQ(Count(run, "Menus: popup \""), 2u) << run.Describe();
        // The front end's keys chose its own item: no word of the in-game menu after it opened.
        const std::vector<std::string> front =
            LinesBetween(run, "Menus: front end open", "Menus: front end closed");
        for (const std::string& line : front)
            for (const char* word : {"\"resume\"", "\"popsave\"", "\"popquit\"", "\"popexit\""})
                EXPECT_EQ(line.find(word), std::string::npos) << line;
        // The first save asks to create the file; then Quit to menu asks its own question.
        EXPECT_TRUE(run.LogHasInOrder({PopupLine(texts.createSave), PopupLine(texts.quitToMenu)}))
            << run.Describe();
        EXPECT_TRUE(run.RenderLogHas("-> Calling Exit")) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        EXPECT_FALSE(run.LogHas(kUnknownText)) << run.Describe();
        EXPECT_FALSE(run.LogHas(kUnknownText)) << run.Describe();
    }
}

TEST(GameRunMenuFlows, TheFrontEndShowsItsOwnMenuAfterTheOptionsPopup) {
    for (const PopupTexts& texts : kTexts) {
        SCOPED_TRACE(texts.language);
        GameFolder folder;
        folder.SetIni("System", "DefaultWrittenLanguage", std::string("\"") + texts.language + "\"");
        folder.SetIni("Flash", "DebugLogFsCommands", "1");
        RunOptions options;
        options.stayAtMenu = true;
        options.env = {{"XDG_DATA_HOME", (folder.TempFolder().parent_path() / "data").string()}};
        // Options (the fourth item), Return: Audio; Left lowers the volume, Return validates, Escape leaves
        // and the popup "Save the changed options?" takes Return: OK. Then Down twice and Return: Quit.
        options.keys =
            std::string(kPastStartScreen) +
            "Down*2 Down*2 Down*2 Return*2 Return*2 Left*2 Return*2 Escape*2 Left_Shift*50 Return*2 "
            "Left_Shift*200 "
            "Down*2 Down*2 Return*2";
        options.keysAfter = "Menus: front end open";
        options.timeout = std::chrono::milliseconds(90000);
        const GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
        EXPECT_TRUE(folder.Exists(kPrefs)) << run.Describe();
        EXPECT_TRUE(run.LogHasInOrder({"Menus: options open", "FSCommand \"pop_opt\"", "Menus: popup \"",
                                       "FSCommand \"avva\"", "FSCommand \"geou\"", "Menus: options closed",
                                       "FSCommand \"exit\"", "Menus: front end closed"}))
            << run.Describe();
        for (const char* word : {"FSCommand \"resume\"", "FSCommand \"popsave\"", "FSCommand \"popquit\"",
                                 "Menus: in-game menu open"})
            EXPECT_FALSE(run.LogHas(word)) << word << "\n" << run.Describe();
        EXPECT_TRUE(run.LogHas(PopupLine(texts.saveOptions))) << run.Describe();
        EXPECT_TRUE(run.RenderLogHas("-> Calling Exit")) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        EXPECT_FALSE(run.LogHas(kUnknownText)) << run.Describe();
        EXPECT_FALSE(run.LogHas(kUnknownText)) << run.Describe();
    }
}

// Runs until the log holds `first` and, after it, a line holding `then`.
std::function<bool()> LogReaches(const fs::path& log, std::string first, std::string then) {
    return [log, first, then] {
        std::ifstream in(log);
        bool seen = false;
        for (std::string line; std::getline(in, line);) {
            if (seen && line.find(then) != std::string::npos) return true;
            seen = seen || line.find(first) != std::string::npos;
        }
        return false;
    };
}

// The strings of a language of the demo's language file (the main bank's "Languages" records), as the
// file writes them.
void LanguageStrings(const JsonValue& node, const std::string& language, std::vector<std::string>* out) {
    if (node.Is(JsonValue::Kind::kObject)) {
        const JsonValue* children = node.Find("children");
        if (children && children->Is(JsonValue::Kind::kArray)) {
            bool match = false;
            for (const JsonValue& c : children->items)
                if (c.Find("name") && c.Find("name")->text == "LanguageId" && c.Find("value") &&
                    c.Find("value")->text == language)
                    match = true;
            if (match)
                for (const JsonValue& c : children->items)
                    if (c.Find("name") && c.Find("name")->text == "Strings" && c.Find("values"))
                        for (const JsonValue& v : c.Find("values")->items)
                            out->push_back(v.text);
        }
        for (const JsonMember& m : node.members)
            LanguageStrings(m.value, language, out);
    } else if (node.Is(JsonValue::Kind::kArray)) {
        for (const JsonValue& v : node.items)
            LanguageStrings(v, language, out);
    }
}

// In French, every text the menus set on their screens (the chapter select, the options pages, the video
// gallery, visited by keys from the front end) is a text of the French language file, whole: none cut at
// a movie variable's 31 bytes or in the middle of a character, none from another language. A text with no
// letter (a number, a size) is a value, not a text of the file.
TEST(GameRunMenuFlows, InFrenchEveryTextTheMenusShowIsTheLanguageFilesWhole) {
    JsonValue bank;
    std::string error;
    ASSERT_TRUE(
        ParseJson(ReadFile((Build().sourceDir / "content/banks/zorva/zorva.json").string()), &bank, &error))
        << error;
    std::vector<std::string> french;
    LanguageStrings(bank, "FR", &french);
    ASSERT_GT(french.size(), 20u);
    GameFolder folder;
    folder.SetIni("System", "DefaultWrittenLanguage", "\"FR\"");
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    RunOptions options;
    options.stayAtMenu = true;
    options.env = {{"XDG_DATA_HOME", (folder.TempFolder().parent_path() / "data").string()}};
    // Chapters and back; Options, its first three pages opened and left unchanged, and back; Videos.
    std::string keys =
        "Down*2 Return*2 Left_Shift*60 Escape*2 Left_Shift*60 Down*2 Down*2 Down*2 Return*2 Left_Shift*20";
    for (int page = 0; page < 3; ++page)
        keys += " Return*2 Left_Shift*20 Escape*2 Left_Shift*20 Down*2";
    keys +=
        " Escape*2 Left_Shift*60 Down*2 Down*2 Down*2 Down*2 Return*2 Left_Shift*60 Escape*2 Left_Shift*30";
    options.keys = kPastStartScreen + keys;
    options.keysAfter = "Menus: front end open";
    options.signal = SIGTERM;
    options.signalWhen =
        LogReaches(folder / "Zorva.log", "Menus: video gallery open", "Menus: video gallery closed");
    options.timeout = std::chrono::milliseconds(120000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"Menus: chapter select open", "Menus: options open", "Options: page 1 open",
                           "Options: page 2 open", "Options: page 3 open", "Menus: video gallery open"}))
        << run.Describe();
    size_t texts = 0;
    bool title = false;
    for (const std::string& line : run.LogLines("Menus: text ")) {
        const size_t open = line.find(" \""), close = line.rfind('"');
        ASSERT_NE(open, std::string::npos) << line;
        const std::string text = line.substr(open + 2, close - open - 2);
        bool letter = false;
        for (unsigned char c : text)
            letter = letter || std::isalpha(c) || c >= 0x80;
        // The chapter list names each sequence by its name, as the chapter data writes it, not by a text.
        const bool sequenceName = line.find("/txt:name ") != std::string::npos;
        if (!letter || text == "_no_summary_" || sequenceName) continue;
        ++texts;
        title = title || text == "\xC3\x89pisode de d\xC3\xA9monstration";
        EXPECT_NE(std::find(french.begin(), french.end(), text), french.end())
            << "not the language file's: " << line;
    }
    EXPECT_GE(texts, 8u) << run.Describe();
    EXPECT_TRUE(title) << "the chapter's title, whole" << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_FALSE(run.LogHas(kUnknownText)) << run.Describe();
}

// Escape in play, Down five times to Load (the in-game menu's sixth item), Return; the popup's Return: OK.
constexpr const char kLoadInPlay[] =
    "Escape Left_Shift*100 Down*2 Down*2 Down*2 Down*2 Down*2 Return*2 Left_Shift*100 Return*2";

// A run of the second demo chapter saves in play and ends.
void SaveInChapter2(GameFolder& folder) {
    RunOptions options = InPlay(folder, std::string(kSaveInPlay) + " Return*2");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter2\"");
    options.signal = SIGTERM;
    options.signalWhen = LogReaches(folder / "Zorva.log", "Menus: in-game menu closed", "Path DemoLoop: key");
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_TRUE(folder.Exists(kSave)) << run.Describe();
    ASSERT_TRUE(run.LogHas("Chapter DemoChapter2 current")) << run.Describe();
}

// The first line at or after `from` that holds `text`, or an empty line.
std::string LineAfter(const GameRun& run, const std::string& from, const std::string& text) {
    bool seen = false;
    for (const std::string& line : run.log) {
        seen = seen || line.find(from) != std::string::npos;
        if (seen && line.find(text) != std::string::npos) return line;
    }
    return {};
}

// A game saved in the second chapter is loaded, in a later run started in the first, from the in-game
// menu by keys: play goes on in the saved chapter, the hero where the save left him.
TEST(GameRunMenuFlows, ASavedGameLoadsFromTheInGameMenu) {
    GameFolder folder;
    ASSERT_NO_FATAL_FAILURE(SaveInChapter2(folder));
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options = InPlay(folder, kLoadInPlay);
    options.signal = SIGTERM;
    options.signalWhen = LogReaches(folder / "Zorva.log", "Menus: in-game menu closed", "Path DemoLoop: key");
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Chapter DemoChapter current", "FSCommand \"popload\"",
                                   "Menus: popup \"Load the saved game?", "FSCommand \"avva\"",
                                   "Menus: waiting \"Loading the saved game", "Menus: in-game menu closed",
                                   "Chapter DemoChapter2 current", "Path DemoLoop: key"}))
        << run.Describe();
    // The hero starts again in the saved chapter, where the save left him.
    EXPECT_TRUE(run.LogHasInOrder(
        {"Main menu: saved game loaded at DemoChapter2", "Hero: start-up in chapter DemoChapter2"}))
        << run.Describe();
    const std::string hero = LineAfter(run, "Main menu: saved game loaded", "Character Hero: at ");
    EXPECT_NE(hero.find("(0.45, 0.00, 2.00)"), std::string::npos) << hero << "\n" << run.Describe();
    EXPECT_EQ(Count(run, "Menus: in-game menu open"), 1u) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_FALSE(run.LogHas(kUnknownText)) << run.Describe();
}

// After a load from the in-game menu, the menu opens again on its first item: Escape and Return resume
// (the cursor stayed on Load, whose Return asked for the load once more).
TEST(GameRunMenuFlows, AfterALoadTheInGameMenuOpensOnResume) {
    GameFolder folder;
    ASSERT_NO_FATAL_FAILURE(SaveInChapter2(folder));
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options = InPlay(folder, std::string(kLoadInPlay) +
                                            " ?start-up_in_chapter_DemoChapter2 Left_Shift*100 Escape "
                                            "Left_Shift*100 Return*2 Left_Shift*100");
    options.signal = SIGTERM;
    // Ends once the menu opened after the load has answered its Return, with the resume or a second load.
    const std::function<bool()> closed = LogReaches(
        folder / "Zorva.log", "Hero: start-up in chapter DemoChapter2", "Menus: in-game menu closed");
    const std::function<bool()> popup =
        LogReaches(folder / "Zorva.log", "Hero: start-up in chapter DemoChapter2", "Menus: popup");
    options.signalWhen = [closed, popup] { return closed() || popup(); };
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"FSCommand \"popload\"", "Main menu: saved game loaded at DemoChapter2",
                           "Menus: in-game menu open", "FSCommand \"resume\"", "Menus: in-game menu closed"}))
        << run.Describe();
    EXPECT_EQ(Count(run, "FSCommand \"popload\""), 1u) << run.Describe();
    EXPECT_EQ(Count(run, "Menus: in-game menu open"), 2u) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_FALSE(run.LogHas(kUnknownText)) << run.Describe();
}

// The game's play time a save file holds (its 'STA'); negative when the file has none.
float SavedPlayTime(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CChunkWriter stream;
    if (bytes.size() <= 4 || !stream.Create(bytes.size() - 4)) return -1.0f;
    std::memcpy(stream.Begin(), bytes.data() + 4, bytes.size() - 4);
    float time = -1.0f;
    const uint32_t* sta = stream.FindTaggedChunk(nullptr, ChunkTag("STA"), stream.Root(), 5);
    return sta && ChunkPayload(sta).ReadFloat(time) ? time : -1.0f;
}

// The seconds of play a checkpoint line ("Progress: checkpoint NAME at S s of play") gives; -1 for none.
double CheckpointPlayTime(const std::string& line) {
    const size_t at = line.rfind(" at ");
    return at == std::string::npos ? -1.0 : std::strtod(line.c_str() + at + 4, nullptr);
}

// A load goes on with the game time of the save. No screen of the demo shows a play time: the saved
// chapter's checkpoint, reached again once the load is done, finds the clock at the save's time (the
// seconds this run played before the load are gone), and a save made after the load keeps it.
TEST(GameRunMenuFlows, ALoadGoesOnWithTheSavedGameTime) {
    GameFolder folder;
    ASSERT_NO_FATAL_FAILURE(SaveInChapter2(folder));
    const fs::path save = folder.TempFolder().parent_path() / "data/Dovra/VEXO/save.vexo";
    const float saved = SavedPlayTime(save);
    ASSERT_GT(saved, 0.0f);
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    // The in-game menu held open a while (the clock runs on in it), then Load; once the saved chapter plays
    // again: Escape, Save (Down, Return), OK and Resume.
    RunOptions options = InPlay(folder,
                                "Escape Left_Shift*300 Down*2 Down*2 Down*2 Down*2 Down*2 Return*2 "
                                "Left_Shift*100 Return*2 ?start-up_in_chapter_DemoChapter2 "
                                "Left_Shift*100 Escape Left_Shift*100 Down*2 Return*2 Left_Shift*100 "
                                "Return*2 Left_Shift*200 Return*2");
    options.signal = SIGTERM;
    options.signalWhen = LogReaches(folder / "Zorva.log", "Hero: start-up in chapter DemoChapter2",
                                    "Menus: in-game menu closed");
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Progress: checkpoint DemoChapter at",
                                   "Main menu: saved game loaded at DemoChapter2",
                                   "Progress: checkpoint DemoChapter2 at", "FSCommand \"popsave\"",
                                   "Menus: waiting \"Game saved\"", "FSCommand \"resume\""}))
        << run.Describe();
    const std::string loaded =
        LineAfter(run, "Main menu: saved game loaded", "Progress: checkpoint DemoChapter2 at");
    const double clock = CheckpointPlayTime(loaded);
    EXPECT_GE(clock, saved - 0.01) << loaded;
    EXPECT_LE(clock, saved + 0.5) << loaded << "\n" << run.Describe();
    EXPECT_FLOAT_EQ(SavedPlayTime(save), saved);
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_FALSE(run.LogHas(kUnknownText)) << run.Describe();
}

// A damaged save is refused: its message shows, the damaged files are offered for deletion, and the menu
// goes on (Resume resumes the chapter being played). Load is locked once the save is gone.
TEST(GameRunMenuFlows, ADamagedSaveIsRefusedAndTheMenuGoesOn) {
    GameFolder folder;
    ASSERT_NO_FATAL_FAILURE(SaveInChapter2(folder));
    const fs::path save = folder.TempFolder().parent_path() / "data/Dovra/VEXO/save.vexo";
    ASSERT_TRUE(fs::exists(save)) << save;
    fs::resize_file(save, fs::file_size(save) / 2);
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    // The refusal's popup: Return deletes the damaged files. The menu's cursor is still on Load, which is
    // locked now that no save is left: Return does nothing; Up five times and Return: Resume.
    RunOptions options = InPlay(folder, std::string(kLoadInPlay) +
                                            " ?Delete_them? Left_Shift*30 Return*2 Left_Shift*200 Return*2 "
                                            "Left_Shift*30 Up*2 Up*2 Up*2 Up*2 Up*2 Return*2");
    options.signal = SIGTERM;
    options.signalWhen = LogReaches(folder / "Zorva.log", "Menus: in-game menu closed", "Path DemoLoop: key");
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"FSCommand \"popload\"", "FSCommand \"avva\"",
                                   "Menus: waiting \"The saved game is damaged and cannot be loaded.\"",
                                   "Menus: popup \"The saved files are damaged. Delete them?\"",
                                   "Menus: waiting \"Damaged files deleted\"", "FSCommand \"resume\"",
                                   "Menus: in-game menu closed", "Path DemoLoop: key"}))
        << run.Describe();
    EXPECT_EQ(Count(run, "FSCommand \"popload\""), 1u) << run.Describe();
    // Play goes on in the chapter it was in: nothing was loaded.
    EXPECT_FALSE(run.LogHas("Chapter DemoChapter2 current")) << run.Describe();
    EXPECT_FALSE(fs::exists(save));
}

// Damaged options that cannot be deleted (a folder stands where "prefs.vexo" should be) are told while the
// menu holds its keys: a Return typed during that message reaches no menu item. Then the menu goes on:
// Up five times and Return, Resume.
TEST(GameRunMenuFlows, DamagedFilesThatCannotBeDeletedAreToldWhileTheMenuWaits) {
    GameFolder folder;
    ASSERT_NO_FATAL_FAILURE(SaveInChapter2(folder));
    const fs::path prefs = folder.TempFolder().parent_path() / "data/Dovra/VEXO/prefs.vexo";
    ASSERT_TRUE(fs::remove(prefs)) << prefs;
    ASSERT_TRUE(fs::create_directories(prefs / "kept"));
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options = InPlay(folder, std::string(kLoadInPlay) +
                                            " ?Delete_them? Left_Shift*30 Return*2 ?could_not_be_deleted "
                                            "Return*2 Left_Shift*200 Up*2 Up*2 Up*2 Up*2 Up*2 Return*2");
    options.signal = SIGTERM;
    options.signalWhen = LogReaches(folder / "Zorva.log", "Menus: in-game menu closed", "Path DemoLoop: key");
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"FSCommand \"popload\"", "FSCommand \"avva\"",
                           "Menus: waiting \"The saved game is damaged and cannot be loaded.\"",
                           "Menus: popup \"The saved files are damaged. Delete them?\"",
                           "Menus: waiting \"The damaged files could not be deleted\"",
                           "FSCommand \"resume\"", "Menus: in-game menu closed", "Path DemoLoop: key"}))
        << run.Describe();
    EXPECT_EQ(Count(run, "FSCommand \"popload\""), 1u) << run.Describe();
    // The Return typed during the message reached no menu: it stayed open until the message ended.
    const std::vector<std::string> told =
        LinesBetween(run, "Menus: waiting \"The damaged files could not be deleted\"", "FSCommand \"wend\"");
    for (const char* word : {"FSCommand \"enter\"", "FSCommand \"resume\"", "Menus: in-game menu closed"})
        EXPECT_FALSE(
            std::any_of(told.begin(), told.end(),
                        [word](const std::string& line) { return line.find(word) != std::string::npos; }))
            << word << "\n"
            << run.Describe();
    // The load's question and the deletion's: none more.
    EXPECT_EQ(Count(run, "Menus: popup \""), 2u) << run.Describe();
    EXPECT_FALSE(run.LogHas("Chapter DemoChapter2 current")) << run.Describe();
    EXPECT_TRUE(fs::is_directory(prefs / "kept"));
}

// The front end's sixth item, Continue: Down five times and Return.
constexpr const char kContinue[] = "Down*2 Down*2 Down*2 Down*2 Down*2 Return*2";

// A game saved in the second chapter goes on from the front end's Continue, in a later run that starts at
// the front end: play goes on in the saved chapter, the hero where the save left him.
TEST(GameRunMenuFlows, ContinueAtTheFrontEndGoesOnFromTheLastSave) {
    GameFolder folder;
    ASSERT_NO_FATAL_FAILURE(SaveInChapter2(folder));
    RunOptions options = InPlay(folder, std::string(kPastStartScreen) + kContinue);
    folder.SetIni("Banks", "StartChapter", "\"MainMenu\"");
    options.keysAfter = "Menus: front end open";
    options.signal = SIGTERM;
    options.signalWhen =
        LogReaches(folder / "Zorva.log", "Main menu: saved game loaded", "Path DemoLoop: key");
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"Menus: front end open", "FSCommand \"cont_in\"", "Menus: waiting \"Loading the saved game",
         "Menus: front end closed", "Main menu: saved game loaded at DemoChapter2",
         "Chapter DemoChapter2 current", "Hero: start-up in chapter DemoChapter2", "Path DemoLoop: key"}))
        << run.Describe();
    const std::string hero = LineAfter(run, "Main menu: saved game loaded", "Character Hero: at ");
    EXPECT_NE(hero.find("(0.45, 0.00, 2.00)"), std::string::npos) << hero << "\n" << run.Describe();
    // No popup asks first: Continue is the player's own choice of the saved game.
    EXPECT_FALSE(run.LogHas("Menus: popup \"")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_FALSE(run.LogHas(kUnknownText)) << run.Describe();
}

// Without a save, Continue is not offered: Return on it sends nothing and the front end keeps its keys
// (Up three times and Return: Quit).
TEST(GameRunMenuFlows, ContinueWithoutASaveDoesNothing) {
    GameFolder folder;
    RunOptions options =
        InPlay(folder, kPastStartScreen + std::string(kContinue) + " Left_Shift*50 Up*2 Up*2 Up*2 Return*2");
    folder.SetIni("Banks", "StartChapter", "\"MainMenu\"");
    options.keysAfter = "Menus: front end open";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("FSCommand \"cont_in\"")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Menus: front end open", "FSCommand \"exit\"", "Menus: front end closed"}))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("Chapter DemoChapter current")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_FALSE(run.LogHas(kUnknownText)) << run.Describe();
}

}  // namespace flows
}  // namespace
}  // namespace zorva::test
