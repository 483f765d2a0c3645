// The actor gathering, spawn and random draft script functions, called from script text over actors of
// the test's own and a spawner standing for the hero's inventory.
#include "game/script/world/actor_functions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <lua.h>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "engine/platform/oxlib.h"
#include "engine/script/oxlua.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/entities/entity_links.h"
#include "game/objects/hashes.h"
#include "game/objects/pooled_list.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/physics/character/character_controller.h"
#include "game/script/script_args.h"
#include "game/script/script_proxies.h"
#include "game/script/script_registry.h"
#include "support/script_heap.h"

namespace actor_functions_test {
namespace {

// Fills in the code and the parent and leaves the other members at their defaults. The parent link
// is what makes a class count as a kind of actor.
CEntityClassDesc ClassOf(uint32_t code, CEntityClassDesc* parent) {
    CEntityClassDesc desc;
    desc.code = code;
    desc.parent = parent;
    return desc;
}

CEntityClassDesc s_character = ClassOf(MakeClassCode("ACHR"), &CActorEntity::s_ClassDesc);
// The two letters sit in the high bytes, 0x41 and 0x42, and the low bytes stay zero. The zone test
// uses this to show how short class names are filled up.
CEntityClassDesc s_twoLetters = ClassOf(0x41420000, &CActorEntity::s_ClassDesc);  // "AB"

// A zone that holds the points with x below 1.
struct HalfSpaceZone : IScriptZone {
    Mat44 GetMatrix() const override { return kMat44Identity; }
    // The comparison is strict and looks at x alone, so an actor at 0.5 is inside and one at 3 is
    // outside.
    bool ContainsScriptPoint(const Vec4& point) const override { return point.x < 1.0f; }
};

// The hero's inventory as the spawn functions see it: every call is kept, and the object handed back
// (when there is one) takes the transform as its world matrix.
struct RecordingSpawner : IScriptObjectSpawner {
    // The values are copied into the record, so a test can look at them after the script call has
    // returned.
    CEntity* SpawnObject(uint32_t kind, const ScriptPartValue* values, int32_t count,
                         Mat44& transform) override {
        Call call{kind, {}, transform};
        for (int32_t i = 0; i < count; ++i)
            call.values.push_back(values[i]);
        // The spawn functions pass a null pointer exactly when there are no values, and this holds
        // them to it on every call.
        EXPECT_EQ(values == nullptr, count == 0);
        calls.push_back(call);
        // The carrier link is later checked against the place where the object was made, so the
        // object has to stand there when this returns.
        if (object) object->worldMatrix = transform;
        return object;
    }
    struct Call {
        uint32_t kind;
        std::vector<ScriptPartValue> values;
        Mat44 transform;
    };
    std::vector<Call> calls;
    // Not owned. While it is null the spawn functions make nothing, which scripts see as a call
    // returning no values.
    CEntity* object = nullptr;
};

// Sets up the memory library, the pools, the object host and a script state, then offers a zone
// and a recording spawner to scripts. TearDown undoes this from the top down, because the actors
// sit in a global manager and the spawner is reached through a global pointer.
class ActorFunctionsTest : public ScriptHeapTest {
  protected:
    void SetUp() override {
        // The memory library starts before the pools are created and ends after they are
        // destroyed.
        ASSERT_TRUE(g_MemoryLib.Init());
        PointerNodePool().Create(64, sizeof(PooledListNode));
        BindObjectHost(&frameTime_, &paused_, &log_);
        CreateAttachmentPools();
        ScriptHeapTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so this check keeps
        // the lines below from using a state that may not exist.
        if (HasFatalFailure()) return;
        RegisterActorScriptFunctions();
        for (ScriptFunctionRecord* r = FirstScriptFunction(); r; r = r->next)
            lua_register(L, r->name, r->function);
        PushScriptProxy(L, kZoneProxyClass, static_cast<IScriptZone*>(&zone_), nullptr);
        lua_setglobal(L, "zone");
        SetScriptObjectSpawner(&spawner_);
    }
    void TearDown() override {
        // The spawner is a member of this fixture, so the global pointer to it is cleared before
        // the fixture goes away.
        SetScriptObjectSpawner(nullptr);
        ScriptHeapTest::TearDown();
        for (auto& actor : actors_)
            g_ActorManager.UnregisterClient(actor->listNodes[3], 3);
        actors_.clear();
        DestroyAttachmentPools();
        BindObjectHost(nullptr, nullptr, nullptr);
        PointerNodePool().Destroy();
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    // Makes an actor whose bounding sphere and world matrix agree on its position. The actor lives
    // on the heap, so the returned reference stays valid when the vector grows and lasts until
    // TearDown.
    CActorEntity& Add(CEntityClassDesc* desc, const Vec4& centre, float radius) {
        auto actor = std::make_unique<CActorEntity>();
        actor->classDesc = desc;
        actor->worldSphere = {centre, radius};
        actor->worldMatrix.r[3] = centre;
        // The actor queries walk the update list of displayed actors (3).
        g_ActorManager.RegisterClient(*actor, 3);
        actors_.push_back(std::move(actor));
        return *actors_.back();
    }
    void SetGlobal(const char* name, CEntity* entity) {
        PushEntityProxy(L, entity);
        lua_setglobal(L, name);
    }
    // Runs the chunk; false with the error text in `error` when it raised one.
    bool Run(const std::string& chunk, std::string* error = nullptr) {
        // The "t" mode accepts source text and refuses precompiled chunks. If loading fails, the
        // error message takes the chunk's place on the stack, the call below fails on it too and
        // the result is false.
        EXPECT_EQ(oxLua::LoadBuffer(L, chunk.c_str(), chunk.size(), "t"), 0) << chunk;
        if (lua_pcall(L, 0, 0, 0) == 0) return true;
        // The text is copied before the pop, after which Lua is free to collect the string.
        if (error) *error = lua_tostring(L, -1);
        lua_pop(L, 1);
        return false;
    }
    // The entities of the table the call returns, in key order.
    std::vector<CEntity*> Gathered(const std::string& call) {
        EXPECT_TRUE(Run("r = " + call)) << call;
        std::vector<CEntity*> out;
        lua_getglobal(L, "r");
        EXPECT_TRUE(lua_istable(L, -1)) << call;
        // Reads keys from 1 up to the first nil, so an empty table gives an empty vector and a gap
        // would end the list early.
        for (int k = 1;; ++k) {
            lua_rawgeti(L, -1, k);
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            out.push_back(ToEntityProxy(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return out;
    }
    // The number of values the call (made once) returns; the first one is left in global "r".
    int Count(const std::string& call) {
        // The wrapper tells a nil result from no result. A call returning nothing gives n = 0, and
        // a call returning nil gives n = 1, while r is nil in both cases. For two or more values,
        // r holds the first.
        EXPECT_TRUE(Run("local function f(...) return select('#', ...), ... end\nn, r = f(" + call + ")"))
            << call;
        lua_getglobal(L, "n");
        const int n = static_cast<int>(lua_tonumber(L, -1));
        lua_pop(L, 1);
        return n;
    }

    // The object host is given the addresses of these three members, so they have to outlive the
    // binding that TearDown removes.
    float frameTime_ = 0.0f;
    bool paused_ = false;
    oxLogChannel log_{"test", 1, 0, 0};
    HalfSpaceZone zone_;
    RecordingSpawner spawner_;
    std::vector<std::unique_ptr<CActorEntity>> actors_;
};

TEST_F(ActorFunctionsTest, AZonesActorsAreFilteredByClassOnlyWithExactlyTwoArguments) {
    CActorEntity& plain = Add(&CActorEntity::s_ClassDesc, {0, 0, 0, 1}, 1);
    CActorEntity& walker = Add(&s_character, {-5, 0, 0, 1}, 1);
    CActorEntity& ab = Add(&s_twoLetters, {0.5f, 0, 0, 1}, 1);
    Add(&s_character, {3, 0, 0, 1}, 1);  // outside
    // The manager's list holds the latest registered first.
    EXPECT_EQ(Gathered("GetActorsInZone(zone)"), (std::vector<CEntity*>{&ab, &walker, &plain}));
    EXPECT_EQ(Gathered("GetActorsInZone(zone, 'ACHR')"), (std::vector<CEntity*>{&walker}));
    // The class name is read when the call has exactly two arguments. Here it has three, so 'A' is
    // ignored and the actors inside the zone come back whatever their class.
    EXPECT_EQ(Gathered("GetActorsInZone(zone, 'A', 1)"), (std::vector<CEntity*>{&ab, &walker, &plain}))
        << "a third argument drops the filter";
    EXPECT_EQ(Gathered("GetActorsInZone(zone, 'AB')"), (std::vector<CEntity*>{&ab}))
        << "missing characters are zero bytes: 0x41420000";
    EXPECT_EQ(Gathered("GetActorsInZone(zone, 'AB  ')"), (std::vector<CEntity*>{&ab})) << "so are spaces";
    EXPECT_EQ(Gathered("GetActorsInZone(zone, {})"), (std::vector<CEntity*>{&ab, &walker, &plain}))
        << "a class name that is no text gives no filter";
    std::string error;
    // A first argument that isn't a zone raises a Lua error naming the proxy class that was
    // expected, rather than returning an empty table.
    EXPECT_FALSE(Run("GetActorsInZone(3)", &error));
    EXPECT_NE(error.find("CZoneProxy expected"), std::string::npos) << error;
    // Both the finished calls and the one that raised an error must have given back the list nodes
    // they took.
    EXPECT_EQ(ScriptEntityNodesInUse(), 0);
}

// Script (0, 10, 0) becomes the engine point (0, 0, -10), and an actor is found when the distance
// to its centre is no more than the search radius plus its own.
TEST_F(ActorFunctionsTest, ActorsAtDistanceAreFoundAroundTheEnginePointAndTouchingSpheresCount) {
    // Scripts count height on their third coordinate: script (x, y, z) is the engine point (x, z, -y).
    CActorEntity& below = Add(&s_character, {0, 0, -10, 1}, 0);
    CActorEntity& touching = Add(&CActorEntity::s_ClassDesc, {0, 0, -18, 1}, 3);  // 8 = 5 + 3
    // The distance is 8.1 against a reach of 5 + 3 = 8.
    Add(&s_character, {0, 0, -18.1f, 1}, 3);                                      // just apart
    // This one would be found if the script's y were copied to the engine's z without changing its
    // sign.
    Add(&s_character, {0, 0, 10, 1}, 0);                                          // the mirrored point
    EXPECT_EQ(Gathered("GetActorsAtDistance(0, 10, 0, 5)"), (std::vector<CEntity*>{&touching, &below}));
    EXPECT_EQ(Gathered("GetActorsAtDistance(0, 10, 0, 5, 'ACHR')"), (std::vector<CEntity*>{&below}));
    EXPECT_EQ(Gathered("GetActorsAtDistance(0, 10, 0, 5, 'ACHR', 1)"),
              (std::vector<CEntity*>{&touching, &below}))
        << "the class name counts only as the last argument";
    // Script (0, 0, 10) is the engine's (0, 10, 0). The actors so far lie on the ground plane
    // beyond reach, so the table is empty until one is added at that height.
    EXPECT_EQ(Gathered("GetActorsAtDistance(0, 0, 10, 5)"), (std::vector<CEntity*>{})) << "height is y";
    CActorEntity& above = Add(&s_character, {0, 10, 0, 1}, 0);
    EXPECT_EQ(Gathered("GetActorsAtDistance(0, 0, 10, 5)"), (std::vector<CEntity*>{&above}));
    // From where an entity stands (not where it started).
    CEntity marker;
    // The position comes from the entity's world matrix, which is in engine axes already, so -10
    // on z is used as it stands. The entity takes one argument and the radius follows directly.
    marker.worldMatrix = Mat44SetTranslation({0, 0, -10, 1});
    SetGlobal("marker", &marker);
    EXPECT_EQ(Gathered("GetActorsAtDistance(marker, 1, 'ACHR')"), (std::vector<CEntity*>{&below}));
    EXPECT_EQ(Count("GetActorsAtDistance('nowhere', 5)"), 0) << "an unreadable position gives no table";
    EXPECT_EQ(ScriptEntityNodesInUse(), 0);
}

// After the position come the two halves of the kind, then the carrier or nil, then part values in
// groups of three. The spawner's record shows how a script's argument list was cut up.
TEST_F(ActorFunctionsTest, SpawnObjectReadsTheKindAtMostEightCompleteGroupsAndTheCarrier) {
    struct Case {
        const char* call;
        uint32_t kind;
        std::vector<int32_t> partIds;
    };
    // The fourth argument fills the low 16 bits of the kind and the fifth the high 16, with 0xFFFF
    // when it is left out. 7.9 is cut to 7, and 65538 (0x10002) keeps its low half, 2, which gives
    // 0x00020007. A trailing group of two values is dropped, and of eleven full groups the first
    // eight are kept.
    const Case cases[] = {
        {"SpawnObject(1, 2, 3, 7)", 0xFFFF0007, {}},
        {"SpawnObject(1, 2, 3, 7.9, 65538)", 0x00020007, {}},
        {"SpawnObject(1, 2, 3, 7, 1, nil, 5, 6)", 0x00010007, {}},
        {"SpawnObject(1, 2, 3, 7, 1, nil, 5, 6, -7.8)", 0x00010007, {5}},
        {"SpawnObject(1, 2, 3, 7, 1, nil, 1,0,0, 2,0,0, 3,0,0, 4,0,0, 5,0,0, 6,0,0, 7,0,0, 8,0,0, 9,0,0, "
         "10,0,0, "
         "11,0,0)",
         0x00010007,
         {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        // Clearing the record for each case lets the size check below prove that one script call
        // makes one spawn call.
        spawner_.calls.clear();
        EXPECT_EQ(Count(c.call), 0) << "nothing made";
        ASSERT_EQ(spawner_.calls.size(), 1u) << c.call;
        const RecordingSpawner::Call& call = spawner_.calls[0];
        EXPECT_EQ(call.kind, c.kind) << c.call;
        std::vector<int32_t> ids;
        for (const ScriptPartValue& v : call.values)
            ids.push_back(v.partId);
        EXPECT_EQ(ids, c.partIds) << c.call;
        // Script (1, 2, 3) arrives as the engine position (1, 3, -2).
        EXPECT_EQ(call.transform.r[3].x, 1.0f);
        EXPECT_EQ(call.transform.r[3].y, 3.0f);
        EXPECT_EQ(call.transform.r[3].z, -2.0f);
    }
    ASSERT_TRUE(Run("SpawnObject(1, 2, 3, 7, 1, nil, 5, 6, -7.8)"));
    EXPECT_EQ(spawner_.calls.back().values[0].second, 6);
    EXPECT_EQ(spawner_.calls.back().values[0].third, -7) << "truncated toward zero";

    // The object made is pushed and carried by the entity named, which keeps it where it was made.
    CEntity object, carrier;
    // The carrier is moved but not turned, so the local offset is a plain difference: the object
    // made at x = 1 sits at 1 - 10 = -9 from it, and y stays 3.
    carrier.worldMatrix = Mat44SetTranslation({10, 0, 0, 1});
    spawner_.object = &object;
    SetGlobal("carrier", &carrier);
    EXPECT_EQ(Count("SpawnObject(1, 2, 3, 7, 1, carrier)"), 1);
    lua_getglobal(L, "r");
    EXPECT_EQ(ToEntityProxy(L, -1), &object);
    lua_pop(L, 1);
    ASSERT_NE(carrier.carriedEntityLinks.head, nullptr);
    EXPECT_EQ(carrier.carriedEntityLinks.head->carried.value, &object);
    EXPECT_EQ(carrier.carriedEntityLinks.head->CarryFlags, 6u);
    EXPECT_EQ(carrier.carriedEntityLinks.head->Local.r[3].x, -9.0f);
    EXPECT_EQ(carrier.carriedEntityLinks.head->Local.r[3].y, 3.0f);
    EXPECT_EQ(object.carrier.value, &carrier);
    // Both entities are locals of this test, so the link between them is undone while both still
    // exist.
    carrier.UncarryEntity(object);

    std::string error;
    // nil stands for no carrier, but a number in that place raises an error.
    EXPECT_FALSE(Run("SpawnObject(1, 2, 3, 7, 1, 5)", &error)) << "the carrier must be an entity";
    EXPECT_NE(error.find("CEntityProxy expected"), std::string::npos) << error;
    SetScriptObjectSpawner(nullptr);
    spawner_.calls.clear();
    EXPECT_EQ(Count("SpawnObject(1, 2, 3, 7)"), 0) << "no hero inventory makes nothing";
    EXPECT_EQ(Count("SpawnObject('x', 7)"), 0);
    EXPECT_TRUE(spawner_.calls.empty());
}

// Builds a small physics world with one fixed box as the new object's body and a capsule character
// as the actor's. The spawn call must put the box on the character's ignore list, so that the
// character's moves disregard it.
TEST_F(ActorFunctionsTest, SpawningAtAnActorsBoneNeedsAnActorAndIgnoresTheNewBodyInTheCharactersMoves) {
    CEntity notActor;
    SetGlobal("thing", &notActor);
    EXPECT_EQ(Count("SpawnObjectFromActorBone(thing, 'Hand', 7)"), 0);
    EXPECT_TRUE(spawner_.calls.empty()) << "no actor, nothing spawned";

    // An actor with a character controller, and a new object with a rigid body.
    kit::World* world = kit::World::Create({});
    // The world is made current before any controller is built on it, and the setting is cleared
    // at the end before the world's last reference goes.
    oxPhysController::SetManagerWorld(world);
    kit::Shape* cube = kit::CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
    kit::BodyInfo info;
    info.shape = cube;
    info.motionType = kit::kMotionFixed;
    kit::Body* crate = kit::Body::Create(info);
    crate->SetProperty(kPhysPropertyController, 0);
    world->AddBody(crate);
    auto dynamics = std::make_unique<oxPhysControllerPureDyn>();
    ASSERT_TRUE(dynamics->AttachToBody(crate, oxPhysAttachParams{}));
    kit::Shape* capsule = kit::CreateCapsule({0, 0.3f, 0, 0}, {0, 1.5f, 0, 0}, 0.3f);
    kit::Phantom* phantom = kit::Phantom::CreateShape(capsule, kit::Transform::Translation(0, 0, 0), 5);
    // The phantom goes on using the capsule, so the test can drop its own reference here. The
    // cube's is kept until the cleanup at the end.
    capsule->RemoveReference();
    phantom->SetProperty(kPhysPropertyController, 0);
    CCharacterPhysController character;
    CCharacterCreateInfo create;
    // Asks for the ignore list that the rest of this test looks into.
    create.wantIgnoreList = 1;
    ASSERT_TRUE(character.CreateFromDescriptor(phantom, create));
    phantom->RemoveReference();

    CActorEntity& actor = Add(&s_character, {4, 0, 0, 1}, 1);
    // Body and owner are linked in both directions, here and for the spawned object below, so
    // either can be reached from the other.
    actor.body = &character;
    character.ownerEntity = &actor;
    CEntity object;
    object.body = dynamics.get();
    dynamics->ownerEntity = &object;
    spawner_.object = &object;
    SetGlobal("actor", &actor);
    CPhysicsHitOwner crateOwner;
    // Turns the box's controller into the owner record that the ignore list is searched by.
    // Checking that it is absent first proves that the later hit comes from the spawn.
    ResolvePhysBodyByHash(dynamics.get(), 0, crateOwner, nullptr);
    ASSERT_FALSE(character.IgnoreListHolds(crateOwner, false));

    // Without a skeleton every name is bone 0, placed at the actor (bone 0 is the identity pose).
    EXPECT_EQ(Count("SpawnObjectFromActorBone(actor, 'Hand', 7, 2, 1,2,3, 4,5)"), 1);
    ASSERT_EQ(spawner_.calls.size(), 1u);
    EXPECT_EQ(spawner_.calls[0].kind, 0x00020007u);
    ASSERT_EQ(spawner_.calls[0].values.size(), 1u);
    EXPECT_EQ(spawner_.calls[0].values[0].third, 3);
    EXPECT_EQ(spawner_.calls[0].transform.r[3].x, 4.0f);
    EXPECT_TRUE(character.IgnoreListHolds(crateOwner, false)) << "the new body is on the ignore list";
    EXPECT_EQ(Count("SpawnObjectFromActorBone(actor, nil, 7)"), 1) << "no bone name is bone 0";
    EXPECT_EQ(spawner_.calls.back().kind, 0xFFFF0007u);

    // The actor lives on until TearDown while its character is a local, so the pointer is cleared
    // first. The controllers then let go before the box leaves the world and the references are
    // dropped.
    actor.body = nullptr;
    object.body = nullptr;
    character.Detach();
    dynamics.reset();
    world->RemoveBody(crate);
    crate->RemoveReference();
    cube->RemoveReference();
    oxPhysController::SetManagerWorld(nullptr);
    world->RemoveReference();
}

TEST_F(ActorFunctionsTest, TheNestLifeGivesItsFixedAnswerAndTheRandomDraftDrawsItsEntry) {
    CEntity entity;
    SetGlobal("e", &entity);
    // The draft's state isn't kept in the Lua state, so it is cleared here before the first query,
    // which expects -1 for nothing chosen.
    ASSERT_TRUE(Run("ResetAdvancedTypeRandomDraft()"));
    // The order of the rows matters: the type is -1 before an entry is added and a choice made,
    // and 1 afterwards.
    const struct {
        const char* call;
        const char* expected;
    } cases[] = {
        {"GetNestLife(e)", "nil"},
        {"GetNestLife(nil)", "nil"},
        {"GetNestLife(e, 1)", "nil"},
        {"GetRandomDraftChosenType()", "-1"},
        // One entry (type 1, sub-type 2, weight 3, at most 4 draws): drawn whenever a choice is made.
        {"AddAdvancedTypeRandomDraft(1, 2, 3, 4)", "true"},
        {"MakeChoiceAdvancedTypeRandomDraft()", "true"},
        {"GetRandomDraftChosenType()", "1"},
        {"GetRandomDraftChosenSubType()", "2"},
    };
    for (const auto& c : cases) {
        // tostring would give "nil" for a missing value as well, so the count is what shows that
        // GetNestLife does return one.
        ASSERT_EQ(Count(c.call), 1) << c.call;
        ASSERT_TRUE(Run("s = tostring(r)"));
        lua_getglobal(L, "s");
        EXPECT_STREQ(lua_tostring(L, -1), c.expected) << c.call;
        lua_pop(L, 1);
    }
    for (const char* call : {"ResetAdvancedTypeRandomDraft(1)", "BeginAdvancedTypeRandomDraft()",
                             "EndAdvancedTypeRandomDraft()"})
        EXPECT_EQ(Count(call), 0) << call;
    std::string error;
    // nil is accepted as the entity, but a number raises an error.
    EXPECT_FALSE(Run("GetNestLife(3)", &error));
    EXPECT_NE(error.find("CEntityProxy expected"), std::string::npos) << error;
}

}  // namespace
}  // namespace actor_functions_test
