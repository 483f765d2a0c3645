/*
 * Sends messages to an entity and checks which engine calls its handlers make, in what order, and
 * which state flags they leave behind. The fixture installs a recorder behind the entity's parts
 * interface; a handler calls it, it appends one line of text per action, and the test compares the
 * whole list. Its query methods answer from fields the test fills in first, so those fields pick
 * the branch a handler takes. The list keeps growing until a test clears it, so loops over cases
 * empty it before each send.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_parts.h"
#include "game/objects/messages/entity_messages.h"

namespace {

using Calls = std::vector<std::string>;

// An address that is only compared and passed along, never dereferenced. It has to differ from
// null so that a hit carrying it counts as having a body.
oxPhysController* const kBody = reinterpret_cast<oxPhysController*>(0x1000);

// Null gets a text of its own, so a cleared carrier or a missing sender can still be written into
// the log.
std::string Name(const CEntity* entity) {
    return entity ? entity->name : "null";
}

// Parts that write every call down, with a body of a chosen kind, carried entities and a cinematic
// record the test sets.
class RecordingParts : public CEntityParts {
  public:
    // The code is unsigned, and the cast makes 0xFFFFFFFF print as -1. That is why stopping a
    // behaviour reads "behaviour code -1 -1" in the expected lists.
    void SetBehaviorByCode(CEntity& e, uint32_t code, int32_t state) override {
        calls.push_back(Name(&e) + " behaviour code " + std::to_string(int32_t(code)) + " " +
                        std::to_string(state));
    }
    void SetBehavior(CEntity& e, CBehavior* behavior, int32_t state) override {
        calls.push_back(Name(&e) + " behaviour " + BehaviorName(behavior) + " " + std::to_string(state));
    }
    void SetBehaviorWithArgs(CEntity& e, CBehavior* behavior, int32_t argument) override {
        calls.push_back(Name(&e) + " behaviour " + BehaviorName(behavior) + " with " +
                        std::to_string(argument));
    }
    // The argument block is taken to be a single int32_t, so a test must point its record's start
    // arguments at one.
    int32_t ReadBehaviorArgs(CEntity&, const void* arguments) override {
        return *static_cast<const int32_t*>(arguments);
    }
    void ClearListPermissions(CEntity& e) override { calls.push_back(Name(&e) + " no lists"); }
    void AllowDefaultLists(CEntity& e) override { calls.push_back(Name(&e) + " default lists"); }
    // Indexing the map inserts a null entry for an entity it has not seen, so an entity without a
    // carrier yields null rather than an error.
    CEntity* GetCarrier(CEntity& e) override { return carriers[&e]; }
    void SetCarrier(CEntity& e, CEntity* carrier) override {
        carriers[&e] = carrier;
        calls.push_back(Name(&e) + " carried by " + Name(carrier));
    }
    // The entity asked about is ignored: whoever asks gets the same list. The carriers map is what
    // tells a test's carried entities apart.
    uint32_t CarriedEntityCount(CEntity&) override { return static_cast<uint32_t>(carried.size()); }
    CEntity* CarriedEntity(CEntity&, uint32_t i) override { return carried[i]; }
    // Only notes the drop. The list keeps its size, so the indices of a walk in progress stay
    // valid.
    void DropCarriedEntity(CEntity& e, uint32_t i) override {
        calls.push_back(Name(&e) + " drops " + Name(carried[i]));
    }
    void ReleaseFxLinks(CEntity& e) override { calls.push_back(Name(&e) + " fx links released"); }
    void UncarryZones(CEntity& e) override { calls.push_back(Name(&e) + " zones released"); }
    void StartLiquidFireIgnition(CEntity& e, float scale) override {
        calls.push_back(Name(&e) + " ignites " + std::to_string(scale));
    }
    void ReleaseHotPoint(CEntity& e) override { calls.push_back(Name(&e) + " hot point released"); }
    void RemoveBodyFromWorld(CEntity& e) override { calls.push_back(Name(&e) + " body out"); }
    // True for one body and one kind at a time. The initial kind of 99 matches none of the kinds
    // in the hit cases, which set their own.
    bool IsBodyOfKind(oxPhysController* body, uint32_t kind) override {
        return body == kBody && kind == bodyKind;
    }
    bool BodyHasPart(oxPhysController*, uint64_t part) override { return part == bodyPart; }
    // Only x of each vector goes into the text, so the cases put their telling values there.
    // std::to_string writes six decimals: an x of 2 reads "impulse 2.000000". Without a point the
    // "at" section is left out.
    void ApplyImpulse(oxPhysController*, const Vec4& impulse, const Vec4* point, uint64_t part) override {
        calls.push_back("impulse " + std::to_string(impulse.x) +
                        (point ? " at " + std::to_string(point->x) : "") + " part " + std::to_string(part));
    }
    void ApplyPointImpulse(oxPhysController*, const Vec4& point, float vertical, float factor) override {
        calls.push_back("point impulse at " + std::to_string(point.x) + " " + std::to_string(vertical) + " " +
                        std::to_string(factor));
    }
    void SetInCinematic(CEntity& e) override { calls.push_back(Name(&e) + " in cinematic"); }
    CBehavior* CinematicSavedBehavior(CEntity&) override { return saved; }
    // On failure the output record stays untouched, so a caller has to look at the result before
    // reading it.
    bool FindCinematicRecord(CEntity* cinematic, CEntity&, CCinematicEntityRecord& out) override {
        if (!cinematic || !listed) return false;
        out = record;
        return true;
    }

    std::string BehaviorName(const CBehavior* behavior) const { return behavior ? behavior->name : "none"; }

    Calls calls;
    uint32_t bodyKind = 99;
    uint64_t bodyPart = 0;
    std::map<CEntity*, CEntity*> carriers;
    std::vector<CEntity*> carried;
    CBehavior* saved = nullptr;
    bool listed = false;
    CCinematicEntityRecord record;
};

// An entity that says when a death reaches it.
struct DyingEntity : CEntity {
    // The note is taken first and the base handler still runs, so a carried entity's own cleanup
    // also shows up in the recorder's list.
    int32_t OnMsgEntDie(CEntity* sender, CMsgEntDie& death) override {
        deaths.push_back(Name(sender) + " type " + std::to_string(death.deathType));
        return CEntity::OnMsgEntDie(sender, death);
    }
    std::vector<std::string> deaths;
};

class EntityHandlersTest : public ::testing::Test {
  protected:
    EntityHandlersTest() {
        SetEntityParts(&parts);
        // The pair type is spelled out because the two addresses have different static types,
        // DyingEntity* and CEntity*, and the list needs one element type.
        for (auto [entity, name] : {std::pair<CEntity*, const char*>{&entity, "E"}, {&sender, "S"}}) {
            entity->name = name;
            entity->classDesc = &CEntity::s_ClassDesc;
        }
        saved.name = "saved";
        listedBehavior.name = "listed";
    }
    // The destructor body runs before the members are destroyed, so the recorder is unregistered
    // while it still exists.
    ~EntityHandlersTest() override { SetEntityParts(nullptr); }

    RecordingParts parts;
    DyingEntity entity;
    CEntity sender;
    CEntityBehavior saved;
    CEntityBehavior listedBehavior;
};

TEST_F(EntityHandlersTest, HitsPushTheBodyTheyName) {
    struct Case {
        const char* what;
        uint32_t kind;
        uint32_t flags;
        float impulseW;
        float pointW;
        uint64_t part;
        int32_t damageType;
        Calls calls;
    };
    // A w of 5 or 1 marks the impulse or the point as present, and -1 as absent. Flag 0x8 drops
    // the point and 0x4 the whole push; 0x44 adds 0x40 to the latter, and ignition happens
    // although the push does not. Kind 7 takes the other impulse call, whose factor falls from 0.2
    // to 0 for damage type 4.
    const Case cases[] = {
        {"rigid body at the point, on its part", 0, 0, 5, 1, 42, 1, {"impulse 2.000000 at 3.000000 part 42"}},
        {"a part the body lacks becomes 0", 0, 0, 5, 1, 7, 1, {"impulse 2.000000 at 3.000000 part 0"}},
        {"no point", 0, 0, 5, -1, 42, 1, {"impulse 2.000000 part 42"}},
        {"point ignored", 0, 0x8, 5, 1, 42, 1, {"impulse 2.000000 part 42"}},
        {"no physical reaction", 0, 0x4, 5, 1, 42, 1, {}},
        {"no impulse", 0, 0, -1, 1, 42, 1, {}},
        {"fire without reaction", 0, 0x44, 5, 1, 42, 1, {"E ignites 1.000000"}},
        {"kind 7", 7, 0, 5, 1, 42, 1, {"point impulse at 3.000000 -0.200000 0.200000"}},
        {"kind 7, type 4", 7, 0, 5, 1, 42, 4, {"point impulse at 3.000000 -0.200000 0.000000"}},
        {"another kind", 2, 0, 5, 1, 42, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        parts.calls.clear();
        parts.bodyKind = c.kind;
        // The body has part 42 and no other, so a hit on 42 keeps its part while a hit on 7 goes
        // to part 0.
        parts.bodyPart = 42;
        CMsgEntHit hit(c.damageType, 0, 0, 20.0f);
        hit.flags = c.flags;
        hit.impulse = {2, 0, 0, c.impulseW};
        hit.hitPoint = {3, 0, 0, c.pointW};
        hit.hitPartId = c.part;
        hit.hitBody = kBody;
        EXPECT_EQ(hit.Send(&sender, &entity), 1);
        EXPECT_EQ(parts.calls, c.calls);
    }
    // The impulse is marked as present here, and no body is assigned. The message is still
    // answered with 1, but nothing may be pushed.
    CMsgEntHit bodiless;
    bodiless.impulse.w = 5;
    parts.calls.clear();
    EXPECT_EQ(bodiless.Send(&sender, &entity), 1);
    EXPECT_TRUE(parts.calls.empty());
}

TEST_F(EntityHandlersTest, EnteringACinematicStopsTheBehaviour) {
    EXPECT_EQ(CMsgEntEnterCinematic().Send(&sender, &entity), 1);
    // The order counts: the behaviour is stopped before the entity is marked as being in the
    // cinematic.
    EXPECT_EQ(parts.calls, (Calls{"E behaviour code -1 -1", "E in cinematic"}));
}

TEST_F(EntityHandlersTest, LeavingACinematicRestartsTheSavedOrListedBehaviour) {
    const int32_t startArgument = 5;
    const int32_t noArgument = -1;
    struct Case {
        const char* what;
        bool listed;
        CCinematicEntityRecord record;
        std::string call;
    };
    // A record holds a behaviour and a pointer to start arguments. The first row fills in both yet
    // is not listed, so the saved behaviour must win. In the last row the arguments read as -1 and
    // there is no behaviour, which also falls back to the saved one.
    const Case cases[] = {
        {"not listed", false, {&listedBehavior, &startArgument}, "E behaviour saved -1"},
        {"listed without behaviour", true, {nullptr, nullptr}, "E behaviour saved -1"},
        {"listed with behaviour", true, {&listedBehavior, nullptr}, "E behaviour listed -1"},
        {"listed with start argument", true, {&listedBehavior, &startArgument}, "E behaviour listed with 5"},
        {"arguments give none", true, {nullptr, &noArgument}, "E behaviour saved -1"},
    };
    parts.saved = &saved;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        parts.calls.clear();
        parts.listed = c.listed;
        parts.record = c.record;
        EXPECT_EQ(CMsgEntLeaveCinematic().Send(&sender, &entity), 1);
        // Exactly one call is expected, so starting the saved behaviour and then the listed one
        // would fail.
        EXPECT_EQ(parts.calls, Calls{c.call});
    }
}

TEST_F(EntityHandlersTest, CarryMessagesSetTheCarrierAndLeaveTheWalkOpen) {
    EXPECT_EQ(CMsgEntCarriedBegin().Send(&sender, &entity), 0);
    EXPECT_EQ(parts.carriers[&entity], &sender);
    EXPECT_EQ(CMsgEntCarriedBegin().Send(nullptr, &entity), 0);  // no sender: no carrier
    EXPECT_EQ(parts.carriers[&entity], nullptr);
    // The carrier is set again so that the end message has something to clear; it was already null
    // after the send without a sender.
    CMsgEntCarriedBegin().Send(&sender, &entity);
    EXPECT_EQ(CMsgEntCarriedEnd().Send(&sender, &entity), 0);
    EXPECT_EQ(parts.carriers[&entity], nullptr);
}

TEST_F(EntityHandlersTest, PoolMessagesParkAndReleaseTheEntity) {
    EXPECT_EQ(CMsgEPAD().Send(&sender, &entity), 0);
    // The whole flag word is compared, so parking may set 0x8 and nothing else.
    EXPECT_EQ(entity.stateFlags, 0x8u);
    EXPECT_EQ(CMsgEPRM().Send(&sender, &entity), 0);
    // The list spans both messages: the first two calls come from parking, the last from release,
    // which starts no behaviour.
    EXPECT_EQ(parts.calls, (Calls{"E behaviour code -1 -1", "E no lists", "E default lists"}));
}

TEST_F(EntityHandlersTest, DeathReleasesEverythingAndPassesOnToWhatItCarries) {
    DyingEntity first, second, loose;
    first.name = "first";
    second.name = "second";
    loose.name = "loose";
    for (CEntity* carried : {&first, &second, &loose}) {
        carried->classDesc = &CEntity::s_ClassDesc;
        carried->stateFlags = 0x8;  // parked: the carried entities keep their lists
        parts.carried.push_back(carried);
    }
    // The third entity is in the carried list but belongs to the sender, so the death must pass it
    // by.
    parts.carriers = {{&first, &entity}, {&second, &entity}, {&loose, &sender}};
    entity.stateFlags = 0x10 | 0x800 | 0x40;

    CMsgEntDie death(3);
    EXPECT_EQ(death.Send(&sender, &entity), 0);
    // Carried entities are taken from the end of the list: second goes before first. Each one's
    // death runs to its end before its drop is noted, and the entity's hot point, body, lists and
    // behaviour follow only after both. The carried ones show no "no lists" line because they are
    // parked.
    EXPECT_EQ(parts.calls,
              (Calls{"E fx links released", "E zones released", "second fx links released",
                     "second zones released", "second hot point released", "second behaviour code -1 -1",
                     "E drops second", "first fx links released", "first zones released",
                     "first hot point released", "first behaviour code -1 -1", "E drops first",
                     "E hot point released", "E body out", "E no lists", "E behaviour code -1 -1"}));
    // The original sender and death type travel on unchanged: the note names S, not the carrying
    // entity E.
    EXPECT_EQ(first.deaths, (std::vector<std::string>{"S type 3"}));
    EXPECT_TRUE(loose.deaths.empty());
    // The flags start as 0x850; 0x800 is cleared and 0x2000 is set, which leaves 0x2050.
    EXPECT_EQ(entity.stateFlags, 0x10u | 0x40u | 0x2000u);  // the body's own flag is its part's to clear
    EXPECT_EQ(first.stateFlags, 0x8u | 0x2000u);
}

}  // namespace
