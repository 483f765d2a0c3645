/*
 * Builds small chapter trees by hand and checks their order, numbering, unlocking, trigger zones,
 * progress, texts and the setups attached to them. A fixture creates each chapter, puts it by id
 * into a fake world and initialises it, so a parent is made before its children. That world stands
 * in for the game: it supplies the hero's place and the progress figures and merely records the
 * chapter switches asked for. Chapter setups are bound to their entities first, then activated,
 * which lists them with their chapter, and are taken back with Deactivate and Unbind. The world
 * pointers and the list of root chapters are global, so the fixture ends every chapter before it
 * lets go of the world.
 */
#include "game/world/chapters/chapter.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/core/progress/chunk_stream.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/world/chapters/chapter_setup.h"
#include "game/world/language/language_file.h"
#include "game/world/zones/zone.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

// The entities of the test by id, a hero the test moves, and the switch requests the chapters make.
class ChapterTestWorld final : public MapBehaviorWorld, public CChapterWorld {
  public:
    bool HeroPosition(Vec4& out) override {
        out = hero;
        return true;
    }
    // Records the request and switches nothing: the current chapter changes only when a test
    // assigns it, so one request can be looked at without its consequences.
    void RequestCurrent(CChapter& leaf, bool firstFlag, bool secondFlag) override {
        requests.push_back({&leaf, firstFlag, secondFlag});
    }
    CChapter* CurrentChapter() override { return current; }
    bool UnlockAllSequences() override { return cheat; }
    int32_t FinishedSequences() override { return sequences; }
    float Spectrometer() override { return spectrometer; }

    struct Request {
        CChapter* leaf;
        bool first, second;
    };
    // Far outside the ball of radius 5 used by the trigger zone test, so a hero that has not been
    // moved triggers nothing there.
    Vec4 hero = {50, 0, 0, 1};
    std::vector<Request> requests;
    bool cheat = false;
    int32_t sequences = 0;
    float spectrometer = 0.0f;
    CChapter* current = nullptr;
};

class Chapters : public ObjectModelTest {
  protected:
    // Both roles are played by the one object: entity lookup by id, and the chapters' view of the
    // game. They are set before the first chapter is made.
    Chapters() {
        SetBehaviorWorld(&world);
        SetChapterWorld(&world);
    }
    ~Chapters() override {
        // Children before parents: each leaves its list.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            (*it)->Term();
        // The chapters are destroyed only after every one of them has been terminated, and before
        // the world they may ask is withdrawn.
        made.clear();
        SetChapterWorld(nullptr);
        SetBehaviorWorld(nullptr);
    }

    // Makes a chapter with the given place in the tree. Pass init as false when fields must be set
    // or loaded before Init runs. The reference stays valid while more chapters are made, because
    // the vector holds owning pointers and moves just those when it grows; made[i] is the chapter
    // of the i-th call.
    CChapter& Make(const char* chapterName, uint64_t chapterId, uint64_t parentId = 0, float order = 0.0f,
                   uint32_t options = 0, bool init = true) {
        auto chapter = std::make_unique<CChapter>();
        chapter->classDesc = &CChapter::s_ClassDesc;
        chapter->name = chapterName;
        chapter->id = chapterId;
        chapter->parentId = parentId;
        chapter->order = order;
        chapter->chapterOptions = options;
        // Registered before Init, so the chapter can already be found by its id while it
        // initialises.
        world.entities[chapterId] = chapter.get();
        if (init) chapter->Init();
        made.push_back(std::move(chapter));
        return *made.back();
    }
    static std::vector<std::string> Names(const std::vector<CChapter*>& list) {
        std::vector<std::string> names;
        for (const CChapter* c : list)
            names.emplace_back(c->Name());
        return names;
    }

    ChapterTestWorld world;
    std::vector<std::unique_ptr<CChapter>> made;
};

TEST_F(Chapters, SiblingsAreListedByOrderWithEqualOrdersInTheOrderOfInitialisation) {
    CChapter& top = Make("Top", 1);
    // Made first but with the highest order, so it must end up last. OneA and OneB share the order
    // 1 and keep the sequence in which they were initialised.
    Make("Two", 2, 1, 2.0f);
    Make("OneA", 3, 1, 1.0f);
    Make("OneB", 4, 1, 1.0f);
    EXPECT_EQ(Names(top.children), (std::vector<std::string>{"OneA", "OneB", "Two"}));
    EXPECT_EQ(Names(CChapter::Roots()), (std::vector<std::string>{"Top"}));
    // made[3] is OneB, the fourth chapter made.
    EXPECT_EQ(CChapter::FindByName("oneb"), made[3].get()) << "names compare ignoring case";
    EXPECT_EQ(CChapter::FindById(2), made[1].get());
}

TEST_F(Chapters, UnnumberedChaptersHaveNoNumberAndOnlyBitThreeCountsThemForCompletion) {
    CChapter& top = Make("Top", 1);
    CChapter& first = Make("First", 2, 1, 1.0f);
    // 0x2 takes the chapter out of the numbering. The 0xA of the next one is 0x2 with bit 3 (0x8)
    // added, which leaves it unnumbered but makes it count for completion.
    CChapter& marked = Make("Marked", 3, 1, 2.0f, 0x2);
    CChapter& counted = Make("Counted", 4, 1, 3.0f, 0xA);
    CChapter& second = Make("Second", 5, 1, 4.0f);
    EXPECT_EQ(first.GetNumber(), 1);
    EXPECT_EQ(marked.GetNumber(), -1);
    EXPECT_EQ(counted.GetNumber(), -1);
    // Fourth child, yet number 2: the two unnumbered siblings before it use up no number.
    EXPECT_EQ(second.GetNumber(), 2);
    EXPECT_EQ(top.CountNumberedChildren(), 2);
    EXPECT_EQ(top.GetNumberedChild(2), &second) << "the unnumbered ones are skipped";
    EXPECT_EQ(top.GetNumberedChild(3), nullptr);
    EXPECT_FALSE(marked.CountsForCompletion());
    EXPECT_TRUE(counted.CountsForCompletion());
    EXPECT_EQ(CChapter::GetRootNumber(&top), 1);
    char number[32];
    second.FormatNumber(number, sizeof(number));
    // The root's number, a dot, and the chapter's own number; an unnumbered chapter shows a dash
    // in place of the latter.
    EXPECT_STREQ(number, "1.2");
    marked.FormatNumber(number, sizeof(number));
    EXPECT_STREQ(number, "1.-");
    // The completion of "First" waits for the counted unnumbered sibling after it.
    first.finished = true;
    EXPECT_FALSE(first.IsCompleted());
    counted.finished = true;
    // "Marked" is still unfinished at this point. It lacks bit 3, so it holds nothing back.
    EXPECT_TRUE(first.IsCompleted());
}

TEST_F(Chapters, LeavesFollowEachOtherDepthFirstAcrossParents) {
    Make("A", 1, 0, 1.0f);
    CChapter& a1 = Make("A1", 2, 1, 1.0f);
    // The last leaf under A. Its successor is the first leaf under B, so the walk goes up to the
    // parent, over to the next root and down again.
    CChapter& a2 = Make("A2", 3, 1, 2.0f);
    CChapter& b = Make("B", 4, 0, 2.0f);
    CChapter& b1 = Make("B1", 5, 4, 1.0f);
    EXPECT_EQ(a1.GetNextLeaf(), &a2);
    EXPECT_EQ(a2.GetNextLeaf(), &b1);
    EXPECT_EQ(b1.GetPreviousLeaf(), &a2);
    // The walk does not wrap round: before the first leaf and after the last one there is nothing.
    EXPECT_EQ(a1.GetPreviousLeaf(), nullptr);
    EXPECT_EQ(b1.GetNextLeaf(), nullptr);
    EXPECT_EQ(b.GetFirstLeaf(), &b1);
    EXPECT_EQ(CChapter::FindFirstPlayable(), &a1);
}

TEST_F(Chapters, TheNextChapterPlayedInOrderIsAskedForWithItsReportFlag) {
    Make("A", 1, 0, 1.0f);
    CChapter& a1 = Make("A1", 2, 1, 1.0f, CChapter::kChained);
    Make("A2", 3, 1, 2.0f);  // not played in order: skipped
    Make("B", 4, 0, 2.0f);
    CChapter& b1 = Make("B1", 5, 4, 1.0f, CChapter::kChained | CChapter::kTriggerWithoutReport);
    CChapter& b2 = Make("B2", 6, 4, 2.0f, CChapter::kChained);
    // The position in the order comes from the world's current chapter, so without one there is no
    // place to go on from and no request is made.
    EXPECT_EQ(CChapter::StartNextChapter(), nullptr) << "no current chapter";
    EXPECT_TRUE(world.requests.empty());
    struct Case {
        CChapter* current;
        CChapter* asked;
        bool second;
    };
    // From A1 the search passes over A2, which lacks kChained, and lands on B1 under the next
    // root. The second flag is decided by the chapter asked for, not by the one left: B1 carries
    // kTriggerWithoutReport, giving false, while B2 does not, giving true.
    const Case cases[] = {{&a1, &b1, false}, {&b1, &b2, true}, {&b2, nullptr, false}};
    for (const Case& c : cases) {
        // Cleared for each case, so the size check sees the requests of one call.
        world.requests.clear();
        world.current = c.current;
        EXPECT_EQ(CChapter::StartNextChapter(), c.asked) << c.current->Name();
        if (!c.asked) {
            EXPECT_TRUE(world.requests.empty()) << "the last chapter asks nothing";
            continue;
        }
        ASSERT_EQ(world.requests.size(), 1u) << c.current->Name();
        EXPECT_EQ(world.requests[0].leaf, c.asked);
        EXPECT_FALSE(world.requests[0].first);
        EXPECT_EQ(world.requests[0].second, c.second) << c.current->Name();
    }
}

TEST_F(Chapters, UnlockingCarriesUpTheTreeAndALockedChildLetsItsParentGoOnlyWhenNoSiblingHoldsIt) {
    CChapter& top = Make("Top", 1);
    CChapter& mid = Make("Mid", 2, 1);
    CChapter& leafA = Make("LeafA", 3, 2);
    CChapter& leafB = Make("LeafB", 4, 2);
    // Sets the flag on the leaf and then on each ancestor, so Mid and Top are unlocked without
    // being touched here.
    leafA.SetActive(true);
    EXPECT_TRUE(mid.unlocked && top.unlocked);
    leafB.SetActive(true);
    // Locking goes up the same way, but stops at the first parent that still has an unlocked
    // child: Mid stays because of LeafB, and with it Top.
    leafA.SetActive(false);
    EXPECT_TRUE(mid.unlocked) << "LeafB still holds it";
    leafB.SetActive(false);
    EXPECT_FALSE(mid.unlocked || top.unlocked);
    // A chapter initialised unlocked (restored) unlocks its parents at once.
    CChapter& late = Make("Late", 5, 2, 0.0f, 0, false);
    // Must be set before Init, since it is Init that passes the flag on to the parents. Mid and
    // Top were locked again just above, so the check below can only be met by that.
    late.unlocked = true;
    late.Init();
    EXPECT_TRUE(mid.unlocked && top.unlocked);
}

TEST_F(Chapters, StayingInTheTriggerZoneRaisesOneRequestForTheFirstLeaf) {
    ZoneVolume ball;
    // This ball decides whether the hero is inside: x 1 lies within 5, x 50 does not. The outer
    // sphere and box of 100 contain both positions, so they exclude neither.
    ball.radius = 5.0f;
    CZone zone;
    zone.inclusive = &ball;
    zone.inclusiveCount = 1;
    zone.sphereRadius = 100.0f;
    zone.boxMin = {-100, -100, -100, 1};
    zone.boxMax = {100, 100, 100, 1};
    // The zone has to be active as well, or it would contain nobody.
    zone.props = kZoneActiveAtStart | kZoneActive;
    for (const uint32_t options : {0u, 0x20u}) {
        world.requests.clear();
        // The options are added to the ids, giving 10 and 11, then 42 and 43, because the chapters
        // of the first pass stay alive until the fixture ends.
        CChapter& top = Make("Top", 10 + options, 0, 0.0f, options);
        CChapter& leaf = Make("Leaf", 11 + options, 10 + options);
        top.triggerZone = &zone;
        world.hero = {50, 0, 0, 1};
        // One frame outside first, so that the following frames begin with an entry.
        top.ManageFrame();
        world.hero = {1, 0, 0, 1};
        // The request is raised on the entry alone, recorded in heroInside; the four further
        // frames inside add none.
        for (int frame = 0; frame < 5; ++frame)
            top.ManageFrame();
        ASSERT_EQ(world.requests.size(), 1u) << "options " << options;
        EXPECT_EQ(world.requests[0].leaf, &leaf);
        EXPECT_FALSE(world.requests[0].first);
        EXPECT_EQ(world.requests[0].second, options == 0) << "bit 5 clears the second flag";
        world.hero = {50, 0, 0, 1};
        top.ManageFrame();
        world.hero = {0, 0, 0, 1};
        top.ManageFrame();
        EXPECT_EQ(world.requests.size(), 2u) << "leaving and entering again asks again";
        top.Respawn();
        // Respawning forgets that the hero was inside.
        EXPECT_FALSE(top.heroInside);
    }
}

TEST_F(Chapters, AChainedChapterBeginsOnlyOnceThePreviousChainedLeafIsUnlocked) {
    CZone zone;
    Make("Top", 1);
    CChapter& first = Make("First", 2, 1, 1.0f, 0x1);
    Make("Plain", 3, 1, 2.0f);
    CChapter& chained = Make("Chained", 4, 1, 3.0f, 0x1);
    chained.triggerZone = &zone;
    // Activation is evaluated on demand, so the test calls it after each change. First is still
    // locked here, which keeps Chained from being enabled although it has a zone.
    chained.UpdateActivation(false);
    EXPECT_FALSE(chained.stateFlags & kEntityEnabled);
    first.SetActive(true);
    chained.UpdateActivation(false);
    EXPECT_TRUE(chained.stateFlags & kEntityEnabled) << "the unchained leaf between is passed over";
    // Once the chapter itself is unlocked its zone has done its work, and the next evaluation
    // disables it.
    chained.SetActive(true);
    chained.UpdateActivation(false);
    EXPECT_FALSE(chained.stateFlags & kEntityEnabled) << "an unlocked chapter watches no zone";
}

TEST_F(Chapters, FinishingTheLastCountedChildDoublesTheParentsTime) {
    CChapter& top = Make("Top", 1);
    CChapter& a = Make("A", 2, 1, 1.0f);
    CChapter& extra = Make("Extra", 3, 1, 2.0f, 0x2);
    CChapter& b = Make("B", 4, 1, 3.0f);
    top.finished = false;
    // Adding time also marks the chapter finished, and the parent's time is updated with it; the
    // parent's own flag waits for the other children that count.
    a.AddPlayTime(10.0f);
    EXPECT_FLOAT_EQ(top.playTime, 10.0f);
    EXPECT_FALSE(top.finished) << "B is not finished: the parent keeps its flag";
    // Written directly, so Extra has time but is not finished. With 0x2 and no bit 3 it does not
    // hold the parent back, yet its time is part of the sum.
    extra.playTime = 1.0f;
    b.AddPlayTime(20.0f);
    EXPECT_TRUE(top.finished);
    // The total is taken from the children afresh, (10 + 1 + 20) x 2 = 62, and not added to the 10
    // already there.
    EXPECT_FLOAT_EQ(top.playTime, (10.0f + 1.0f + 20.0f) * 2.0f);
    CChapter::ResetAllProgress();
    EXPECT_FALSE(top.finished || a.finished || b.finished);
    EXPECT_EQ(top.playTime, 0.0f);
}

TEST_F(Chapters, PlayTimeAndTheFinishedFlagSurviveTheSavedGame) {
    CChapter& saved = Make("Saved", 1);
    saved.playTime = 42.5f;
    saved.finished = true;
    CChunkWriter stream;
    ASSERT_TRUE(stream.Create(4096));
    saved.SaveContext(stream);
    // The chunk is looked up by its tag, within the stream's current chunk.
    const uint32_t* chunk = stream.FindChunk(nullptr, ChunkTag("CHA"), stream.CurrentChunk());
    ASSERT_NE(chunk, nullptr);
    // The version is in the top 8 bits of the chunk's first word.
    EXPECT_EQ(chunk[0] >> 24, 1u) << "version 1";
    // Another chapter with another id reads the data back, so the saved chunk is not tied to the
    // chapter that wrote it.
    CChapter& restored = Make("Restored", 2);
    restored.RestoreContext(stream);
    EXPECT_FLOAT_EQ(restored.playTime, 42.5f);
    EXPECT_TRUE(restored.finished);
}

TEST_F(Chapters, TheSummaryFallsBackToTheParentsThenToAFixedText) {
    // Ids and strings are paired by index: hash code 7 is the first id, so it stands for the first
    // string, "Parent summary". There is one language, EN, at index 0.
    std::vector<uint8_t> image = XmbImageFromJson(R"({"name": "LanguageFile", "type": "LanguageFile",
      "children": [{"name": "VersionMajor", "type": "SINT32", "value": 2},
        {"name": "Hashcodes", "type": "UINT64", "array": true, "values": [7]},
        {"name": "Languages", "type": "LanguageRecord", "array": true, "values": [{"children": [
          {"name": "LanguageId", "type": "STRING", "value": "EN"},
          {"name": "Strings", "type": "STRING", "array": true, "values": ["Parent summary"]}]}]}]})");
    LanguageFile file;
    ASSERT_TRUE(file.Read(oxXMBNode::InitFromBuffer(image.data(), image.size())));
    g_LanguageFileManager.Link(file);
    g_LanguageFileManager.SetLanguage(0);
    CChapter& top = Make("Top", 1);
    CChapter& leaf = Make("Leaf", 2, 1);
    CChapter& lone = Make("Lone", 3);
    top.summary = 7;
    // The leaf has no summary of its own, so the text is looked for one level up. Lone has no
    // parent, and its id is unknown, which leaves the fixed text.
    EXPECT_STREQ(leaf.GetSummaryText(), "Parent summary");
    lone.summary = 99;  // an id no file holds
    EXPECT_STREQ(lone.GetSummaryText(), "_no_summary_");
    // The manager is global and the file is local to this test, so it must be unlinked before it
    // goes out of scope.
    g_LanguageFileManager.Unlink(file);
}

// A chapter's video is shared with the hidden siblings right after it that carry the mark: all of them
// must have it. A hidden sibling without the mark, or one after the next listed chapter, does not count.
TEST_F(Chapters, HasVideoIsAndedWithTheFollowingHiddenSiblingsThatShareIt) {
    Make("Top", 1);
    CChapter& first = Make("First", 2, 1, 1.0f);
    CChapter& shared = Make("Shared", 3, 1, 2.0f);
    CChapter& unmarked = Make("Unmarked", 4, 1, 3.0f);
    CChapter& second = Make("Second", 5, 1, 4.0f);
    CChapter& later = Make("Later", 6, 1, 5.0f);
    first.hasVideo = second.hasVideo = true;
    shared.chapterOptions = CChapter::kUnnumbered | CChapter::kSharedVideo;
    shared.hasVideo = true;
    unmarked.chapterOptions = CChapter::kUnnumberedMarked;  // hidden, no mark: its flag is not asked
    later.chapterOptions = CChapter::kUnnumbered | CChapter::kSharedVideo;  // after Second
    // Own flag true, Shared's flag true. Unmarked has no video, but it is not asked, so the result
    // stands.
    EXPECT_TRUE(first.HasVideo());
    shared.hasVideo = false;
    EXPECT_FALSE(first.HasVideo());
    EXPECT_FALSE(second.HasVideo());  // Later shares Second's and has none
    later.hasVideo = true;
    EXPECT_TRUE(second.HasVideo());
    // A listed sibling marked is no hidden one: it ends the run.
    shared.chapterOptions = CChapter::kSharedVideo;
    // Shared is now a listed chapter, so no sibling is left to share with and First's own flag
    // decides. Shared still has no video.
    EXPECT_TRUE(first.HasVideo());
    EXPECT_FALSE(unmarked.HasVideo());
}

// The finished chapters are counted at every level of the tree.
TEST_F(Chapters, TheFinishedChaptersAreCountedThroughTheWholeTree) {
    CChapter& top = Make("Top", 1, 0, 1.0f);
    // Three levels deep, so a count that looked at the roots or at the leaves alone would miss
    // some of the three.
    CChapter& mid = Make("Mid", 2, 1, 1.0f);
    CChapter& leaf = Make("Leaf", 3, 2, 1.0f);
    Make("Other", 4, 0, 2.0f);
    EXPECT_EQ(CChapter::CountFinished(), 0);
    leaf.finished = true;
    EXPECT_EQ(CChapter::CountFinished(), 1);
    mid.finished = top.finished = true;
    EXPECT_EQ(CChapter::CountFinished(), 3);
}

TEST_F(Chapters, SkipMenuRequirementsTakeTheHighestAlongTheChainUnlessTheCheatIsSet) {
    CChapter& top = Make("Top", 1);
    CChapter& leaf = Make("Leaf", 2, 1);
    // Each chapter sets one of the two limits, so the leaf's requirement has to be gathered from
    // the chain: 3 sequences from the parent, 0.5 from itself.
    top.sequencesForSkipMenus = 3;
    leaf.spectrometerForSkipMenus = 0.5f;
    world.sequences = 3;
    world.spectrometer = 0.25f;
    int32_t sequences = -1;
    float spectrometer = -1.0f;
    // The sequences suffice, 3 of 3, but 0.25 is below 0.5. The outputs are filled in although the
    // answer is false, so a caller can show what is missing.
    EXPECT_FALSE(leaf.MeetsSkipMenuRequirements(&sequences, &spectrometer));
    EXPECT_EQ(sequences, 3);
    EXPECT_FLOAT_EQ(spectrometer, 0.5f);
    world.spectrometer = 0.5f;
    // Reaching a limit exactly is enough.
    EXPECT_TRUE(leaf.MeetsSkipMenuRequirements(&sequences, &spectrometer));
    world.spectrometer = 0.0f;
    world.cheat = true;
    sequences = -1;
    EXPECT_TRUE(leaf.MeetsSkipMenuRequirements(&sequences, &spectrometer));
    EXPECT_EQ(sequences, -1) << "the cheat answers before the outputs are written";
}

// ---- Chapter setups -------------------------------------------------------------------------------------

class ReactivationCounter final : public CEntity {
  public:
    void UpdateActivation(bool force) override {
        ++calls;
        lastForce = force;
    }
    int calls = 0;
    bool lastForce = false;
};

TEST_F(Chapters, ASetupAnswersForItsChapterAndItsChildrenAndReactivatesOnlyEntitiesOfOtherBanks) {
    CChapter& top = Make("Top", 1);
    CChapter& leaf = Make("Leaf", 2, 1);
    // These are bare addresses with no bank behind them. The code may compare them for equality
    // but must not read through them in this test.
    CResourceBank* setupBank = reinterpret_cast<CResourceBank*>(uintptr_t{0x1000});
    CResourceBank* otherBank = reinterpret_cast<CResourceBank*>(uintptr_t{0x2000});
    ReactivationCounter own, other, plain;
    own.bank = setupBank;
    other.bank = otherBank;
    plain.bank = otherBank;
    world.entities[100] = &own;
    world.entities[101] = &other;
    world.entities[102] = &plain;
    CEntitySetup entries[3];
    // Both have the option to reactivate, and differ in their bank; the third entity is in the
    // other bank but lacks the option. Exactly one of the three therefore meets both conditions.
    entries[0].entityId = 100, entries[0].options = CEntitySetup::kReactivateAlways;
    entries[1].entityId = 101, entries[1].options = CEntitySetup::kReactivateAlways | 0x1;
    entries[2].entityId = 102;
    CChapterSetup setup;
    setup.bank = setupBank;
    setup.chapterId = 1;
    setup.entitySetups = entries;
    setup.entitySetupCount = 3;
    // Resolves the ids to entities and to the chapter. It has to come before Activate, which works
    // with what was found.
    setup.Bind();
    leaf.SetActive(true);
    setup.Activate();
    EXPECT_EQ(own.calls, 0) << "an entity of the setup's own bank";
    EXPECT_EQ(other.calls, 1);
    EXPECT_FALSE(other.lastForce);
    EXPECT_EQ(plain.calls, 0) << "without option 0x2 and without the switch's first flag";
    // The leaf has no setup of its own: its parent's answers.
    const CEntitySetup* found = leaf.FindEntitySetup(other);
    ASSERT_NE(found, nullptr);
    // The entry's flags carry the options of the entity setup unchanged, here 0x1 beside the
    // reactivation option.
    EXPECT_EQ(found->entry.flags, CEntitySetup::kReactivateAlways | 0x1u);
    // made[0] is Top, an entity that no entry names, so there is nothing to find for it.
    EXPECT_EQ(leaf.FindEntitySetup(*made[0]), nullptr);
    EXPECT_EQ(top.setups.size(), 1u);
    setup.Deactivate();
    EXPECT_TRUE(top.setups.empty());
    EXPECT_EQ(leaf.FindEntitySetup(other), nullptr);
    setup.Unbind();
    // The entries are a local array that the setup did not allocate, so they are taken away from
    // it before its destructor runs.
    setup.entitySetups = nullptr;
    setup.entitySetupCount = 0;
}

// Kind 5 ("EntryStream") hands the entity a start state; the other kinds carry none yet.
TEST_F(Chapters, AnEntryStreamCustomSetupBecomesTheEntrysStartState) {
    CEntitySetup entries[2];
    entries[0].customSetup.kind = CCustomSetup::kEntryStream;
    entries[0].customSetup.entryStreamId = 0x41530001;
    entries[1].customSetup.kind = 4;
    CChapterSetup setup;
    setup.entitySetups = entries;
    setup.entitySetupCount = 2;
    setup.Bind();
    // The start state points at the custom setup inside the same entry, so it is valid as long as
    // the entries are, and Unbind sets it back to null.
    EXPECT_EQ(entries[0].entry.startState, &entries[0].customSetup);
    // An unresolved container does not prevent the start state: the entry gets it with a null
    // stream.
    EXPECT_EQ(entries[0].customSetup.entryStream, nullptr) << "no bank holds the container";
    EXPECT_EQ(entries[1].entry.startState, nullptr);
    setup.Unbind();
    EXPECT_EQ(entries[0].entry.startState, nullptr);
    setup.entitySetups = nullptr;
    setup.entitySetupCount = 0;
}

TEST_F(Chapters, ASetupWhoseChapterIsMissingRegistersNowhere) {
    CChapter& top = Make("Top", 1);
    CChapterSetup setup;
    // No chapter has this id. Bind leaves the pointer null, and Activate must cope with that and
    // leave the setup unregistered.
    setup.chapterId = 77;
    setup.Bind();
    setup.Activate();
    EXPECT_EQ(setup.chapter, nullptr);
    EXPECT_FALSE(setup.registered);
    EXPECT_TRUE(top.setups.empty());
}

TEST_F(Chapters, TheReadersTakeTheKeysAndTheirDefaults) {
    std::vector<uint8_t> image = ItemTree(R"(
      {"name": "ParentChapter", "type": "UINT64", "value": 5},
      {"name": "Order", "type": "FLOAT", "value": 2.5},
      {"name": "ChapterOptions", "type": "UINT32", "array": true, "values": [10]},
      {"name": "Title", "type": "UINT64", "value": 9},
      {"name": "InitialWounds", "type": "Wound", "array": true, "values": [
        {"children": [{"name": "Type", "type": "SINT32", "value": 3}]}]},
      {"name": "TipsEnable", "type": "UINT32", "array": true, "values": [1, 2]},
      {"name": "HasVideo", "type": "BOOL", "value": true},
      {"name": "Objective", "type": "Objective", "array": true, "values": [
        {"children": [{"name": "Text", "type": "UINT64", "value": 12}]}]})");
    CChapter& chapter = Make("Read", 1, 0, 0.0f, 0, false);
    // Loaded without Init, so the checks see what the reader stored and nothing that
    // initialisation would add.
    chapter.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    EXPECT_EQ(chapter.parentId, 5u);
    EXPECT_FLOAT_EQ(chapter.order, 2.5f);
    EXPECT_EQ(chapter.chapterOptions, 10u);
    EXPECT_EQ(chapter.title, 9u);
    // The tree has no difficulty, so this is the default. The same goes for the wound's zone of 16
    // below: just its type is given.
    EXPECT_EQ(chapter.difficulty, 2);
    ASSERT_EQ(chapter.initialWounds.size(), 1u);
    EXPECT_EQ(chapter.initialWounds[0].zone, 16);
    EXPECT_EQ(chapter.initialWounds[0].kind, 3);
    EXPECT_EQ(chapter.tipGroups[1], 2u);
    EXPECT_TRUE(chapter.hasVideo);
    EXPECT_EQ(chapter.objective, nullptr) << "no bank memory without a bank";
    chapter.ClearRuntime();
}

}  // namespace
}  // namespace zorva::test

namespace zorva::test {
namespace {

// An NPC as the chapter setup sees it: of class 'ANPC', counting the guard orders it receives.
class GuardCounter final : public CEntity {
  public:
    // Keeps the sender and the flag as they arrive, so a test can see who gave the order and in
    // which state the message came.
    int32_t OnMsgNPCGuard(CEntity* sender, CMsgNPCGuard& message) override {
        ++orders;
        lastSender = sender;
        lastFlag = message.accepted;
        return 1;
    }
    int orders = 0;
    CEntity* lastSender = nullptr;
    // Neither 0 nor 1, so an order that arrived with flag 0 can be told from no order at all.
    uint8_t lastFlag = 0xFF;
};

// An entity is taken for an NPC by the code in its class description, not by its C++ type: a
// GuardCounter without this description counts as something else.
CEntityClassDesc s_npcClass = {.code = MakeClassCode("ANPC"), .parent = &CEntity::s_ClassDesc};

TEST_F(Chapters, ACustomSetupIsReadAsItsKindWithTheKeysOfThatKind) {
    // The kind comes from "if", given either as an array of one number or as a node with a "Type"
    // child. It then decides which keys of "then" are read: kind 1 takes behaviour, vehicle and
    // flag, kind 5 takes the stream and ignores a behaviour beside it, and kinds 0 and 6 take
    // nothing.
    const struct {
        const char* node;
        int32_t kind;
        uint64_t behavior, vehicle, stream;
        bool firstGuardDone;
    } cases[] = {
        {R"({"name": "if", "type": "SINT32", "array": true, "values": [1]},
            {"name": "then", "type": "Guard", "children": [
              {"name": "GuardingBehavior", "type": "UINT64", "value": 7},
              {"name": "FirstGuardDone", "type": "BOOL", "value": true},
              {"name": "Vehicle", "type": "UINT64", "value": 8}]})",
         1, 7, 8, 0, true},
        {R"({"name": "if", "type": "SINT32", "array": true, "values": [1]},
            {"name": "then", "type": "Guard", "children": [{"name": "Vehicle", "type": "UINT64", "value": 8}]})",
         1, 0, 8, 0, false},
        {R"({"name": "if", "type": "Kind", "children": [{"name": "Type", "type": "SINT32", "value": 5}]},
            {"name": "then", "type": "Stream", "children": [{"name": "EntryStream", "type": "UINT64", "value": 9},
              {"name": "GuardingBehavior", "type": "UINT64", "value": 7}]})",
         5, 0, 0, 9, false},
        {R"({"name": "if", "type": "SINT32", "array": true, "values": [0]},
            {"name": "then", "type": "Guard", "children": [{"name": "GuardingBehavior", "type": "UINT64", "value": 7}]})",
         0, 0, 0, 0, false},
        {R"({"name": "if", "type": "SINT32", "array": true, "values": [6]},
            {"name": "then", "type": "Guard", "children": [{"name": "Vehicle", "type": "UINT64", "value": 8}]})",
         6, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> image = ItemTree(c.node);
        CCustomSetup setup;
        // A leftover value from before. The rows that expect 0 fail if the reader leaves the field
        // alone when the key is missing or belongs to another kind.
        setup.guardingBehaviorId = 99;
        ReadCustomSetup(oxXMBNode::InitFromBuffer(image.data(), image.size()), setup);
        EXPECT_EQ(setup.kind, c.kind) << c.node;
        EXPECT_EQ(setup.guardingBehaviorId, c.behavior) << c.node;
        EXPECT_EQ(setup.vehicleId, c.vehicle) << c.node;
        EXPECT_EQ(setup.entryStreamId, c.stream) << c.node;
        EXPECT_EQ(setup.firstGuardDone, c.firstGuardDone) << c.node;
    }
}

// A guard set-up without its behaviour still finds its vehicle; unlocking the chapter orders each NPC of a
// guard set-up to guard, once, with flag 0 and the NPC as sender; kinds 0 and 6 and a non-NPC get nothing.
TEST_F(Chapters, UnlockingTheChapterOrdersTheNpcsOfGuardSetupsToGuard) {
    CChapter& top = Make("Top", 1);
    GuardCounter npc, plainNpc, kindSix, notNpc;
    npc.name = "Guard", npc.classDesc = &s_npcClass;
    plainNpc.classDesc = &s_npcClass;
    kindSix.classDesc = &s_npcClass;
    ReactivationCounter vehicle;
    world.entities[100] = &npc;
    world.entities[101] = &plainNpc;
    world.entities[102] = &kindSix;
    // The same C++ type as the others but without the NPC class description; its entry below is a
    // guard set-up all the same, so the class is what excludes it.
    world.entities[103] = &notNpc;
    world.entities[200] = &vehicle;
    CEntitySetup entries[4];
    // Entry i names entity 100 + i, so entry 0 is the guard, 1 the plain NPC, 2 the one of kind 6
    // and 3 the non-NPC.
    for (int i = 0; i < 4; ++i)
        entries[i].entityId = 100 + uint64_t(i);
    entries[0].customSetup.kind = CCustomSetup::kGuard;
    // No behaviour id is given. The vehicle is resolved independently of it, so one missing
    // reference does not lose the other.
    entries[0].customSetup.vehicleId = 200;
    entries[2].customSetup.kind = 6;
    entries[3].customSetup.kind = CCustomSetup::kGuard;
    CChapterSetup setup;
    setup.chapterId = 1;
    setup.entitySetups = entries;
    setup.entitySetupCount = 4;
    setup.Bind();
    EXPECT_EQ(entries[0].customSetup.guardingBehavior, nullptr);
    EXPECT_EQ(entries[0].customSetup.vehicle, &vehicle);
    EXPECT_EQ(entries[0].entry.startState, nullptr) << "a guard set-up is no start state";
    setup.Activate();
    EXPECT_EQ(npc.orders, 0) << "the chapter is still locked";
    // The orders go out on the change from locked to unlocked, through the setups registered with
    // the chapter by then. Unlocking it a second time is no change and sends nothing.
    top.SetActive(true);
    EXPECT_EQ(npc.orders, 1);
    EXPECT_EQ(npc.lastSender, &npc);
    EXPECT_EQ(npc.lastFlag, 0);
    EXPECT_EQ(plainNpc.orders, 0) << "no custom set-up";
    EXPECT_EQ(kindSix.orders, 0);
    EXPECT_EQ(notNpc.orders, 0) << "not an NPC";
    top.SetActive(true);
    EXPECT_EQ(npc.orders, 1) << "an unlocked chapter orders nothing again";
    // Drops the resolved pointers, so the entries do not keep referring to entities after the
    // setup has let go of them.
    setup.Unbind();
    EXPECT_EQ(entries[0].customSetup.vehicle, nullptr);
    setup.entitySetups = nullptr;
    setup.entitySetupCount = 0;
}

}  // namespace
}  // namespace zorva::test
