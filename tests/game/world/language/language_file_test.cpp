/*
 * Tests that build language files in memory and look texts up in them, by the file itself or
 * through the global g_LanguageFileManager. LanguageImage writes a small JSON tree and has the
 * content tool's code turn it into a binary image; the LanguageFiles fixture reads such an image
 * into a LanguageFile and links it, and the tests then ask by id. The manager outlives each test,
 * so the fixture unlinks its files and goes back to language 0 at the end. The last test leaves
 * the manager out and pushes a file's texts into a flash movie.
 */
#include "game/world/language/language_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/flash/drawing/paths.h"
#include "engine/flash/player/clips.h"
#include "tests/engine/flash/flash_fixture.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

// One language of an image. strings[i] is the text of ids[i] in LanguageImage, and the list may be
// shorter than the ids, which leaves the last ids without a text.
struct Column {
    std::string code;
    std::vector<std::string> strings;
};

// Escapes nothing, so a text with a quote or a backslash in it would break the JSON.
std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// The data tree image of a language file.
std::vector<uint8_t> LanguageImage(int32_t version, const std::vector<uint64_t>& ids,
                                   const std::vector<Column>& columns) {
    std::string json = R"({"name": "LanguageFile", "type": "LanguageFile", "children": [)";
    json += R"({"name": "VersionMajor", "type": "SINT32", "value": )" + std::to_string(version) + "},";
    json += R"({"name": "VersionMinor", "type": "SINT32", "value": 0},)";
    json += R"({"name": "Hashcodes", "type": "UINT64", "array": true, "values": [)";
    for (size_t i = 0; i < ids.size(); ++i) {
        // The ids go in as hex strings, since a JSON number held as a double is exact only up to
        // 2^53. "0x", sixteen digits and the terminator take 19 bytes at most.
        char hex[24];
        std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(ids[i]));
        json += (i ? ", " : "") + Quoted(hex);
    }
    json += R"(]}, {"name": "Languages", "type": "LanguageRecord", "array": true, "values": [)";
    for (size_t c = 0; c < columns.size(); ++c) {
        // The std::string is needed here: the conditional gives a const char*, and two pointers
        // cannot be added.
        json += (c ? ", " : "") +
                std::string(R"({"children": [{"name": "LanguageId", "type": "STRING", "value": )") +
                Quoted(columns[c].code) +
                R"(}, {"name": "Strings", "type": "STRING", "array": true, "values": [)";
        for (size_t i = 0; i < columns[c].strings.size(); ++i)
            json += (i ? ", " : "") + Quoted(columns[c].strings[i]);
        // Closes the Strings node and its record; the same characters after the loop close
        // Languages and the root.
        json += "]}]}";
    }
    json += "]}]}";
    JsonValue value;
    std::string error;
    XmbTree tree;
    std::vector<uint8_t> image;
    // EXPECT and not ASSERT, because ASSERT returns without a value and would not compile in a
    // function that returns the image. A failed step is reported with its error and the function
    // still goes on.
    EXPECT_TRUE(ParseJson(json, &value, &error)) << error;
    EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    return image;
}

// n ids spaced by 10 from `first`, with texts "<prefix><i>".
struct Numbered {
    std::vector<uint64_t> ids;
    std::vector<std::string> texts;
    Numbered(uint32_t n, uint64_t first, const std::string& prefix) {
        for (uint32_t i = 0; i < n; ++i) {
            // With first = 100 the ids are 100, 110, 120 and so on. The gap means that the id
            // right after any of these is free, which the tests use to ask for a missing one.
            ids.push_back(first + 10 * i);
            texts.push_back(prefix + std::to_string(i));
        }
    }
};

// Files linked into the manager for one test, unlinked at its end.
class LanguageFiles : public ::testing::Test {
  protected:
    // Runs before files_ is destroyed, so no file is freed while it is still linked. A file that a
    // test has unlinked itself is passed to Unlink a second time here.
    ~LanguageFiles() override {
        for (auto& file : files_)
            g_LanguageFileManager.Unlink(*file);
        g_LanguageFileManager.SetLanguage(0);
    }
    // The reference stays good when later loads make files_ grow, as the vector holds pointers and
    // the file itself does not move. ReadImage's result is not checked, so an image that adds
    // nothing can be loaded too. The tests pass a temporary image, which is gone by the time they
    // look texts up.
    LanguageFile& Load(const std::vector<uint8_t>& image) {
        files_.push_back(std::make_unique<LanguageFile>());
        files_.back()->ReadImage(image.data(), image.size());
        g_LanguageFileManager.Link(*files_.back());
        return *files_.back();
    }
    std::vector<std::unique_ptr<LanguageFile>> files_;
};

TEST_F(LanguageFiles, IdZeroIsEmptyAndAnythingElseUnknownWithoutAFile) {
    // Holds only when the tests run earlier in the process have unlinked their files; with a file
    // still linked the lookups below would prove nothing.
    ASSERT_EQ(g_LanguageFileManager.Head(), nullptr);
    EXPECT_STREQ(g_LanguageFileManager.GetText(0), "");
    EXPECT_STREQ(g_LanguageFileManager.GetText(12345), "UNKNOWN TEXT");
}

TEST_F(LanguageFiles, FirstAndLastIdsAreFoundBelowAndFromThirtyTwoIds) {
    // The upper half of the unsigned range sorts after the lower half: a signed compare would miss it.
    for (const uint32_t n : {31u, 32u, 33u, 200u}) {
        // The ids start 256 below 0x8000000000000000 and go up by 10, so number 26 is the first
        // one past it. Even the shortest run, with 31 ids, thus has ids in both halves.
        const Numbered numbered(n, 0x7FFFFFFFFFFFFF00ull, "t");
        LanguageFile& file = Load(LanguageImage(2, numbered.ids, {{"EN", numbered.texts}}));
        EXPECT_EQ(file.IdCount(), n);
        EXPECT_FALSE(file.SearchedLinearly());
        EXPECT_STREQ(g_LanguageFileManager.GetText(numbered.ids.front()), "t0") << n;
        EXPECT_STREQ(g_LanguageFileManager.GetText(numbered.ids.back()), numbered.texts.back().c_str()) << n;
        EXPECT_STREQ(g_LanguageFileManager.GetText(numbered.ids[n / 2]), numbered.texts[n / 2].c_str()) << n;
        EXPECT_STREQ(g_LanguageFileManager.GetText(numbered.ids.back() + 1), "UNKNOWN TEXT") << n;
        // The rounds share their first ids, so a file left linked could answer for an id that the
        // next round's file fails to find.
        g_LanguageFileManager.Unlink(file);
    }
}

TEST_F(LanguageFiles, BunchedAndWidelySpreadIdsAreAllFoundAndTheirNeighboursNot) {
    // Ids bunched at both ends of the unsigned range with a few between, so that most index buckets are
    // empty and two hold nearly everything; and ids evenly spread, one or two a bucket.
    std::vector<uint64_t> bunched;
    for (uint64_t i = 0; i < 40; ++i)
        bunched.push_back(1 + i);
    // Five ids from 0x123456789 to 0x1234567890000, each sixteen times the one before.
    for (uint64_t i = 0; i < 5; ++i)
        bunched.push_back(0x0123456789ull << (i * 4));
    for (uint64_t i = 0; i < 40; ++i)
        bunched.push_back(0xFFFFFFFFFFFFFFFFull - 39 + i);
    // The file has to get ascending ids to avoid the linear search, and the binary_search below
    // needs the same order.
    std::sort(bunched.begin(), bunched.end());
    std::vector<uint64_t> spread;
    for (uint64_t i = 0; i < 1000; ++i)
        spread.push_back(0x1000 + i * 7919);
    for (const std::vector<uint64_t>* ids : {&bunched, &spread}) {
        std::vector<std::string> texts;
        for (size_t i = 0; i < ids->size(); ++i)
            texts.push_back("t" + std::to_string(i));
        LanguageFile& file = Load(LanguageImage(2, *ids, {{"EN", texts}}));
        ASSERT_EQ(file.IdCount(), ids->size());
        ASSERT_FALSE(file.SearchedLinearly());
        // Asks the file and not the manager, because the file gives null for a missing id where
        // the manager would give "UNKNOWN TEXT".
        for (size_t i = 0; i < ids->size(); ++i) {
            const uint64_t id = (*ids)[i];
            EXPECT_STREQ(file.FindText(id, 0), texts[i].c_str()) << std::hex << id;
            // Neighbours that are ids themselves are skipped: 2 has none to test, while 40 has 41.
            // Below id 1, and above the largest id where the sum wraps round, the neighbour is 0,
            // for which a file gives null although the manager has an answer of its own.
            for (const uint64_t neighbour : {id - 1, id + 1})
                if (!std::binary_search(ids->begin(), ids->end(), neighbour)) {
                    EXPECT_EQ(file.FindText(neighbour, 0), nullptr) << std::hex << neighbour;
                }
        }
        g_LanguageFileManager.Unlink(file);
    }
}

TEST_F(LanguageFiles, TheFileLoadedLastAnswersFirst) {
    // Id 7 is in both files and the one linked later wins. Id 5 is missing from that one, so the
    // lookup goes on to the older file.
    Load(LanguageImage(2, {5, 7}, {{"EN", {"main five", "main seven"}}}));
    Load(LanguageImage(2, {7}, {{"EN", {"cluster seven"}}}));
    EXPECT_STREQ(g_LanguageFileManager.GetText(7), "cluster seven");
    EXPECT_STREQ(g_LanguageFileManager.GetText(5), "main five");
    EXPECT_EQ(g_LanguageFileManager.FileCount(), 2u);
}

TEST_F(LanguageFiles, CodesAreExactInFilesAndIgnoreCaseInLookups) {
    LanguageFile& file = Load(LanguageImage(2, {1}, {{"en", {"lower"}}, {"FR", {"un"}}}));
    // Each language has one bit, placed by its index, so FR alone gives 1 << 1. Language 0 then
    // has no column, and the lookup below fails although the id is in the file.
    EXPECT_EQ(file.GetPresenceMask(), 1u << 1) << "\"en\" is refused in a file";
    EXPECT_STREQ(g_LanguageFileManager.GetText(1), "UNKNOWN TEXT");
    g_LanguageFileManager.SetLanguage(CLanguageFileManager::GetLanguageIndex("fr"));
    EXPECT_STREQ(g_LanguageFileManager.GetText(1), "un");
    EXPECT_EQ(CLanguageFileManager::GetLanguageIndex("en"), 0);
    // An unknown code gives 0 just as EN does, so the result alone cannot tell the two apart.
    EXPECT_EQ(CLanguageFileManager::GetLanguageIndex("XX"), 0);
    EXPECT_EQ(CLanguageFileManager::GetLanguageIndex("flash"), 12);
    EXPECT_EQ(CLanguageFileManager::GetLanguageIndex("Id"), 13);
}

TEST_F(LanguageFiles, AnotherMajorVersionAddsNothing) {
    // The same image with version 2 would be taken, as in the other tests. Here neither the column
    // nor the ids are kept.
    LanguageFile& file = Load(LanguageImage(3, {1}, {{"EN", {"three"}}}));
    EXPECT_EQ(file.GetPresenceMask(), 0u);
    EXPECT_EQ(file.IdCount(), 0u);
    EXPECT_STREQ(g_LanguageFileManager.GetText(1), "UNKNOWN TEXT");
}

TEST_F(LanguageFiles, UnsortedIdsAreSearchedOneByOne) {
    Numbered numbered(40, 100, "u");
    // Ids and texts are swapped alike, so each id keeps its text: 400 with "u30" now stands
    // fourth, and 130 with "u3" takes its place. Only the order is broken, and one such pair is
    // enough to make the file search linearly.
    std::swap(numbered.ids[3], numbered.ids[30]);
    std::swap(numbered.texts[3], numbered.texts[30]);
    LanguageFile& file = Load(LanguageImage(2, numbered.ids, {{"EN", numbered.texts}}));
    EXPECT_TRUE(file.SearchedLinearly());
    for (size_t i = 0; i < numbered.ids.size(); ++i)
        EXPECT_STREQ(g_LanguageFileManager.GetText(numbered.ids[i]), numbered.texts[i].c_str()) << i;
}

TEST_F(LanguageFiles, MissingColumnOrStringGivesUnknownText) {
    // Two ids but one text, and no second language. A missing column does not fall back to EN.
    Load(LanguageImage(2, {1, 2}, {{"EN", {"only one"}}}));
    g_LanguageFileManager.SetLanguage(1);
    EXPECT_STREQ(g_LanguageFileManager.GetText(1), "UNKNOWN TEXT") << "no FR column";
    g_LanguageFileManager.SetLanguage(0);
    EXPECT_STREQ(g_LanguageFileManager.GetText(2), "UNKNOWN TEXT") << "the EN column is one short";
}

TEST_F(LanguageFiles, AvailableLanguagesLeaveFlashAndIdOut) {
    const uint32_t before = g_LanguageFileManager.AvailableMask();
    LanguageFile& file =
        Load(LanguageImage(2, {1}, {{"EN", {"a"}}, {"FR", {"b"}}, {"FLASH", {"/:t"}}, {"ID", {"x"}}}));
    // Bits 0 and 1 are EN and FR, bits 12 and 13 FLASH and ID. The file reports all four, while
    // the manager's mask below keeps only 0x3.
    EXPECT_EQ(file.GetPresenceMask(), 0x3003u);
    g_LanguageFileManager.RefreshAvailableMask();
    EXPECT_EQ(g_LanguageFileManager.AvailableMask(), 0x3u);
    EXPECT_FALSE(g_LanguageFileManager.GatheringMask());
    (void)before;
}

TEST_F(LanguageFiles, FlashTextsAreFoundByTheirPathIgnoringCase) {
    LanguageFile& file = Load(LanguageImage(
        2, {1, 2},
        {{"EN", {"Title", "Summary"}}, {"FR", {"Titre", "Resume"}}, {"FLASH", {"/hud:title", ""}}}));
    // The path's place in the FLASH column picks the text: "/hud:title" is first, so language 1
    // gives its first string. No entry of the column is "/hud:summary", so the next lookup finds
    // nothing.
    EXPECT_STREQ(file.GetFlashText(1, "/HUD:Title"), "Titre");
    EXPECT_EQ(file.GetFlashText(0, "/hud:summary"), nullptr);
}

}  // namespace

// ---- The FLASH column against a movie of the content tool -----------------------------------------------

namespace {

// A movie whose root shows one clip "hud" (placed by hand, as the movie's timeline would).
std::vector<uint8_t> HudMovie() {
    zorva::tools::VmfMovie movie;
    movie.highestCharacterId = 2;
    movie.spriteInstances = 4;
    movie.displayEntries = 8;
    // AddHud picks this movie's tags by number and repeats the 1 and the 4 given here, so a change
    // to the tags must be made there too.
    movie.root.Sprite(1, 4).ShowFrame();
    movie.root.ShowFrame();
    return zorva::test::WriteMovie(movie);
}

// Takes the entry and the sprite from the player's own pools, whose sizes HudMovie sets. The entry
// gets its name and its instance before it goes into the root's display list, where FindClip then
// finds the clip as "/hud".
flash::Sprite* AddHud(flash::Player& player) {
    flash::DisplayEntry* entry = player.entries.Take();
    entry->depth = 1;
    std::strncpy(entry->name, "hud", sizeof entry->name - 1);
    flash::Sprite* clip = player.sprites.Take();
    clip->Init(&player.root, entry, &player.entries);
    clip->Start(&player.tags[1], &player.tags[2], 1, 4, player.nextInstanceId++, player.root.currentFrame);
    entry->instance = clip;
    player.root.displayList.Insert(entry);
    return clip;
}

TEST(LanguageFileFlash, TextsGoToTheirVariablesAndClearingMarksTheClips) {
    const std::vector<uint8_t> movie = HudMovie();
    zorva::test::PlayerBlock block(movie);
    ASSERT_NE(block.handle, nullptr);
    flash::Sprite* hud = AddHud(*block.player());
    ASSERT_EQ(flash::FindClip(&block.player()->root, "/hud"), hud);
    // The third path names a clip that the movie does not have; the push must get past it.
    const std::vector<uint8_t> image = LanguageImage(2, {1, 2, 3},
                                                     {{"EN", {"Title", "Summary", "Gone"}},
                                                      {"FR", {"Titre", "Resume", "Parti"}},
                                                      {"FLASH", {"/hud:title", "", "/nothere:gone"}}});
    LanguageFile file;
    ASSERT_TRUE(file.ReadImage(image.data(), image.size()));
    file.PushFlashTexts(1, block.handle);
    char text[32] = {};
    ASSERT_TRUE(flash::Player::GetVariableText(block.handle, "/hud:title", text, sizeof text));
    EXPECT_STREQ(text, "Titre");
    // Taken away by hand, so that finding the flag set at the end proves that ClearFlashTexts set
    // it.
    hud->flags &= ~uint32_t(flash::kClipOwnsVariables);
    file.ClearFlashTexts(block.handle);
    // The variable is emptied and not removed, so reading it still succeeds. The buffer held
    // "Titre" until now, so a read that wrote nothing would show.
    ASSERT_TRUE(flash::Player::GetVariableText(block.handle, "/hud:title", text, sizeof text));
    EXPECT_STREQ(text, "");
    EXPECT_NE(hud->flags & flash::kClipOwnsVariables, 0u);
}

}  // namespace
