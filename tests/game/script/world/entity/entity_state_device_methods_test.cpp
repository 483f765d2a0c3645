// The state and device methods of entity values, called from script text: every one of the 219 methods on
// an unbound value and on entities of other classes (each answers its neutral result), lights on a test
// light entity, containers on a test actor, and the kind tests of a few device families.
#include "game/script/world/entity/entity_device_methods.h"
#include "game/script/world/entity/entity_state_methods.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <lua.h>

#include "engine/script/oxlua.h"
#include "game/camera/camera_manager.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/entities/entity_links.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"
#include "game/script/proxies/entity_proxy_methods.h"
#include "game/script/script_proxies.h"
#include "game/script/world/entity/entity_physics_methods.h"
#include "game/script/world/entity/entity_placement_methods.h"
#include "support/script_calls.h"
#include "tests/game/objects/fake_physics.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

// A light entity of the test: its switch calls are recorded, its influence is fixed.
class TestLight : public CEntity, public IScriptLight {
  public:
    // The enabled and dirty bytes are handed out by reference, so the script methods write
    // straight into the members that the tests set and read back. Nothing in this class sets dirty
    // itself, so a 1 there can only have come through the reference.
    uint8_t& LightEnabledByte() override { return enabled; }
    uint8_t& LightDirtyByte() override { return dirty; }
    uint32_t LightType() const override { return type; }
    uint32_t LightFlags() const override { return flags; }
    // Sets its bit in a plain counter of flags, so a test can compare entityFlags with
    // kShapeChanged alone and notice any other bit as well.
    void MarkLightShapeChanged() override { entityFlags |= kShapeChanged; }
    // A null result stands for a light that has no parameter block; a test chooses that case by
    // clearing hasBlock.
    ScriptLightParams* LightParams() override { return hasBlock ? &block : nullptr; }
    // The switch calls only append a word and leave the enabled byte alone. The recorded text
    // therefore shows both which calls were made and their order, for example "off refresh ".
    void SwitchLightOn() override { calls += "on "; }
    void SwitchLightOff() override { calls += "off "; }
    void RefreshLight() override { calls += "refresh "; }
    void RestoreInitialLightParams() override { calls += "restore "; }
    // The position is ignored, so a different influence in a test comes from the type, the enabled
    // byte, the flags or the ray, not from the distance.
    float LightInfluenceAt(const Vec4&) override { return influence; }

    uint8_t enabled = 1, dirty = 0;
    uint32_t type = 0, flags = 0, entityFlags = 0;
    bool hasBlock = true;
    // Zeroed at the start, which lets a test tell a colour that was never written (alpha 0) from
    // one that a setter stored (alpha 1).
    ScriptLightParams block = {};
    float influence = 0.5f;
    std::string calls;
};

// An actor that keeps what scripts add to it as a container.
class TestContainer : public CActorEntity {
  public:
    // The message carries its contents through an untyped pointer. They are copied by value here,
    // so the record stays valid after the sender's own storage is gone.
    int32_t OnMsgASPO(CEntity*, CMsgASPO& message) override {
        received.push_back({message.numbers[0], message.numbers[1],
                            *static_cast<const CContainerAddedContents*>(message.entries)});
        return 1;
    }
    // Only counts the message. The list of received contents is left as it is, so the two kinds of
    // message can be checked separately.
    int32_t OnMsgARSO(CEntity*, CMsgARSO&) override {
        ++removals;
        return 1;
    }
    struct Received {
        uint16_t type, subType;
        CContainerAddedContents contents;
    };
    std::vector<Received> received;
    int removals = 0;
};

// Each test gets a fresh Lua state in a block of its own, with four script globals: plain, actor
// and light stand for the fixture's entities, and unbound is an entity value with no entity behind
// it. Tests call methods on these through Results, which tells every kind of answer apart, or
// through Number when only the value matters.
class StateDeviceMethodsTest : public ObjectModelTest {
  protected:
    void SetUp() override {
        CreateAttachmentPools();
        // The block is sized before its address is taken, and must not be resized while the state
        // lives, since a vector may move its storage when it grows. 1 << 20 is 1,048,576 bytes.
        block_.resize(1 << 20);
        g_oxLua.heap = block_.data();
        g_oxLua.heapSize = static_cast<uint32_t>(block_.size());
        // A failed start ends SetUp here and the test body is skipped. TearDown still runs.
        ASSERT_EQ(g_oxLua.Init(), kLuaInitOk);
        L = g_oxLua.state;
        InstallPlacementEntityMethods();
        InstallPhysicsEntityMethods();
        InstallStateEntityMethods();
        InstallDeviceEntityMethods();
        RegisterScriptProxyClasses(L);
        // The class descriptors are set by hand because methods may test an entity's kind by its
        // descriptor and not by its C++ type, as the vehicle test below shows.
        plain.classDesc = &CEntity::s_ClassDesc;
        plain.name = "Plain";
        actor.classDesc = &CActorEntity::s_ClassDesc;
        actor.name = "Actor";
        // The light keeps the descriptor of the base class, yet the light methods accept it. The
        // descriptor is not what makes an entity a light.
        light.classDesc = &CEntity::s_ClassDesc;
        light.name = "Light";
        Bind("plain", &plain);
        Bind("actor", &actor);
        Bind("light", &light);
        Run("unbound = CEntityProxy()");
    }
    void TearDown() override {
        // The camera manager is global and outlives the test. A link made by CameraLinkObject
        // would leave it pointing at an entity of a fixture that no longer exists.
        g_CameraManager.linkedObject = nullptr;
        // The state is closed while its block still exists, and only then are the global heap
        // pointer and size cleared, so they do not refer to freed memory after the fixture is
        // gone.
        g_oxLua.Term();
        g_oxLua.heap = nullptr;
        g_oxLua.heapSize = 0;
    }
    // Runs after TearDown, so the attachment pools are still there while the Lua state is being
    // closed.
    ~StateDeviceMethodsTest() override { DestroyAttachmentPools(); }
    // The push adds one value to the Lua stack and lua_setglobal takes it off again, so the stack
    // stays level. Binding a name again replaces its earlier value.
    void Bind(const char* global, CEntity* entity) {
        PushEntityProxy(L, entity);
        lua_setglobal(L, global);
    }
    bool Run(const std::string& chunk, std::string* error = nullptr) { return RunScript(L, chunk, error); }
    // The results of the call as a short text: "" none, "F"/"T" booleans, "N" nil, numbers as written,
    // "S" a string, "E" an error raised, and "," between several.
    std::string Results(const std::string& call) {
        // Each call compiles a new chunk and leaves garbage behind. The test of every method makes
        // well over a thousand calls in one state, so a full collection comes first to keep the
        // fixed block from filling up.
        lua_gc(L, LUA_GCCOLLECT, 0);
        std::string error;
        // The wrapper counts results with select('#', ...), which includes nils that the length of
        // a table could miss. So a method that returns nil has n = 1 and reads "N", while one that
        // returns nothing has n = 0 and reads "". A chunk that does not compile also ends as "E".
        if (!Run("results = (function(...) return {n = select('#', ...), ...} end)(" + call + ")", &error))
            return "E";
        lua_getglobal(L, "results");
        // Pushes n above the results table. The pop two lines on removes just that number, so the
        // table is on top again when the loop starts.
        lua_getfield(L, -1, "n");
        const int n = static_cast<int>(lua_tonumber(L, -1));
        lua_pop(L, 1);
        std::string text;
        for (int i = 1; i <= n; ++i) {
            if (i > 1) text += ",";
            // Puts result i above the table; the pop at the end of the loop body brings the table
            // back to index -1 for the next round.
            lua_rawgeti(L, -1, i);
            switch (lua_type(L, -1)) {
                case LUA_TNIL:
                    text += "N";
                    break;
                case LUA_TBOOLEAN:
                    text += lua_toboolean(L, -1) ? "T" : "F";
                    break;
                case LUA_TNUMBER: {
                    char number[64];
                    // 17 significant digits are enough to tell any two doubles apart, while %g
                    // drops trailing zeros, so whole values stay short: 40.0 reads "40".
                    std::snprintf(number, sizeof number, "%.17g", lua_tonumber(L, -1));
                    text += number;
                    break;
                }
                case LUA_TSTRING:
                    text += "S";
                    break;
                default:
                    // Any other result is given by its type name, so an entity value reads
                    // "userdata".
                    text += lua_typename(L, lua_type(L, -1));
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return text;
    }
    // Reads the call's first result through a global. lua_tonumber gives 0 for nil, so use Results
    // where a missing value must be told from a real 0.
    lua_Number Number(const std::string& call) {
        EXPECT_TRUE(Run("r = " + call)) << call;
        lua_getglobal(L, "r");
        const lua_Number value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }

    std::vector<unsigned char> block_;
    lua_State* L = nullptr;
    // The entities are members so that they outlive the Lua state whose proxies refer to them:
    // TearDown closes the state before any member is destroyed.
    CEntity plain;
    CActorEntity actor;
    TestLight light;
};

// Every method with no argument: on an unbound value, on an entity of the base class and on an actor that
// none of the kinds below fits. Where the unbound value answers otherwise, it is written "unbound|other".
// An "E" is the argument error of a method whose entity or position argument is missing.
const std::map<std::string, std::string> kNeutralAnswers = {
    // The core family, placement, effects and cameras.
    {"AllowDisplay", ""},
    {"IsDisplayed", "F"},
    {"AllowManage", ""},
    {"IsManaged", "F"},
    {"AllowContextSave", ""},
    {"IsContextSaveAllowed", "F"},
    {"CreateThread", ""},
    {"DestroyThread", ""},
    {"PauseThread", ""},
    {"ResumeThread", ""},
    {"StopThread", ""},
    {"DistanceTo", ""},
    {"GetAngleTo", ""},
    {"TeleportTo", ""},
    {"StepPositionTo", ""},
    {"LookAt", "E"},
    {"InterpolateLookAt", "E"},
    {"Reset", ""},
    {"SetBehavior", ""},
    {"GetCurBehavior", "N"},
    {"GetTimeElapsedInBehavior", "0"},
    {"PlayFx", ""},
    {"StopFx", ""},
    {"PauseFx", ""},
    {"ResumeFx", ""},
    {"ResetScriptTimer", ""},
    {"GetScriptTimer", "0"},
    // Physics and carrying.
    {"DestroyMecha", ""},
    {"DestroyConstraint", ""},
    {"RestoreConstraint", ""},
    {"DestroyExternalConstraint", ""},
    {"RestoreExternalConstraint", ""},
    {"DestroyRopeConstraint", ""},
    {"EnableRopeElectricCableEffect", ""},
    {"DetachRopeLink", ""},
    {"DetachBody", ""},
    {"FakeBodyBreakage", ""},
    {"MergeMecha", ""},
    {"MergeConstraint", ""},
    {"MergeBody", ""},
    {"SetConstraintsBreakNever", ""},
    {"SetConstraintsBreakOnlyOnImpacts", ""},
    {"RestoreConstraintsBreakMode", ""},
    {"SetMotionStatic", ""},
    {"SetMotionImperative", ""},
    {"RestoreMotionType", ""},
    {"AllowPushByCharacters", ""},
    {"AllowCarryCharacters", ""},
    {"SetCarryCharactersDamping", ""},
    {"SetAngularVelocityToBody", ""},
    {"ApplyImpulseToBody", ""},
    {"BodyIsActive", "F"},
    {"MechaIsActive", "F"},
    {"ConstraintIsBroken", "F"},
    {"GetDeformationPercent", "0"},
    {"EnableAIPathDataObstacle", ""},
    {"MechaIsBroken", "F"},
    {"MechaIsPartiallyBroken", "F"},
    {"EnableCollisionsWith", "E"},
    {"DisableCollisionsWith", "E"},
    {"AssignToCollisionSystem", ""},
    {"RestoreCollisionSystem", ""},
    {"SetDebrisOptimThreshold", ""},
    {"SetPureCarryMode", ""},
    {"IsCarried", "F"},
    {"IsCarriedBy", "E"},
    {"GetCarrier", ""},
    {"StartCarryingEntity", ""},
    {"StopCarryingEntity", ""},
    {"BeginCarryEntity", ""},
    {"EndCarryEntity", ""},
    {"CameraIsInFrustum", "E"},
    {"CameraIsActive", "F"},
    {"CameraActivate", ""},
    {"CameraDeactivate", ""},
    {"CameraNoiseSetPosition", ""},
    {"CameraNoiseSetTarget", ""},
    {"CameraNoiseSetTilt", ""},
    {"CameraNoiseSetFov", ""},
    {"CameraNoiseSetIntensity", ""},
    {"CameraNoiseSetIntensityPosition", ""},
    {"CameraNoiseSetIntensityRotation", ""},
    {"CameraNoiseSetIntensityFov", ""},
    {"CameraLinkObject", "E"},
    {"IsObjectCentered", "E"},
    // Fire, life, liquids, cinematics, clusters, groups, lights and materials.
    {"IsBurning", "F"},
    {"IsBurnt", "F"},
    {"GetBurntPercentage", "0"},
    {"GetBurningPercentage", "0"},
    {"IsAlive", "F"},
    {"GetLifeRatio", "0"},
    {"FightIsPlayingABlow", "F"},
    {"FightIsInGuard", "F"},
    {"LiquidFlowStart", ""},
    {"LiquidFlowStop", ""},
    {"GasGeneratorToggle", ""},
    {"GasGeneratorForceFire", ""},
    {"CinematicIsPlaying", "F"},
    {"CinematicIsPaused", "F"},
    {"CinematicStartedThisFrame", "F"},
    {"CinematicStoppedThisFrame", "F"},
    {"CinematicLoopedThisFrame", "F"},
    {"CinematicGetTime", "0"},
    {"CinematicSetTime", ""},
    {"CinematicGetCurLoop", "0"},
    {"CinematicStart", ""},
    {"CinematicStop", ""},
    {"CinematicPause", ""},
    {"CinematicResume", ""},
    {"CinematicReplayRelativeTo", ""},
    {"CinematicHasBeenPlayed", "F"},
    {"ClusterLoadBank", ""},
    {"ClusterFlushBank", ""},
    {"ClusterBankIsLoading", "F"},
    {"ClusterBankIsLoaded", "F"},
    {"GroupIsEnabled", "F"},
    {"GroupEnable", ""},
    {"GroupDisable", ""},
    {"LightIsEnabled", "F"},
    {"LightEnable", ""},
    {"LightDisable", ""},
    {"LightRestoreInitialParams", ""},
    {"LightSetIntensity", ""},
    {"LightSetAmbient", ""},
    {"LightSetDiffuse", ""},
    {"LightSetSpecular", ""},
    {"LightSetDistanceDropOff", ""},
    {"LightSetDistanceCutOff", ""},
    {"LightSetAngleDropOff", ""},
    {"LightSetAngleCutOff", ""},
    {"LightGetIntensity", "0"},
    {"LightGetDistanceDropOff", "0"},
    {"LightGetDistanceCutOff", "0"},
    {"LightGetAngleDropOff", "0"},
    {"LightGetAngleCutOff", "0"},
    {"LightGetInfluence", "0"},
    {"DoMaterialModification", ""},
    {"ChangeEmissiveOnMaterial", ""},
    {"IsRootBurnt", "F"},
    // Inventory, chapters, actors, containers, vehicles, puzzles, NPCs, teams and devices.
    {"ObjectSameTypeIsInInventory", "F"},
    {"ObjectSameTypeIsInHerosHands", "F"},
    {"ObjectSameTypeGetTakeCount", "0"},
    {"ObjectSameTypeGetHandleCount", "0"},
    {"ChapterStart", ""},
    {"ChapterIsActive", "F"},
    {"ActorGetCurAnimLength", "0"},
    {"ActorGetCurAnimTime", "0"},
    {"ActorIsCurAnimEndReached", "T"},
    {"ActorIsCurAnimLooping", "T"},
    {"ActorStartFacialFx", ""},
    {"FissureAppearsStartFacialFx", ""},
    {"ActorStopFacialFx", ""},
    {"ActorGetCurrentFacialFx", ""},
    {"ActorIsPlayingFacialFx", "F"},
    {"ActorIsPlayingFacialAnimation", "F"},
    {"ActorSetFacialMood", ""},
    {"ActorGetSpectroMeterMinValue", "0"},
    {"GetActorObjectType", "4294967296"},
    {"GetActorObjectSubType", "4294967296"},
    {"ContainerAddObject", ""},
    {"ContainerRemoveAddedObjects", ""},
    {"IsHeadlightsOn", "F"},
    {"IsVehicleMoving", "F"},
    {"IsVehicleStarted", "F"},
    {"NoiseGeneratorIsSwitchedOn", "F"},
    {"DoorSetLocked", ""},
    {"DoorOpenTo", ""},
    {"CharacterGetCurVehicle", ""},
    {"VehicleAllowDisplay", ""},
    {"VehicleAllowManage", ""},
    {"VehicleSetUnspawnNeeded", ""},
    {"VehicleGetSubObject", ""},
    {"VehicleSetHandbrake", ""},
    {"VehicleSetDriverInput", ""},
    {"NpcVehicleStop", ""},
    {"HoldPositionOccupy", "F"},
    {"HoldPositionSeat", "F"},
    {"HoldPositionFree", "F"},
    {"VehicleEnableSafeLanding", ""},
    {"VehicleDisableSafeLanding", ""},
    {"VehicleEnableLifeSystem", ""},
    {"VehicleDisableLifeSystem", ""},
    {"VehicleIsUnusable", "F"},
    {"VehicleIsOnRoof", "F"},
    {"DigicodeGetBtnPressed", "0"},
    {"SetDigicodeUsable", ""},
    {"RightCableCombination", "F"},
    {"CableEnabled", "F"},
    {"GetRefLightCurrent", ""},
    {"IsSymbolProjected", "F"},
    {"IsLampCombinedWithSymbol", "F"},
    {"AccessWires", ""},
    {"SetWiresUsable", ""},
    {"NPCGetLastGuardingBehavior", "N"},
    {"NPCSetBehaviorFirstGuardDone", ""},
    {"NPCGetBehaviorFirstGuardDone", "N|F"},
    {"NPCIsInContext", "F"},
    {"NPCIsNotInContext", "F"},
    {"NPCGetTeam", "N"},
    {"TeamGetMembersCount", "0"},
    {"TeamGetActiveMembersCount", "0"},
    {"TeamGetUnactiveMembersCount", "0"},
    {"TeamGetActiveAndDeadMembersCount", "0"},
    {"LiquidSpringExplode", "N"},
    {"ActivateDecalGenerator", "N"},
    {"UnActivateDecalGenerator", "N"},
    {"EmptyAllSprayInInventory", "N"},
    {"StartBleeding", "N"},
    {"StopBleeding", "N"},
    {"EnableCloth", ""},
    {"DisableCloth", ""},
    {"ResetCloth", ""},
    {"SetClothWindForce", ""},
    {"ActivatePusher", ""},
    {"DeactivatePusher", ""},
    {"IsInCinematicMode", "F"},
    {"MedallionLightOff", ""},
    {"MedallionDetectLightOn", ""},
    {"MedallionAttackLightOn", ""},
    {"CountdownStart", ""},
    {"CountdownStop", ""},
    {"CountdownGetRemainingTime", "0"},
};

TEST_F(StateDeviceMethodsTest, EveryMethodAnswersNeutrallyOnAnUnboundValueAndOnEntitiesOfOtherClasses) {
    std::set<std::string> names;
    // The list has no stored length; it ends at the entry whose name is null.
    for (const EntityMethod* m = EntityProxyMethods(); m->name; ++m) {
        // A repeated name stops the test, since one script name can only lead to one method and
        // the count below would no longer stand for distinct methods.
        ASSERT_TRUE(names.insert(m->name).second) << m->name << " twice";
        const auto expected = kNeutralAnswers.find(m->name);
        // This must be a fatal check, because the next line dereferences the iterator.
        ASSERT_NE(expected, kNeutralAnswers.end()) << m->name << " has no expected answer";
        const std::string& both = expected->second;
        // Splits an entry such as "N|F" into "N" for the unbound value and "F" for the two
        // entities. Without a bar, as in "0", the whole text holds for all three.
        const size_t bar = both.find('|');
        const std::string onUnbound = bar == std::string::npos ? both : both.substr(0, bar);
        const std::string onOther = bar == std::string::npos ? both : both.substr(bar + 1);
        EXPECT_EQ(Results(std::string("unbound:") + m->name + "()"), onUnbound) << m->name << " unbound";
        EXPECT_EQ(Results(std::string("plain:") + m->name + "()"), onOther)
            << m->name << " on a plain entity";
        EXPECT_EQ(Results(std::string("actor:") + m->name + "()"), onOther) << m->name << " on an actor";
    }
    // Every listed name was found in the table and none came twice, so equal sizes mean that both
    // hold exactly the same names. A new method needs an entry in the table and both numbers
    // raised.
    EXPECT_EQ(names.size(), 222u);
    EXPECT_EQ(kNeutralAnswers.size(), 222u);
    // Arguments of every kind a script could pass by mistake: an answer or an argument error, never more.
    for (const EntityMethod* m = EntityProxyMethods(); m->name; ++m)
        for (const char* target : {"unbound", "plain", "actor"})
            Results(std::string(target) + ":" + m->name +
                    "('x', -1, nil, {}, plain, 1e30, -1e30, 'y', 0, 0, " +
                    "0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)");
}

TEST_F(StateDeviceMethodsTest, LightSettersKeepTheRangesOrderedAndClampTheIntensity) {
    // The rule is that the drop-off never exceeds the cut-off, and the value set last wins. From 2
    // and 5, a drop-off of 7 lifts the cut-off to 7; then a cut-off of 3 pulls the drop-off down
    // from 7 to 3.
    light.block.distanceDropOff = 2.0f;
    light.block.distanceCutOff = 5.0f;
    EXPECT_EQ(Results("light:LightSetDistanceDropOff(7)"), "");
    EXPECT_EQ(light.block.distanceDropOff, 7.0f);
    EXPECT_EQ(light.block.distanceCutOff, 7.0f) << "the cut-off rises to the drop-off";
    EXPECT_EQ(light.entityFlags, IScriptLight::kShapeChanged);
    EXPECT_EQ(light.dirty, 1);
    // Cleared so that the next setter has to mark the light again by itself.
    light.dirty = 0;
    EXPECT_EQ(Results("light:LightSetDistanceCutOff(3)"), "");
    EXPECT_EQ(light.block.distanceCutOff, 3.0f);
    EXPECT_EQ(light.block.distanceDropOff, 3.0f) << "the drop-off falls to the cut-off";
    EXPECT_EQ(light.dirty, 1);

    // The angles start at 0. A cut-off of 30 leaves the drop-off alone, then a drop-off of 40
    // lifts the cut-off from 30 to 40.
    Run("light:LightSetAngleCutOff(30); light:LightSetAngleDropOff(40)");
    // Scripts speak in degrees and the block holds radians, so 40 is stored as about 0.698. The
    // getters convert back, and that round trip is why they are compared with a tolerance.
    EXPECT_EQ(light.block.angleDropOff, 40.0f * 0.01745329238474369f);
    EXPECT_EQ(light.block.angleCutOff, light.block.angleDropOff);
    EXPECT_NEAR(Number("light:LightGetAngleCutOff()"), 40.0, 1e-4) << "in degrees";
    Run("light:LightSetAngleCutOff(10)");
    EXPECT_NEAR(Number("light:LightGetAngleDropOff()"), 10.0, 1e-4);

    // Only the lower end is clamped here: -2 becomes 0, while 3.5 is kept although it is above 1.
    EXPECT_EQ(Results("light:LightSetIntensity(-2)"), "");
    EXPECT_EQ(light.block.intensity, 0.0f);
    Run("light:LightSetIntensity(3.5)");
    EXPECT_EQ(Number("light:LightGetIntensity()"), 3.5);
    EXPECT_EQ(light.calls, "") << "not in the update list: no refresh";

    // Three numbers are read on a scale of 0 to 255 and stored as 0 to 1, so 128 becomes 128 /
    // 255, about 0.50196. The alpha is filled in as 1.
    EXPECT_EQ(Results("light:LightSetAmbient(255, 128, 0)"), "");
    EXPECT_EQ(light.block.ambient[0], 1.0f);
    EXPECT_EQ(light.block.ambient[1], 0.501960813999176f);
    EXPECT_EQ(light.block.ambient[2], 0.0f);
    EXPECT_EQ(light.block.ambient[3], 1.0f);
    // A colour value is already on the 0 to 1 scale and is stored without scaling. Only its alpha,
    // 0.1 here, is replaced.
    Run("light:LightSetSpecular(CColorProxy(0.25, 0.5, 0.75, 0.1))");
    EXPECT_EQ(light.block.specular[0], 0.25f);
    EXPECT_EQ(light.block.specular[2], 0.75f);
    EXPECT_EQ(light.block.specular[3], 1.0f) << "alpha is always 1";
    std::string error;
    // A single number is neither a colour value nor three components, so it raises an argument
    // error. The diffuse alpha is still the 0 of the zeroed block, which shows that nothing was
    // written before the error.
    EXPECT_FALSE(Run("light:LightSetDiffuse(7)", &error));
    EXPECT_NE(error.find("CColorProxy expected, got number"), std::string::npos) << error;
    EXPECT_EQ(light.block.diffuse[3], 0.0f);
}

TEST_F(StateDeviceMethodsTest, ALightWithoutAParameterBlockAnswersZeroAndTakesNoSetting) {
    light.hasBlock = false;
    // Without a block the setters must also leave the dirty byte and the shape flag untouched, as
    // there is no change to announce.
    Run("light:LightSetIntensity(4); light:LightSetDistanceDropOff(9); light:LightSetAmbient(1, 2, 3)");
    EXPECT_EQ(light.dirty, 0);
    EXPECT_EQ(light.entityFlags, 0u);
    // The getters still return the number 0, not nil or nothing, so a script can calculate with
    // the answer.
    for (const char* getter : {"LightGetIntensity", "LightGetDistanceDropOff", "LightGetDistanceCutOff",
                               "LightGetAngleDropOff", "LightGetAngleCutOff"})
        EXPECT_EQ(Results(std::string("light:") + getter + "()"), "0") << getter;
}

TEST_F(StateDeviceMethodsTest, SwitchingALightOnlyActsOnAChange) {
    EXPECT_EQ(Results("light:LightIsEnabled()"), "T");
    // The light starts enabled, so the first enable does nothing. The first disable gives "off
    // refresh ", the second finds the light already off, and the last enable gives "on refresh ".
    Run("light:LightEnable(); light:LightDisable(); light:LightDisable(); light:LightEnable()");
    EXPECT_EQ(light.calls, "off refresh on refresh ");
    // Restoring is a single call, with no refresh of its own after it.
    Run("light:LightRestoreInitialParams()");
    EXPECT_EQ(light.calls, "off refresh on refresh restore ");
}

TEST_F(StateDeviceMethodsTest, TheInfluenceNeedsAnEnabledLightOfAnInfluencingTypeAndAClearRay) {
    // The fake world counts the rays cast through it, which shows whether an answer needed an
    // occlusion test and not only what the answer was.
    FakeWorld world;
    light.worldMatrix = kMat44Identity;
    plain.worldMatrix = kMat44Identity;
    // The target is 10 units along x from the light at the origin, so a wall at x = 5 lies between
    // them.
    plain.worldMatrix.r[3] = {10, 0, 0, 1};
    EXPECT_EQ(Number("light:LightGetInfluence(plain)"), 0.5);
    EXPECT_EQ(world.casts, 0) << "no occlusion test asked";
    light.flags = IScriptLight::kOcclusionTested;
    EXPECT_EQ(Number("light:LightGetInfluence(plain)"), 0.5) << "nothing between them";
    EXPECT_EQ(world.casts, 1);
    // A wall is a normal and an offset, with points on it giving 0: x - 5 is -5 at the light and
    // +5 at the target, so the ray has to cross it.
    world.walls.push_back({{1, 0, 0, 0}, -5.0f});  // the plane x = 5
    EXPECT_EQ(Number("light:LightGetInfluence(plain)"), 0.0) << "a wall between them";
    light.flags = 0;
    EXPECT_EQ(Number("light:LightGetInfluence(plain)"), 0.5) << "the wall is not tested";
    // The occlusion flag is off again, so this 0 comes from the type alone. The type is then set
    // back before the enabled byte is tried, for the same reason.
    light.type = IScriptLight::kNoInfluenceType;
    EXPECT_EQ(Number("light:LightGetInfluence(plain)"), 0.0);
    light.type = 0;
    light.enabled = 0;
    EXPECT_EQ(Number("light:LightGetInfluence(plain)"), 0.0);
    light.enabled = 1;
    // The wall still stands and the occlusion test is asked for, yet the faint value comes back
    // unchanged and the cast count does not move: the influence is checked before a ray is spent
    // on it.
    light.influence = 0.0005f;
    light.flags = IScriptLight::kOcclusionTested;
    const int casts = world.casts;
    EXPECT_NEAR(Number("light:LightGetInfluence(plain)"), 0.0005, 1e-9) << "too faint to test";
    EXPECT_EQ(world.casts, casts);
}

TEST_F(StateDeviceMethodsTest, AContainerGetsCountMessagesWithAtMostEightTriplets) {
    TestContainer container;
    container.classDesc = &CActorEntity::s_ClassDesc;
    Bind("container", &container);
    // The arguments are type 3, subtype 7 and a count of 2, then nine triplets from (10, 20, 30)
    // to (18, 28, 38). The count sets how many messages are sent, and each one carries the same
    // first eight triplets; the ninth is dropped.
    std::string call = "container:ContainerAddObject(3, 7, 2";
    for (int i = 0; i < 9; ++i)
        call += ", " + std::to_string(10 + i) + ", " + std::to_string(20 + i) + ", " + std::to_string(30 + i);
    call += ")";  // 3 + 27 = 30 arguments
    EXPECT_EQ(Results(call), "");
    ASSERT_EQ(container.received.size(), 2u);
    for (const TestContainer::Received& r : container.received) {
        EXPECT_EQ(r.type, 3);
        EXPECT_EQ(r.subType, 7);
        // Fatal, because the loop below reads eight entries.
        ASSERT_EQ(r.contents.count, 8);
        for (int j = 0; j < 8; ++j) {
            EXPECT_EQ(r.contents.entries[j].type, 10 + j);
            EXPECT_EQ(r.contents.entries[j].subType, 20 + j);
            EXPECT_EQ(r.contents.entries[j].amount, 30 + j);
        }
    }
    container.received.clear();
    Run("container:ContainerAddObject(3, 7, 0, 1, 2, 3)");
    EXPECT_TRUE(container.received.empty()) << "count 0 sends nothing";
    // 65539 is 65536 + 3, so 3 is left in 16 bits. With no triplets given, three messages still go
    // out, each with empty contents.
    Run("container:ContainerAddObject(65539, 7, 3)");
    ASSERT_EQ(container.received.size(), 3u);
    EXPECT_EQ(container.received[0].type, 3) << "16 bits";
    EXPECT_EQ(container.received[0].contents.count, 0);
    // The plain entity is no container, so its call is simply without effect, while the removal
    // reaches the container as one message.
    Run("container:ContainerRemoveAddedObjects(); plain:ContainerAddObject(1, 1, 1)");
    EXPECT_EQ(container.removals, 1);
}

// A test vehicle: only the kind test and the bytes matter here.
class TestVehicle : public CActorEntity, public IScriptVehicle {
  public:
    // The headlights are a separate light entity, so whether they are on is read from that light's
    // enabled byte.
    CEntity* HeadlightLight() override { return headlight; }
    bool IsVehicleMoving(float threshold) override { return threshold < 1.0f; }
    bool IsVehicleStarted() override { return true; }
    CEntity* VehicleSubObject(int32_t index) override { return index == 2 ? sub : nullptr; }
    void SetHandbrake(bool on) override { handbrake = on; }
    // The unspawn, safe landing and life system bytes are given by reference, so the script
    // methods switch them by writing to them directly.
    uint8_t& UnspawnNeededByte() override { return unspawn; }
    uint8_t& SafeLandingByte() override { return safeLanding; }
    uint8_t& LifeSystemByte() override { return lifeSystem; }
    uint8_t UnusableByte() const override { return unusable; }
    bool HasDriverUnit() const override { return driver; }
    bool DriverUnitHasComponent() const override { return driverComponent; }
    bool DriverComponentState() const override { return false; }
    uint32_t DynamicsFlags() const override { return dynamics; }
    float UpsideDownTime() const override { return upsideDownTime; }
    int32_t VehicleUnitCount() const override { return 0; }
    CEntity* VehicleUnit(int32_t) override { return nullptr; }

    CEntity* headlight = nullptr;
    CEntity* sub = nullptr;
    bool handbrake = false, driver = false, driverComponent = false;
    uint8_t unspawn = 0, safeLanding = 0, lifeSystem = 0, unusable = 0;
    uint32_t dynamics = 0;
    float upsideDownTime = 0.0f;
};

TEST_F(StateDeviceMethodsTest, VehicleMethodsNeedTheVehicleClassAndAnswerFromItsState) {
    // Entities keep a plain pointer to their descriptor, so it is static and outlives the vehicle.
    // It is a copy of the actor descriptor with its own code and the actor class as parent, which
    // makes it a class derived from actors.
    static CEntityClassDesc vehicleClass = [] {
        CEntityClassDesc d = CActorEntity::s_ClassDesc;
        d.code = MakeClassCode("AVHC");
        d.parent = &CActorEntity::s_ClassDesc;
        return d;
    }();
    TestVehicle vehicle;
    vehicle.headlight = &light;
    vehicle.sub = &plain;
    Bind("vehicle", &vehicle);
    // The object implements the vehicle interface throughout, but with the actor descriptor it is
    // refused. Only the change of descriptor two lines on turns the answer from "F" to "T".
    vehicle.classDesc = &CActorEntity::s_ClassDesc;
    EXPECT_EQ(Results("vehicle:IsVehicleStarted()"), "F") << "not of the vehicle class";
    vehicle.classDesc = &vehicleClass;
    EXPECT_EQ(Results("vehicle:IsVehicleStarted()"), "T");
    EXPECT_EQ(Results("vehicle:IsHeadlightsOn()"), "T");
    light.enabled = 0;
    EXPECT_EQ(Results("vehicle:IsHeadlightsOn()"), "F");
    EXPECT_EQ(Results("vehicle:VehicleGetSubObject(2)"), "userdata");
    // An index without a sub-object gives no result at all, not nil.
    EXPECT_EQ(Results("vehicle:VehicleGetSubObject(11)"), "");
    EXPECT_EQ(Results("vehicle:VehicleGetSubObject(-1)"), "");
    Run("vehicle:VehicleEnableSafeLanding(); vehicle:VehicleSetUnspawnNeeded(); "
        "vehicle:VehicleSetHandbrake(true)");
    EXPECT_EQ(vehicle.safeLanding, 1);
    EXPECT_EQ(vehicle.unspawn, 1);
    EXPECT_TRUE(vehicle.handbrake);
    EXPECT_EQ(Results("vehicle:VehicleIsUnusable()"), "F");
    // The unusable byte is still 0, so the missing component of the driver unit is enough by
    // itself to make the vehicle unusable.
    vehicle.driver = true;
    EXPECT_EQ(Results("vehicle:VehicleIsUnusable()"), "T") << "a driver unit without a component";
    // Being on the roof takes the upside-down flag and enough time in that state: exactly 1.0 is
    // not yet enough, 1.5 is.
    vehicle.dynamics = IScriptVehicle::kUpsideDown;
    vehicle.upsideDownTime = 1.0f;
    EXPECT_EQ(Results("vehicle:VehicleIsOnRoof()"), "F");
    vehicle.upsideDownTime = 1.5f;
    EXPECT_EQ(Results("vehicle:VehicleIsOnRoof()"), "T");
}

// An actor with a fire state of one part, "Arm".
class TestBurningActor : public CActorEntity {
  public:
    // Burning is the opposite of idle, so the actor burns from the start, as idle begins false.
    bool FireIdle() const override { return idle; }
    bool FireBurnt() const override { return burnt; }
    float FireBurntPercentage() const override { return 40.0f; }
    float FireBurningPercentage() const override { return 60.0f; }
    bool FindFirePart(uint64_t key, ScriptFirePart& out) const override {
        // Parts are looked up by the hash of the upper-cased name, so "arm" and "Arm" both give
        // the key of "ARM". For other keys the output is left unwritten, and the false result has
        // to be honoured.
        if (key != HashStringUpper64("ARM", 3)) return false;
        out = arm;
        return true;
    }
    // Held at false so that a true answer from IsRootBurnt can only come from the burnt flag of
    // the fire state.
    bool RootBurnt() const override { return false; }

    bool idle = false, burnt = false;
    // Not idle, burnt, and with 25 and 75 in place of the actor's own 40 and 60, so a percentage
    // shows whether the part or the whole actor answered.
    ScriptFirePart arm = {false, true, 25.0f, 75.0f};
};

TEST_F(StateDeviceMethodsTest, AnActorsFireStateAnswersForItselfAndItsPartsAndAnUnknownPartIsNotBurning) {
    TestBurningActor burning;
    burning.classDesc = &CActorEntity::s_ClassDesc;
    Bind("burning", &burning);
    EXPECT_EQ(Results("burning:IsBurning()"), "T");
    EXPECT_EQ(Results("burning:IsBurning('arm')"), "T") << "part names ignore case";
    EXPECT_EQ(Results("burning:IsBurnt('Arm')"), "T");
    // A missing part must not be taken as "not idle", which would read as burning; both questions
    // answer false for it.
    EXPECT_EQ(Results("burning:IsBurning('Leg')"), "F");
    EXPECT_EQ(Results("burning:IsBurnt('Leg')"), "F");
    EXPECT_EQ(Results("burning:GetBurntPercentage()"), "40");
    EXPECT_EQ(Results("burning:GetBurningPercentage('Arm')"), "75");
    EXPECT_EQ(Results("burning:IsRootBurnt()"), "F");
    burning.burnt = true;
    burning.idle = true;
    EXPECT_EQ(Results("burning:IsBurning()"), "F");
    EXPECT_EQ(Results("burning:IsRootBurnt()"), "T") << "the fire state's burnt flag";
}

// A team of three NPC-less members, one active and two inactive.
class TestTeam : public CEntity, public IScriptTeam {
  public:
    int32_t ActiveMemberCount() const override { return 1; }
    int32_t InactiveMemberCount() const override { return 2; }
    int32_t MemberListCount() const override { return 3; }
    // Each of the three places gives the team itself, which is a valid entity but not an NPC. The
    // count of active and dead members looks for NPCs, so it ends at 0.
    CEntity* MemberAt(int32_t) override { return this; }
};

TEST_F(StateDeviceMethodsTest, ATeamCountsItsActiveAndInactiveMembersTogether) {
    TestTeam team;
    team.classDesc = &CEntity::s_ClassDesc;
    Bind("team", &team);
    // The total is 1 active plus 2 inactive members.
    EXPECT_EQ(Results("team:TeamGetMembersCount()"), "3");
    EXPECT_EQ(Results("team:TeamGetActiveMembersCount()"), "1");
    EXPECT_EQ(Results("team:TeamGetUnactiveMembersCount()"), "2");
    EXPECT_EQ(Results("team:TeamGetActiveAndDeadMembersCount()"), "0") << "no member is an NPC";
}

}  // namespace
}  // namespace zorva::test
