// What one kind of explosion does, as its owner's data gives it: the effect, the blast wave's shape and
// speed, how hard it pushes bodies of each mass, how much it hurts, whether it lights fires, the light it
// flashes and the bullets an exploding ammunition box sends out. Read into the owner's bank arena with
// the owner, resolved when the owner enters the world, unbound and cleared when it leaves. Main thread
// only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CEntity;
class CFxResource;
class CPosition;
class CResourceBank;
class oxXMBNode;

// Body mass to the speed a blast front gives it, as (mass, velocity) rows sorted by mass.
class CImpulseRamp {
  public:
    struct Row {
        float mass;
        float velocity;
    };

    // One row per item of the "Ramp" array node ("Mass", "Velocity"; 0 each when absent), from the bank's
    // arena. A node that is no array leaves the ramp empty.
    void Read(CResourceBank* bank, const oxXMBNode& node);
    // Stable insertion sort by mass: rows of equal mass keep their file order.
    void Sort();
    // The interpolated velocity for the mass (0 for an empty ramp).
    float Evaluate(float mass) const;
    void Forget() {
        capacity = count = 0;
        rows = nullptr;
    }

    int32_t capacity = 0;
    int32_t count = 0;
    Row* rows = nullptr;
};

// The lookup shared by the ramps and the built-in tables: rows sorted by mass, the value of row i at
// values[i * stride].
float EvaluateMassRamp(const float* masses, const float* values, int32_t count, int32_t stride, float mass);

// A level light that something switches: "LightFlags" (bit 0: on) and the light's 64-bit id "Light".
class CLightRef {
  public:
    void Read(const oxXMBNode& node);
    // Looks the light up in the bank and its parents and switches it by bit 0 of the flags; false when no
    // light has the id.
    bool Apply(CResourceBank* bank);
    void SwitchOn();
    void SwitchOff();
    void SetIntensity(float value);
    // The light's own intensity; 0 without a light.
    float Intensity() const;

    uint32_t flags = 0;
    uint64_t lightId = 0;
    CEntity* entity = nullptr;
};

class CExplosionDesc {
  public:
    // Wave kinds.
    enum : int32_t { kWaveBlow = 0, kWavePressure = 1, kWaveDepressionFirst = 2, kWaveNone = 3 };
    // Ramp kinds 0..2 name the built-in tables, 3 the descriptor's own ramps, the rest push nothing.
    enum : int32_t { kRampCustom = 3, kRampNone = 4 };
    // Flag bits.
    static constexpr uint32_t kOcclusionTest = 0x1;
    static constexpr uint32_t kNoFx = 0x2;

    virtual ~CExplosionDesc() = default;

    // A fresh descriptor in the bank's arena (null when the arena has no room).
    static CExplosionDesc* Create(CResourceBank* bank);
    virtual void Load(CResourceBank* bank, const oxXMBNode& node);
    virtual void Clear();
    virtual void Resolve(CResourceBank* group);
    virtual void Unbind();

    // The built-in mass-to-velocity tables: rows of (mass, pressure velocity, depression velocity).
    static const float kBuiltInRamps[3][6][3];
    // The front speed for the mass on the pressure or the depression side, by ramp kind.
    float EvaluateImpulseRamp(float mass, bool pressureSide) const;

    uint32_t flags = 0;
    uint64_t fxExplosionId = 0;
    const CFxResource* fxExplosion = nullptr;
    int32_t waveKind = kWaveNone;
    float waveSpeed = 0.0f;
    float maxDist = 0.0f;
    float pressionLength = 0.0f;
    float depressionLength = 0.0f;
    int32_t rampKind = kRampNone;
    CImpulseRamp pressionRamp;
    CImpulseRamp depressionRamp;
    CPosition* position = nullptr;  // in the bank's arena; the explosion point relative to the owner
    uint8_t fireGeneration = 1;
    float fireRadiusRatio = 0.75f;
    float damageValue = 50.0f;
    float fullEffectRatio = 0.5f;
    int32_t minHitType = 1;
    int32_t maxHitType = 6;
    CLightRef* light = nullptr;
    float lightLifeTime = 1.2f;
    float lightFadeOutTime = 0.5f;
    float lightTimer = 0.0f;
    float baseLightIntensity = 0.0f;
    float bulletRadius = 10.0f;
    float minimumLuck = 0.25f;
    int32_t maxAmmo = 40;
    float fireBulletDamage = 100.0f;
    float impactForcePower = 1024.0f;
    float bulletVelocity = 50000.0f;
    float bulletMass = 1.0f;
    int32_t bulletHitType = 1;
    uint64_t fxBulletExplosionId = 0;
    const CFxResource* fxBulletExplosion = nullptr;

  private:
    void ReadWave(const oxXMBNode& node);
    void ReadRamps(CResourceBank* bank, const oxXMBNode& node);
    void ReadExplosionPosition(CResourceBank* bank, const oxXMBNode& node);
};
