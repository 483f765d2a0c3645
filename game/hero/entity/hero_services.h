// The hero's smaller services: his audio action table, the curve sampler of his eyes control, his own
// dynamic controller and character controller classes, the status records his frame helpers keep, and
// the hooks through which the game tells him about the camera. Main thread only.
#pragma once

#include <cstdint>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/math/geometry.h"
#include "game/physics/character/character_controller.h"

class CCurve;
class CEntity;
class CResourceBank;
class VoskarEntity;
class oxXMBNode;
struct oxAnmVariable;

// ---- Audio actions: what the AI world hears of each sound action the hero performs.
struct CAudioActionsConfig {
    float audioStimulisRadius = 1.0f;
    float audioStimulisIntensity = 100.0f;
    int32_t idStimulisAction = 0;
};

struct CAudioActionTable {
    int32_t count = 0;
    int32_t capacity = 0;
    CAudioActionsConfig* entries = nullptr;

    // The first entry of the id; null when none has it.
    const CAudioActionsConfig* Find(int32_t id) const;
};

// Fills the table from an array node of entries, in the bank's arena: count = the node's element count
// (0 for an empty or missing node, with no entry array); "IDStimulisAction" (0), "AudioStimulisRadius" (1.0),
// "AudioStimulisIntensity" (100.0) per entry. An arena with no room leaves the table empty (logged).
void ReadAudioActions(CAudioActionTable& table, CResourceBank* bank, const oxXMBNode& node);

// ---- Curve sampler: 32 points of a keyed curve, evenly spaced over its keys' abscissas.
class CurveSampler {
  public:
    static constexpr int32_t kPoints = 32;
    virtual ~CurveSampler() = default;
    // Without a curve (or one without keys) the sampled flag is cleared; else the table is filled and the
    // flag set.
    virtual void Sample();

    CurvePoint points[kPoints] = {};
    uint8_t sampled = 0;
    const CCurve* curve = nullptr;
};

// ---- The hero's dynamic controller ("HeroDynamicCtrl"): a pure dynamic controller of his own class,
// with its descriptor values and a listener of its own.
class CHeroDynamicPhysController : public oxPhysControllerPureDyn {
  public:
    // The five values the controller is built with.
    static constexpr float kValues[5] = {0.025f, 0.25f, 0.2f, 0.1f, 0.0f};
    CHeroDynamicPhysController();
    ~CHeroDynamicPhysController() override;

    float values[5] = {};
    // The controller's embedded listener: it only names its owner.
    struct Listener {
        CHeroDynamicPhysController* owner = nullptr;
    } listener;
};

struct CHeroDynamicCtrl {
    // The entity-family descriptor's three values after its zeroed fields.
    float descriptorValues[3] = {0.05f, -1.0f, -1.0f};
    uint64_t physicControllerId = 0;  // "PhysicController": the physics data it names
    oxPhysController* body = nullptr;
    CHeroDynamicPhysController controller;
};

// A new dynamic controller in the bank's arena, read from the node's child "PhysicController"; null (logged)
// when the arena has no room.
CHeroDynamicCtrl* CreateDynamicCtrl(CResourceBank* bank, const oxXMBNode& node, const char* heroName);
// Stops and deletes its body, stops and destroys the controller, clears the holder.
void ReleaseDynamicCtrl(CHeroDynamicCtrl*& holder);

// ---- The hero's character controller: the walking character's controller that lets the hero's body pass
// through what his left hand holds while its "HLBO" behaviour is in state 13.
class CHeroCharacterPhysController : public CCharacterPhysController {
  public:
    // The collision filter (after the world's own tests): false while the owner is the hero and his left
    // layer slot holds an "HLBO" behaviour in state 13; else true.
    bool ShouldCollideWith(const oxPhysController* other) const override;
};

// The physics controller class the hero makes for a kind: 2 the hero's character controller, 0 a pure
// dynamic controller, 5 a ragdoll controller; the others (1, 3, 4 and beyond) none.
oxPhysController* CreateHeroPhysicsController(uint32_t kind);

// ---- The game's global settings table: a counted array of pairs; entries beyond the count read as 0.
struct CGlobalSettingsEntry {
    float first = 0.0f;
    float second = 0.0f;
};
struct CGlobalSettingsTable {
    int32_t count = 0;
    const CGlobalSettingsEntry* entries = nullptr;
    // Entry n exists when the table has more than n entries.
    bool Has(int32_t n) const;
    float First(int32_t n) const;
    float Second(int32_t n) const;
};
// No data fills it yet: empty.
extern CGlobalSettingsTable g_GlobalSettingsTable;

// The locomotion behaviour's switch queries: a hand switch is reported, and the left and right cancel tests.
class IHeroSwitchQueries {
  public:
    virtual ~IHeroSwitchQueries() = default;
    virtual bool ReportsSwitch() const = 0;
    virtual bool LeftSwitchCancels() const = 0;
    virtual bool RightSwitchCancels() const = 0;
};

// A handled object's vibration data: enabled, the motor (-1 both, 0 first, 1 second), the envelope and the
// peak. The inventory objects give it through the hook (none yet: no object vibrates).
struct CHandledVibration {
    uint8_t enabled = 0;
    int32_t motor = -1;
    float rampIn = 0.0f;
    float rampOut = 0.0f;
    float activeTime = 0.0f;
    float peak = 0.0f;
};
struct CHandledVibrationHooks {
    const CHandledVibration* (*vibrationOf)(CEntity& object) = nullptr;
};
void SetHandledVibrationHooks(const CHandledVibrationHooks& hooks);

// A behaviour that keeps the entity it deals with: the ladder of the ladder behaviour, the partner of the
// wake-up behaviour, the fissure of the fissure catches.
class IHeroPartnerBehavior {
  public:
    virtual ~IHeroPartnerBehavior() = default;
    virtual void SetPartner(CEntity* partner) = 0;
};

// Hero flag: the subjective view is to be entered again when the cinematic ends.
inline constexpr uint32_t kHeroRestoreSubjectiveView = 1u << 16;
// Hero flag: the last death came from a death trigger.
inline constexpr uint32_t kHeroDeathFromTrigger = 1u << 17;

// ---- Other helpers.
// Two animation variables are equal when kinds and names are equal and then their values by kind: text,
// 32-bit integer (kinds 1 and 2), float, 64-bit id; any other kind is never equal.
bool AnimVarEquals(const oxAnmVariable& a, const oxAnmVariable& b);

// Whether the current camera of the stack carries flag 0x100, in which the hero is neither hit nor killed
// (asked through the camera hooks of the hero behaviours).
bool HeroCurrentCameraHasFlag100();

// The rumble of a hit kind: 1-3 on the second motor at 0.3/0.65/1.0, 4-6 on the first at 0.5/0.75/1.0;
// false for the other kinds.
bool HeroRumbleFor(int32_t kind, int32_t& motor, float& strength);
inline constexpr float kHeroRumbleRampIn = 0.3f;
inline constexpr float kHeroRumbleRampOut = 0.05f;
inline constexpr float kHeroRumbleActiveTime = 0.1f;

// The HMOV request code of a death kind (-1 for kind 9, which the character's own handler decides).
int32_t HeroDeathRequestCode(int32_t kind);

// Where the hero's presence in the AI world stands: the type name the AI configuration maps to his class.
inline constexpr char kHeroAiTypeName[] = "VoskarEntity";
