// The hero script functions over a fake hero and inventory: the context tests, the bounds of what the
// scripts may write, the objects the hands give, the cheat's request, and the defaults without a hero.
#include "game/script/world/hero_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <lua.h>

#include "engine/script/oxlua.h"
#include "game/objects/entities/entity.h"
#include "game/script/script_registry.h"
#include "support/script_heap.h"

namespace hero_functions_test {
namespace {

// Answers from a few public fields that the tests fill in, and with constants elsewhere. The lamp
// and the hands are given out by pointer, so a test sees what a script function writes to them.
class FakeInventory final : public IScriptHeroInventory {
  public:
    CEntity* HandEntryObject(int32_t entry) override {
        return entry >= 0 && entry < 3 ? hands[entry] : nullptr;
    }
    CEntity* SelectedPocketObject() override { return nullptr; }
    // The low 16 bits of `kind` are the type and the high 16 bits are ignored. Whatever is held
    // counts as type 1, so a request for type 2 finds nothing even with a full hand.
    CEntity* GetObjectInHands(uint32_t kind) override {
        for (CEntity* hand : hands)
            if (hand && (kind & 0xFFFF) == 1) return hand;
        return nullptr;
    }
    // Just the upper end is tested, so `pocket` must not be negative. `kind` is left as it was
    // when the pocket does not exist.
    bool PocketObjectKind(int32_t pocket, uint32_t& kind) override {
        if (pocket >= static_cast<int32_t>(pockets.size())) return false;
        kind = pockets[pocket];
        return true;
    }
    // A fixed 10 for any kind, so that a total shows both parts: 12 is two pockets plus the store.
    int32_t CountStoredObjectsOfKind(uint32_t) override { return 10; }
    int32_t CountContentUnitsInPockets(uint32_t, bool) override { return 0; }
    int32_t CountStoredContentUnits(uint32_t) override { return 0; }
    CEntity* FindObjectByHandle(uint32_t) override { return nullptr; }
    void RemoveObject(CEntity&, int32_t) override {}
    uint32_t ObjectKind(const CEntity&) override { return 0; }
    int32_t ObjectHandEntry(const CEntity&) override { return 0; }
    bool FindItem(const CEntity&) override { return true; }
    bool FallbackItemAccepts(const CEntity&) override { return false; }
    bool QueueRequest(int32_t, CEntity&, int32_t, uint32_t) override { return true; }
    // Keeps each request in order, so a test can look at what the cheat built from its arguments.
    void AddObjectOfKind(const HeroAddObjectRequest& request) override { added.push_back(request); }
    bool IsInventoryObject(const CEntity&) override { return false; }
    bool WeaponAmmoCount(int32_t&) override { return false; }
    bool WeaponFullOfFireAmmo() override { return false; }
    void FillWeapon() override {}
    HeroObjectContent* LampEnergy() override { return &lamp; }

    CEntity* hands[3] = {nullptr, nullptr, nullptr};
    std::vector<uint32_t> pockets;
    std::vector<HeroAddObjectRequest> added;
    HeroObjectContent lamp;
};

// Records what the script functions pass on and answers with values chosen to be told apart.
// Methods with an empty body accept the call and leave no trace.
class FakeHero final : public IScriptHero {
  public:
    // There is no bounds check here; the caller has to keep `context` below kHeroContextCount.
    float ContextValue(int32_t context) override { return contexts[context]; }
    uint32_t& ViewFlags() override { return viewFlags; }
    uint32_t& EyesCloseFlags() override { return eyesClose; }
    // Hands out the address one past the front guard, so actions 0 to 16 fall on the real bytes,
    // while -1 and 17 would fall on the guards.
    uint8_t* ActionBlocking() override { return guarded + 1; }
    HeroEyesControl* Eyes() override { return &eyes; }
    bool UsingHitVideoSetup() override { return false; }
    IScriptHeroInventory* Inventory() override { return &inventory; }
    void SetUnbalancedMode(bool) override {}
    void PlayContextLayerAnim(float) override {}
    void ForceOrientation(const Mat44&, float) override {}
    void ForceGrip(void*, float, float) override {}
    float SpectroMeterValue() override { return spectro; }
    void StoreSpectroMeterValue(float value) override { spectro = value; }
    bool BlinkEyes() override { return false; }
    bool IsHandlingObject(CEntity*) override { return true; }
    bool IsStrikingWithObject(CEntity*) override { return true; }
    bool IsHandUsingSameType(CEntity*) override { return true; }
    int32_t CountUntreatedWounds() override { return 5; }
    // Packs both arguments into the answer: kind 3 with `atLeast` gives 3 * 10 + 1 = 31, without
    // it 30.
    int32_t CountWounds(int32_t kind, bool atLeast) override { return kind * 10 + (atLeast ? 1 : 0); }
    // The wound is recorded before the zone is judged, so a refused one, such as zone 16, still
    // appears in `wounds`.
    bool ApplyWound(int32_t zone, int32_t kind) override {
        wounds.push_back({zone, kind});
        return zone < 16;
    }
    void RestoreLife() override {}
    bool AttachedRopeOfKind0() override { return true; }
    // Keeps the angle alone. It starts at 0, so a 0 after a call with a nonzero angle means the
    // call did not get here.
    void ForceSlideOnRope(float, float, float, float angle, bool) override { slideAngle = angle; }
    bool RopeWithinLimit() override { return true; }
    void RequestBehavior(uint32_t classCode, int32_t) override { requested.push_back(classCode); }
    void SetWalkVelocity(float) override {}
    void RestoreDefaultWalkVelocity() override {}
    void SetWalkAngularVelocity(float radians) override { walkAngular = radians; }
    void RestoreDefaultWalkAngularVelocity() override {}
    void Teleport(const Mat44&) override {}
    bool EscortCount(int32_t&) override { return false; }
    void TriggerSnap(CEntity*, float) override {}

    float contexts[kHeroContextCount] = {};
    uint32_t viewFlags = 0, eyesClose = 0;
    // The 17 bytes with a guard byte on each side, which no call may touch.
    uint8_t guarded[kHeroBlockableActions + 2] = {};
    // Points into this same object, so a copied FakeHero would still refer to the bytes of the
    // first.
    uint8_t* blocking = guarded + 1;
    HeroEyesControl eyes;
    FakeInventory inventory;
    // Starts off zero so that a test can tell an untouched value from one clamped to 0.
    float spectro = 0.5f;
    float slideAngle = 0.0f;
    float walkAngular = 0.0f;
    std::vector<uint32_t> requested;
    std::vector<std::pair<int32_t, int32_t>> wounds;
};

// Makes `hero_` the hero that the script functions act on, and offers three ways to call them: Run
// for effects, Call for the number of results, and Value for exactly one result.
class HeroFunctionsTest : public ScriptHeapTest {
  protected:
    void SetUp() override {
        ScriptHeapTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterHeroScriptFunctions();
        for (ScriptFunctionRecord* r = FirstScriptFunction(); r; r = r->next)
            lua_register(L, r->name, r->function);
        SetScriptHero(&hero_);
    }
    // The global hero pointer is dropped first, as `hero_` dies with the fixture.
    void TearDown() override {
        SetScriptHero(nullptr);
        ScriptHeapTest::TearDown();
    }
    // An ASSERT here leaves just this helper; the test that called it carries on after the
    // failure.
    void Run(const std::string& chunk) {
        ASSERT_EQ(oxLua::LoadBuffer(L, chunk.c_str(), chunk.size(), "t"), 0) << chunk;
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    }
    // The count of the call's results, and the first one in `first` (a boolean as 0 or 1, nil as NAN).
    int Call(const std::string& call, double* first = nullptr) {
        const std::string text = "return " + call;
        // The height is taken before the chunk is loaded. The call removes the chunk and puts its
        // results in its place, so the first one sits at base + 1.
        const int base = lua_gettop(L);
        EXPECT_EQ(oxLua::LoadBuffer(L, text.c_str(), text.size(), "t"), 0) << call;
        // LUA_MULTRET keeps the results as they come. A fixed count would pad with nil and hide
        // the difference between returning nil and returning nothing.
        EXPECT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), 0) << lua_tostring(L, -1);
        const int count = lua_gettop(L) - base;
        if (first) {
            *first = NAN;
            if (count > 0 && lua_isboolean(L, base + 1)) *first = lua_toboolean(L, base + 1);
            if (count > 0 && lua_isnumber(L, base + 1)) *first = lua_tonumber(L, base + 1);
        }
        // Drops the results, or the error message after a failed call, so the next call starts at
        // the same height.
        lua_settop(L, base);
        return count;
    }
    // Fails unless there is exactly one result. Booleans arrive as 1 or 0, and a nil or an object
    // as NAN.
    double Value(const std::string& call) {
        double value = NAN;
        EXPECT_EQ(Call(call, &value), 1) << call;
        return value;
    }

    FakeHero hero_;
};

TEST_F(HeroFunctionsTest, ContextTestsCompareTheHerosValueWithTheThreshold) {
    hero_.contexts[20] = 0.5f;
    struct Case {
        float value;
        const char* call;
        bool expected;
    };
    // Being in a context is value > threshold, strictly, so 0.5 against 0.5 is false. Not being in
    // it is value <= -threshold: with 2, a value of -1 fails and -2 passes. The two are therefore
    // not opposites, and both are false in between. In the last row a value of 0 would beat -100,
    // so the false shows that 60 is refused before any comparison.
    const Case cases[] = {
        {0.5f, "gHeroIsInContext(20)", true},
        {0.0f, "gHeroIsInContext(20)", false},
        {0.5f, "gHeroIsInContext(20, 0.5)", false},
        {0.0f, "gHeroIsNotInContext(20)", true},  // 0 <= -0
        {-1.0f, "gHeroIsNotInContext(20, 2)", false},
        {-2.0f, "gHeroIsNotInContext(20, 2)", true},
        {-3.0f, "gHeroIsNotInContext(20, 2)", true},
        {9.0f, "gHeroIsInContext(64)", false},  // characters' contexts: never in, always not in
        {9.0f, "gHeroIsNotInContext(64)", true},
        {9.0f, "gHeroIsInContext(60, -100)", false},
    };
    for (const Case& c : cases) {
        hero_.contexts[20] = c.value;
        EXPECT_EQ(Value(c.call), c.expected ? 1.0 : 0.0) << c.call << " at " << c.value;
    }
}

TEST_F(HeroFunctionsTest, OnlyTheSeventeenActionsCanBeBlocked) {
    // One past the end and one before the start would land on the guard bytes. The loop below
    // covers the whole guarded array, so a stray write on either side is caught.
    Run("gHeroBlockAction(17, true) gHeroBlockAction(-1, true)");
    for (uint8_t byte : hero_.guarded)
        EXPECT_EQ(byte, 0);
    // 16 is the last action allowed. The 0 still blocks because Lua counts just nil and false as
    // false.
    Run("gHeroBlockAction(16, true) gHeroBlockAction(3, 0)");
    EXPECT_EQ(hero_.blocking[16], 1);
    EXPECT_EQ(hero_.blocking[3], 1) << "a number 0 is true";
    Run("gHeroBlockAction(3, false)");
    EXPECT_EQ(hero_.blocking[3], 0);
}

TEST_F(HeroFunctionsTest, AHandGivesNilButNoMatchingObjectGivesNoValue) {
    double first = 0;
    // No results at all, where the hand function below returns one nil. Scripts can see the
    // difference, for example when the call is the last argument of another.
    EXPECT_EQ(Call("gHeroGetObjectOfTypeInHands(1)"), 0);
    EXPECT_EQ(Call("gHeroGetObjectInLeftHand()", &first), 1);
    EXPECT_TRUE(std::isnan(first)) << "one nil";
    CEntity held;
    hero_.inventory.hands[0] = &held;
    EXPECT_EQ(Call("gHeroGetObjectOfTypeInHands(1)"), 1);
    EXPECT_EQ(Call("gHeroGetObjectOfTypeInHands(2)"), 0);
    // `held` is a local and dies before TearDown closes the state. Collecting now clears away
    // unreferenced proxies to it while the entity still exists.
    lua_gc(L, LUA_GCCOLLECT, 0);
}

TEST_F(HeroFunctionsTest, PocketsMatchTheTypeOnlyForAnySubType) {
    // Each word is the sub-type in the high half and the type in the low half: 0x00030001 is type
    // 1, sub-type 3. Type 1 alone matches the first two pockets, 2 + 10 = 12; with sub-type 3 just
    // the second matches, 1 + 10 = 11.
    hero_.inventory.pockets = {0x00020001u, 0x00030001u, 0x00020002u};
    EXPECT_EQ(Value("gHeroInventoryGetNumObjectsOfType(1)"), 12.0) << "two pockets plus ten stored";
    EXPECT_EQ(Value("gHeroInventoryGetNumObjectsOfType(1, 3)"), 11.0);
    EXPECT_EQ(Value("gHeroInventoryGetNumObjectsOfType(2, 2)"), 11.0);
}

TEST_F(HeroFunctionsTest, TheLampRatioIsClampedToItsCapacity) {
    // The stored amount is the ratio, held within 0 to 1, times the capacity: 0.25 * 40 = 10, and
    // 1.5 counts as 1 and gives 40.
    hero_.inventory.lamp.capacity = 40.0f;
    const struct {
        const char* call;
        float amount;
    } cases[] = {{"gHeroSetLampEnergyRatio(1.5)", 40.0f},
                 {"gHeroSetLampEnergyRatio(-1)", 0.0f},
                 {"gHeroSetLampEnergyRatio(0.25)", 10.0f}};
    for (const auto& c : cases) {
        Run(c.call);
        EXPECT_FLOAT_EQ(hero_.inventory.lamp.amount, c.amount) << c.call;
    }
    Run("gHeroFreezeLampEnergyConsumption(true)");
    EXPECT_EQ(hero_.inventory.lamp.freeze, 1);
}

TEST_F(HeroFunctionsTest, TheCheatStoresAtMostSevenContents) {
    // Type 3, sub-type 4 and count 2 come first, then nine triplets of type, sub-type and amount,
    // two more than the request has room for.
    std::string call = "gCheat_AddObjectInInventoryOfType(3, 4, 2";
    for (int i = 0; i < 9; ++i)
        call += ", " + std::to_string(i) + ", " + std::to_string(i + 100) + ", " + std::to_string(i * 10);
    Run(call + ")");
    ASSERT_EQ(hero_.inventory.added.size(), 1u);
    const HeroAddObjectRequest& request = hero_.inventory.added[0];
    EXPECT_EQ(request.kind, 0x00040003u);
    EXPECT_EQ(request.count, 2);
    // An ASSERT, because the lines below read index 6, which is filled just when all seven
    // contents are there.
    ASSERT_EQ(request.contentCount, 7);
    // The last triplet kept is i = 6: type 6, sub-type 106 and amount 6 * 10 = 60.
    EXPECT_EQ(request.contents[6].kind, (106u << 16) | 6u);
    EXPECT_EQ(request.contents[6].amount, 60);
    // Two trailing numbers make no triplet; the count defaults to 1 and the sub-type to any.
    Run("gCheat_AddObjectInInventoryOfType(5)");
    // A sub-type left out becomes 0xFFFF in the high half.
    EXPECT_EQ(hero_.inventory.added[1].kind, 0xFFFF0005u);
    EXPECT_EQ(hero_.inventory.added[1].count, 1);
    Run("gCheat_AddObjectInInventoryOfType(5, 1, 1, 7, 8)");
    EXPECT_EQ(hero_.inventory.added[2].contentCount, 0);
}

TEST_F(HeroFunctionsTest, SpectrometerAngularVelocityAndGlowTakeTheirScriptUnits) {
    // Negative values are raised to 0.
    Run("gHeroSetSpectroMeterValue(-3)");
    EXPECT_EQ(hero_.spectro, 0.0f);
    Run("gHeroSetSpectroMeterValue(0.75)");
    EXPECT_FLOAT_EQ(static_cast<float>(Value("gHeroGetSpectroMeterValue()")), 0.75f);
    // The script gives degrees and the hero receives radians: 180 becomes pi.
    Run("gHeroPatchWalkAngularVelocityFPS(180)");
    EXPECT_FLOAT_EQ(hero_.walkAngular, 3.14159265f);
    // Glow power: the glow's place between its bounds, 0 when they are equal.
    hero_.eyes = {};
    // (3 - 2) / (6 - 2) = 0.25.
    hero_.eyes.glow = 3.0f;
    hero_.eyes.glowMinimum = 2.0f;
    hero_.eyes.glowMaximum = 6.0f;
    EXPECT_FLOAT_EQ(static_cast<float>(Value("gHeroGetEyesControlGlowPower()")), 0.25f);
    // The range is now 0, which would make the same formula divide by zero.
    hero_.eyes.glowMaximum = 2.0f;
    EXPECT_EQ(Value("gHeroGetEyesControlGlowPower()"), 0.0);
    Run("gHeroForceJunkyEyesControl()");
    EXPECT_EQ(hero_.eyes.mode, 2);
    EXPECT_EQ(hero_.eyes.changeFlag, 1u);
    EXPECT_EQ(hero_.eyes.glow, 1.0f);
}

TEST_F(HeroFunctionsTest, RopeMovesNeedTheHeroOnTheRope) {
    // Context 20 still holds 0 here, which means the hero is off the rope, and all three calls
    // must do nothing.
    Run("gHeroForceSlideOnRope(1, 2, 3, 90) gHeroDropRope() gHeroInformRopeBreak()");
    EXPECT_EQ(hero_.slideAngle, 0.0f);
    EXPECT_TRUE(hero_.requested.empty());
    hero_.contexts[20] = 1.0f;
    Run("gHeroForceSlideOnRope(1, 2, 3, 90) gHeroDropRope() gHeroInformRopeBreak()");
    EXPECT_FLOAT_EQ(hero_.slideAngle, 3.14159265f / 2.0f);
    // Three calls but two requests: the slide goes straight to ForceSlideOnRope, while dropping
    // the rope and the break each ask for a behavior.
    ASSERT_EQ(hero_.requested.size(), 2u);
}

// The injury count: all untreated wounds, those of a kind, or of that kind or worse; a wound goes to a zone.
TEST_F(HeroFunctionsTest, InjuryCountsAndWoundsGoToTheLifeSystem) {
    EXPECT_EQ(Value("gHeroLifeSystemGetNumInjuries()"), 5.0);
    EXPECT_EQ(Value("gHeroLifeSystemGetNumInjuries(3)"), 30.0);
    EXPECT_EQ(Value("gHeroLifeSystemGetNumInjuries(3, true)"), 31.0);
    EXPECT_EQ(Value("gHeroLifeSystemGetNumInjuries(2, 1)"), 21.0);
    // Here a number 0 counts as false, unlike in gHeroBlockAction, where it counts as true. The
    // two functions read their flag differently.
    EXPECT_EQ(Value("gHeroLifeSystemGetNumInjuries(2, 0)"), 20.0);
    EXPECT_EQ(Value("gHeroLifeSystemGetNumInjuries(2, false)"), 20.0);
    EXPECT_EQ(Value("gHeroApplyWound(3, 4)"), 1.0);
    // The script function does not filter the zone itself: 16 reaches the hero, whose refusal
    // comes back as 0.
    EXPECT_EQ(Value("gHeroApplyWound(16, 2)"), 0.0);
    EXPECT_EQ(hero_.wounds, (std::vector<std::pair<int32_t, int32_t>>{{3, 4}, {16, 2}}));
}

TEST_F(HeroFunctionsTest, WithoutAHeroEveryFunctionAnswersItsDefault) {
    // Just the global pointer is cleared. `hero_` lives on, so the end of the test can check that
    // nothing reached it.
    SetScriptHero(nullptr);
    // In the first call an undefined CTX_IS_ON_ROPE is nil in Lua, so `or` falls back to 20. Some
    // defaults differ from what a hero would give: context 64 is "not in" with a hero but answers
    // 0 here, and the hit video test answers 1.
    const struct {
        const char* call;
        double expected;  // NAN: nil
    } cases[] = {
        {"gHeroIsInContext(CTX_IS_ON_ROPE or 20)", 0},
        {"gHeroIsNotInContext(64)", 0},
        {"gHeroGetCurrentWeaponAmmoCount()", -1},
        {"gHeroGetEyesControlEyelidsOpeningRatio()", 1},
        {"gHeroIsUsingHitVideoSetup()", 1},
        {"gHeroGetEyesControlGlowPower()", 0},
        {"gHeroInventoryGetNumObjectsOfType(1)", 0},
        {"gHeroLifeSystemGetNumInjuries()", 0},
        {"gHeroApplyWound(2, 3)", 0},
        {"gHeroForceTakeObject(1)", 0},
        {"gHeroGetObjectInRightHand()", NAN},
        {"gHeroGetNbFollowingNpc()", 0},
    };
    for (const auto& c : cases) {
        double value = 0;
        EXPECT_EQ(Call(c.call, &value), 1) << c.call;
        // NAN is not equal to itself, so the nil case needs isnan and cannot use EXPECT_EQ.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(value)) << c.call;
        else
            EXPECT_EQ(value, c.expected) << c.call;
    }
    // Kept out of the table because it returns no value even without a hero, and the table asks
    // for exactly one.
    EXPECT_EQ(Call("gHeroGetObjectOfTypeInHands(0)"), 0);
    // The setters must pass quietly: Run fails on a script error, and the checks below find the
    // fields at their starting values.
    Run("gHeroBlockAction(1, true) gHeroSetSpectroMeterValue(4) gHeroAddMedallion(1, 2, 3)");
    EXPECT_EQ(hero_.blocking[1], 0);
    EXPECT_EQ(hero_.spectro, 0.5f);
}

}  // namespace
}  // namespace hero_functions_test
