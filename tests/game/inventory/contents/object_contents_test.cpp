/*
 * Checks a contents container from outside: filling and removing units, the volume counter its
 * slots share, breaking and exploding, absorbing other objects, and the words it saves. Containers
 * come from the fixture's Make, which takes slot descriptions as text and a capacity, and those
 * made earlier in a test stay usable beside later ones. The table tests read results as one line
 * of text from State, the break test watches a recording effect service, and the save tests first
 * fill a chunk stream and then restore from it.
 */
#include "game/inventory/contents/object_contents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "game/core/progress/chunk_stream.h"
#include "tests/game/inventory/contents/contents_test_support.h"

namespace {

using zorva::test::ContentsTest;
using zorva::test::FakeContentsOwner;
using zorva::test::FlagsKey;
using zorva::test::IntKey;
using zorva::test::Slot;
using zorva::test::SpawnType;
using zorva::test::Volumes;

constexpr int kAmmo = ECONTENT_TYPE_Ammo;
constexpr int kLiquid = ECONTENT_TYPE_Liquid;
constexpr int kCloth = ECONTENT_TYPE_Cloth;

// Packs one slot and the counter into a single line, so that one comparison shows a mismatch in
// any of them. The "used" part belongs to the whole container, not to the slot: with several slots
// it is the volume of all of them that share the counter.
std::string State(const CObjectContents& contents, uint32_t slot = 0) {
    const CObjectContent* c = contents.GetContentAt(slot);
    if (!c) return "no content";
    // Amount is measured in volume and units in pieces: ten units of volume four read "amount 40,
    // units 10".
    return "amount " + std::to_string(c->amount) + ", units " + std::to_string(c->GetUnitCount()) + ", sub " +
           std::to_string(c->subType) + ", used " + std::to_string(contents.counter->current) + "/" +
           std::to_string(contents.counter->maxNum);
}

TEST(ContentTypes, SubTypeCountsAreTheNoneValues) {
    // A type with n real sub-types numbers them 0 to n - 1, and n itself stands for "none".
    // Ammunition has 2, so its sub-types are 0 and 1 and an empty ammunition content reads
    // sub-type 2; an empty cloth content reads 1.
    const int32_t expected[] = {3, 2, 1, 1, 2, 2, 2, 1, 1};
    for (int32_t type = 0; type < 9; ++type)
        EXPECT_EQ(GetSubTypeCount(type), expected[type]) << "type " << type;
    // One past the last type and one before the first: both ends answer -1, which cannot be
    // mistaken for a none value.
    EXPECT_EQ(GetSubTypeCount(9), -1);
    EXPECT_EQ(GetSubTypeCount(-1), -1);
}

TEST_F(ContentsTest, TheContentsTable) {
    struct Case {
        const char* what;
        std::vector<std::string> slots;
        int capacity;
        // The action may change the container before it reads it, so the order of the calls inside
        // a row is part of what the row checks.
        std::function<std::string(CObjectContents&)> act;  // what the row reads after its action
        std::string expected;
    };
    // Sub-type 0 needs four volume slots per unit. Rows without this table take one slot per unit,
    // as the row with 30 units and amount 25 after its changes shows.
    const std::string fourPerUnit = Volumes({{0, 4}});
    const std::vector<Case> cases = {
        {"ten units of four slots each",
         {Slot(kAmmo,
               fourPerUnit + "," + IntKey("StartingSubType", 0) + "," + IntKey("StartingNumUnits", 10))},
         100,
         [](CObjectContents& c) { return State(c); },
         "amount 40, units 10, sub 0, used 40/100"},
        {"capacity 50 leaves room for two more",
         {Slot(kAmmo,
               fourPerUnit + "," + IntKey("StartingSubType", 0) + "," + IntKey("StartingNumUnits", 10))},
         50,
         [](CObjectContents& c) {
             // 40 of 50 are used, and the 10 left hold two whole units of four; the remainder of 2
             // is not counted. Sub-type 2 is ammunition's none value, for which no unit is free.
             return std::to_string(c.GetFreeUnits({kAmmo, 0}, c.GetContentAt(0))) + " free, none " +
                    std::to_string(c.GetFreeUnits({kAmmo, 2}, c.GetContentAt(0)));
         },
         "2 free, none 0"},
        {"a required sub-type 1 starts from sub-type 0 as none and refuses 0",
         {Slot(kAmmo, IntKey("SubTypeRequired", 1) + "," + IntKey("StartingSubType", 0) + "," +
                          IntKey("StartingNumUnits", 3))},
         50,
         [](CObjectContents& c) {
             // Starts at -1 so that a count which was not written would show in the text. The
             // condition of the conditional expression runs before its branches, so the n printed
             // is the one the second CanAdd wrote.
             int32_t n = -1;
             const bool can = c.GetContentAt(0)->CanAdd(0, 5, &n);
             return State(c) + (can ? ", takes 0" : ", refuses 0") +
                    (c.GetContentAt(0)->CanAdd(1, 5, &n) ? ", takes " + std::to_string(n) + " of 1" : "");
         },
         "amount 0, units 0, sub 2, used 0/50, refuses 0, takes 5 of 1"},
        {"start amounts over the capacity raise it: full, never over-full",
         {Slot(kAmmo, IntKey("StartingSubType", 0) + "," + IntKey("StartingNumUnits", 40)),
          Slot(kCloth, IntKey("StartingSubType", 0) + "," + IntKey("StartingNumUnits", 20))},
         50,
         [](CObjectContents& c) {
             // 40 and 20 units make 60 against a stated capacity of 50. The capacity becomes 60,
             // so the counter ends exactly at its maximum and the start amounts are kept whole.
             return std::to_string(c.SlotCapacity) + (c.IsFull() ? " full " : " not full ") +
                    std::to_string(c.counter->current);
         },
         "60 full 60"},
        {"an own-capacity content never moves the shared counter",
         {Slot(kAmmo, FlagsKey("ContentFlags", kContentOwnCapacity) + "," + IntKey("StartingSubType", 0) +
                          "," + IntKey("StartingNumUnits", 30))},
         50,
         [](CObjectContents& c) {
             // 30 + 5 gives 35, which leaves 15 of the content's own 50. The free count is taken
             // before the removal, so the text pairs free 15 with the later amount of 25. The
             // shared counter reads 0 throughout.
             CObjectContent& ammo = *c.GetContentAt(0);
             ammo.AddUnits(5, 0, nullptr);
             const int32_t free = c.GetFreeUnits({kAmmo, 0}, &ammo);
             ammo.RemoveUnits(10);
             return State(c) + ", free " + std::to_string(free);
         },
         "amount 25, units 25, sub 0, used 0/50, free 15"},
        {"an unlimited content: n added, nothing changes, never empty, any n handed over",
         {Slot(kAmmo, FlagsKey("ContentFlags", kContentUnlimited) + "," + IntKey("StartingSubType", 0))},
         50,
         [](CObjectContents& c) {
             // The return values report the full request, 7 added and 500 handed over, while the
             // stored amount stays 0. Callers therefore can't judge an unlimited content by its
             // amount; IsEmpty answers false even at 0.
             CObjectContent& ammo = *c.GetContentAt(0);
             const int32_t added = ammo.AddUnits(7, 0, nullptr);
             ammo.RemoveUnits(3);
             const int32_t handed = ammo.TransferTo(500, nullptr);
             return std::to_string(added) + " added, " + State(c) +
                    (ammo.IsEmpty() ? ", empty" : ", not empty") + ", handed " + std::to_string(handed);
         },
         "7 added, amount 0, units 0, sub 0, used 0/50, not empty, handed 500"},
        {"Break twice: the second does nothing",
         {Slot(kCloth, IntKey("StartingSubType", 0))},
         10,
         [](CObjectContents& c) {
             // No effect is described for this container, so the broken flag is set without an
             // Update in between. Compare the break test below, where a running effect delays it.
             const bool first = c.Break(false, false, false, Vec4{0, 0, 0, 1}, nullptr);
             const bool second = c.Break(false, false, false, Vec4{0, 0, 0, 1}, nullptr);
             return std::string(first ? "true" : "false") + " then " + (second ? "true" : "false") +
                    ((c.runtimeFlags & kContentsBroken) ? ", broken" : "");
         },
         "true then false, broken"},
        {"TryExplode on water: explosion over at once, then false at once",
         {Slot(kLiquid, IntKey("StartingSubType", kLiquidWater) + "," + IntKey("StartingNumUnits", 5))},
         10,
         [](CObjectContents& c) {
             // The flags are copied between the two calls, so the number shows what the first
             // attempt left behind and not what the second might add. A false result from the
             // first call still changes the state.
             const bool first = c.TryExplode();
             const int32_t flags = c.runtimeFlags;
             const bool second = c.TryExplode();
             return std::string(first ? "true" : "false") + ", flags " + std::to_string(flags) + ", then " +
                    (second ? "true" : "false");
         },
         "false, flags 16, then false"},
        {"a type above 8 leaves the slot without content",
         {Slot(12, IntKey("StartingNumUnits", 3))},
         10,
         [](CObjectContents& c) {
             // The slot keeps the type it was given, 12, but no content object is made for it.
             // Type() then answers 9, one past the last type, the same number the save chunk
             // writes for slots that are not there.
             return std::to_string(c.Contents.items[0].type) + ", " + State(c) + ", " +
                    std::to_string(c.Type());
         },
         "12, no content, 9"},
    };
    for (const Case& c : cases) {
        // A fresh container per row, so no row sees the amounts or flags another one left.
        CObjectContents& contents = Make(c.slots, c.capacity);
        EXPECT_EQ(c.act(contents), c.expected) << c.what;
    }
}

// A content that records its emptying.
// The effect service as the contents call it: what was started where and for whom, which instances still
// run, which were stopped.
class RecordingEffects : public IContentsEffects {
  public:
    // One record per effect started, in call order. The linked mark tells an effect that follows
    // its owner from one placed once at a matrix.
    struct Started {
        uint64_t fx = 0;
        Mat44 where = kMat44Identity;
        IContentsOwner* owner = nullptr;
        bool linked = false;
    };
    // Instance numbers count up from 1, so 0 is not handed out as an instance. The same number
    // goes into the running list and back to the caller, which later asks about it or stops it by
    // that number.
    uint64_t Start(uint64_t fx, const Mat44& where, IContentsOwner& owner) override {
        started.push_back({fx, where, &owner, false});
        running.push_back(++next);
        return next;
    }
    // Keeps the owner's matrix as it was at the moment of linking; the record does not follow
    // later moves.
    uint64_t Link(uint64_t fx, IContentsOwner& owner) override {
        started.push_back({fx, owner.ContentsWorldMatrix(), &owner, true});
        running.push_back(++next);
        return next;
    }
    // This answer decides how long a break lasts: a test ends an effect by taking its instance out
    // of the running list.
    bool IsRunning(uint64_t instance) override {
        return std::find(running.begin(), running.end(), instance) != running.end();
    }
    // The call is recorded even when the instance has already ended; erasing a number that is not
    // in the list changes nothing.
    void Stop(uint64_t instance) override {
        stopped.push_back(instance);
        running.erase(std::remove(running.begin(), running.end(), instance), running.end());
    }
    std::vector<Started> started;
    std::vector<uint64_t> running, stopped;
    uint64_t next = 0;
};

// A water bottle whose liquid has a break effect (11, 12 when burning) and whose container has its own
// (21), broken by an owner turned a quarter about Y and standing at (3, 4, 5): the liquid's effect stands at
// the owner's matrix, the container's at its position without the turn; a quiet break plays the
// container's only. The break lasts while the container's effect runs, and the liquid's effect ends with
// the contents' unresolve.
TEST_F(ContentsTest, ABreakPlaysTheContentsAndTheContainerEffectsAtTheOwnerUntilTheyEnd) {
    // The entry names water as its sub-type, the one the slot below starts with. The two effect
    // numbers differ so that the started list shows which of them was chosen.
    const std::string liquidFx =
        R"({"name": "BreakFxDescs", "type": "BreakFxDesc", "array": true, "values": [{"children": [)" +
        IntKey("SubType", kLiquidWater) +
        R"(, {"name": "Fx", "type": "UINT64", "value": 11}, {"name": "FxOnFire", "type": "UINT64", "value": 12}]}]})";
    const std::string slot = Slot(kLiquid, IntKey("StartingSubType", kLiquidWater) + "," +
                                               IntKey("StartingNumUnits", 5) + "," + liquidFx);
    const std::string containerFx = R"({"name": "FxBreak", "type": "UINT64", "value": 21})";
    // The effects are listed in the order they must start: the contents' effect before the
    // container's.
    struct Case {
        bool quiet, burning;
        std::vector<uint64_t> effects;
    };
    for (const Case& c :
         {Case{false, false, {11, 21}}, Case{false, true, {12, 21}}, Case{true, false, {21}}}) {
        RecordingEffects effects;
        SetContentsEffects(&effects);
        FakeContentsOwner owner;
        owner.matrix = Mat44RotationY(1.5707964f);
        // Row 3 is the position. It is written after the rotation because that assignment replaces
        // the whole matrix. With a quarter turn the x of row 0 is about 0, against 1 for an
        // upright matrix, which is how the two effects are told apart below.
        owner.matrix.r[3] = Vec4{3.0f, 4.0f, 5.0f, 1.0f};
        CObjectContents& contents = Make({slot}, 10, containerFx, &owner);
        ASSERT_TRUE(contents.Break(c.quiet, false, c.burning, Vec4{0, 0, 0, 1}, nullptr));
        const std::string what = std::string(c.quiet ? "quiet" : "loud") + (c.burning ? ", burning" : "");
        // Stops the test on a wrong count, since the loop below indexes the started list by the
        // expected one.
        ASSERT_EQ(effects.started.size(), c.effects.size()) << what;
        for (size_t i = 0; i < c.effects.size(); ++i) {
            const RecordingEffects::Started& s = effects.started[i];
            EXPECT_EQ(s.fx, c.effects[i]) << what;
            EXPECT_EQ(s.owner, &owner) << what;
            EXPECT_FALSE(s.linked) << what;
            EXPECT_FLOAT_EQ(s.where.r[3].x, 3.0f) << what;
            EXPECT_FLOAT_EQ(s.where.r[3].z, 5.0f) << what;
            // The liquid's effect turns with the owner; the container's stands upright.
            EXPECT_NEAR(s.where.r[0].x, s.fx == 21 ? 1.0f : 0.0f, 1e-5f) << what << " effect " << s.fx;
        }
        // The container's effect starts last, so its instance is at the back: 2 in the loud
        // rounds, 1 in the quiet one.
        const uint64_t containerInstance = effects.running.back();
        // The instance still runs, so this Update must leave the break under way: running is set,
        // broken is not.
        contents.Update(0.1f, false);
        EXPECT_NE(contents.runtimeFlags & kContentsBreakFxRunning, 0) << what;
        EXPECT_EQ(contents.runtimeFlags & kContentsBroken, 0) << what;
        // Ending the instance changes no flag by itself. The contents find out in the next Update,
        // which swaps the running flag for the broken one.
        effects.Stop(containerInstance);  // the effect ran out
        contents.Update(0.1f, false);
        EXPECT_EQ(contents.runtimeFlags & kContentsBreakFxRunning, 0) << what;
        EXPECT_NE(contents.runtimeFlags & kContentsBroken, 0) << what;
        EXPECT_FALSE(contents.Break(c.quiet, false, c.burning, Vec4{0, 0, 0, 1}, nullptr)) << what;
        // In the loud rounds the liquid's instance is still in the running list here, because the
        // finished break did not stop it. Unresolve has to; in the quiet round the list is already
        // empty.
        contents.Unresolve();
        EXPECT_TRUE(effects.running.empty()) << what << ": the liquid's effect outlived the contents";
        // The recorder ends with this round, so the service pointer is taken back first.
        SetContentsEffects(nullptr);
    }
}

TEST_F(ContentsTest, TheLastUnitRemovedEmptiesAfterTheSubTypeBecameNone) {
    struct Recording : CClothContent {
        // Copies the content's fields at the moment of the call, which makes the order visible:
        // {0, 1, 0} means the sub-type had already become none, 1 for cloth, while the old one
        // arrives as the argument.
        void OnEmptied(int32_t previous) override { calls.push_back({previous, subType, amount}); }
        std::vector<std::vector<int32_t>> calls;
    };
    CObjectContents& contents = Make({Slot(kCloth, IntKey("StartingSubType", 0))}, 10);
    Recording recording;
    recording.type = kCloth;
    // This content was not made by the container, so its type and its way back to the container
    // are set by hand. The counter check at the end depends on that link.
    recording.container = &contents;
    contents.Contents.items[0].content = &recording;
    recording.AddUnits(2, 0, nullptr);
    recording.RemoveUnits(1);
    // Two units were added and one is left, so the content is not empty and nothing may be
    // reported yet.
    EXPECT_TRUE(recording.calls.empty());
    recording.RemoveUnits(1);
    ASSERT_EQ(recording.calls.size(), 1u);
    EXPECT_EQ(recording.calls[0], (std::vector<int32_t>{0, 1, 0})) << "previous 0, sub-type none, amount 0";
    EXPECT_EQ(contents.counter->current, 0);
    // The recording content is a local, so the slot must drop it before it goes out of scope; the
    // container would otherwise keep a pointer to a dead object.
    contents.Contents.items[0].content = nullptr;
}

TEST_F(ContentsTest, AbsorbingAUnitObjectAndPouringASingleContentObject) {
    // A clip that takes a loose bullet (object type 23) as one unit.
    CObjectContents& clip = Make({Slot(kAmmo, SpawnType(23, 0) + "," + IntKey("StartingSubType", 0) + "," +
                                                  IntKey("StartingNumUnits", 2))},
                                 3);
    FakeContentsOwner bullet;
    bullet.objectType = 23;
    bullet.objectSubType = 0;
    // Absorbing takes two steps: AbsorbObject answers which content would take the object, and
    // TakeFromObject moves the units into it. Here 2 + 1 fills the clip to 3 of 3, so the same
    // question asked again gets null.
    CObjectContent* into = clip.AbsorbObject(bullet);
    ASSERT_EQ(into, clip.GetContentAt(0));
    int32_t units = 0;
    EXPECT_TRUE(clip.TakeFromObject(bullet, into, &units));
    EXPECT_EQ(units, 1);
    EXPECT_EQ(State(clip), "amount 3, units 3, sub 0, used 3/3");
    EXPECT_EQ(clip.AbsorbObject(bullet), nullptr) << "a full container takes no unit object";

    // Another clip with 5 bullets poured out as a single content (object flag bit 13) into an emptier one.
    CObjectContents& target =
        Make({Slot(kAmmo, IntKey("StartingSubType", 0) + "," + IntKey("StartingNumUnits", 1))}, 4);
    // The target holds 1 of 4 and the source 5 of 5, so three units can move and two must stay
    // behind.
    CObjectContents& source =
        Make({Slot(kAmmo, IntKey("StartingSubType", 0) + "," + IntKey("StartingNumUnits", 5))}, 5);
    FakeContentsOwner other;
    other.objectType = 24;
    other.contents = &source;
    EXPECT_EQ(target.AbsorbObject(other), nullptr) << "without flag bit 13 the object is no content";
    other.flags = kObjectFlagPoursAsContent;
    into = target.AbsorbObject(other);
    ASSERT_EQ(into, target.GetContentAt(0));
    // The result says whether the source was emptied, not whether anything moved. A caller that
    // needs the moved number has to read units.
    EXPECT_FALSE(target.TakeFromObject(other, into, &units)) << "3 of its 5 fit: not emptied";
    EXPECT_EQ(units, 3);
    EXPECT_EQ(State(target), "amount 4, units 4, sub 0, used 4/4");
    EXPECT_EQ(State(source), "amount 2, units 2, sub 0, used 2/5");
}

// ---- The save chunk -------------------------------------------------------------------------------------

std::vector<uint32_t> SavedChunk(const CObjectContents& contents, CChunkWriter& stream) {
    // The stream is the caller's, so it can be used for a restore after the words have been copied
    // out.
    EXPECT_TRUE(stream.Create(16384));
    contents.SaveContext(stream);
    const uint32_t* chunk = stream.FindChunk(nullptr, kContentsSaveTag, stream.CurrentChunk());
    // No chunk gives an empty list, which the size checks of the callers turn into a failure
    // before any word is indexed.
    if (!chunk) return {};
    // The length covers the payload alone, so the header words are added to copy the whole chunk.
    return std::vector<uint32_t>(chunk, chunk + kChunkHeaderWords + ChunkLengthOf(chunk));
}

TEST_F(ContentsTest, TheChunkHoldsTheHeaderSlotCountTypeWordsAndAnAmmoRecordOf515Words) {
    CObjectContents& clip =
        Make({Slot(kAmmo, IntKey("StartingSubType", 0) + "," + IntKey("StartingNumUnits", 4))}, 12);
    CChunkWriter stream;
    const std::vector<uint32_t> chunk = SavedChunk(clip, stream);
    // Two header words, the slot count, nine type words whatever the slot count, then the record:
    // one amount, 512 words of bullets, the bullet count and the sub-type, 515 in all. The record
    // thus starts at word 12.
    ASSERT_EQ(chunk.size(), 2u + 1 + 9 + 515);
    EXPECT_EQ(chunk[0], 0x0147434Eu);
    EXPECT_EQ(chunk[2], 1u) << "slot count";
    EXPECT_EQ(std::vector<uint32_t>(chunk.begin() + 3, chunk.begin() + 12),
              (std::vector<uint32_t>{1, 9, 9, 9, 9, 9, 9, 9, 9}));
    EXPECT_EQ(chunk[12], 4u) << "amount";
    EXPECT_EQ(chunk[12 + 1 + 512], 4u) << "bullet count";
    EXPECT_EQ(chunk[12 + 1 + 512 + 1], 0u) << "sub-type";
}

TEST_F(ContentsTest, EveryKindRoundTripsExactlyAndAnotherSlotCountRestoresNothing) {
    std::vector<std::string> slots;
    // Slot i holds type i, so the type constants below also serve as slot numbers, and the casts
    // to the concrete kinds rest on that.
    for (int type = 0; type < 9; ++type)
        slots.push_back(Slot(type, IntKey("StartingSubType", 0) + "," + IntKey("StartingNumUnits", 2)));
    CObjectContents& saved = Make(slots, 200);
    auto& ammo = static_cast<CAmmoContent&>(*saved.GetContentAt(kAmmo));
    // State that belongs to one kind gets a value of its own before saving, so that a record which
    // lost it would not compare equal after the restore.
    ammo.bullets[1] = {1, 12.5f};
    static_cast<CStickContent&>(*saved.GetContentAt(ECONTENT_TYPE_Stick)).SetUnitLit(1, true);
    static_cast<CBatteryContent&>(*saved.GetContentAt(ECONTENT_TYPE_Battery)).energy = 321.5f;
    saved.GetContentAt(kCloth)->RemoveUnits(1);
    CChunkWriter stream;
    const std::vector<uint32_t> chunk = SavedChunk(saved, stream);
    // The record sizes in slot order, that is, by type from 0 to 8; they add up to 536 words, and
    // the chunk to 548.
    ASSERT_EQ(chunk.size(), 2u + 1 + 9 + (3 + 515 + 2 + 3 + 2 + 2 + 3 + 3 + 3));

    CObjectContents& restored = Make(slots, 200);
    // Emptied so that the restore has to bring the two units back. The cloth differs as well: 2
    // here against 1 saved.
    restored.GetContentAt(kAmmo)->RemoveUnits(2);
    restored.RestoreContext(stream);
    CChunkWriter again;
    EXPECT_EQ(SavedChunk(restored, again), chunk) << "the restored container saves the same words";
    EXPECT_EQ(restored.counter->current, saved.counter->current);

    // Eight slots against the saved nine: nothing restored, the used volume still recomputed.
    slots.pop_back();
    CObjectContents& fewer = Make(slots, 200);
    // Writing the field directly leaves the counter at the 16 of eight contents with 2 each. A
    // reading of 21 afterwards can only come from recomputing it.
    fewer.GetContentAt(kAmmo)->amount = 7;  // behind the counter's back
    fewer.RestoreContext(stream);
    EXPECT_EQ(fewer.GetContentAt(kCloth)->amount, 2) << "nothing restored";
    EXPECT_EQ(fewer.counter->current, 2 * 7 + 7) << "seven contents of 2 and the ammunition's 7";
}

TEST_F(ContentsTest, ARecordOfAnotherTypeIsSkippedByItsOwnSizeAndAShortChunkRestoresNothing) {
    // Saved: an ammunition slot then a battery slot; restored into cloth then battery: the 515 words of
    // the ammunition record are skipped and the battery still reads its own.
    CObjectContents& saved = Make(
        {Slot(kAmmo, IntKey("StartingSubType", 0) + "," + IntKey("StartingNumUnits", 3)),
         Slot(ECONTENT_TYPE_Battery, IntKey("StartingSubType", 0) + "," + IntKey("StartingNumUnits", 1))},
        20);
    static_cast<CBatteryContent&>(*saved.GetContentAt(1)).energy = 77.0f;
    CChunkWriter stream;
    std::vector<uint32_t> chunk = SavedChunk(saved, stream);
    CObjectContents& other = Make(
        {Slot(kCloth, IntKey("StartingSubType", 0) + "," + IntKey("StartingNumUnits", 5)),
         Slot(ECONTENT_TYPE_Battery, IntKey("StartingSubType", 0) + "," + IntKey("StartingNumUnits", 0))},
        20);
    other.RestoreContext(stream);
    // The saved type word tells how long a record is, even when the slot now holds another type.
    // Were the ammunition record not stepped over in full, the battery would read its energy from
    // the wrong words.
    EXPECT_EQ(other.GetContentAt(0)->amount, 5) << "the cloth keeps its own";
    EXPECT_EQ(other.GetContentAt(1)->amount, 1);
    EXPECT_FLOAT_EQ(static_cast<CBatteryContent&>(*other.GetContentAt(1)).energy, 77.0f);

    // The same payload one word short restores nothing.
    CObjectContents& battery = Make({Slot(kAmmo, IntKey("StartingSubType", 0)),
                                     Slot(ECONTENT_TYPE_Battery, IntKey("StartingSubType", 0))},
                                    20);
    CChunkWriter cut;
    ASSERT_TRUE(cut.Create(16384));
    ASSERT_TRUE(cut.BeginChunk(kContentsSaveTag, kContentsSaveVersion, true));
    // Skips the two header words and leaves out the last payload word, hence the minus 3. Tag and
    // version stay the same, so the length alone is wrong.
    cut.WriteWords(chunk.data() + 2, chunk.size() - 3);
    cut.EndChunk();
    battery.RestoreContext(cut);
    // The ammunition record, with its 3 units, is still complete in the cut chunk, yet it is not
    // applied: a chunk of the wrong length is refused as a whole.
    EXPECT_EQ(battery.GetContentAt(0)->amount, 0);
    EXPECT_EQ(battery.GetContentAt(1)->amount, 0);
}

TEST_F(ContentsTest, TheHeroSeesTheFirstContentsTypeAndSubType) {
    CObjectContents& bottle = Make(
        {Slot(kLiquid, IntKey("StartingSubType", kLiquidFlammable) + "," + IntKey("StartingNumUnits", 6))},
        10);
    EXPECT_EQ(bottle.Type(), 0u);
    EXPECT_EQ(bottle.SubType(), 1u);
    EXPECT_FLOAT_EQ(bottle.TransferAmount(bottle), 6.0f);
    EXPECT_FALSE(bottle.IsFull());
    EXPECT_TRUE(bottle.HasFuel());
    // 3 is the none value of liquids and accepts whatever liquid is held, while naming water asks
    // for that one and fails here.
    EXPECT_TRUE(bottle.HasLiquidUnits(3));
    EXPECT_FALSE(bottle.HasLiquidUnits(kLiquidWater));
    // Six of ten units. The -1 asks for no particular sub-type, so the flammable liquid counts.
    EXPECT_FLOAT_EQ(bottle.GetFillRatio({kLiquid, -1}), 0.6f);
    EXPECT_EQ(bottle.GetCapacityUnits({kLiquid, 1}), 10);
}

}  // namespace
