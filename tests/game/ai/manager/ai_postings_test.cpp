// What game code posts to the AI: the requests, stimuli, impacts, segment queries and removed entities, as
// they reach the tables of the game side and, after the hand-shake, the AI side.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/ai/class_registry.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "game/ai/manager/ai_manager.h"
#include "game/ai/proxies/ai_proxy.h"
#include "game/ai/registry/ai_classes.h"
#include "game/ai/requests/apply_requests.h"
#include "game/ai/services/ai_services.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/objects/pooled_list.h"
#include "game/objects/registry/class_registry.h"

namespace {
namespace ai_postings {

// Frame length that the FrameTime hook hands the manager. Tests change it between updates to drive
// timers, and because it is a global that outlives a test, SetUp puts it back to 0.05 s.
float g_frame = 0.05f;
float FrameTime() {
    return g_frame;
}
bool NotPaused() {
    return false;
}

// Runs every case against a manager of its own with a live AI thread. The registries are filled
// before Start, because the world is built there from the registered classes. Several tests call
// Stop themselves so they can read the AI side, so the Stop in TearDown must also be fine on a
// manager already stopped.
struct AiPostingsTest : ::testing::Test {
    CAiManager manager;
    void SetUp() override {
        g_frame = 0.05f;
        manager.frameTime = &FrameTime;
        manager.gamePaused = &NotPaused;
        ASSERT_TRUE(Kaim::InitClassRegistries());
        ASSERT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
        manager.Init();
        manager.Start();
        ASSERT_TRUE(manager.HasThread());
    }
    void TearDown() override {
        manager.Stop();
        manager.Shutdown();
        manager.Term();
    }
    // Looks the game side up on each call instead of keeping a pointer, so a check made after a
    // hand-shake reads the buffer that takes posts at that moment.
    const CAiRequestBuffer& Game() const { return *manager.GameSide(); }
};

// ---- Impacts
// ------------------------------------------------------------------------------------------------

CAiImpact Impact(float speedA, float speedB, float intensity, float factorA, float factorB) {
    // Builds an impact with no owner set, which is why the first impact test expects a null source
    // and side -1. The point's z of 3 and the second vector's z of 1 are the values looked for
    // later in the record's position and direction.
    CAiImpact impact;
    impact.speed[0] = speedA;
    impact.speed[1] = speedB;
    impact.intensity = intensity;
    impact.massFactor[0] = factorA;
    impact.massFactor[1] = factorB;
    impact.point = {1, 2, 3, 1};
    impact.second = {0, 0, 1, 0};
    return impact;
}

TEST_F(AiPostingsTest, AnImpactsStimulusGrowsWithSpeedForceAndMassUpToItsClamps) {
    const struct {
        float speedA, speedB, intensity, factorA, factorB;
        bool posted;
        float radius, strength;
    } cases[] = {
        {10, 10, 5, 1, 1, true, 2.5f, 19.0f},
        {100, 100, 20, 1, 1, true, 16.0f, 100.0f},       // s clamped to 50, f to 10
        {0, 0, 0, 0.00005f, 0.00005f, false, 0, 0},      // s and f raised to 1: I = 1e-7
        {2, 0, 0.5f, 0.5f, 0.5f, true, 1.015f, 10.09f},  // s and f raised to 1: I = 0.001
    };
    for (const auto& c : cases) {
        // No hand-shake happens inside the loop, so records pile up and the count before the post
        // is the index of the new one.
        const int32_t before = Game().impactStimuli.count;
        manager.PostImpactStimulus(Impact(c.speedA, c.speedB, c.intensity, c.factorA, c.factorB));
        ASSERT_EQ(Game().impactStimuli.count, before + (c.posted ? 1 : 0)) << c.speedA << " " << c.intensity;
        if (!c.posted) continue;
        const AiStimulusRecord& r = Game().impactStimuli.array[before];
        EXPECT_NEAR(r.radius, c.radius, 1e-5f);
        EXPECT_NEAR(r.intensity, c.strength, 1e-4f);
        EXPECT_EQ(r.duration, 1.0f);
        EXPECT_EQ(r.sightFlags, 0x261u);
        EXPECT_EQ(r.hearingFlags, 0x261u);
        EXPECT_EQ(r.smellFlags, 0u);
        EXPECT_EQ(r.speed, 0.0f);
        EXPECT_EQ(r.position.z, 3.0f);
        EXPECT_EQ(r.direction.z, 1.0f);
        EXPECT_EQ(r.source, nullptr);
        EXPECT_EQ(r.side, -1);
        EXPECT_EQ(r.cancelled, 0);
    }
    EXPECT_EQ(Game().stimuli.count, 0) << "impacts have their own table";
}

// An entity with a side the test can choose, to show that a record's side is taken from its source
// through GetAlignment.
struct Sided : CEntity {
    int32_t side = -1;
    int32_t GetAlignment() const override { return side; }
};

// Both class codes are tried with the same entity as owner of both bodies: the "ACHR" one is
// refused, the "_ACT" one posts. The remaining steps cover a single owner, two different owners
// and an owner on its way out.
TEST_F(AiPostingsTest, AnImpactsSourceIsItsOwnerExceptACharacterKnockingItself) {
    CEntityClassDesc character;
    character.code = MakeClassCode("ACHR");
    CEntityClassDesc prop;
    prop.code = MakeClassCode("_ACT");
    Sided hero, crate, barrel;
    hero.classDesc = &character;
    crate.classDesc = &prop;
    crate.side = 2;
    barrel.classDesc = &prop;
    CAiImpact impact = Impact(10, 10, 5, 1, 1);

    impact.owner[0] = impact.owner[1] = &hero;
    manager.PostImpactStimulus(impact);
    EXPECT_EQ(Game().impactStimuli.count, 0) << "two bodies of one character";
    // The refusal comes before the source is marked, so a character knocking itself keeps a clear
    // flag.
    EXPECT_EQ(hero.stateFlags & CAiManager::kEntityPostedStimulus, 0u);

    impact.owner[0] = impact.owner[1] = &crate;
    manager.PostImpactStimulus(impact);
    ASSERT_EQ(Game().impactStimuli.count, 1);
    EXPECT_EQ(Game().impactStimuli.array[0].source, &crate);
    EXPECT_EQ(Game().impactStimuli.array[0].side, 2);
    EXPECT_NE(crate.stateFlags & CAiManager::kEntityPostedStimulus, 0u);

    // With the first owner null, the second one becomes the source.
    impact.owner[0] = nullptr;
    impact.owner[1] = &barrel;
    manager.PostImpactStimulus(impact);
    ASSERT_EQ(Game().impactStimuli.count, 2);
    EXPECT_EQ(Game().impactStimuli.array[1].source, &barrel);

    // Two owners: the draw of this thread's generator decides, even for the first.
    impact.owner[0] = &crate;
    impact.owner[1] = &barrel;
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SeedRand15(seed);
        const bool even = (Rand15() & 1) == 0;
        // The peek above used up a draw. Seeding again with the same value makes the manager's own
        // draw the one the test has just seen, so the expected owner is known for each seed.
        SeedRand15(seed);
        const int32_t at = Game().impactStimuli.count;
        manager.PostImpactStimulus(impact);
        ASSERT_EQ(Game().impactStimuli.count, at + 1);
        EXPECT_EQ(Game().impactStimuli.array[at].source, even ? static_cast<CEntity*>(&crate) : &barrel)
            << seed;
    }

    // A source whose destruction is in progress makes no stimulus and is not marked.
    barrel.stateFlags = CAiManager::kEntityBeingDestroyed;
    // Leaving one owner takes the random draw out of the case: the barrel is certain to be the
    // candidate, so the missing record can only come from its state.
    impact.owner[0] = nullptr;
    const int32_t at = Game().impactStimuli.count;
    manager.PostImpactStimulus(impact);
    EXPECT_EQ(Game().impactStimuli.count, at);
    EXPECT_EQ(barrel.stateFlags, CAiManager::kEntityBeingDestroyed);
}

TEST_F(AiPostingsTest, AStimulusOfASourceBeingDestroyedIsNotPosted) {
    CEntity source;
    AiStimulusRecord record;
    ResetPositionUpRecord(record);
    record.source = &source;
    EXPECT_TRUE(manager.PostStimulus(record));
    EXPECT_NE(source.stateFlags & CAiManager::kEntityPostedStimulus, 0u);
    // The plain assignment also wipes the posted mark left by the first call. The equality check
    // at the end therefore proves that the refused post did not set it again.
    source.stateFlags = CAiManager::kEntityBeingDestroyed;
    EXPECT_FALSE(manager.PostStimulus(record));
    EXPECT_EQ(Game().stimuli.count, 1);
    EXPECT_EQ(source.stateFlags, CAiManager::kEntityBeingDestroyed);
}

TEST(AiStimulusRecord, TheDefaultsAreThoseEveryProducerStartsFrom) {
    AiStimulusRecord record;
    // Filling the record with a non-zero pattern first makes a field that the reset skips show up
    // as garbage instead of passing by luck. The cast to void* tells the compiler that overwriting
    // the object's bytes is intended.
    std::memset(static_cast<void*>(&record), 0x5A, sizeof(record));
    ResetPositionUpRecord(record);
    EXPECT_EQ(record.position.x, 0.0f);
    EXPECT_EQ(record.position.w, 0.0f);
    EXPECT_EQ(record.direction.y, 1.0f);
    EXPECT_EQ(record.direction.w, 0.0f);
    EXPECT_EQ(record.speed + record.radius + record.intensity + record.duration, 0.0f);
    EXPECT_EQ(record.sightFlags | record.hearingFlags | record.smellFlags, 0u);
    EXPECT_EQ(record.source, nullptr);
    EXPECT_EQ(record.side, -1);
    EXPECT_EQ(record.cancelled, 0);
}

// ---- Requests with sequence numbers
// ---------------------------------------------------------------------------

TEST_F(AiPostingsTest, SequenceNumbersOrderOneFramesRequestsAndStartAgainAtEachHandShake) {
    CAiEntity entity;
    CAiEntity* a = &entity;
    CAiPathObjectProxy pathObject;
    CAiTeamProxy team;
    // Six request kinds go to six separate tables but draw their numbers from one counter. That
    // keeps the order between tables: here the deactivation, numbered 1, came before the
    // activation, numbered 2, which the tables alone could not tell.
    manager.DeactivateAiEntity(a);
    manager.ActivateAiEntity(a);
    manager.AddPathObject(&pathObject);
    manager.RemovePathObject(&pathObject);
    manager.EnableTeam(&team);
    manager.DisableTeam(&team);
    EXPECT_EQ(Game().deactivationSequence.array[0], 1u);
    EXPECT_EQ(Game().activationSequence.array[0], 2u);
    EXPECT_EQ(Game().pathObjectAddSequence.array[0], 3u);
    EXPECT_EQ(Game().pathObjectRemoveSequence.array[0], 4u);
    EXPECT_EQ(Game().teamEnableSequence.array[0], 5u);
    EXPECT_EQ(Game().teamDisableSequence.array[0], 6u);
    EXPECT_EQ(manager.SequenceCounter(), 6);
    manager.Update();
    EXPECT_EQ(manager.SequenceCounter(), 0);
    EXPECT_EQ(Game().TotalCount(), 0);
    // The counter was set back by the hand-shake, so this post gets 1 again. Numbers can be
    // compared only among requests of the same frame.
    manager.ActivateAiEntity(a);
    EXPECT_EQ(Game().activationSequence.array[0], 1u);
    // The AI thread applies the handed-over requests after the hand-shake: its last step must be over
    // before the entity, path object and team they name go out of scope.
    manager.Stop();
}

TEST_F(AiPostingsTest, TeamPathDataAndPositionRequestsLandInTheirTables) {
    CAiEntity entity;
    Kaim::CEntity aiEntity;
    // A leave request stores the middleware entity behind the proxy, not the proxy, so the link
    // has to be in place before the request is posted. A join stores the two proxies as given.
    entity.agent = &aiEntity;
    CAiTeamProxy team;
    Kaim::CTeam aiTeam;
    // Only the addresses of these two matter: the announce record carries them as opaque data and
    // owner pointers.
    int bank = 0, block = 0;
    manager.AddEntityToTeam(&entity, &team);
    manager.RemoveEntityFromTeam(&entity, &aiTeam);
    manager.AnnounceBankPathData(3, 0x1234, &block, &bank);
    manager.RetireBankPathData(3, 0x1234);
    manager.MarkPosition({1, 2, 3, 4});
    manager.UnmarkPosition({5, 6, 7, 8});
    EXPECT_EQ(Game().teamJoins.array[0].first, &entity);
    EXPECT_EQ(Game().teamJoins.array[0].second, &team);
    EXPECT_EQ(Game().teamLeaves.array[0].first, entity.agent) << "the middleware entity the game side knows";
    EXPECT_EQ(Game().teamLeaves.array[0].second, &aiTeam);
    EXPECT_EQ(Game().pathDataAnnounces.array[0].family, 3u);
    EXPECT_EQ(Game().pathDataAnnounces.array[0].key, 0x1234u);
    EXPECT_EQ(Game().pathDataAnnounces.array[0].data, &block);
    EXPECT_EQ(Game().pathDataAnnounces.array[0].owner, &bank);
    EXPECT_EQ(Game().pathDataRetires.array[0].key, 0x1234u);
    EXPECT_EQ(Game().marks.array[0].z, 3.0f);
    EXPECT_EQ(Game().unmarks.array[0].w, 8.0f);
}

// ---- Segment queries
// ------------------------------------------------------------------------------------------

TEST_F(AiPostingsTest, QueryIdsCountUpAndAFullHeaderTableStillAnswersTrue) {
    const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    int32_t id = 0;
    CAiEntity users[3];
    for (int32_t expected = 1; expected <= 3; ++expected) {
        // Opens a query whose header the following AddQuerySegment calls extend. Segments of all
        // queries share one table, and a header records where its run starts: with two segments
        // each, the second query starts at index 2 and the third ends at index 5. The user is
        // passed as an integer made from an address.
        EXPECT_TRUE(manager.BeginSegmentQuery(id, reinterpret_cast<uintptr_t>(&users[expected - 1])));
        EXPECT_EQ(id, expected);
        manager.AddQuerySegment(a, b, 0.5f, 0);
        manager.AddQuerySegment(b, a, 0.5f, 0x4000);
    }
    // Marks only the query begun last: the header at index 2 gets mark 1, the one at index 1 keeps
    // 0.
    manager.MarkQuery();
    ASSERT_EQ(Game().queries.count, 3);
    EXPECT_EQ(Game().queries.array[1].firstSegment, 2);
    EXPECT_EQ(Game().queries.array[1].segmentCount, 2);
    EXPECT_EQ(Game().queries.array[1].user, reinterpret_cast<uintptr_t>(&users[1]));
    EXPECT_EQ(Game().queries.array[1].mark, 0);
    EXPECT_EQ(Game().queries.array[2].mark, 1);
    EXPECT_EQ(Game().segments.array[5].flags, 0x4000u);
    // Each segment keeps its own ends and radius: the second of a query runs back from b to a.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(Game().segments.array[1].start[k], b[k]) << k;
        EXPECT_EQ(Game().segments.array[1].end[k], a[k]) << k;
    }
    EXPECT_EQ(Game().segments.array[1].radius, 0.5f);

    // Fill the header table: the next id is still given, with true, and never answered; its segments
    // count in no query.
    while (Game().queries.count < Game().queries.capacity)
        manager.BeginSegmentQuery(id, 0);
    // The id goes up even though no header could be stored, so a caller can't tell from the return
    // value that its query was dropped. It finds out only by never getting an answer.
    int32_t dropped = 0;
    EXPECT_TRUE(manager.BeginSegmentQuery(dropped, 0));
    EXPECT_EQ(dropped, id + 1);
    manager.AddQuerySegment(a, b, 0.5f, 0);
    // The queries that filled the table have no segments. A count of 0 in the last header shows
    // that the segment added after the dropped query was not credited to the query before it.
    EXPECT_EQ(Game().queries.array[Game().queries.count - 1].segmentCount, 0);
    uint8_t result = 9;
    // Three hand-shakes span the whole life of a normal answer, which appears at the second and is
    // gone at the third, so an answer that came late would be caught too.
    for (int i = 0; i < 3; ++i) {
        manager.Update();
        EXPECT_FALSE(manager.IsSegmentQueryDone(dropped, result)) << i;
    }
}

TEST_F(AiPostingsTest, AQueryPostedAfterHandShakeNIsDoneAfterNPlusTwoAndGoneAfterNPlusThree) {
    manager.Update();  // N
    int32_t id = 0;
    manager.BeginSegmentQuery(id, 0);
    // Starts at a value other than the expected answer of 0, so the later check proves that the
    // call wrote the result.
    uint8_t result = 7;
    manager.Update();  // N+1: carried to the AI side
    EXPECT_FALSE(manager.IsSegmentQueryDone(id, result));
    manager.Update();  // N+2: the step's answers swapped in
    ASSERT_TRUE(manager.IsSegmentQueryDone(id, result));
    EXPECT_EQ(result, 0);
    manager.Update();  // N+3
    EXPECT_FALSE(manager.IsSegmentQueryDone(id, result));
}

// ---- Removed entities
// -----------------------------------------------------------------------------------------

struct Listener : CEntity {
    std::vector<CEntity*>* told = nullptr;
    CAiManager* manager = nullptr;
    bool leave = false;
    // Can unregister itself from inside the notification, which forces the manager's walk over the
    // listeners to survive the loss of the node it is visiting.
    void OnEntityRemoved(CEntity* removed) override {
        told->push_back(removed);
        if (leave) manager->RemoveRemovalListener(this);
    }
};

TEST_F(AiPostingsTest, RemovalListenersAreToldAtOnceAndTheSourcesStimuliArriveCancelled) {
    // The listeners' nodes come from the engine's shared node pool.
    if (!g_MemoryLib.IsInitialised()) {
        ASSERT_TRUE(g_MemoryLib.Init());
    }
    // The pool has to exist before the first listener is added, and it may be destroyed only after
    // both listeners have left the list.
    PointerNodePool().Create(8, sizeof(PooledListNode));
    std::vector<CEntity*> told;
    Listener first, second;
    first.told = second.told = &told;
    second.manager = &manager;
    second.leave = true;  // leaves the list while it is told
    manager.AddRemovalListener(&first);
    manager.AddRemovalListener(&second);
    CEntity gone, stays;
    AiStimulusRecord record;
    record.source = &gone;
    manager.PostStimulus(record);
    record.source = &stays;
    manager.PostStimulus(record);
    // A null entity is neither told to the listeners nor counted: after the next real removal the
    // count is 1 and each listener has heard once.
    manager.NotifyEntityRemoved(nullptr);
    CAiManager::RegisterCrossingLink(nullptr);
    manager.NotifyEntityRemoved(&gone);
    EXPECT_EQ(told, (std::vector<CEntity*>{&gone, &gone})) << "both listeners, before any hand-shake";
    EXPECT_EQ(manager.RemovedCount(), 1);
    // Only the first listener is left, so the total goes from two calls to three.
    manager.NotifyEntityRemoved(&stays);
    EXPECT_EQ(told.size(), 3u) << "the second listener left";
    // The listener is a local while the manager belongs to the fixture and lives longer, so it
    // must leave the list before the test returns.
    manager.RemoveRemovalListener(&first);
    manager.Update();
    EXPECT_EQ(manager.RemovedCount(), 0);
    // Reading the AI side without the lock is possible once the thread has ended. The last step
    // emptied the tables by count only, so the records themselves can still be inspected.
    manager.Stop();
    const CAiRequestBuffer& ai = *manager.AiSide();
    EXPECT_EQ(ai.stimuli.array[0].source, nullptr);
    EXPECT_EQ(ai.stimuli.array[0].cancelled, 1);
    EXPECT_EQ(ai.stimuli.array[1].source, nullptr) << "removed in the same frame too";
    EXPECT_EQ(ai.stimuli.array[1].cancelled, 1);
    PointerNodePool().Destroy();
}

// The AI objects of the world and of the deactivated list, then the active teams, hear of each removed
// entity in turn at the hand-shake, after its stimuli were cancelled; then every one exchanges.
std::vector<std::string> g_heard;
// Logs what it is told and in which order. On each removal it also looks at the first stimulus on
// the AI side and adds " early" to the entry if that is not yet cancelled, so a wrong order inside
// the hand-shake shows up as a different string.
struct Hearing : Kaim::CEntity {
    std::string name;
    CAiManager* manager = nullptr;
    void OnGameEntityRemoved(void* gameEntity) override {
        const bool cancelled = manager->AiSide()->stimuli.array[0].cancelled == 1;
        // The leading :: is needed: inside a class derived from Kaim::CEntity the bare name means
        // that base, whereas the pointer passed in is the game's entity.
        g_heard.push_back(name + ":" + static_cast<::CEntity*>(gameEntity)->name +
                          (cancelled ? "" : " early"));
    }
    void SyncWithGame() override { g_heard.push_back(name + " sync"); }
};
struct HearingTeam : Kaim::CTeam {
    std::string name;
    void OnGameEntityRemoved(void* gameEntity) override {
        g_heard.push_back(name + ":" + static_cast<::CEntity*>(gameEntity)->name);
    }
    void SyncWithGame() override { g_heard.push_back(name + " sync"); }
};

TEST_F(AiPostingsTest, AtTheHandShakeTheAiObjectsHearOfEachRemovedEntityInOrder) {
    if (!g_MemoryLib.IsInitialised()) {
        ASSERT_TRUE(g_MemoryLib.Init());
    }
    PointerNodePool().Create(8, sizeof(PooledListNode));
    g_heard.clear();
    Hearing first, second, asleep;
    first.name = "first";
    second.name = "second";
    asleep.name = "asleep";
    first.manager = second.manager = asleep.manager = &manager;
    HearingTeam on, off;
    on.name = "team";
    // Only this team is active. The other is added to the world first and must still never appear
    // in the log.
    on.active = 1;
    off.name = "off";
    {
        // The AI thread is already running, so the lists its step uses are changed only under the
        // AI lock.
        compat::ScopedLock hold(manager.Lock());
        manager.World()->AddEntity(&first);
        manager.World()->AddEntity(&second);
        manager.World()->AddTeam(&off);
        manager.World()->AddTeam(&on);
        manager.DeactivatedEntities().Add(&asleep);
    }
    CEntity a, b;
    a.name = "a";
    b.name = "b";
    AiStimulusRecord record;
    record.source = &a;
    manager.PostStimulus(record);
    manager.NotifyEntityRemoved(&a);
    manager.NotifyEntityRemoved(&b);
    EXPECT_TRUE(g_heard.empty()) << "the AI objects hear of it at the hand-shake";
    manager.Update();
    // Each object hears of all removals before the next object hears of any, and the exchanges
    // start only when everyone has been told. The object on the deactivated list hears of removals
    // but takes no part in the exchange, so there is no "asleep sync".
    EXPECT_EQ(g_heard,
              (std::vector<std::string>{"first:a", "first:b", "second:a", "second:b", "asleep:a", "asleep:b",
                                        "team:a", "team:b", "first sync", "second sync", "team sync"}));
    g_heard.clear();
    manager.Update();
    EXPECT_EQ(g_heard, (std::vector<std::string>{"first sync", "second sync", "team sync"}))
        << "nothing removed: the exchange only";
    // A later hand-shake tells only its own removals: a and b, told already, are gone from every list.
    CEntity c;
    c.name = "c";
    manager.NotifyEntityRemoved(&c);
    g_heard.clear();
    manager.Update();
    EXPECT_EQ(g_heard, (std::vector<std::string>{"first:c", "second:c", "asleep:c", "team:c", "first sync",
                                                 "second sync", "team sync"}));
    manager.Stop();
    {
        compat::ScopedLock hold(manager.Lock());
        // The world and the deactivated list hold pointers to locals of this test. They are
        // emptied here because TearDown runs only after those locals are gone.
        manager.World()->Reset();
        manager.DeactivatedEntities().Clear();
    }
    PointerNodePool().Destroy();
}

// ---- Hot-point scan and emitters
// ------------------------------------------------------------------------------

int32_t g_scans = 0;
Vec4 g_centre;
float g_radius = 0.0f;
uint32_t g_options = 0;
CEntity* g_owner = nullptr;
// Stands in for the engine's hot-point query. It keeps the arguments in globals, since the hook is
// a plain function pointer, and returns how many hits it wrote, or 0 when the array can't hold
// both.
int32_t TwoHotPoints(const Vec4& centre, float radius, uint32_t options, CAiHotPointHit* hits,
                     int32_t capacity) {
    ++g_scans;
    g_centre = centre;
    g_radius = radius;
    g_options = options;
    if (capacity < 2) return 0;
    hits[0] = CAiHotPointHit{};
    hits[0].hasMatrix = true;
    hits[0].matrix = kMat44Identity;
    // The scan takes the stimulus position from this translation row, hence the y of 5 expected
    // later. The value in attribute3 becomes the intensity.
    hits[0].matrix.r[3] = {4, 5, 6, 1};
    hits[0].attribute3 = 42.0f;
    hits[0].owner = g_owner;
    hits[1] = CAiHotPointHit{};  // no matrix: skipped
    return 2;
}
bool Camera(Vec4& out) {
    out = {10, 0, -10, 1};
    return true;
}

TEST_F(AiPostingsTest, TheHotPointScanRunsEveryThreeSecondsAroundTheCamera) {
    Sided owner;
    owner.side = 1;
    g_owner = &owner;
    g_scans = 0;
    manager.hotPointQuery = &TwoHotPoints;
    manager.cameraPosition = &Camera;
    // Half a second is exact in binary, so five frames give 2.5 s and the sixth gives exactly 3.0
    // s, with no rounding to blur which frame triggers the scan.
    g_frame = 0.5f;
    for (int i = 0; i < 5; ++i)
        manager.Update();
    EXPECT_EQ(g_scans, 0) << "2.5 s";
    // The sixth frame reaches 3.0 s: the scan posts before the hand-shake carries it over.
    manager.Update();
    EXPECT_EQ(g_scans, 1);
    EXPECT_EQ(g_centre.x, 10.0f);
    EXPECT_EQ(g_radius, 30.0f);
    EXPECT_EQ(g_options, 0x8u);
    // The scan posted during the sixth Update, ahead of its hand-shake, so the record is already
    // on the AI side. Stopping the thread lets the test read it undisturbed.
    manager.Stop();
    const CAiRequestBuffer& ai = *manager.AiSide();
    ASSERT_GE(ai.stimuli.capacity, 1);
    const AiStimulusRecord& r = ai.stimuli.array[0];
    EXPECT_EQ(r.position.y, 5.0f);
    EXPECT_EQ(r.radius, 1.0f);
    EXPECT_EQ(r.intensity, 42.0f);
    EXPECT_EQ(r.duration, 3.0f);
    EXPECT_EQ(r.sightFlags, 0x20061u);
    EXPECT_EQ(r.hearingFlags, 0u);
    EXPECT_EQ(r.source, &owner);
    EXPECT_EQ(r.side, 1);
    // The global would otherwise keep pointing at a local of this test.
    g_owner = nullptr;
}

TEST_F(AiPostingsTest, AnEmitterPostsOnceAThirdOfItsDurationHasGathered) {
    CAiStimulusEmitter emitter;
    // A leftover value, there only to show that initialising the emitter clears it.
    emitter.accumulator = 5.0f;
    manager.InitStimulusEmitter(emitter);
    EXPECT_EQ(emitter.accumulator, 0.0f) << "the defaults' duration";
    // Set after the initialisation, which resets the stimulus to defaults with a duration of 0. A
    // third of 3 s is 1 s, yet 0.99 s is enough to post and 0.98 s is not, so the comparison has a
    // small tolerance.
    emitter.stimulus.duration = 3.0f;
    // Frames of 0.99 s post each time; frames of 0.98 s every second time.
    g_frame = 0.99f;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(manager.UpdateStimulusEmitter(emitter)) << i;
    g_frame = 0.98f;
    std::string posts;
    for (int i = 0; i < 6; ++i)
        posts += manager.UpdateStimulusEmitter(emitter) ? '1' : '0';
    // Two frames gather 1.96 s and post, and the next frame stays silent. The surplus is therefore
    // dropped at each post: had 0.96 s been carried over, the third frame would have posted as
    // well.
    EXPECT_EQ(posts, "010101");
    EXPECT_EQ(Game().stimuli.count, 6);
}

// ---- Marked positions
// -----------------------------------------------------------------------------------------

TEST_F(AiPostingsTest, MarkedPositionsCompareByPlaceAndTheListHoldsAtMost256) {
    // Unlike MarkPosition and UnmarkPosition, which post requests, these calls change the list
    // itself, so the test holds the AI lock to keep the step out.
    compat::ScopedLock hold(manager.Lock());
    manager.AddMarkedPosition({1, 2, 3, 0});
    // The fourth component is ignored when positions are compared, so this adds nothing.
    manager.AddMarkedPosition({1, 2, 3, 9});  // the same place
    EXPECT_EQ(manager.MarkedPositionCount(), 1);
    manager.RemoveMarkedPosition({7, 7, 7, 0});  // absent: ignored
    EXPECT_TRUE(manager.IsPositionMarked({1, 2, 3, 5}));
    manager.RemoveMarkedPosition({1, 2, 3, 0});
    EXPECT_EQ(manager.MarkedPositionCount(), 0);
    for (int i = 0; i < 300; ++i)
        manager.AddMarkedPosition({float(i), 0, 0, 0});
    EXPECT_EQ(manager.MarkedPositionCount(), 256);
    // A full list refuses newcomers and does not push out older entries: of 300 different places
    // the first 256 stay and the last is not found.
    EXPECT_FALSE(manager.IsPositionMarked({299, 0, 0, 0}));
}

// ---- Name caches
// ------------------------------------------------------------------------------------------------

TEST_F(AiPostingsTest, DefinitionsAreCachedByExactNameAndAnUnknownNameCachesNothing) {
    // The world hands definitions back as opaque pointers, so the addresses of plain integers are
    // enough to tell which one was found.
    int hero = 0, team = 0, longOne = 0;
    const std::string name64(64, 'x');
    {
        compat::ScopedLock hold(manager.Lock());
        manager.World()->AddEntityDefinition("TestEntity", &hero);
        manager.World()->AddTeamDefinition("TestTeam", &team);
        manager.World()->AddEntityDefinition(name64.c_str(), &longOne);
    }
    EXPECT_EQ(manager.FindEntityDefinition("Nobody"), nullptr);
    EXPECT_EQ(manager.CachedEntityDefinitions(), 0);
    EXPECT_EQ(manager.FindEntityDefinition("testentity"), nullptr) << "exact comparison";
    EXPECT_EQ(manager.FindEntityDefinition("TestEntity"), &hero);
    EXPECT_EQ(manager.CachedEntityDefinitions(), 1);
    // Counts how often the world was asked for a definition. An unchanged count after the repeated
    // look-up proves that the cache answered.
    const uint32_t asked = manager.World()->DefinitionLookUps();
    EXPECT_EQ(manager.FindEntityDefinition("TestEntity"), &hero);
    EXPECT_EQ(manager.World()->DefinitionLookUps(), asked) << "a hit does not ask the world";
    EXPECT_EQ(manager.FindTeamDefinition("TestEntity"), nullptr) << "the caches are apart";
    EXPECT_EQ(manager.FindTeamDefinition("TestTeam"), &team);
    EXPECT_EQ(manager.CachedTeamDefinitions(), 1);
    // 64 characters do not fit a node: found, not cached.
    EXPECT_EQ(manager.FindEntityDefinition(name64.c_str()), &longOne);
    // The repeat has to go to the world again and still succeed, and the cache stays at the one
    // entry it had.
    EXPECT_EQ(manager.FindEntityDefinition(name64.c_str()), &longOne);
    EXPECT_EQ(manager.CachedEntityDefinitions(), 1);
    // The world's own definitions are the elements of its tree.
    const auto* voskar =
        static_cast<const Kaim::CWorldDefinition*>(manager.FindEntityDefinition("VoskarEntity"));
    // The cast above is valid only for definitions that came from the world's own tree. Those
    // added by hand in this test point at integers.
    ASSERT_NE(voskar, nullptr);
    EXPECT_EQ(voskar->Name(), "VoskarEntity");
    EXPECT_EQ(voskar->FindChild("Class")->Text(), "CVoskarAiEntity");
}

}  // namespace ai_postings
}  // namespace
