// The records of a particle effect image, laid out exactly as the content tools write them: the image is a
// short chunk header, the root record and its five tables (systems, emitters, modifiers, triggers,
// renderers), the curve keys and trigger target lists, then the "MAT." chunk of material name hashes.
// Every reference inside the image is a byte offset from the image's start or an index into a table, and
// stays one: the library resolves it where it is used, after the range validator has checked it once.
//
// A particle instance is a private copy of the image; its root record is the live state of that instance.
// References that exist only at run time (callbacks, spawn sources, the game's target objects, bound
// materials) live in side tables of the instance, never in the image's 32-bit slots.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kPrtTag = 0x5452502Eu;     // ".PRT" as it lies in memory
inline constexpr uint32_t kPrtMatTag = 0x2E54414Du;  // "MAT."
inline constexpr uint16_t kPrtVersion = 24;
inline constexpr uint32_t kPrtRootOffset = 32;

struct oxPrtTable {
    uint32_t offset;
    int32_t count;
    int32_t count2;
};

struct oxPrtList {
    int32_t count;
    int32_t count2;
    uint32_t offset;  // of an array of u32 table indices
};

struct oxPrtEffectRecord {
    uint8_t state;
    uint8_t pad01;
    uint8_t status;
    uint8_t pad03;
    uint8_t colour[4];
    float spawnFactor;
    float speedFactor;
    float sizeFactor;
    float lifetimeFactor;
    float timeStep;
    uint32_t pad1c;
    uint32_t extraOffset;
    uint32_t pad24;
    uint32_t particleOffset;
    int32_t capacity;
    int32_t storedCapacity;
    oxPrtTable systems;
    oxPrtTable emitters;
    oxPrtTable modifiers;
    oxPrtTable triggers;
    oxPrtTable renderers;
};

// System flag bits.
inline constexpr uint8_t kPrtSystemNoRecycling = 1;
inline constexpr uint8_t kPrtSystemFinished = 2;
// Set in the image: the system keeps its own seed, and an effect whose systems all do draws no number from
// the shared generator when it is reset, so an always-on effect leaves the other users' sequences alone.
inline constexpr uint8_t kPrtSystemOwnSeedOnly = 4;

struct oxPrtSystem {
    float gravity[3];
    uint8_t pad0c[12];
    uint8_t enabled;
    uint8_t pad19;
    uint8_t active;
    uint8_t pad1b;
    uint8_t targetKind;
    uint8_t pad1d;
    int16_t oldest;
    uint8_t flags;
    uint8_t physics;
    uint8_t pad22[6];
    int32_t budget;
    uint32_t pad2c;
    oxPrtList emitters;
    oxPrtList modifiers;
    oxPrtList triggers;
    oxPrtList renderers;
    float timeScale;
    float currentStep;
    float cleared68;
    float radius;
    int32_t live;
    uint32_t targetObject;
    uint32_t seed;
    float centre[3];
    uint8_t pad88[8];
};

struct oxPrtEmitter {
    float matrix[16];
    uint8_t pad040[0x30];
    float displacement[3];
    uint8_t pad07c[0x44];
    float previous[4];
    float motion[4];
    uint8_t pad0e0[0x10];
    float angles[3];
    uint32_t pad0fc;
    float parentPosition[4];
    uint8_t pad110[0x18];
    uint8_t reset128[4];
    uint32_t pad12c;
    uint8_t colourBase[4];
    uint8_t reset134[3];
    uint8_t pad137;
    float massBase;
    uint8_t pad13c[12];
    float sizeBase;
    float spinBase;
    float dragBase;
    uint8_t pad154[0x84];
    uint8_t reset1d8[4];
    uint32_t pad1dc;
    uint8_t colourSpread[4];
    uint8_t reset1e4[3];
    uint8_t pad1e7;
    float massSpread;
    uint8_t pad1ec[12];
    float sizeSpread;
    float spinSpread;
    float dragSpread;
    uint8_t pad204[0x74];
    uint8_t enabled;
    uint8_t pad279;
    uint8_t active;
    uint8_t pad27b;
    uint8_t recycle;
    uint8_t followMode;
    uint8_t speedDistribution;
    uint8_t spreadDistribution;
    uint32_t flags;
    // 0 none, 1 running for a limited time, otherwise 2 + the slot of the parent particle.
    uint32_t parent;
    uint8_t pad288;
    uint8_t lifetimeDistribution;
    uint8_t shape;
    uint8_t modeByte;  // low nibble direction mode, high nibble shape variant
    float sizeMultiplier;
    float perEmission;
    float countMultiplier;
    float minCountFactor;
    float speed[2];
    float spreadAngle[2];
    uint8_t pad2ac[8];
    uint32_t targetWords[2];
    float rate;
    float period;
    uint32_t pad2c4;
    float runTimer;
    float lifetime[2];
    int32_t perStep;
    uint32_t triggerWord;
    uint32_t callbackSlot;  // not read: the callback lives in the instance's side table
    uint32_t random;
    uint32_t pad2e4;
    int32_t sourceCount;   // not read: spawn sources live in the instance's side table
    uint32_t sourcesSlot;  // not read
    uint8_t worldSpace;
    uint8_t spreadAlongMove;
    uint8_t pad2f2[2];
    float carried;
    float accumulated;
    uint32_t runFlags;
};

// Modifier operations.
inline constexpr uint16_t kPrtOpAccelerate = 0x0001;
inline constexpr uint16_t kPrtOpSwirl = 0x0008;
inline constexpr uint16_t kPrtOpDrag = 0x0020;
inline constexpr uint16_t kPrtOpCurves = 0x0040;
inline constexpr uint16_t kPrtOpEmitterDrag = 0x0200;
inline constexpr uint16_t kPrtOpRendererFollow = 0x0400;
inline constexpr uint16_t kPrtOpCallback = 0x0800;

// Curve flags.
inline constexpr uint32_t kPrtCurveAge = 1;
inline constexpr uint32_t kPrtCurveDistance = 2;
inline constexpr uint32_t kPrtCurveDistanceXZ = 4;
inline constexpr uint32_t kPrtCurveSize = 8;
inline constexpr uint32_t kPrtCurveByte = 0x40;
inline constexpr int kPrtCurveKeys = 16;
inline constexpr int kPrtMaxCurves = 6;  // the curve slots of a modifier record

struct oxPrtCurve {
    uint32_t flags;
    float divisor;
    uint32_t field;       // byte offset in the particle record
    uint32_t keysOffset;  // image offset of 16 f32 keys
};

struct oxPrtModifier {
    float rest[16];
    uint8_t pad040[0x40];
    float current[16];
    uint8_t pad0c0[0x38];
    uint8_t bound;
    uint8_t pad0f9;
    uint8_t active;
    uint8_t pad0fb;
    float dragCoefficient;
    float wind[3];
    uint32_t pad10c;
    float swirl[3];
    uint32_t pad11c;
    float acceleration[3];
    uint8_t pad12c[0x34];
    uint8_t dragOptions;  // bit 0 fall-off
    uint8_t pad161[3];
    uint32_t dragLimits;  // bit 0 age limit, bit 1 distance limit, bit 2 off
    float dragStrength;
    float dragDistanceLimit;  // squared
    float dragAgeLimit;
    uint32_t pad174;
    float followDuration;
    float followElapsed;
    oxPrtCurve curves[kPrtMaxCurves];
    uint32_t pad1e0;
    int32_t curveCount;
    uint32_t parent;  // as the emitter's
    float runTimer;
    uint32_t callbackSlot;  // not read
    uint16_t pad1f4;
    uint16_t operations;
    uint8_t pad1f8[8];
};

struct oxPrtTrigger {
    uint8_t bound;
    uint8_t pad01;
    uint8_t enabled;
    uint8_t pad03[5];
    uint8_t targetKind;  // 1 emitters, 2 modifiers
    uint8_t event;       // 1 starts targets on newly born particles
    uint8_t countdown;
    uint8_t reload;
    float duration;
    int32_t targetCount;
    uint32_t targetsOffset;  // image offset of u32 table indices
    uint8_t pad18[8];
};

// Blend flag bits of a renderer: what its particles are sorted by.
inline constexpr uint8_t kPrtSortAgeAscending = 1;
inline constexpr uint8_t kPrtSortAgeDescending = 2;
inline constexpr uint8_t kPrtSortDepthAscending = 4;
inline constexpr uint8_t kPrtSortDepthDescending = 8;

// Renderer geometry flag bits of our own choosing.
inline constexpr uint32_t kPrtGeometryAngleRange = 1;    // start angle drawn from the range
inline constexpr uint32_t kPrtGeometryRandomSpin = 2;    // spin negated by random bit 5
inline constexpr uint32_t kPrtGeometryCornerTints = 16;  // corner words tinted by the four tint bytes
inline constexpr uint32_t kPrtGeometryFollow = 8;        // a modifier of the system follows the emitter

struct oxPrtRenderer {
    float cachedInverse[16];
    float world[16];
    float second[16];
    uint8_t pad0c0[0x68];
    uint8_t bound;
    uint8_t pad129;
    uint8_t active;
    uint8_t pad12b[7];
    uint8_t materialBound;
    uint8_t blendFlags;
    int32_t mode;
    uint32_t geometryFlags;
    int32_t rotationMode;
    int32_t space;
    uint32_t material;  // entry of the "MAT." table; the bound material itself is in a side table
    uint32_t word;
    float stretch;
    int32_t maxDrawn;
    uint32_t geometry[2];
    uint16_t columns;
    uint16_t rows;
    uint32_t firstFrame[2];
    uint32_t frameCount[2];
    uint32_t frameRate[2];
    uint32_t animation[2];
    uint32_t direction;  // 0 forward, 1 backward, 2 by the particle's random bit 0
    uint32_t pingPong;
    float angle[2];
    float spin[2];
    float geometryParams[9];
    float alpha;
    uint8_t tints[4];
    float pivot[2];
    uint32_t pad1cc;
    uint8_t cached;
    uint8_t pad1d1[15];
};

// Particle slot markers and states.
inline constexpr uint8_t kPrtSlotFree = 1;
inline constexpr uint8_t kPrtSlotUsed = 2;
inline constexpr uint8_t kPrtBorn = 1;  // made during this update: what the triggers start targets on
inline constexpr uint8_t kPrtAlive = 2;
inline constexpr uint8_t kPrtDead = 4;

struct oxPrtParticle {
    float start[4];
    uint8_t marker;
    uint8_t pad11[2];
    uint8_t state;
    int32_t index;
    uint8_t sizeBytes[4];  // width, height and two more
    uint32_t pad1c;
    uint8_t colour[4];
    uint8_t tint[4];
    float mass;
    float inverseMass;
    float age;
    float lifetime;
    float size;
    float spin;
    float drag;
    float velocityMultiplier;
    uint32_t firstFrame;
    uint32_t frameCount;
    uint32_t runLength;
    int32_t frameStep;
    uint32_t frameRate;  // sheet frames per second, chosen at birth
    uint32_t pad5c;
    uint32_t cell;
    uint32_t random;
    uint32_t source;  // 1 + the spawn source's index, 0 for none
    uint32_t pad6c;
    float force[4];
    float velocity[4];
    float position[4];
    uint8_t colour2[4];
    uint8_t padA4[12];
};

static_assert(sizeof(oxPrtEffectRecord) == 0x70);
static_assert(sizeof(oxPrtSystem) == 144 && offsetof(oxPrtSystem, budget) == 0x28 &&
              offsetof(oxPrtSystem, emitters) == 0x30 && offsetof(oxPrtSystem, renderers) == 0x54 &&
              offsetof(oxPrtSystem, live) == 0x70 && offsetof(oxPrtSystem, centre) == 0x7c);
static_assert(sizeof(oxPrtEmitter) == 768 && offsetof(oxPrtEmitter, previous) == 0xc0 &&
              offsetof(oxPrtEmitter, colourBase) == 0x130 && offsetof(oxPrtEmitter, massBase) == 0x138 &&
              offsetof(oxPrtEmitter, sizeBase) == 0x148 && offsetof(oxPrtEmitter, colourSpread) == 0x1e0 &&
              offsetof(oxPrtEmitter, sizeSpread) == 0x1f8 && offsetof(oxPrtEmitter, enabled) == 0x278 &&
              offsetof(oxPrtEmitter, flags) == 0x280 && offsetof(oxPrtEmitter, sizeMultiplier) == 0x28c &&
              offsetof(oxPrtEmitter, targetWords) == 0x2b4 && offsetof(oxPrtEmitter, rate) == 0x2bc &&
              offsetof(oxPrtEmitter, runTimer) == 0x2c8 && offsetof(oxPrtEmitter, random) == 0x2e0 &&
              offsetof(oxPrtEmitter, worldSpace) == 0x2f0 && offsetof(oxPrtEmitter, runFlags) == 0x2fc);
static_assert(sizeof(oxPrtModifier) == 512 && offsetof(oxPrtModifier, bound) == 0xf8 &&
              offsetof(oxPrtModifier, acceleration) == 0x120 &&
              offsetof(oxPrtModifier, dragOptions) == 0x160 &&
              offsetof(oxPrtModifier, followDuration) == 0x178 && offsetof(oxPrtModifier, curves) == 0x180 &&
              offsetof(oxPrtModifier, curveCount) == 0x1e4 && offsetof(oxPrtModifier, operations) == 0x1f6);
static_assert(sizeof(oxPrtTrigger) == 32 && offsetof(oxPrtTrigger, targetsOffset) == 0x14);
static_assert(sizeof(oxPrtRenderer) == 480 && offsetof(oxPrtRenderer, bound) == 0x128 &&
              offsetof(oxPrtRenderer, materialBound) == 0x132 && offsetof(oxPrtRenderer, mode) == 0x134 &&
              offsetof(oxPrtRenderer, material) == 0x144 && offsetof(oxPrtRenderer, columns) == 0x15c &&
              offsetof(oxPrtRenderer, direction) == 0x180 && offsetof(oxPrtRenderer, angle) == 0x188 &&
              offsetof(oxPrtRenderer, alpha) == 0x1bc && offsetof(oxPrtRenderer, pivot) == 0x1c4 &&
              offsetof(oxPrtRenderer, cached) == 0x1d0);
static_assert(sizeof(oxPrtParticle) == 176 && offsetof(oxPrtParticle, sizeBytes) == 0x18 &&
              offsetof(oxPrtParticle, mass) == 0x28 && offsetof(oxPrtParticle, velocityMultiplier) == 0x44 &&
              offsetof(oxPrtParticle, firstFrame) == 0x48 && offsetof(oxPrtParticle, frameRate) == 0x58 &&
              offsetof(oxPrtParticle, cell) == 0x60 && offsetof(oxPrtParticle, force) == 0x70 &&
              offsetof(oxPrtParticle, position) == 0x90 && offsetof(oxPrtParticle, colour2) == 0xa0);

// Image header sizes and the material table entry.
struct oxPrtMaterialEntry {
    uint32_t unread[2];
    uint32_t hashLow;
    uint32_t hashHigh;
};
