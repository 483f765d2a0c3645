// Hot points: reading, validity and registration with update list 3, the manager's queries (masks,
// switched-off points, late filters, ties, appending), the nearest score and the node pool's bound.
#include "game/npc/hotpoints/hot_points.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "engine/physics/controllers/phys_puredyn.h"
#include "game/objects/entities/entity.h"
#include "game/objects/objects_fixture.h"
#include "game/objects/registry/manager.h"

namespace zorva::test {

// One attribute of a point: its kind and its "IsValidAtStart".
struct AttributeSpec {
    // A kind doubles as a bit number in a query's attributeMask: kind 3 answers to 0x8 and kind 4
    // to 0x10.
    int kind;
    bool validAtStart;
};

// The JSON of a "CompHotPoint" element whose points hold the given attributes (one list per point).
inline std::string PointsJson(const std::vector<std::vector<AttributeSpec>>& points, uint32_t flags = 0,
                              float radius = 1.0f) {
    // The counter runs on across calls and tests, so no two attributes in the process share a type
    // name: the first is HPA1 with its body typed HPA1T, the next HPA2 and HPA2T, whichever point
    // they belong to.
    static int layout = 0;
    std::string json = R"({"name": "Points", "type": "HotPoint", "array": true, "values": [)";
    for (size_t p = 0; p < points.size(); ++p) {
        json += p ? ", " : "";
        json += R"({"children": [{"name": "Attributes", "type": "VIRTUAL", "array": true, "values": [)";
        for (size_t a = 0; a < points[p].size(); ++a) {
            const std::string name = "HPA" + std::to_string(++layout);
            json += a ? ", " : "";
            // An attribute is a pair of children: "if" carries the kind as a number and "then"
            // carries the body belonging to that kind. The test for attributes without a kind
            // builds its JSON by hand because this helper always writes both.
            json += R"({"name": "", "type": ")" + name +
                    R"(", "children": [{"name": "if", "type": "SINT32", "value": )" +
                    std::to_string(points[p][a].kind) + R"(}, {"name": "then", "type": ")" + name +
                    R"(T", "children": [{"name": "IsValidAtStart", "type": "BOOL", "value": )" +
                    (points[p][a].validAtStart ? "true" : "false") + "}]}]}";
        }
        // Flags and radius are the same for every point of the element; only the attribute lists
        // differ between points.
        json += R"(]}, {"name": "Flags", "type": "UINT32", "value": )" + std::to_string(flags) +
                R"(}, {"name": "Radius", "type": "FLOAT", "value": )" + std::to_string(radius) + "}]}";
    }
    return json + "]}";
}

class HotPointTest : public ObjectModelTest {
  protected:
    HotPointTest() { InstallHotPoints(); }
    ~HotPointTest() override {
        // Entities leave their lists while they still have their manager, are detached from it
        // next and destroyed last. The hot point manager is a global that outlives the fixture, so
        // its list is emptied as well; otherwise a registration could carry over into the next
        // test.
        for (auto& entity : entities) {
            for (uint32_t k = 0; k < kClientLists; ++k)
                entity->LeaveList(k);
            entity->SetManager(nullptr);
        }
        entities.clear();
        g_CompEntHotPointManager.ClearList();
    }

    // An entity at the position with a component read from the JSON; in list 3 when asked.
    CEntity& Make(const std::string& pointsJson, const Vec4& at = {0, 0, 0, 1}, bool inList3 = true,
                  const char* name = "Prop") {
        // Each entity sits behind its own pointer, so the reference handed out here stays good
        // when a later Make lets the vector grow.
        entities.push_back(std::make_unique<CEntity>());
        CEntity& entity = *entities.back();
        entity.classDesc = &CEntity::s_ClassDesc;
        entity.name = name;
        entity.worldMatrix = kMat44Identity;
        // Row 3 of the matrix is the translation. A point without a position of its own takes its
        // place from here.
        entity.worldMatrix.r[3] = at;
        entity.SetManager(&manager);
        entity.stateFlags |= kEntityEnabled;
        entity.permissionsC = kAllClientLists;
        // When the outer vector grows, the inner ones are moved and keep their buffers, so the
        // address passed to InitFromBuffer below does not change with later calls.
        images.push_back(ItemTree(pointsJson));
        auto* component = new CCompHotPoint();
        component->Read(nullptr, oxXMBNode::InitFromBuffer(images.back().data(), images.back().size()));
        entity.hotPoints = component;
        // Init ends in a reset of every point to its starting validity, so the points are in their
        // final state before the entity joins list 3.
        component->Init(nullptr, &entity);
        // Joining list 3 is what registers the component, provided that one of its points is
        // valid. Passing false gives a test a component that is ready but not registered.
        if (inList3) entity.JoinList(3);
        return entity;
    }

    // The indices (entity order, point index) a query found.
    std::vector<std::pair<const CEntity*, int>> Found(const CHotPointQuery& query) const {
        // The pairs keep the order of the results, so comparing them with an expected vector
        // checks the order found as well as the set. Entities are compared by address.
        std::vector<std::pair<const CEntity*, int>> found;
        for (int32_t i = 0; i < query.results.count; ++i)
            found.push_back({query.results.data[i].Entity(), query.results.data[i].index});
        return found;
    }

    // Counts log lines that contain the text, not occurrences: a line holding it twice still adds
    // one.
    int LogCount(const std::string& text) const {
        int n = 0;
        for (const std::string& line : sink.texts)
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

    CManager manager{18, "hot points test"};
    // Declared before the entities and therefore destroyed after them, so the bytes the components
    // were read from outlast their owners.
    std::vector<std::vector<uint8_t>> images;
    std::vector<std::unique_ptr<CEntity>> entities;
};

// A query with its own 64 handles.
struct OwnedQuery {
    // The braces give capacity, count and storage, in that order. Handles and query share one
    // lifetime, so the pointer stays good as long as the struct is not copied or moved.
    OwnedQuery() { query.results = {64, 0, handles}; }
    // A destructor's body runs before the members are destroyed, so the handles are unlinked while
    // the array that holds them still exists.
    ~OwnedQuery() { CHotPointManager::UnlinkAll(query.results); }
    CHotPointQuery query;
    CHotPointHandle handles[64];
};

// An attribute counts only when its kind's bit is in the mask and it is valid itself; a valid
// attribute of another kind does not help. Mask 0 drops the test for the kind but not the one for
// validity, which is why point 3 is never found.
TEST_F(HotPointTest, TheMaskFindsOnlyPointsWithAValidAttributeOfASetKind) {
    // Point 0: kind 4 on. Point 1: kind 4 off, kind 3 on. Point 2: kind 3 on. Point 3: kind 4 off only.
    CEntity& e = Make(PointsJson({{{4, true}}, {{4, false}, {3, true}}, {{3, true}}, {{4, false}}}));
    struct Row {
        uint32_t mask;
        std::vector<int> points;
    };
    // Mask 0x18 holds bits 3 and 4: point 0 matches by kind 4, points 1 and 2 by kind 3. With 0x10
    // alone point 1 is lost, because its kind 4 is off. Mask 0x400 is bit 10, a kind that no point
    // has.
    for (const Row& row :
         {Row{0x10, {0}}, Row{0x18, {0, 1, 2}}, Row{0x08, {1, 2}}, Row{0x0, {0, 1, 2}}, Row{0x400, {}}}) {
        OwnedQuery q;
        q.query.attributeMask = row.mask;
        const bool found = g_CompEntHotPointManager.Query(0, q.query);
        std::vector<std::pair<const CEntity*, int>> expected;
        for (int p : row.points)
            expected.push_back({&e, p});
        EXPECT_EQ(Found(q.query), expected) << "mask 0x" << std::hex << row.mask;
        // The return value has to agree with the results: true exactly when the query found
        // something.
        EXPECT_EQ(found, !row.points.empty()) << "mask 0x" << std::hex << row.mask;
    }
}

TEST_F(HotPointTest, OptionEightSearchesSwitchedOffPointsOnlyWithoutAFilterContext) {
    CEntity& e = Make(PointsJson({{{3, false}}, {{3, true}}}));
    // A switched-off point keeps the component registered only through its valid neighbour.
    ASSERT_TRUE(g_CompEntHotPointManager.IsRegistered(e.hotPoints));
    struct Row {
        uint32_t options;
        bool withContext;
        bool contextIncludes;
        std::vector<int> points;
    };
    // Once a filter context is given, its includeSwitchedOff decides and option 8 no longer
    // counts: the third row sets the option and still finds only point 1, while the fourth finds
    // both points without it.
    for (const Row& row : {Row{0, false, false, {1}}, Row{8, false, false, {0, 1}}, Row{8, true, false, {1}},
                           Row{0, true, true, {0, 1}}}) {
        OwnedQuery q;
        CHotPointSearchContext context;
        context.includeSwitchedOff = row.contextIncludes;
        // The context is passed without a filter function, so the difference between the rows
        // comes from the context's flag and not from a filter's answer.
        if (row.withContext) q.query.filterContext = &context;
        g_CompEntHotPointManager.Query(row.options, q.query);
        std::vector<std::pair<const CEntity*, int>> expected;
        for (int p : row.points)
            expected.push_back({&e, p});
        EXPECT_EQ(Found(q.query), expected) << "options " << row.options << " context " << row.withContext;
    }
}

namespace {

// The header has to stay the first member. The manager reads the filter context as a
// CHotPointSearchContext, as the test above shows, while the callbacks below cast the same pointer
// back to the whole struct; both views work only if they start at the same address.
struct CountingFilter {
    CHotPointSearchContext header;
    int calls = 0;
    std::vector<float> scores;  // by point index
};

// It accepts everything, so the number of calls is the number of points that got as far as the
// filter.
bool CountCalls(const CHotPointHandle*, void* context) {
    ++static_cast<CountingFilter*>(context)->calls;
    return true;
}

float ScoreByIndex(const CHotPointHandle* handle, void* context) {
    return static_cast<CountingFilter*>(context)->scores[static_cast<size_t>(handle->index)];
}

}  // namespace

TEST_F(HotPointTest, ALateFilterIsAskedOnlyForPointsThatBeatTheRunningBest) {
    Make(PointsJson({{{3, true}}, {{3, true}}, {{3, true}}, {{3, true}}}));
    struct Row {
        uint32_t options;
        std::vector<float> scores;
        int calls;
        int best;
    };
    // Option 2 scores first and asks the filter only for a score above the best so far. Scores 1,
    // 3, 2, 3 ask for the first 1 and the first 3; 2 is lower and the second 3 only equals the
    // best, so there are two calls and index 1 wins. Falling scores ask once. Without the option
    // all four points are asked, whatever they score.
    for (const Row& row : {Row{2, {1, 2, 3, 4}, 4, 3}, Row{2, {4, 3, 2, 1}, 1, 0}, Row{2, {1, 3, 2, 3}, 2, 1},
                           Row{0, {4, 3, 2, 1}, 4, 0}}) {
        OwnedQuery q;
        CountingFilter filter;
        filter.scores = row.scores;
        q.query.filter = &CountCalls;
        q.query.filterContext = &filter;
        q.query.score = &ScoreByIndex;
        q.query.scoreContext = &filter;
        ASSERT_TRUE(g_CompEntHotPointManager.Query(row.options, q.query));
        EXPECT_EQ(filter.calls, row.calls) << "options " << row.options;
        // With a score function the query keeps the single best point instead of all matches.
        ASSERT_EQ(q.query.results.count, 1);
        EXPECT_EQ(q.query.results.data[0].index, row.best) << "the first of equal scores wins";
    }
}

TEST_F(HotPointTest, TiesGoToTheLowerIndexAndTheEarlierComponentAndMinusFltMaxNeverWins) {
    // Two points at the same place on the first entity, one more on a second entity as far away.
    CEntity& first = Make(PointsJson({{{3, true}}, {{3, true}}}), {2, 0, 0, 1});
    CEntity& second = Make(PointsJson({{{3, true}}}), {-2, 0, 0, 1});
    Vec4 origin{0, 0, 0, 1};
    CHotPointSearchContext context;
    context.user = &origin;
    OwnedQuery q;
    q.query.score = &CHotPointManager::ScoreNearest;
    q.query.scoreContext = &context;
    // All three points are 2 away from the origin and score 1 / 4 = 0.25, so nothing but the
    // search order can decide between them.
    ASSERT_TRUE(g_CompEntHotPointManager.Query(0, q.query));
    EXPECT_EQ(Found(q.query), (std::vector<std::pair<const CEntity*, int>>{{&first, 0}}));

    // The second entity alone in a list of its own, then before the first in a given list.
    std::vector<CCompHotPoint*> reversed{second.hotPoints, first.hotPoints};
    // A given list is searched in its own order. With the second entity's component in front, the
    // same tie goes the other way.
    q.query.componentList = &reversed;
    ASSERT_TRUE(g_CompEntHotPointManager.Query(0, q.query));
    EXPECT_EQ(Found(q.query), (std::vector<std::pair<const CEntity*, int>>{{&second, 0}}));

    q.query.componentList = nullptr;
    // A score has to be above -FLT_MAX to be taken, so a point with exactly that score is no
    // result even when there is no rival. ScoreNearest returns this value for a point whose place
    // it cannot find.
    q.query.score = [](const CHotPointHandle*, void*) { return -FLT_MAX; };
    EXPECT_FALSE(g_CompEntHotPointManager.Query(0, q.query));
    EXPECT_EQ(q.query.results.count, 0);
}

TEST_F(HotPointTest, OptionOneAppendsAfterEarlierResultsAndWithoutItTheResultsStartEmpty) {
    CEntity& e = Make(PointsJson({{{3, true}}, {{4, true}}}));
    OwnedQuery q;
    q.query.attributeMask = 0x8;
    g_CompEntHotPointManager.Query(0, q.query);
    q.query.attributeMask = 0x10;
    // The first result, point 0 by mask 0x8, stays in front and point 1 by mask 0x10 is put behind
    // it.
    g_CompEntHotPointManager.Query(1, q.query);
    EXPECT_EQ(Found(q.query), (std::vector<std::pair<const CEntity*, int>>{{&e, 0}, {&e, 1}}));
    g_CompEntHotPointManager.Query(0, q.query);
    EXPECT_EQ(Found(q.query), (std::vector<std::pair<const CEntity*, int>>{{&e, 1}}));

    // A full buffer drops further matches but the query still reports what it appended.
    CHotPointHandle one[1];
    // The query now writes into a buffer for one handle, with the count back at 0. Mask 0 matches
    // both points, so the second has nowhere to go.
    q.query.results = {1, 0, one};
    q.query.attributeMask = 0;
    EXPECT_TRUE(g_CompEntHotPointManager.Query(0, q.query));
    EXPECT_EQ(q.query.results.count, 1);
    // The return value tells whether this call added a handle, not whether a point matched: both
    // points still match, but the single slot is taken.
    EXPECT_FALSE(g_CompEntHotPointManager.Query(kHotPointAppend, q.query)) << "nothing more fits";
    // This handle lies outside the query's own array, so it is released by hand before the results
    // are pointed elsewhere.
    one[0].Release();
    // The local array is destroyed before q, whose destructor passes query.results to UnlinkAll.
    // Without this line it would be given storage that no longer exists.
    q.query.results = {64, 0, q.handles};
}

TEST_F(HotPointTest, APointWithAPositionIsWhereItSaysAndOneWithoutIsAtItsEntity) {
    CEntity& e = Make(PointsJson({{{3, true}}, {{3, true}}}), {-3, 0, 4, 1});
    // Point 0 placed absolutely at (5, 1, 2) (as its "Position" of kind 1 reads in a bank); point 1 has none.
    CPositionAbsolute absolute;
    absolute.fromRM.pos = {5, 1, 2, 1};
    // Kind and position pointer belong together and are changed together, here and when they are
    // put back below.
    e.hotPoints->points[0].Position.kind = 1;
    e.hotPoints->points[0].Position.position = &absolute;
    Mat44 m;
    ASSERT_TRUE(CHotPointHandle::GetPosition(CHotPointHandle(&e, 0), m));
    EXPECT_FLOAT_EQ(m.r[3].x, 5.0f);
    EXPECT_FLOAT_EQ(m.r[3].y, 1.0f);
    EXPECT_FLOAT_EQ(m.r[3].z, 2.0f);
    // Point 1 falls back to the entity's world matrix, whose translation is (-3, 0, 4).
    ASSERT_TRUE(CHotPointHandle::GetPosition(CHotPointHandle(&e, 1), m));
    EXPECT_FLOAT_EQ(m.r[3].x, -3.0f);
    EXPECT_FLOAT_EQ(m.r[3].z, 4.0f);
    // The entity has points 0 and 1, so index 2 is out of range and the call reports failure
    // instead of giving a matrix.
    EXPECT_FALSE(CHotPointHandle::GetPosition(CHotPointHandle(&e, 2), m));
    // The position lives on this test's stack and is gone before the fixture destroys the entity,
    // so the point goes back to the shared "no position" object first.
    e.hotPoints->points[0].Position.kind = 0;
    e.hotPoints->points[0].Position.position = &CPositionNone::s_Instance;
    // Without an owner entity a point without a position has none.
    CHotPoint loose;
    EXPECT_FALSE(CHotPoint::GetPosition(loose, m));
}

TEST_F(HotPointTest, AFreeSlotIsAnUnoccupiedKindTwoAttributeWhateverItsValidity) {
    CEntity& e = Make(PointsJson({{{2, true}}, {{3, true}}, {{2, false}}}));
    struct Row {
        int point;
        bool occupied;
        bool free;
    };
    // Point 0 is free until it is occupied, point 1 has no attribute of kind 2 and is never free,
    // and point 2 is free although its attribute starts switched off.
    for (const Row& row :
         {Row{0, false, true}, Row{0, true, false}, Row{1, false, false}, Row{2, false, true}}) {
        auto* place = static_cast<CHotPointOccupantAttribute*>(
            CHotPoint::FindAttribute(e.hotPoints->points[static_cast<size_t>(row.point)], 2));
        // Point 1 gives a null place, so both writes are guarded. Clearing the flag after the
        // check keeps one row from leaking into the next, as point 0 is used twice.
        if (place) place->occupied = row.occupied;
        CHotPointHandle handle(&e, row.point);
        EXPECT_EQ(CHotPointManager::IsFreeOccupantSlot(&handle, nullptr), row.free) << row.point;
        if (place) place->occupied = false;
    }
    // A reset empties the place.
    auto* place =
        static_cast<CHotPointOccupantAttribute*>(CHotPoint::FindAttribute(e.hotPoints->points[0], 2));
    place->occupied = true;
    CHotPointOccupantAttribute::SetOccupant(*place, &e);
    // The reset has to clear both the flag and the link to the occupant; each is checked on its
    // own.
    e.hotPoints->Reset();
    EXPECT_FALSE(place->occupied);
    EXPECT_EQ(place->occupant.value, nullptr);
}

TEST_F(HotPointTest, AnAttributeWithoutAKindMakesNothing) {
    // "if" as an empty array, and "if" absent: no attribute, and the point has nothing valid.
    const std::string json =
        R"({"name": "Points", "type": "HotPoint", "array": true, "values": [{"children": [)"
        R"({"name": "Attributes", "type": "VIRTUAL", "array": true, "values": [)"
        R"({"name": "", "type": "NoKindA", "children": [{"name": "if", "type": "SINT32", "array": true, "values": []},)"
        R"( {"name": "then", "type": "NoKindAT", "children": [{"name": "IsValidAtStart", "type": "BOOL", "value": true}]}]},)"
        R"( {"name": "", "type": "NoKindB", "children": [{"name": "then", "type": "NoKindBT", "children": [)"
        R"({"name": "IsValidAtStart", "type": "BOOL", "value": true}]}]}]}]}]})";
    CEntity& e = Make(json);
    const CHotPoint& point = e.hotPoints->points[0];
    // An element without a usable kind still takes its slot in the list. Only the attribute object
    // is absent, so code walking the list has to expect null.
    ASSERT_EQ(point.attributes.size(), 2u);
    EXPECT_EQ(point.attributes[0].attribute, nullptr);
    EXPECT_EQ(point.attributes[0].kind, kHotPointNoKind);
    EXPECT_EQ(point.attributes[1].attribute, nullptr);
    // Both bodies ask to be valid at the start, but without an attribute object nothing carries
    // that validity, so the point stays off and the component is not registered.
    EXPECT_FALSE(point.valid);
    EXPECT_FALSE(g_CompEntHotPointManager.IsRegistered(e.hotPoints));
}

TEST_F(HotPointTest, TheNearestScoreIsInverseSquaredDistanceAndFltMaxAtTheReference) {
    CEntity& e = Make(PointsJson({{{3, true}}}), {0, 0, 2, 1});
    CHotPointHandle handle(&e, 0);
    CHotPointSearchContext context;
    Vec4 reference{0, 0, 0, 1};
    context.user = &reference;
    // The point is 2 away, so the score is 1 / (2 * 2) = 0.25: the nearer the point, the higher
    // the score.
    EXPECT_FLOAT_EQ(CHotPointManager::ScoreNearest(&handle, &context), 0.25f);
    reference = {0, 0, 2, 1};
    // At distance zero the quotient has no finite value, so the largest float stands in and such a
    // point cannot be outscored.
    EXPECT_EQ(CHotPointManager::ScoreNearest(&handle, &context), FLT_MAX);
    CHotPointHandle outOfRange(&e, 1);
    // Index 1 is past the only point, so no place is found and the score is the one that can never
    // win a query.
    EXPECT_EQ(CHotPointManager::ScoreNearest(&outOfRange, &context), -FLT_MAX);
}

TEST_F(HotPointTest, AComponentIsRegisteredOnlyWhileItsEntityIsInListThreeAndHasAValidPoint) {
    // The last argument keeps the entity out of list 3, so the two conditions for registration can
    // be met one after the other.
    CEntity& e = Make(PointsJson({{{4, true}}, {{2, true}}}), {0, 0, 0, 1}, false);
    CCompHotPoint* component = e.hotPoints;
    EXPECT_FALSE(g_CompEntHotPointManager.IsRegistered(component)) << "valid, but not in list 3";
    ASSERT_TRUE(e.JoinList(3));
    EXPECT_TRUE(g_CompEntHotPointManager.IsRegistered(component));
    // The count is of the points of registered components, here both points of one.
    EXPECT_EQ(g_CompEntHotPointManager.PointCount(), 2);

    CHotPoint::Disable(component->points[0], true);
    EXPECT_TRUE(g_CompEntHotPointManager.IsRegistered(component)) << "point 1 is still on";
    CHotPoint::Disable(component->points[1], true);
    EXPECT_FALSE(g_CompEntHotPointManager.IsRegistered(component)) << "its last valid point went off";
    EXPECT_EQ(LogCount("Hot point Prop#1: off"), 1);

    // The reset switches both points back on. Since the entity is still in list 3, that alone is
    // enough to register the component again.
    CCompHotPoint::ResetAll(*component);
    EXPECT_TRUE(g_CompEntHotPointManager.IsRegistered(component));
    ASSERT_TRUE(e.LeaveList(3));
    EXPECT_FALSE(g_CompEntHotPointManager.IsRegistered(component));
    CCompHotPoint::ResetAll(*component);
    EXPECT_FALSE(g_CompEntHotPointManager.IsRegistered(component)) << "valid again, still out of list 3";
}

TEST_F(HotPointTest, ThePoolHoldsTwoHundredFiftySixComponents) {
    // One component more than the pool has nodes. The vector is sized once, so the addresses given
    // to the manager stay put. The components have no entity, and Register is called directly.
    std::vector<CCompHotPoint> components(CHotPointManager::kNodeCapacity + 1);
    for (int32_t i = 0; i < CHotPointManager::kNodeCapacity; ++i)
        ASSERT_TRUE(g_CompEntHotPointManager.Register(&components[static_cast<size_t>(i)])) << i;
    EXPECT_FALSE(g_CompEntHotPointManager.Register(&components.back()));
    EXPECT_FALSE(g_CompEntHotPointManager.IsRegistered(&components.back()));
    // A node given back is taken again.
    EXPECT_TRUE(g_CompEntHotPointManager.Unregister(&components[7]));
    EXPECT_TRUE(g_CompEntHotPointManager.Register(&components.back()));
    EXPECT_EQ(g_CompEntHotPointManager.RegisteredCount(), CHotPointManager::kNodeCapacity);
    // The components are locals and die before the fixture's destructor runs, so the global
    // manager has to drop its pointers to them here.
    g_CompEntHotPointManager.ClearList();
}

TEST_F(HotPointTest, AStartOffFlagIsUndoneByTheComponentsFinalResetAndReadingKeepsKinds) {
    CEntity& e = Make(PointsJson({{{4, true}, {11, true}, {9, false}}}, 1));
    const CHotPoint& point = e.hotPoints->points[0];
    EXPECT_TRUE(point.valid) << "Flags bit 0 is undone by the Init's ResetAll";
    // Kind 11 makes no attribute object but keeps its slot, so the attribute of kind 9 is still
    // found at index 2.
    ASSERT_EQ(point.attributes.size(), 3u);
    EXPECT_EQ(point.attributes[1].attribute, nullptr) << "kind 11 makes no attribute";
    EXPECT_NE(dynamic_cast<CHotPointCategoryAttribute*>(point.attributes[0].attribute), nullptr);
    EXPECT_NE(dynamic_cast<CHotPointConstraintAttribute*>(point.attributes[2].attribute), nullptr);
    EXPECT_EQ(CHotPoint::LookupAttribute(CHotPointHandle(&e, 0), 11), nullptr);
    // Index 3 does not exist on this entity of one point. The lookup answers -1, which cannot be
    // mistaken for the radius of 1 that the JSON gives.
    EXPECT_EQ(CHotPointHandle::GetRadius(CHotPointHandle(&e, 3)), -1.0f);
}

TEST_F(HotPointTest, AConstraintPointGoesOffOnlyWhenEveryNamedConstraintHasBroken) {
    oxPhysControllerPureDyn body;
    // Without names: off at the first break notification.
    entities.push_back(std::make_unique<CEntity>());
    // Built by hand instead of through Make because the body has to be in place before Init:
    // starting the constraint attribute adds its listener to that body.
    CEntity& holder = *entities.back();
    holder.body = &body;
    holder.classDesc = &CEntity::s_ClassDesc;
    holder.name = "Crate";
    holder.SetManager(&manager);
    holder.stateFlags |= kEntityEnabled;
    holder.permissionsC = kAllClientLists;
    images.push_back(ItemTree(PointsJson({{{9, true}}})));
    holder.hotPoints = new CCompHotPoint();
    holder.hotPoints->Read(nullptr, oxXMBNode::InitFromBuffer(images.back().data(), images.back().size()));
    holder.hotPoints->Init(nullptr, &holder);
    holder.JoinList(3);
    auto* attribute =
        static_cast<CHotPointConstraintAttribute*>(holder.hotPoints->points[0].attributes[0].attribute);
    EXPECT_TRUE(body.HasListener(&attribute->listener)) << "Start adds the listener";
    EXPECT_EQ(attribute->listener.GetEventMask(), 0x20u);
    ASSERT_TRUE(g_CompEntHotPointManager.IsRegistered(holder.hotPoints));
    // The body does not report this constraint as broken, so one break notification is not enough
    // to switch the point off.
    attribute->constraintNames = {0x1234};
    attribute->OnControllerNotify(&body);
    EXPECT_TRUE(holder.hotPoints->points[0].valid) << "a named constraint is intact";
    // With no names left there is nothing that could still hold, so the next notification switches
    // the point off and, as it was the only valid one, unregisters the component.
    attribute->constraintNames.clear();
    attribute->OnControllerNotify(&body);
    EXPECT_FALSE(holder.hotPoints->points[0].valid);
    EXPECT_FALSE(g_CompEntHotPointManager.IsRegistered(holder.hotPoints));
    EXPECT_EQ(LogCount("Hot point Crate#0: off"), 1);
    holder.hotPoints->Term();
    EXPECT_FALSE(body.HasListener(&attribute->listener)) << "Term removes it";
    holder.LeaveList(3);
    // The body is a local of this test and is destroyed before the fixture's entities, so the
    // entity must not keep a pointer to it.
    holder.body = nullptr;
}

TEST_F(HotPointTest, TheFrameEndReportsTheRegisteredCountsWhenTheyChange) {
    CEntity& e = Make(PointsJson({{{4, true}}, {{2, true}}}));
    g_CompEntHotPointManager.Flush();
    // The second flush finds the same counts and stays silent, which is why the line is expected
    // once and not twice.
    g_CompEntHotPointManager.Flush();
    EXPECT_EQ(LogCount("Hot points: 1 components registered (2 points)"), 1);
    // With all its points off the component is unregistered, so the number of points falls from 2
    // to 0 together with the number of components.
    CCompHotPoint::DisableAll(*e.hotPoints);
    g_CompEntHotPointManager.Flush();
    EXPECT_EQ(LogCount("Hot points: 0 components registered (0 points)"), 1);
}

}  // namespace zorva::test
