// Character lighting: every character carries two directional lights of its own, taken from the
// character-lighting zone it stands in. Banks place "CharacterLightManager" resources, each a set of zone
// descriptions (a zone, up to two light entities, a blend-in time) and a default description; the global
// manager (manager 52) keeps one blending state per registered character, finds the character's zone each
// frame (pass 3), blends from the lights it had toward the zone's and writes the blend into the
// character-light record ("CULP") of each of the character's render instances (pass 4). A pair of default
// lights, set by script, applies where no zone matches. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "engine/render/scene/instance.h"
#include "game/objects/registry/manager.h"
#include "game/objects/resource.h"
#include "game/objects/weak_ref.h"

class CEntity;
class CLightEntity;
class CResourceBank;
class CZone;
class oxXMBNode;

// One character light: a direction (the light entity's Z axis) and its three colours, each already
// multiplied by the light's intensity. An empty slot is off, points along +Y and has the colours (0, 0, 0,
// 1).
struct CCharacterLightSlot {
    uint8_t valid = 0;
    Vec4 direction = {0, 1, 0, 0};
    Vec4 ambient = {0, 0, 0, 1};
    Vec4 diffuse = {0, 0, 0, 1};
    Vec4 specular = {0, 0, 0, 1};

    void Empty() { *this = CCharacterLightSlot{}; }
};

// One light of a list: the light entity's id as read, the entity once bound, and a word kept with it.
struct CCharacterLightEntry {
    uint64_t id = 0;
    CEntity* light = nullptr;
    uint32_t word = 0;
};

// The lights of a zone description or the manager's default pair.
struct CCharacterLightList {
    int32_t capacity = 0;
    int32_t count = 0;
    CCharacterLightEntry* entries = nullptr;
};

// A character-lighting zone: "Zone" (a zone id, the zone once bound), "Lights" (light ids) and
// "BlendInTime" (seconds, 0.5 by default; its rate is 1 / time above 0.001, else 0: an instant switch).
class CCharacterLightZoneDesc {
  public:
    virtual ~CCharacterLightZoneDesc() = default;
    // The description's keys; the light list's entries come from the bank's arena.
    virtual void Read(CResourceBank* owner, const oxXMBNode& node);
    virtual void Clear();
    // Binds the zone and the lights through the bank and its parents, and takes every light over: it
    // leaves the scene's lights (no list may hold it, "ApplyOn" 1, no render light).
    virtual void Bind(CResourceBank* owner);
    virtual void Unbind();

    uint64_t zoneId = 0;
    const CZone* zone = nullptr;
    CCharacterLightList lights;
    float blendInTime = 0.5f;
    float blendRate = 2.0f;
};

// A light taken over by the character lighting: no update list may hold it any more; with `full` it also
// lights only characters and loses its render light.
void TakeOverCharacterLight(CEntity& light, bool full);

// The bank resource "CharacterLightManager": "ZoneDescArray" and "DefaultZoneDesc". Bound, it registers
// with the global manager; unbound, it leaves it.
class CCharacterLightManager final : public CResource {
  public:
    ~CCharacterLightManager() override;
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override;
    void Bind() override;
    void Unbind() override;

    CCharacterLightZoneDesc* descs = nullptr;  // in the bank's arena
    int32_t descCount = 0;
    CCharacterLightZoneDesc defaultDesc;
};

// One registered character's lighting.
struct CCharacterLightState {
    CWeakRef character;
    const CCharacterLightList* zoneLights = nullptr;
    const CCharacterLightList* previousLights = nullptr;
    float blend = 1.0f;
    CCharacterLightSlot target[2];
    CCharacterLightSlot source[2];

    // Blends anew from nothing, keeping the character.
    void Reset();
};

// The lights found for a point and the rate to blend toward them.
struct CCharacterLightChoice {
    const CCharacterLightList* lights = nullptr;
    float rate = 0.0f;
};

class CGlobalCharacterLightManager final : public CManagerInterface {
  public:
    static constexpr uint32_t kManagerId = 52;
    static constexpr int32_t kMaxSets = 8;
    static constexpr int32_t kMaxStates = 128;
    static constexpr int32_t kDefaultCapacity = 2;

    CGlobalCharacterLightManager();

    // Creation: every table empty. Start, a world reset or quit and the engine's end: the default pair
    // emptied, its rate 0, every state reset (its character kept).
    void OnEngineCreate() override;
    void OnEngineStart() override { ResetAll(); }
    void OnEngineQuit() override { ResetAll(); }
    void OnEngineTerm() override { ResetAll(); }
    // Pass 3 blends every state toward its zone's lights; pass 4 writes them into the characters' records.
    void UpdatePass3() override { UpdateStates(frameTime ? frameTime() : 0.0f); }
    void UpdatePass4() override { WriteStates(); }

    // Sets: the first free slot; false when all are taken (or for null).
    bool RegisterSet(CCharacterLightManager* set);
    void UnregisterSet(CCharacterLightManager* set);
    // Characters: the first free state, reset; false for null or when all 128 are taken.
    bool RegisterCharacterLight(CEntity* character);
    bool UnregisterCharacterLight(CEntity* character);
    // The default pair from the first two entries that hold a light (each taken over, its "ApplyOn" and
    // render light kept); states pointing at the default list blend anew. From an array: a script's own
    // pair (marked so); from a list: only "_LGT" entities count, each with the word 0.
    void SetDefaultCharacterLightsFromArray(const CCharacterLightEntry* entries, int32_t count, float rate);
    void SetDefaultCharacterLightsFromList(CEntity* const* entities, int32_t count, float rate);

    CCharacterLightChoice FindCharacterLights(const Vec4& point) const;
    static void SetTargetLights(CCharacterLightState& state, const CCharacterLightList* list);
    void UpdateState(CCharacterLightState& state, float frameTime);
    void UpdateStates(float frameTime);
    // One state into the "CULP" records of its character's "INST" and "ROPI" instances.
    static void WriteState(const CCharacterLightState& state);
    void WriteStates();
    void ResetAll();

    const CCharacterLightState* StateOf(const CEntity* character) const;
    const CCharacterLightList& DefaultLights() const { return defaultLights; }

    // The frame's game time step; none (0) until the game sets it.
    float (*frameTime)() = nullptr;

    // The sets and the characters in use (a bank's unload empties their references).
    int32_t SetCount() const;
    int32_t StateCount() const;

    CWeakRef sets[kMaxSets];
    CCharacterLightState states[kMaxStates];
    CCharacterLightEntry defaultEntries[kDefaultCapacity];
    CCharacterLightList defaultLights;
    float defaultRate = 0.0f;
    uint8_t defaultFromScript = 0;

  private:
    void ForgetDefaultList();
};

extern CGlobalCharacterLightManager g_GlobalCharacterLightManager;

// Slot i of the record from the two slots blended by `blend`: the direction turned from the source's
// toward the target's about the axis perpendicular to both (a slot that is empty takes the other's
// direction), the colours mixed linearly; the written slot is always on.
void BlendCharacterLightSlot(const CCharacterLightSlot& source, const CCharacterLightSlot& target,
                             float blend, oxGfxClipPlaneAttachment::Entry& out);
// The direction turned from a toward b by the fraction t (both unit vectors).
Vec4 TurnCharacterLightDirection(const Vec4& a, const Vec4& b, float t);

// The record a character hangs on each of its instances: the game writes `written`, the render side reads
// the published entries.
class CCharacterLightRecord final : public oxGfxClipPlaneAttachment {
  public:
    void Publish() override {
        entries[0] = written[0];
        entries[1] = written[1];
    }
    Entry written[2];
};

// The "CharacterLightManager" bank table, and the frame time the manager blends by.
void InstallCharacterLightBankType(float (*frameTime)());
void RemoveCharacterLightBankType();
