// Animation variable lists: the id rule of SetId, the clamp of SetFloat, names and texts kept at their
// lengths, the value before the first change kept as the previous one, Merge and the capture of the
// library's table by name, and a full pool.
#include "game/characters/animation/anim_var_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/platform/memory/memlib.h"
#include "game/characters/animation/animation_manager.h"

namespace {

// The memory library starts before the animation manager and ends after it. The lists are members,
// so their destructors run after TearDown; they are cleared there first, while the manager can
// still take the records back, and the count of 0 catches a leaked record.
class AnimVarListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(g_MemoryLib.Init());
        g_AnimationManager.Init(16);
        // The library's variable table is global, so entries left by another test would otherwise
        // turn up in a capture.
        oxAnmClearVariables();
    }
    void TearDown() override {
        list.Clear();
        other.Clear();
        EXPECT_EQ(g_AnimationManager.VarsInUse(), 0u);
        g_AnimationManager.Term();
        oxAnmClearVariables();
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    // The float's bits are stored in an integer word. Copying the bytes reads them without
    // breaking the aliasing rules.
    static float FloatOf(const oxAnmVariable& v) {
        float f;
        std::memcpy(&f, &v.words[0], 4);
        return f;
    }
    CAnimVarList list, other;
};

TEST_F(AnimVarListTest, SetIdStoresSmallNumbersAsIntegersAndTheRestAsIds) {
    struct Case {
        uint32_t low, high, kind, storedLow, storedHigh;
    };
    // A value counts as an integer when the high word is 0 and the low word is below 10000, or
    // when both words are all ones. The pairs 9999 and 10000 sit on either side of the limit, and
    // {5, 1} shows that a small low word is not enough.
    const Case cases[] = {
        {9999, 0, kAnmVarInt2, 9999, 0},
        {10000, 0, kAnmVar64, 10000, 0},
        {5, 1, kAnmVar64, 5, 1},
        {0xFFFFFFFFu, 0xFFFFFFFFu, kAnmVarInt2, 0xFFFFFFFFu, 0},  // the none id: the integer -1
        {0xFFFFFFFBu, 0, kAnmVar64, 0xFFFFFFFBu, 0},              // -5: large as an unsigned word
        {0, 0, kAnmVarInt2, 0, 0},
        {0xFFFFFFFFu, 0, kAnmVar64, 0xFFFFFFFFu, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.low) + ", " + std::to_string(c.high));
        CAnimVar* record = list.SetId("$Main", c.low, c.high);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->current.type, c.kind);
        EXPECT_EQ(record->current.words[0], c.storedLow);
        EXPECT_EQ(record->current.words[1], c.storedHigh);
        EXPECT_TRUE(record->flags & kAnimVarChanged);
        // Clearing makes the next case start from a new record, not from one that already has a
        // kind.
        list.Clear();
    }
}

TEST_F(AnimVarListTest, ANewRecordKeepsTheNeutralValueAsItsPrevious) {
    struct Case {
        CAnimVar* (*set)(CAnimVarList&);
        uint32_t kind, low, high;
    };
    // The neutral value depends on the setter: SetId uses -1 for an integer and all ones for an
    // id, the others use zero. SetId64 also skips the small-number rule, so its 7 stays a 64-bit
    // value.
    const Case cases[] = {
        {[](CAnimVarList& l) { return l.SetId("a", 3, 0); }, kAnmVarInt2, 0xFFFFFFFFu, 0},
        {[](CAnimVarList& l) { return l.SetId("a", 20000, 0); }, kAnmVar64, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {[](CAnimVarList& l) { return l.SetFloat("a", 0.5f); }, kAnmVarFloat, 0, 0},
        {[](CAnimVarList& l) { return l.SetString("a", "walk"); }, kAnmVarText, 0, 0},
        {[](CAnimVarList& l) { return l.SetId64("a", 7, 0); }, kAnmVar64, 0, 0},
    };
    for (const Case& c : cases) {
        CAnimVar* record = c.set(list);
        ASSERT_NE(record, nullptr);
        EXPECT_STREQ(record->previous.name, "a");
        EXPECT_EQ(record->previous.type, c.kind);
        EXPECT_EQ(record->previous.words[0], c.low);
        EXPECT_EQ(record->previous.words[1], c.high);
        EXPECT_STREQ(record->previous.text, "");
        list.Clear();
    }
}

// The previous value is saved only when the record is not already marked as changed. With the flag
// cleared, setting 3 saves 2 and raises the flag; setting 4 then leaves the saved 2 alone, so a
// reader sees the whole step from 2 to 4.
TEST_F(AnimVarListTest, TwoSetsKeepTheValueFromBeforeTheFirst) {
    list.SetId("Gait", 2, 0);
    list.First()->flags = 0;  // a player took the change
    list.SetId("Gait", 3, 0);
    CAnimVar* record = list.SetId("Gait", 4, 0);
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(record->current.words[0], 4u);
    EXPECT_EQ(record->previous.words[0], 2u);
}

TEST_F(AnimVarListTest, FloatsAreClampedToTheUnitRange) {
    EXPECT_EQ(FloatOf(list.SetFloat("w", 1.7f)->current), 1.0f);
    EXPECT_EQ(FloatOf(list.SetFloat("w", -0.2f)->current), 0.0f);
    EXPECT_EQ(FloatOf(list.SetFloat("w", 0.25f)->current), 0.25f);
    // NaN compares false with everything, so a clamp made of plain comparisons could let it
    // through. It has to become 0.
    EXPECT_EQ(FloatOf(list.SetFloat("w", std::nanf(""))->current), 0.0f);
    EXPECT_EQ(list.Find("w")->current.type, uint32_t{kAnmVarFloat});
}

// The name is cut to 31 characters before the search as well as on storing. Otherwise a
// 40-character name would miss its own record and add a new one on every set. Names that agree in
// their first 31 characters therefore share a record.
TEST_F(AnimVarListTest, NamesKeep31CharactersAndTextsKeep63) {
    const std::string name40(40, 'n'), text80(80, 't');
    CAnimVar* record = list.SetString(name40.c_str(), text80.c_str());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::string(record->current.name), std::string(31, 'n'));
    EXPECT_EQ(std::string(record->current.text), std::string(63, 't'));
    // The long name finds the same record again.
    EXPECT_EQ(list.SetId(name40.c_str(), 1, 0), record);
    EXPECT_EQ(list.Find(std::string(31, 'n').c_str()), record);
    oxAnmVariable made;
    // The Make functions fill a variable owned by the caller and add nothing to a list, but they
    // cut names and texts at the same lengths.
    MakeIntVariable(&made, name40.c_str(), -1);
    EXPECT_EQ(std::string(made.name), std::string(31, 'n'));
    EXPECT_EQ(made.type, uint32_t{kAnmVarInt2});
    EXPECT_EQ(made.words[0], 0xFFFFFFFFu);
    MakeStringVariable(&made, "$Main", text80.c_str());
    EXPECT_STREQ(made.name, "$Main");
    EXPECT_EQ(made.type, uint32_t{kAnmVarText});
    EXPECT_EQ(std::string(made.text), std::string(63, 't'));
}

TEST_F(AnimVarListTest, FindIsExactAndNewRecordsGoToTheFront) {
    list.SetId("Gait", 1, 0);
    list.SetId("gait", 2, 0);
    EXPECT_STREQ(list.First()->current.name, "gait");
    EXPECT_EQ(list.Find("Gait")->current.words[0], 1u);
    // A prefix does not match, and neither does a different case: "Gait" and "gait" are two
    // records.
    EXPECT_EQ(list.Find("Gai"), nullptr);
    EXPECT_EQ(list.Find(nullptr), nullptr);
    // A null name is refused before a record is made.
    EXPECT_EQ(list.SetId(nullptr, 1, 0), nullptr);
}

TEST_F(AnimVarListTest, The257thRecordIsRefused) {
    for (int i = 0; i < 256; ++i)
        ASSERT_NE(list.SetId(("v" + std::to_string(i)).c_str(), uint32_t(i), 0), nullptr) << i;
    // SetFloat and Add must both report the full pool with null, since each needs a new record for
    // an unknown name.
    EXPECT_EQ(list.SetFloat("one more", 0.5f), nullptr);
    oxAnmVariable value;
    MakeIntVariable(&value, "one more", 1);
    EXPECT_EQ(list.Add(value), nullptr);
    // An existing name is still set.
    EXPECT_NE(list.SetId("v7", 70, 0), nullptr);
    EXPECT_EQ(list.Count(), 256u);
    // Clearing returns the 256 records, after which a new name can be added again.
    list.Clear();
    EXPECT_EQ(g_AnimationManager.VarsInUse(), 0u);
    EXPECT_NE(list.SetId("again", 1, 0), nullptr);
}

TEST_F(AnimVarListTest, MergeSetsEachSourceRecordByName) {
    list.SetId("Gait", 1, 0);
    // With the flag cleared, the merge saves 1 as the previous value. Had it stayed set, the
    // neutral -1 from the record's creation would remain.
    list.First()->flags = 0;
    other.SetId("Gait", 5, 0);
    other.SetFloat("Speed", 0.5f);
    list.Merge(other);
    EXPECT_EQ(list.Count(), 2u);
    CAnimVar* gait = list.Find("Gait");
    EXPECT_EQ(gait->current.words[0], 5u);
    EXPECT_EQ(gait->previous.words[0], 1u);
    EXPECT_TRUE(gait->flags & kAnimVarChanged);
    CAnimVar* speed = list.Find("Speed");
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(FloatOf(speed->current), 0.5f);
    EXPECT_TRUE(speed->flags & kAnimVarChanged);
    // A name the target lacks gets a new record at the front, as with a direct set.
    EXPECT_EQ(list.First(), speed);
    // The source is unchanged.
    EXPECT_EQ(other.Count(), 2u);
}

TEST_F(AnimVarListTest, CaptureTakesTheLibraryTableByNameKeepingPreviousAndFlags) {
    list.SetId("Gait", 1, 0);
    list.First()->flags = kAnimVarRequested;
    oxAnmSetVar2("Gait", 9);
    oxAnmSetVarText("Mood", "calm");
    // Unlike a set or a merge, a capture replaces the current value without recording a change.
    // Gait goes from 1 to 9 with its previous value and its flags untouched, and the new Mood
    // record starts with no flags.
    list.CaptureLibraryVariables();
    EXPECT_EQ(list.Count(), 2u);
    CAnimVar* gait = list.Find("Gait");
    EXPECT_EQ(gait->current.words[0], 9u);
    EXPECT_EQ(gait->previous.words[0], 0xFFFFFFFFu);  // still the neutral value
    EXPECT_EQ(gait->flags, uint32_t{kAnimVarRequested});
    CAnimVar* mood = list.Find("Mood");
    ASSERT_NE(mood, nullptr);
    EXPECT_STREQ(mood->current.text, "calm");
    EXPECT_EQ(mood->flags, 0u);
}

// The destructor returns the records, so a local list needs no explicit Clear as long as the
// manager is still running.
TEST_F(AnimVarListTest, AListEndingGivesItsRecordsBack) {
    {
        CAnimVarList scoped;
        scoped.SetId("a", 1, 0);
        scoped.SetId("b", 1, 0);
        EXPECT_EQ(g_AnimationManager.VarsInUse(), 2u);
    }
    EXPECT_EQ(g_AnimationManager.VarsInUse(), 0u);
}

}  // namespace
