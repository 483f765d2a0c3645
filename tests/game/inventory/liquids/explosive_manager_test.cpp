// The explosive containers: a content's value by its fill (Min < r <= Max), the none sub-type's entry as
// fallback, water never explosive, only the first link point of a type adding its object's contents, the
// category chosen by the total, the 32 water impulses (a dead one reused, a 33rd live one dropped), and the
// game data's record read into the manager the containers ask.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/inventory/liquids/explosive_manager.h"
#include "game/inventory/objects/inventory_object.h"
#include "tests/game/inventory/contents/contents_test_support.h"

namespace zorva::test {
namespace {

// Builds one condition node: the type goes in the if branch and the sub-type in the then branch.
// The caller names the outer node, so the same text serves a content's ContentType and a
// category's MainExplosiveContentType.
std::string Key(const char* name, int type, int subType) {
    return std::string(R"({"name": ")") + name + R"(", "type": "ObjectTypeCondition", "children": [
        {"name": "AdvancedType", "type": "ObjectTypeVariant", "children": [
            {"name": "if", "type": "ObjectTypeIf", "children": [{"name": "Type", "type": "SINT32", "value": )" +
           std::to_string(type) + R"(}]},
            {"name": "then", "type": "ObjectSubType", "children": [{"name": "SubTypeIs", "type": "SINT32", "value": )" +
           std::to_string(subType) + "}]}]}]}";
}
// An unnamed element for an array of ranges; the bounds are fractions of the container's fill when
// the range belongs to a content.
std::string Range(float min, float max, float value) {
    return R"({"children": [)" + FloatKey("Min", min) + "," + FloatKey("Max", max) + "," +
           FloatKey("Value", value) + "]}";
}
// The tests pass storage 2, and such an entry counts for the container itself as well as for
// contents attached to it.
std::string Content(int type, int subType, int storage, const std::vector<std::string>& ranges) {
    std::string items;
    // The joined text is still empty at the first range, so a comma goes before each later one and
    // none trails.
    for (const std::string& r : ranges)
        items += (items.empty() ? "" : ",") + r;
    return R"({"children": [)" + Key("ContentType", type, subType) + "," + IntKey("StorageType", storage) +
           R"(, {"name": "ExplosionRanges", "type": "ExplosionRange", "array": true, "values": [)" + items +
           "]}]}";
}
// Here min and max bound the summed explosive value, not a fill. The radius doubles as a mark by
// which a test tells which category's setup it was given.
std::string Category(int type, int subType, float min, float max, float radius) {
    return R"({"children": [)" + Key("MainExplosiveContentType", type, subType) +
           R"(, {"name": "CategoryRange", "type": "ExplosionRange", "children": [)" + FloatKey("Min", min) +
           "," + FloatKey("Max", max) +
           R"(]}, {"name": "ExplosionSetupDesc", "type": "ExplosionSetup", "children": [)" +
           FloatKey("Radius", radius) + "]}]}";
}
std::string Array(const char* name, const std::vector<std::string>& items) {
    std::string all;
    for (const std::string& item : items)
        all += (all.empty() ? "" : ",") + item;
    return std::string(R"({"name": ")") + name + R"(", "type": "X", "array": true, "values": [)" + all + "]}";
}

// A liquid of the sub-type (volume 1) holding the units, in a container of the capacity.
std::string LiquidSlot(int subType, int units) {
    // With a volume of 1 per unit, units over capacity is the fill: 5 units in a container of 10
    // give 0.5.
    return Slot(0, Volumes({{subType, 1}}) + "," + IntKey("StartingSubType", subType) + "," +
                       IntKey("StartingNumUnits", units));
}
std::string GasSlot(int subType, int units) {
    return Slot(ECONTENT_TYPE_Gas, Volumes({{subType, 1}}) + "," + IntKey("StartingSubType", subType) + "," +
                                       IntKey("StartingNumUnits", units));
}

// Lets a test set the contents the manager sees without building an inventory object. It holds
// plain pointers and frees nothing, so the contents must outlive its use.
class FakeExplosive : public IExplosiveObject {
  public:
    CObjectContents* ExplosiveContents() override { return contents; }
    // Index 7 is answered like the others, so contents placed there stay uncounted only because
    // the manager does not ask for that type.
    CObjectContents* AttachedContents(int32_t linkType) override {
        return linkType >= 0 && linkType < 8 ? attached[linkType] : nullptr;
    }
    CObjectContents* contents = nullptr;
    CObjectContents* attached[8] = {};  // 7: the link type of none, never asked
};

class ExplosiveManagerTest : public ContentsTest {
  protected:
    // The manager is shared beyond one test, so it is taken down here. This body runs before the
    // base class's members are destroyed, so the manager goes before the images it was read from.
    ~ExplosiveManagerTest() override { DestroyExplosiveContainerManager(); }
    // The tree is stored in the fixture's list before its root is handed over, so it stays alive
    // while the manager is in use. The returned reference ends with
    // DestroyExplosiveContainerManager.
    CExplosiveContainerManager& Manager(const std::string& fields) {
        images.push_back(ItemTree(fields));
        return *MakeExplosiveContainerManager(nullptr, Root(images.back()));
    }
    // The common data of most tests: sub-type 1 is worth 1 up to half full and 3 above that. A
    // total between 0 and 2 takes category 0 with radius 3, and one between 2 and 10 takes
    // category 1 with radius 6.
    CExplosiveContainerManager& Flammable() {
        return Manager(
            Array("ExplosiveContents", {Content(0, 1, 2, {Range(0, 0.5f, 1), Range(0.5f, 1, 3)})}) + "," +
            Array("ExplosionCategories", {Category(0, 1, 0, 2, 3.0f), Category(0, 1, 2, 10, 6.0f)}));
    }
};

TEST_F(ExplosiveManagerTest, AHalfFullCanTakesTheLowerRangeAndAFullOneTheUpper) {
    CExplosiveContainerManager& manager = Flammable();
    struct Case {
        int units;
        float value;
    };
    // 5 of 10 is exactly 0.5, the bound both ranges share: it is not above the upper range's Min,
    // so the lower one takes it. 6 of 10 is 0.6 and falls in the upper one, and a full 1.0 still
    // counts because Max is included.
    for (const Case c : {Case{5, 1.0f}, Case{6, 3.0f}, Case{10, 3.0f}, Case{1, 1.0f}}) {
        FakeExplosive can;
        can.contents = &Make({LiquidSlot(1, c.units)}, 10);
        EXPECT_FLOAT_EQ(manager.ComputeExplosiveValue(can), c.value) << c.units << " of 10";
    }
}

TEST_F(ExplosiveManagerTest, AGasOfASubTypeWithoutItsOwnEntryTakesTheNoneSubTypesEntry) {
    // Both the content and the category are given for sub-type 2 only, while the cylinder holds
    // sub-type 1, so the value and the setup each have to come through the fallback. The fill of
    // 0.4 lies in the single range and yields 7, which lies within the category's 0 to 10.
    CExplosiveContainerManager& manager =
        Manager(Array("ExplosiveContents", {Content(5, 2, 2, {Range(0, 1, 7)})}) + "," +
                Array("ExplosionCategories", {Category(5, 2, 0, 10, 2.5f)}));
    FakeExplosive cylinder;
    cylinder.contents = &Make({GasSlot(1, 4)}, 10);
    EXPECT_FLOAT_EQ(manager.ComputeExplosiveValue(cylinder), 7.0f);
    const CExplosionSetupDesc* setup = manager.FindExplosionSetup(cylinder);
    ASSERT_NE(setup, nullptr);
    EXPECT_FLOAT_EQ(setup->Radius, 2.5f);
}

TEST_F(ExplosiveManagerTest, WaterAloneIsNotExplosiveHasNoValueAndNoSetup) {
    CExplosiveContainerManager& manager = Flammable();
    FakeExplosive bottle;
    bottle.contents = &Make({LiquidSlot(0, 10)}, 10);
    EXPECT_FALSE(CExplosiveContainerManager::IsExplosive(bottle.contents));
    EXPECT_FLOAT_EQ(manager.ComputeExplosiveValue(bottle), 0.0f);
    // Starts at a value no search would give, so the -1 below proves that a failed search writes
    // the output instead of leaving it alone.
    int32_t category = 7;
    EXPECT_EQ(manager.FindExplosionSetup(bottle, &category), nullptr);
    EXPECT_EQ(category, -1);
}

TEST_F(ExplosiveManagerTest, TheTotalPicksTheCategoryAndAttachedContentsCountOnlyAtTheFirstPointOfAType) {
    CExplosiveContainerManager& manager = Flammable();
    FakeExplosive can;
    can.contents = &Make({LiquidSlot(1, 5)}, 10);  // 1
    int32_t category = -1;
    float value = 0.0f;
    ASSERT_NE(manager.FindExplosionSetup(can, &category, &value), nullptr);
    EXPECT_EQ(category, 0);
    EXPECT_FLOAT_EQ(value, 1.0f);
    // A full flammable bottle attached: 1 + 3 = 4, the second category.
    can.attached[3] = &Make({LiquidSlot(1, 10)}, 10);
    // The same object is asked again after the bottle was attached, so the total must be worked
    // out anew on each call.
    const CExplosionSetupDesc* setup = manager.FindExplosionSetup(can, &category, &value);
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(category, 1);
    EXPECT_FLOAT_EQ(setup->Radius, 6.0f);
    EXPECT_FLOAT_EQ(value, 4.0f);
    // A point of no link type holds nothing that counts.
    can.attached[7] = &Make({LiquidSlot(1, 10)}, 10);
    // Had the contents at index 7 counted, their 3 would have raised the total from 4 to 7.
    EXPECT_FLOAT_EQ(manager.ComputeExplosiveValue(can), 4.0f);
}

TEST_F(ExplosiveManagerTest, TheStorageBonusAddsByTheContainersOwnFillAndStorageType) {
    // Two entries share the range 0.5 to 1 and differ in storage type: 0 adds 2 for the
    // container's own contents, 1 adds 5 for attached ones. Different values show which entry was
    // applied.
    const std::string bonus = R"({"name": "StorageExplosiveBonus", "type": "X", "array": true, "values": [)" +
                              std::string(R"({"children": [)") + FloatKey("Min", 0.5f) + "," +
                              FloatKey("Max", 1.0f) + "," + FloatKey("Value", 2.0f) + "," +
                              IntKey("StorageType", 0) + "]}," + R"({"children": [)" + FloatKey("Min", 0.5f) +
                              "," + FloatKey("Max", 1.0f) + "," + FloatKey("Value", 5.0f) + "," +
                              IntKey("StorageType", 1) + "]}]}";
    // No categories are given, since computing the value does not need them; only the choice of a
    // setup does.
    CExplosiveContainerManager& manager = Manager(
        Array("ExplosiveContents", {Content(0, 1, 2, {Range(0, 0.5f, 1), Range(0.5f, 1, 3)})}) + "," + bonus);
    FakeExplosive can;
    can.contents = &Make({LiquidSlot(1, 10)}, 10);
    EXPECT_FLOAT_EQ(manager.ComputeExplosiveValue(can), 3.0f + 2.0f) << "full: the own container's bonus";
    can.contents = &Make({LiquidSlot(1, 4)}, 10);
    EXPECT_FLOAT_EQ(manager.ComputeExplosiveValue(can), 1.0f) << "under half: no bonus";
    // An attached full can: its contents (3) and the attached storage's bonus (5).
    can.attached[3] = &Make({LiquidSlot(1, 10)}, 10);
    // Each container is judged by its own fill: the can at 0.4 gives 1 and no bonus, the full
    // bottle gives 3 and its bonus of 5, 9 in all.
    EXPECT_FLOAT_EQ(manager.ComputeExplosiveValue(can), 1.0f + 3.0f + 5.0f);
}

TEST_F(ExplosiveManagerTest, OnlyTheFirstLinkPointOfATypeCountsOnARealObject) {
    // The view of a real object: its link points in order, the second point of type 3 ignored.
    CInventoryObject object;
    CObjectLinkPoint points[2];
    points[0].linkType = 3;
    points[1].linkType = 3;
    object.linkPoints.items = points;
    object.linkPoints.count = object.linkPoints.capacity = 2;
    CInventoryObject bottle;
    bottle.contents = &Make({LiquidSlot(1, 10)}, 10);
    // Only the second point is filled at first. The search must stop at the empty first point and
    // answer null rather than go on to this one.
    points[1].attached = &bottle;
    EXPECT_EQ(AttachedContentsOf(object, 3), nullptr) << "the first point of type 3 holds nothing";
    points[0].attached = &bottle;
    EXPECT_EQ(AttachedContentsOf(object, 3), bottle.contents);
    EXPECT_EQ(AttachedContentsOf(object, 2), nullptr);
    // The points are declared after the object and so are destroyed before it; clearing the view
    // leaves the object no pointer into them.
    object.linkPoints = {};
}

TEST_F(ExplosiveManagerTest, ThirtyTwoLiveImpulsesDropTheNextAndADeadSlotIsReused) {
    CExplosiveContainerManager& manager = Flammable();
    // Slot i lives 1 + i seconds, so the times run out one by one, starting with slot 0.
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(manager.AddWaterImpulse(Vec4{float(i), 0, 0, 1}, 0.5f, 1000.0f, 1.0f + float(i)));
    EXPECT_FALSE(manager.AddWaterImpulse(Vec4{0, 0, 0, 1}, 0.5f, 1000.0f, 1.0f)) << "the 33rd live one";
    // After 1.5 seconds slot 1 still has 0.5 left, so exactly one slot is free.
    manager.Update(1.5f);  // the first slot's time (1.0) runs out
    EXPECT_TRUE(manager.AddWaterImpulse(Vec4{10, 2, 3, 1}, 2.0f, 500.0f, 2.0f));
    // The count stays at 32 because the new impulse takes over the dead slot instead of being
    // appended.
    EXPECT_EQ(manager.WaterImpulseCount(), 32u);
    const CWaterImpulse& reused = manager.WaterImpulseAt(0);
    const float corners[8] = {reused.minCorner.x, reused.minCorner.y, reused.minCorner.z, reused.minCorner.w,
                              reused.maxCorner.x, reused.maxCorner.y, reused.maxCorner.z, reused.maxCorner.w};
    // The box is the position plus and minus the radius: 10, 2, 3 with radius 2 gives 8, 0, 1 to
    // 12, 4, 5. The w of both corners is 0, although the position came with 1.
    const float expected[8] = {8, 0, 1, 0, 12, 4, 5, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(corners[i], expected[i]) << "corner word " << i;
    EXPECT_FLOAT_EQ(reused.power, 500.0f);
    EXPECT_FLOAT_EQ(reused.time, 2.0f);
    EXPECT_FALSE(manager.AddWaterImpulse(Vec4{0, 0, 0, 1}, 0.5f, 1000.0f, 1.0f)) << "no dead slot left";
}

TEST_F(ExplosiveManagerTest, AFlammableContainerNoCategoryTakesDoesNotExplode) {
    // The can at half fill gets the value 1, but there is no category to take it, so the attempt
    // fails at the setup and must not leave the exploding flag set. The contents find the manager
    // by themselves, so the returned reference is not needed.
    Manager(Array("ExplosiveContents", {Content(0, 1, 2, {Range(0, 1, 1)})}));
    FakeContentsOwner owner;
    CObjectContents& can = Make({LiquidSlot(1, 5)}, 10, "", &owner);
    EXPECT_FALSE(can.TryExplode());
    EXPECT_FALSE(can.runtimeFlags & kContentsExploding);
}

TEST_F(ExplosiveManagerTest, ABrokenFlammableContainerExplodesThroughTheManagerAndWaterDoesNot) {
    Flammable();
    FakeContentsOwner owner;
    CObjectContents& can = Make({LiquidSlot(1, 5)}, 10, "", &owner);
    EXPECT_TRUE(can.TryExplode());
    EXPECT_TRUE(can.runtimeFlags & kContentsExploding);
    EXPECT_FALSE(can.TryExplode()) << "once";
    // Handed over, the explosion runs nowhere here: the next update ends it.
    can.Update(0.1f, false);
    EXPECT_FALSE(can.runtimeFlags & kContentsExploding);
    EXPECT_TRUE(can.runtimeFlags & kContentsExplosionOver);
    CObjectContents& water = Make({LiquidSlot(0, 5)}, 10, "", &owner);
    EXPECT_FALSE(water.TryExplode());
    DestroyExplosiveContainerManager();
    // Fresh contents are needed because the first can has already exploded. This one has the same
    // fill as that can, so the missing manager is the only difference. The fixture destroys the
    // manager once more afterwards, which must be harmless when there is none.
    CObjectContents& later = Make({LiquidSlot(1, 5)}, 10, "", &owner);
    EXPECT_FALSE(later.TryExplode()) << "no manager: nothing explodes";
}

// What the manager hands the explosion service: the chosen category's setup with the blast read from its
// node, keyed by the contents; the contents stay exploding while the service plays it, and contents or a
// manager that go away end what they set off.
class RecordingService final : public IExplosionService {
  public:
    // Accepts each request and keeps the setup's address, not a copy, so a test can check that it
    // is the very object the manager owns.
    bool Explode(const void* key, CEntity*, const char*, const CExplosionSetupDesc& setup,
                 const Vec4& at) override {
        where.push_back(at);
        keys.push_back(key);
        setups.push_back(&setup);
        playing = key;
        return true;
    }
    // The null check matters because playing is null while nothing plays; without it a null key
    // would count as exploding.
    bool IsExploding(const void* key) const override { return key && key == playing; }
    // Only records the key and leaves playing as it is, so a test has to clear playing itself to
    // let an explosion end.
    void Stop(const void* key) override { stopped.push_back(key); }
    void StopUsing(const CExplosionSetupDesc& setup) override { stoppedSetups.push_back(&setup); }
    void Update() override {}
    std::vector<const void*> keys, stopped;
    std::vector<Vec4> where;
    std::vector<const CExplosionSetupDesc*> setups, stoppedSetups;
    const void* playing = nullptr;
};

// Without an explosion service the chosen setup goes off nowhere, and says so.
TEST_F(ExplosiveManagerTest, WithoutAnExplosionServiceASetupGoesOffNowhere) {
    SetExplosionService(nullptr);
    CExplosionSetupDesc setup;
    // The fixture's address serves as the key, which is compared only by address and needs no
    // particular type.
    EXPECT_FALSE(GoOff(this, nullptr, "can", setup, Vec4{0, 0, 0, 1}));
}

TEST_F(ExplosiveManagerTest, TheChosenSetupAndItsBlastPlayUnderTheContentsKeyUntilTheyGoAway) {
    RecordingService service;
    SetExplosionService(&service);
    CExplosiveContainerManager& manager = Flammable();
    FakeContentsOwner owner;
    // The fourth row holds the position; three different coordinates would reveal a swapped axis.
    owner.matrix.r[3] = {3.0f, 1.0f, -2.0f, 1.0f};
    CObjectContents& can = Make({LiquidSlot(1, 10)}, 10, "", &owner);
    ASSERT_TRUE(can.TryExplode());
    ASSERT_EQ(service.keys.size(), 1u);
    EXPECT_EQ(service.keys[0], &can);
    // It goes off where the container is.
    EXPECT_FLOAT_EQ(service.where[0].x, 3.0f);
    EXPECT_FLOAT_EQ(service.where[0].y, 1.0f);
    EXPECT_FLOAT_EQ(service.where[0].z, -2.0f);
    // A full can (value 3) takes the second category, whose setup carries its blast.
    EXPECT_EQ(service.setups[0], manager.ExplosionCategories.items[1].ExplosionSetupDesc);
    // The category's text gives the setup nothing but a radius, yet it must still come with a
    // blast.
    EXPECT_NE(service.setups[0]->Blast, nullptr);
    // The update asks the service whether the contents' key still plays. It does here, so the flag
    // stays, unlike in the test without a service.
    can.Update(0.1f, false);
    EXPECT_TRUE(can.runtimeFlags & kContentsExploding) << "still playing";
    // Unresolving contents that are still exploding must stop the explosion under their own key,
    // exactly once.
    can.Unresolve();
    ASSERT_EQ(service.stopped.size(), 1u);
    EXPECT_EQ(service.stopped[0], &can);
    // Plays the part of a service whose explosion has run out, which the next update then notices.
    service.playing = nullptr;
    can.Update(0.1f, false);
    EXPECT_TRUE(can.runtimeFlags & kContentsExplosionOver);
    // Category 0 never went off, yet its setup is reported too: the manager announces every setup
    // it gives up, not only those in use.
    manager.Unresolve();
    EXPECT_EQ(service.stoppedSetups.size(), 2u) << "each category's setup";
    // The service is a local of this test, while the fixture destroys the manager after the body
    // has ended, so it must be taken out before it goes out of scope.
    SetExplosionService(nullptr);
}

}  // namespace
}  // namespace zorva::test
