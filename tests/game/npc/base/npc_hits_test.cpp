// The hits an NPC takes and its death: the proofs against damage and reaction, the vehicle rule of one
// model, the maluses of its "KnockOut" block (matching, order, hit animations) and what a malus leaves,
// the death a hit type names and the deaths the NPC keeps for itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "game/characters/body/hitzones/hit_zones.h"
#include "game/characters/body/life/actor_life.h"
#include "game/npc/base/fight/npc_knock_out.h"
#include "game/npc/base/npc.h"
#include "game/npc/drops/npc_drops.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_managers.h"
#include "tests/game/objects/objects_fixture.h"

namespace npc_hits_test {
namespace {

using zorva::test::ItemTree;

// Loads NPC modules from images built out of JSON text, sends hits and deaths to NPCs, and checks
// the rewritten message, the life record, the captured messages and the log lines. OnMsgHit
// changes the hit in place, so the tests read the outcome from the object they passed in. A malus
// is looked up by name, flags and hits taken; it can knock the NPC out, choose an animation and
// leave a slowdown behind. The fixture owns the image buffers and the raw memory of the module
// sets, and both have to outlast the modules. Tests that set global hooks or the drop pool put
// them back themselves.
oxXMBNode Root(const std::vector<uint8_t>& image) {
    return oxXMBNode::InitFromBuffer(const_cast<uint8_t*>(image.data()), image.size());
}

// One "MalusList" element: its kind and its keys.
std::string Malus(int kind, const std::string& keys) {
    // The kind sits under "if" and the keys under "then", so the same keys can be tried under
    // different kinds, as the list-order test does.
    return R"({"children": [{"name": "KindOfMalus", "type": "K", "children": [{"name": "if", "type": "SINT32", "value": )" +
           std::to_string(kind) + R"(}, {"name": "then", "type": "T", "children": [)" + keys + "]}]}]}";
}
// The flags, with every walking style in the dynamic flags.
std::string Flags(uint32_t flags) {
    // 127 sets bits 0 to 6, one for each walking style from 0 to 6, so a malus built with these
    // flags is never turned down for the style.
    return R"({"name": "Flags", "type": "UINT32", "value": )" + std::to_string(flags) +
           R"(}, {"name": "DynFlags", "type": "UINT32", "value": 127})";
}
std::string Threshold(int hits) {
    // The number is compared with the hits already taken: with 3, a query with hitsTaken 2 passes
    // the malus over and one with 3 may find it.
    return R"({"name": "ActiveForHitGreaterThanOrEqual", "type": "SINT32", "value": )" +
           std::to_string(hits) + "}";
}
std::string Key(const char* key, float value) {
    return std::string(R"({"name": ")") + key + R"(", "type": "FLOAT", "value": )" + std::to_string(value) +
           "}";
}
std::string Name(const char* name) {
    return std::string(R"({"name": "Name", "type": "STRING", "value": ")") + name + "\"}";
}
// A hit animation list of n references.
std::string HitAnimations(int n) {
    // The references all hold the same file value, because the number of animations is what the
    // tests depend on.
    std::string anims;
    for (int i = 0; i < n; ++i)
        anims +=
            std::string(i ? ", " : "") + R"({"children": [{"name": "File", "type": "UINT64", "value": 0}]})";
    return R"({"name": "HitAnimation", "type": "AnimList", "children": [{"name": "Anims", "type": "AnimRef", "array": true, "values": [)" +
           anims + "]}]}";
}
// With no elements the array is still written, only empty; the guard test uses that to get a
// module set without maluses.
std::string List(const std::vector<std::string>& elements) {
    std::string joined;
    for (const std::string& e : elements)
        joined += (joined.empty() ? "" : ", ") + e;
    return R"({"name": "MalusList", "type": "NpcMalus", "array": true, "values": [)" + joined + "]}";
}

// Bits 0 to 17, which reaches up to the bit of hit type 10. Bit 0 is among them, so a malus
// carrying this mask also counts as a knock-out.
constexpr uint32_t kAnyHit = 0x3FFFF;

// An NPC that keeps the knock-outs it sends itself.
// An NPC that keeps the knock-outs it sends itself, takes its guard when told to, and may filter hits.
class Victim : public CNpc {
  public:
    int32_t OnMsgNpcKnockOut(CEntity*, CMsgNpcKnockOut& message) override {
        // Stored as a copy, because the message belongs to its sender and may be gone by the time
        // the test looks.
        knockOuts.push_back(message);
        return 1;
    }
    int32_t OnMsgNPCGuard(CEntity*, CMsgNPCGuard& guard) override {
        ++guards;
        // The answer travels back inside the message. The handler returns 1 either way, so a
        // refused guard shows in accepted and not in the return value; the offer is counted in
        // both cases.
        guard.accepted = takesGuard;
        return 1;
    }
    // Anything but 0 stops the hit before it touches life or death.
    int32_t FilterHit(CEntity*, CMsgEntHit&) override { return filters; }
    std::vector<CMsgNpcKnockOut> knockOuts;
    int guards = 0;
    uint8_t takesGuard = 0;
    int32_t filters = 0;
};

// 29 records make the valid states 0 to 28. Die sends a guarding NPC to state 28, the last one, so
// a shorter table would not cover it.
const CBehaviorStateRecord kNpcStates[29] = {};
CBehaviorClassDesc g_NpcBehavior = {
    .code = MakeClassCode("NPCB"), .stateCount = 29, .stateTable = kNpcStates};

class NpcHits : public zorva::test::ObjectModelTest {
  protected:
    NpcHits() {
        npc.classDesc = &CNpc::s_ClassDesc;
        npc.name = "Victim";
        hitter.classDesc = &CNpc::s_ClassDesc;
        vehicle.classDesc = &vehicleClass;
        // 30 points and no shield let the tests subtract damage straight from health: a hit of 10
        // leaves 20. Refill comes after the maximums because it fills up to them.
        record.maxHealth = 30.0f;
        record.maxShield = 0.0f;
        record.Refill();
        npc.life = &record;
    }
    ~NpcHits() override {
        // The record is declared after the NPC and is destroyed first, so the NPC must let go of
        // it here.
        npc.life = nullptr;
        if (npc.modules) {
            npc.modules->~CNpcModules();
            npc.modules = nullptr;
        }
        // The module sets were built in place, so their destructor runs by hand above and the bare
        // memory is released only afterwards. The list also holds blocks whose modules a later
        // KnockOut call had already destroyed.
        for (void* memory : raw)
            ::operator delete(memory);
    }
    // The NPC's own record with a "KnockOut" block of these maluses (and a "Properties" block of these
    // flags).
    CNpcKnockOutModule& KnockOut(const std::vector<std::string>& maluses, int64_t properties = -1) {
        // A properties value of -1 means no "Properties" block at all, while 0 writes one whose
        // flags are 0. The 64-bit parameter leaves room for -1 beside the full range of 32-bit
        // flags.
        std::string blocks =
            R"({"name": "KnockOut", "type": "NpcModule", "children": [{"name": "if", "type": "SINT32", "value": 1}, {"name": "then", "type": "V", "children": [)" +
            List(maluses) + "]}]}";
        if (properties >= 0)
            blocks +=
                R"(, {"name": "Properties", "type": "NpcModule", "children": [{"name": "if", "type": "SINT32", "value": 1}, {"name": "then", "type": "V", "children": [{"name": "Flags", "type": "UINT32", "value": )" +
                std::to_string(properties) + "}]}]}";
        // The buffer is kept for the life of the fixture, so nodes that point into it stay valid.
        // When the outer vector grows it moves the inner ones, and their bytes stay where they
        // are.
        images.push_back(ItemTree(blocks));
        // A second call in one test destroys the earlier set, so a reference returned by the first
        // call must not be used after it.
        if (npc.modules) npc.modules->~CNpcModules();
        void* memory = ::operator new(sizeof(CNpcModules));
        raw.push_back(memory);
        npc.modules = new (memory) CNpcModules();
        npc.modules->Load(&npc, Root(images.back()));
        npc.modules->SetOwner(&npc);
        return npc.modules->m_KnockOut;
    }
    static CMsgEntHit Hit(float damage, int32_t level, int32_t type) {
        // The constructor takes level and type before damage, unlike this helper. The level is
        // what the tests later read as damage.damageType. No hit zone is set, so a test that wants
        // a malus has to add one.
        CMsgEntHit hit(level, type, 0, damage);
        return hit;
    }
    std::vector<std::string> Logged(const char* part) const {
        std::vector<std::string> found;
        // Matches on part of a line, so "NPC Victim: dies" finds a death of whatever kind. Lines
        // pile up over a whole test, which is why one test compares counts from before and after a
        // hit.
        for (const std::string& line : sink.texts)
            if (line.find(part) != std::string::npos) found.push_back(line);
        return found;
    }

    // Declared ahead of the vehicle that points to it, so it is destroyed after that vehicle.
    CEntityClassDesc vehicleClass = EntityClassDescOf<CActorEntity>(
        MakeClassCode("AVHC"), &g_ActorManager, kEntityKindActor, &CActorEntity::s_ClassDesc);
    Victim npc;
    CNpc hitter;
    CActorEntity vehicle;
    CActorLife record;
    CHitZone zone;
    std::vector<std::vector<uint8_t>> images;
    std::vector<void*> raw;
};

// ---- Hits

TEST_F(NpcHits, TheProofsKeepTheReactionOrTheDamageOffTheNpc) {
    struct Case {
        const char* what;
        // The two situations work in opposite ways. Under kSituationDamageProof the level drops to
        // 0 but the 10 points are still taken, 30 to 20. Under kSituationIgnoresHitReaction the
        // damage drops to 0 and the level stays 3. A value of -1 raises neither.
        int32_t situation;
        int32_t level;
        float damage;
        uint32_t flag;
        float life;
    } cases[] = {
        {"no proof", -1, 3, 10.0f, 0u, 20.0f},
        {"damage proof: level 0, no reaction, the damage taken", CNpc::kSituationDamageProof, 0, 10.0f, 0x2u,
         20.0f},
        {"no reaction: no damage, the level kept", CNpc::kSituationIgnoresHitReaction, 3, 0.0f, 0u, 30.0f},
    };
    for (const Case& c : cases) {
        record.Refill();
        // Without this the situation of the previous row would still be on, and the third row
        // would show both effects at once.
        npc.ClearSituations();
        if (c.situation >= 0) npc.RaiseSituation(c.situation);
        CMsgEntHit hit = Hit(10.0f, 3, 1);
        npc.OnMsgHit(&hitter, hit);
        EXPECT_EQ(hit.damage.damageType, c.level) << c.what;
        EXPECT_FLOAT_EQ(hit.damage.damageValue, c.damage) << c.what;
        EXPECT_EQ(hit.flags & 0x2u, c.flag) << c.what;
        EXPECT_FLOAT_EQ(record.health, c.life) << c.what;
        // Both proofs mark the reaction with -1; the row without a proof makes no claim about it.
        if (c.situation >= 0) {
            EXPECT_FLOAT_EQ(hit.reaction, -1.0f) << c.what;
        }
    }
}

TEST_F(NpcHits, AVehicleHitsTheHumanz03NoHarderThanLevelThree) {
    struct Case {
        // The cap needs both the model and the vehicle. For Humanz03 levels 5 and 4 come down to 3
        // and level 2 stays as it is; another model, or a blow from an NPC, keeps level 5.
        const char* model;
        bool byVehicle;
        int32_t level;
        int32_t after;
    } cases[] = {
        {"Humanz03", true, 5, 3}, {"Humanz03", true, 4, 3},  {"Humanz03", true, 2, 2},
        {"Humanz02", true, 5, 5}, {"Humanz03", false, 5, 5},
    };
    for (const Case& c : cases) {
        record.Refill();
        std::strcpy(npc.definitionName, c.model);
        CMsgEntHit hit = Hit(1.0f, c.level, 1);
        npc.OnMsgHit(c.byVehicle ? static_cast<CEntity*>(&vehicle) : &hitter, hit);
        EXPECT_EQ(hit.damage.damageType, c.after)
            << c.model << " vehicle " << c.byVehicle << " level " << c.level;
    }
}

TEST_F(NpcHits, AHitThatEmptiesHisLifeSendsTheDeathItsHitTypeNames) {
    struct Case {
        // Types 2, 7, 8 and 9 each name a death of their own; types 0, 1 and 11 fall back to kind
        // 0.
        int32_t hitType;
        int32_t kind;
    } cases[] = {{2, 7}, {7, 3}, {8, 2}, {9, 4}, {1, 0}, {0, 0}, {11, 0}};
    for (const Case& c : cases) {
        // -1 stands for no death so far. It cannot be 0, because 0 is a real kind and the one
        // several rows expect.
        npc.deathKind = -1;
        record.Refill();
        npc.stateFlags &= ~kEntityDead;
        // The first 20 points leave 10 of 30, and the second 20 go past what is left, so death
        // comes on the second hit alone.
        CMsgEntHit first = Hit(20.0f, 3, c.hitType);
        npc.OnMsgHit(&hitter, first);
        EXPECT_EQ(npc.deathKind, -1) << "alive with 10 left, type " << c.hitType;
        CMsgEntHit last = Hit(20.0f, 3, c.hitType);
        npc.OnMsgHit(&hitter, last);
        EXPECT_EQ(npc.deathKind, c.kind) << "type " << c.hitType;
        EXPECT_TRUE(record.dead) << "type " << c.hitType;
        // His own kinds of death: the entity's death does not run, he stays in the world.
        EXPECT_FALSE(npc.stateFlags & kEntityDead) << "type " << c.hitType;
    }
    // Dead, he takes no second death.
    const size_t deaths = Logged("NPC Victim: dies").size();
    // Type 7 would name kind 3, so deathKind staying at the 0 of the last row shows that this hit
    // changed nothing.
    CMsgEntHit again = Hit(20.0f, 3, 7);
    npc.OnMsgHit(&hitter, again);
    EXPECT_EQ(Logged("NPC Victim: dies").size(), deaths);
    EXPECT_EQ(npc.deathKind, 0);
}

TEST_F(NpcHits, AKindZeroDeathIsConsumedAndKindNineRunsTheEntitysDeath) {
    CMsgEntDie own(0);
    // A return of 1 means the NPC kept the death for himself, so the entity's dead flag stays
    // clear. The out-of-world death below returns 0 and is passed on, which sets the flag and
    // leaves deathKind at -1.
    EXPECT_EQ(own.Send(&hitter, &npc), 1);
    EXPECT_FALSE(npc.stateFlags & kEntityDead);
    EXPECT_EQ(npc.deathKind, 0);
    // A fresh NPC is needed, because the first has already died and a second death is ignored.
    Victim other;
    other.classDesc = &CNpc::s_ClassDesc;
    CMsgEntDie outOfWorld(CMsgEntDie::kOutOfWorld);
    EXPECT_EQ(outOfWorld.Send(&hitter, &other), 0);
    EXPECT_TRUE(other.stateFlags & kEntityDead);
    EXPECT_EQ(other.deathKind, -1);
    // Die: without a guarding "Properties" block it is the death of kind 9.
    Victim dying;
    dying.classDesc = &CNpc::s_ClassDesc;
    dying.Die();
    EXPECT_TRUE(dying.stateFlags & kEntityDead);
}

TEST_F(NpcHits, AGuardingNpcTakesItsGuardForItsDeathAndRelocatesForDie) {
    // Bit 0 of the "Properties" flags is what makes him guard; the malus list is empty because no
    // hit is sent here.
    KnockOut({}, 0x1);
    CBehavior behavior;
    behavior.classDesc = &g_NpcBehavior;
    behavior.state = 0;
    // No one takes the guard: the death is his own.
    CMsgEntDie first(0);
    EXPECT_EQ(first.Send(&hitter, &npc), 1);
    EXPECT_EQ(npc.guards, 1);
    EXPECT_EQ(npc.deathKind, 0);
    // Taken, with an NPC behaviour running: the death is consumed by the guard.
    npc.deathKind = -1;
    npc.takesGuard = 1;
    npc.runningBehavior = &behavior;
    CMsgEntDie second(0);
    // The return value is 1 as before, so the difference lies elsewhere: he was asked a second
    // time, and deathKind stayed at -1.
    EXPECT_EQ(second.Send(&hitter, &npc), 1);
    EXPECT_EQ(npc.guards, 2);
    EXPECT_EQ(npc.deathKind, -1);
    // Die relocates him: his NPC behaviour goes to state 28.
    npc.Die();
    // Unlike the unguarded Die in the test above, this one moves the behaviour and leaves the dead
    // flag clear.
    EXPECT_EQ(behavior.state, 28);
    EXPECT_FALSE(npc.stateFlags & kEntityDead);
    // The behaviour is a local of this test, while the NPC lives on until the fixture is torn
    // down.
    npc.runningBehavior = nullptr;
}

TEST_F(NpcHits, AFilteredHitIsConsumedUntouchedAndASecondDeathIsIgnored) {
    npc.filters = 1;
    // 40 points would empty the 30 he has, so unchanged health and no death kind show that the
    // filter stopped the hit completely.
    CMsgEntHit hit = Hit(40.0f, 3, 2);
    EXPECT_EQ(npc.OnMsgHit(&hitter, hit), 1);
    EXPECT_FLOAT_EQ(record.health, 30.0f);
    EXPECT_EQ(npc.deathKind, -1);
    npc.filters = 0;
    // A death of kind 0, then one of kind 3: he died once, of the first.
    CMsgEntDie first(0), second(3);
    first.Send(&hitter, &npc);
    second.Send(&hitter, &npc);
    EXPECT_EQ(npc.deathKind, 0);
    EXPECT_EQ(Logged("NPC Victim: dies").size(), 1u);
}

TEST_F(NpcHits, TwoHitsOfFifteenTakeHisThirtyPointsTheKnockOutMalusPlayingOnEach) {
    KnockOut({Malus(2, Name("default") + ", " + Flags(kAnyHit) + ", " + Key("DurationKO", 1.0f) + ", " +
                           Key("ForbidRunDuration", 0.5f))});
    for (int i = 0; i < 2; ++i) {
        // 30 becomes 15 and then 0. The second hit kills him, with kind 7 for hit type 2, and
        // still gets its malus and its knock-out message.
        CMsgEntHit hit = Hit(15.0f, 3, 2);
        hit.hitZone = &zone;
        npc.OnMsgHit(&hitter, hit);
        EXPECT_EQ(hit.flags & 0x2u, 0x2u)
            << "bit 0 of its flags makes it a knock-out: without animations the hit takes no reaction";
    }
    EXPECT_EQ(Logged("NPC Victim: hit level 3 damage 15.0 life 15.0 malus default").size(), 1u)
        << ::testing::PrintToString(sink.texts);
    EXPECT_EQ(Logged("NPC Victim: hit level 3 damage 15.0 life 0.0 malus default").size(), 1u);
    EXPECT_EQ(Logged("NPC Victim: dies (kind 7)").size(), 1u);
    // Asserted because the next lines read the first entry, which carries the malus's DurationKO
    // and the type of the hit.
    ASSERT_EQ(npc.knockOuts.size(), 2u);
    EXPECT_FLOAT_EQ(npc.knockOuts[0].knockOutDuration, 1.0f);
    EXPECT_EQ(npc.knockOuts[0].hitKind, 2);
    // Still 0.5 after two hits that each ask for 0.5: the times do not add up to 1.
    EXPECT_FLOAT_EQ(npc.hitMemory.forbidRunTime, 0.5f);
    // A hit that names no zone finds no malus.
    record.Refill();
    npc.deathKind = -1;
    CMsgEntHit zoneless = Hit(1.0f, 3, 2);
    npc.OnMsgHit(&hitter, zoneless);
    EXPECT_EQ(npc.knockOuts.size(), 2u);
    EXPECT_EQ(Logged("malus none").size(), 1u);
}

TEST_F(NpcHits, AKnockOutMalusWithoutAnimationsMarksTheHitAsNoReaction) {
    struct Case {
        // Without animations even a level 5 hit knocks out. With one, the level decides: 3 still
        // does, while 4 sends no knock-out and leaves the flag clear.
        int animations;
        int32_t level;
        uint32_t flag;
        size_t knockOuts;
    } cases[] = {{0, 5, 0x2u, 1}, {1, 3, 0x2u, 1}, {1, 4, 0u, 0}};
    for (const Case& c : cases) {
        // A new NPC for each row starts with an empty list of knock-outs, so the sizes can be
        // compared directly.
        Victim victim;
        victim.classDesc = &CNpc::s_ClassDesc;
        CActorLife life;
        life.maxShield = 0.0f;
        life.Refill();
        victim.life = &life;
        std::swap(npc.modules, victim.modules);
        images.push_back(ItemTree(
            R"({"name": "KnockOut", "type": "NpcModule", "children": [{"name": "if", "type": "SINT32", "value": 1}, {"name": "then", "type": "V", "children": [)" +
            List({Malus(2,
                        Flags(kAnyHit | 0x1u) + (c.animations ? ", " + HitAnimations(c.animations) : ""))}) +
            "]}]}"));
        void* memory = ::operator new(sizeof(CNpcModules));
        // The fixture frees this memory at the end, but it destroys only the modules of its own
        // NPC. This set therefore has to be destroyed by hand at the end of the row.
        raw.push_back(memory);
        victim.modules = new (memory) CNpcModules();
        victim.modules->Load(&victim, Root(images.back()));
        CMsgEntHit hit = Hit(1.0f, c.level, 1);
        hit.hitZone = &zone;
        victim.OnMsgHit(&hitter, hit);
        EXPECT_EQ(hit.flags & 0x2u, c.flag) << c.animations << " animations, level " << c.level;
        EXPECT_EQ(victim.knockOuts.size(), c.knockOuts) << c.animations << " animations, level " << c.level;
        victim.modules->~CNpcModules();
        // The life record is declared after the victim and goes away first, so both pointers are
        // cleared before the row ends.
        victim.modules = nullptr;
        victim.life = nullptr;
    }
}

// ---- Maluses

TEST_F(NpcHits, AMalusMatchesTheHitsItsFlagsCover) {
    // The hit types' bits, 7 and 8 crossed.
    struct Bit {
        int32_t type;
        uint32_t bit;
    } bits[] = {{1, 1u << 8},  {6, 1u << 13},  {7, 1u << 15}, {8, 1u << 14},
                {9, 1u << 16}, {10, 1u << 17}, {0, 0u},       {11, 0u}};
    for (const Bit& b : bits) {
        CNpcMalusQuery query;
        query.hitType = b.type;
        query.hitLevel = 9;  // no level bit
        // Bit 1 comes from the query's default of standing still. Types 0 and 11 add nothing to
        // it, and type 7 adds bit 15, giving 0x8002.
        EXPECT_EQ(MalusHitDescription(0, query), (1u << 1) | b.bit) << "type " << b.type;
    }
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t dynFlags;
        // In the rows below the first value is the hit level, the second the hit type, the fourth
        // the movement and the fifth the walking style.
        CNpcMalusQuery query;
        bool matches;
    } cases[] = {
        {"flags 0 never match", 0u, 0x7Fu, {0, 1, 0, 1, 0}, false},
        {"every hit", kAnyHit, 0x7Fu, {3, 7, 0, 3, 0}, true},
        {"type 7 needs bit 15", kAnyHit & ~(1u << 15), 0x7Fu, {0, 7, 0, 1, 0}, false},
        {"type 8 needs bit 14", kAnyHit & ~(1u << 14), 0x7Fu, {0, 8, 0, 1, 0}, false},
        {"level 2 needs bit 6", kAnyHit & ~(1u << 6), 0x7Fu, {2, 1, 0, 1, 0}, false},
        {"stepping far needs bit 3", kAnyHit & ~(1u << 3), 0x7Fu, {0, 1, 0, 3, 0}, false},
        {"standing needs bit 1", kAnyHit & ~(1u << 1), 0x7Fu, {0, 1, 0, 1, 0}, false},
        {"walking style 2 outside the dynamic flags", kAnyHit, 0x3u, {0, 1, 0, 1, 2}, false},
        {"walking style 7 always passes", kAnyHit, 0u, {0, 1, 0, 1, 7}, true},
        {"a level past 3 sets no bit", (1u << 1) | (1u << 8), 0x1u, {4, 1, 0, 1, 0}, true},
    };
    // All the bits a hit sets must be present in the flags. Level 2, type 1 and standing set bits
    // 6, 8 and 1, so taking bit 6 out of the mask is enough to fail. In the last row level 4 sets
    // none, and bits 1 and 8 suffice.
    for (const Case& c : cases) {
        CNpcMalus malus;
        malus.m_Flags = c.flags;
        malus.m_DynFlags = c.dynFlags;
        EXPECT_EQ(malus.Matches(0, c.query), c.matches) << c.what;
    }
}

TEST_F(NpcHits, TheListIsWalkedInOrderPastUnknownKindsAndHitsBelowTheThreshold) {
    // Elements of one layout: a name, the flags and the threshold.
    auto element = [](int kind, const char* name, int threshold) {
        // The same three keys go to each kind, so what differs between elements comes from the
        // kind, the name and the threshold.
        return Malus(kind, Name(name) + ", " + Flags(kAnyHit) + ", " + Threshold(threshold));
    };
    CNpcKnockOutModule& block = KnockOut({element(7, "", 0), element(1, "Leg", 0), element(2, "", 3),
                                          element(1, "", 0), element(3, "", 0), element(4, "", 0)});
    // An unknown kind keeps its place as a null entry, so positions in the loaded list match those
    // in the data, and code that walks the list has to step over nulls.
    ASSERT_EQ(block.m_Maluses.size(), 6u);
    EXPECT_EQ(block.m_Maluses[0], nullptr) << "kind 7 makes no malus";
    EXPECT_EQ(block.m_Maluses[1]->m_NameHash, HashString("Leg"));
    EXPECT_STREQ(block.m_Maluses[3]->m_Name, "default");
    // Hash 0 is also what a nameless lookup passes, so that lookup finds this entry and skips
    // "Leg".
    EXPECT_EQ(block.m_Maluses[3]->m_NameHash, 0u);
    // The cast is unchecked and relies on kind 3 standing at position 4 and kind 4 at position 5.
    // The durations and the speed read through these pointers are defaults, as the element gives
    // none of them.
    const auto* post = static_cast<const CNpcKnockOutPostMalus*>(block.m_Maluses[4].get());
    EXPECT_EQ(post->GetKind(), 3);
    EXPECT_FLOAT_EQ(post->m_DurationKO, 0.5f);
    const auto* tentacle = static_cast<const CNpcTentacleMalus*>(block.m_Maluses[5].get());
    EXPECT_EQ(tentacle->GetKind(), 4);
    EXPECT_FLOAT_EQ(tentacle->m_TentacleInertDuration, 1.0f);
    EXPECT_FLOAT_EQ(tentacle->m_TentacleRetractSpeed, 10.0f);
    // The first two hits pass the threshold-3 malus over; from the third it wins over the later ones.
    for (int32_t taken : {0, 1, 2, 3, 4}) {
        CNpcMalusQuery query;
        query.hitsTaken = taken;
        const CNpcMalus* found = block.FindMalus(0, query);
        ASSERT_NE(found, nullptr) << taken;
        EXPECT_EQ(found, block.m_Maluses[taken < 3 ? 3 : 2].get()) << taken;
    }
    // A named hit finds the named malus only.
    CNpcMalusQuery query;
    EXPECT_EQ(block.FindMalus(HashString("Leg"), query), block.m_Maluses[1].get());
    // A name that is not in the list gives null; there is no falling back to the unnamed maluses.
    EXPECT_EQ(block.FindMalus(HashString("Arm"), query), nullptr);
}

TEST_F(NpcHits, TheHitAnimationFollowsTheDirectionOfTheHit) {
    struct Case {
        int32_t count;
        // With four animations the larger of x and z decides: +z is 0, +x is 1, -z is 2 and -x is
        // 3, so x 0.7 against z 0.71 gives 0 and the reverse gives 1. With eight, a clearly
        // downward push adds 4: y at -0.5 with -z gives 2 + 4 = 6, while y at -0.2 adds nothing.
        // Lists of one or three use index 0, and an empty list gives -1.
        Vec4 direction;
        int32_t index;
    } cases[] = {
        {0, {0, 0, 1, 0}, -1},        {1, {1, 0, 0, 0}, 0},         {3, {-1, 0, 0, 0}, 0},
        {4, {0, 0, 1, 0}, 0},         {4, {1, 0, 0, 0}, 1},         {4, {0, 0, -1, 0}, 2},
        {4, {-1, 0, 0, 0}, 3},        {4, {0.7f, 0, 0.71f, 0}, 0},  {4, {0.71f, 0, 0.7f, 0}, 1},
        {4, {-0.71f, 0, 0.7f, 0}, 3}, {4, {-0.7f, 0, 0.71f, 0}, 0}, {8, {0, -0.5f, 1, 0}, 4},
        {8, {0, -0.2f, 1, 0}, 0},     {8, {0, -0.5f, -1, 0}, 6},    {4, {0, -0.5f, 1, 0}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HitAnimationIndex(c.count, c.direction), c.index)
            << c.count << " animations, (" << c.direction.x << ", " << c.direction.y << ", " << c.direction.z
            << ")";
    // Through a malus: its own list's count.
    CNpcKnockOutModule& block = KnockOut({Malus(2, Flags(kAnyHit) + ", " + HitAnimations(8))});
    const CNpcMalus& malus = *block.m_Maluses[0];
    // The argument picks the list to ask about: 1 for the hit animations, 2 for the post
    // animations, 0 for either of them.
    EXPECT_TRUE(malus.HasAnimations(1));
    EXPECT_FALSE(malus.HasAnimations(2));
    EXPECT_TRUE(malus.HasAnimations(0));
    EXPECT_EQ(malus.GetHitAnimation({0, -0.5f, 1, 0}), 4);
    CNpcMalus slow;
    EXPECT_EQ(slow.GetHitAnimation({0, 0, 1, 0}), -1);
    EXPECT_FALSE(slow.HasAnimations(0));
    // Post animations only: no hit animation, but animations all the same.
    CNpcKnockOutModule& post = KnockOut({Malus(
        3,
        Flags(kAnyHit) +
            R"(, {"name": "PostAnimation", "type": "AnimRef", "array": true, "values": [{"children": [{"name": "File", "type": "UINT64", "value": 0}]}, {"children": [{"name": "File", "type": "UINT64", "value": 0}]}]})")});
    // The cast is sound because the list was built with a single element of kind 3.
    const auto& postMalus = static_cast<const CNpcKnockOutPostMalus&>(*post.m_Maluses[0]);
    EXPECT_EQ(postMalus.m_PostAnimations.size(), 2u);
    EXPECT_FALSE(postMalus.HasAnimations(1));
    EXPECT_TRUE(postMalus.HasAnimations(2));
    EXPECT_TRUE(postMalus.HasAnimations(0));
    EXPECT_EQ(postMalus.GetHitAnimation({0, 0, 1, 0}), -1);
    // The record's Clear empties the list.
    npc.modules->Clear();
    EXPECT_TRUE(post.m_Maluses.empty());
}

// ---- What a malus leaves

float g_Speed = 0.0f;
// Starts at -1, a speed no cap can give, so a cap that was never applied can be told from a cap of
// 0.
float g_Capped = -1.0f;
float Speed(const CNpc&) {
    return g_Speed;
}
void Cap(CNpc&, float speed) {
    // The cap is written back as the current speed too, so the next frame's reading sees the
    // slowed NPC.
    g_Capped = speed;
    g_Speed = speed;
}

TEST_F(NpcHits, ASlowingMalusCapsHisSpeedForTwoSecondsAndForbidsRunning) {
    // The hooks are static members shared by all NPCs, so they are cleared again at the end of the
    // test.
    CNpc::s_LocomotionSpeed = &Speed;
    CNpc::s_CapLocomotionSpeed = &Cap;
    npc.configStack.owner = reinterpret_cast<CNpcStandardBehavior*>(&npc);  // only tested for presence
    CNpcMalus malus;
    malus.m_SpeedDecrease = 1.5f;
    malus.m_ForbidRunDuration = 0.25f;
    // Must be set before RememberHit, which works out the cap from the speed at that moment: 4.0 -
    // 1.5 = 2.5.
    g_Speed = 4.0f;
    CMsgEntHit hit = Hit(1.0f, 1, 1);
    npc.RememberHit(malus, hit);
    EXPECT_FLOAT_EQ(npc.hitMemory.slowTime, 2.0f);
    EXPECT_FLOAT_EQ(npc.hitMemory.speedCap, 2.5f);
    EXPECT_FLOAT_EQ(npc.hitMemory.forbidRunTime, 0.25f);
    // Frames of 0.1 s: running is forbidden (situation 72) for 0.25 s, the speed capped while slowed.
    for (int frame = 0; frame < 25; ++frame) {
        npc.UpdateHitMemory(0.1f);
        npc.TickSituations(0.1f);
        // The 0.25 s last through frames 0, 1 and 2, which begin at 0, 0.1 and 0.2 s; by frame 3
        // running is allowed again.
        EXPECT_EQ(npc.IsSituationOn(CNpc::kSituationForbidRun, 0.0f), frame < 3) << frame;
        if (frame == 0) {
            EXPECT_FLOAT_EQ(g_Capped, 2.5f);
        }
        // Set after this frame's update, so the cap takes hold in frame 6.
        if (frame == 5) g_Speed = 6.0f;  // sped up again: capped again
        if (frame == 6) {
            EXPECT_FLOAT_EQ(g_Speed, 2.5f);
        }
        // By now 22 updates have used up 2.2 s, more than the 2 s of slowing, so the 6.0 is left
        // alone to the end.
        if (frame == 21) g_Speed = 6.0f;  // after 2 s the cap is over
    }
    EXPECT_FLOAT_EQ(npc.hitMemory.slowTime, 0.0f);
    EXPECT_FLOAT_EQ(g_Speed, 6.0f);
    // Slower than the decrease: the cap is 0, never negative.
    g_Speed = 1.0f;
    npc.RememberHit(malus, hit);
    EXPECT_FLOAT_EQ(npc.hitMemory.speedCap, 0.0f);
    // The owner is not a real behaviour but the address of the NPC, so it is removed before
    // anything could use it as one.
    npc.configStack.owner = nullptr;
    CNpc::s_LocomotionSpeed = nullptr;
    CNpc::s_CapLocomotionSpeed = nullptr;
}

// ---- The spray

TEST_F(NpcHits, ALandedBlowSpraysEightDropsAFrameForFiveFramesAtTwoAndAThirtieth) {
    SetNpcDropWorld(nullptr);
    // Five frames of eight make 40 drops, so 256 places cannot run out and cut a frame short.
    ASSERT_TRUE(CreateNpcDropPool(256));
    CMsgEntHit hit = Hit(15.0f, 3, 2);
    hit.hitPoint = {1, 1.5f, 2, 1};
    // The push points along +z only, which is why the sign of z is what the drops are checked for.
    hit.impulse = {0, 0, 4, 1};
    npc.OnMsgHit(&hitter, hit);
    EXPECT_FLOAT_EQ(npc.sprayEmitter.intensity, 2.0f);
    std::vector<int32_t> perFrame;
    for (int frame = 0; frame < 6; ++frame) {
        // The list keeps the drops of earlier frames, so each frame is measured by how much the
        // count grows.
        const int32_t before = g_NpcDropList.count;
        npc.UpdateSpray(1.0f / 30.0f);
        perFrame.push_back(g_NpcDropList.count - before);
    }
    EXPECT_EQ(perFrame, (std::vector<int32_t>{8, 8, 8, 8, 8, 0}));
    // Nothing has moved the drops since they were sprayed, so they still lie at the z of the hit
    // point.
    for (const CNpcDrop* drop = g_NpcDropList.head; drop; drop = drop->m_Next) {
        EXPECT_FLOAT_EQ(drop->m_Position.z, 2.0f) << "from the blow's point";
        EXPECT_GT(drop->m_Velocity.z, 0.0f) << "along the blow's push";
        const float speed =
            std::sqrt(drop->m_Velocity.x * drop->m_Velocity.x + drop->m_Velocity.y * drop->m_Velocity.y +
                      drop->m_Velocity.z * drop->m_Velocity.z);
        // The speed is worked out again from three components, so a small margin absorbs the
        // rounding at both ends of the range 3 to 6.
        EXPECT_GE(speed, 3.0f - 1e-4f);
        EXPECT_LE(speed, 6.0f + 1e-4f);
        EXPECT_FLOAT_EQ(drop->m_Gravity, -18.0f);
        // Bits 2 and 3 come as a pair: a drop has both or no flags at all.
        EXPECT_TRUE(drop->m_Flags == 0u || drop->m_Flags == 0xCu) << drop->m_Flags;
    }
    // A hit that takes no life sprays nothing.
    npc.sprayEmitter = {};
    CMsgEntHit graze = Hit(0.0f, 3, 2);
    npc.OnMsgHit(&hitter, graze);
    EXPECT_FLOAT_EQ(npc.sprayEmitter.remaining, 0.0f);
    // List and pool are global and would carry over into later tests. The list is emptied while
    // the pool behind it still exists.
    ClearDrops(g_NpcDropList);
    g_NpcDropPool.Destroy();
}

}  // namespace
}  // namespace npc_hits_test
