// Immediate geometry of particles: once a frame the particle library hands each live particle system to
// DrawParticleGeometry, which writes its particles as quads straight into the display-list manager's edit
// frame through one of three process-wide batches and closes the batch into a draw record. No buffer is
// made per system and nothing is allocated per particle.
//
// Three vertex layouts: A (32 bytes: position, half-float corner offset and billboard scales, spin word,
// half-float texture coordinate, colour), B (A and a second colour, 36 bytes) and C (the batches' generic
// 36-byte vertex: position, texture coordinate, colour, corner offset). A quad is either flat (its corners
// computed here around the particle) or a billboard (four vertices at the particle's centre, each with a
// corner offset the vertex shader expands). Each quad is a four-vertex strip joined to the next by two
// repeated indices. Colours are stored as colour words: bytes blue, green, red, alpha.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CGenericDisplayList;
class oxGfxMaterial;

// ---- What the particle library hands over -------------------------------------------------------------

struct oxGfxParticle {
    float position[3];
    float visibility;        // with the visibility test, skipped unless above 0
    uint8_t coloursA[4][4];  // red, green, blue, alpha per corner
    uint8_t coloursB[4][4];  // the second colour of layout B
    float width;             // billboards: corner x offsets -width/2, +width/2; flat quads: x half extent
    float height;            // billboards: corner y offsets; flat quads: z half extent
    uint32_t spin;           // copied into billboard vertices of layouts A and B
    uint32_t unused;
    float texCoords[4][2];  // corner k takes pair k
};

struct oxGfxParticleSystem {
    Mat44 world = kMat44Identity;
    Mat44 base = kMat44Identity;
    Mat44 local = kMat44Identity;
    Mat44 orientation = kMat44Identity;
    uint8_t hasMaterial = 0;
    uint8_t written = 0;
    oxGfxMaterial* material = nullptr;
    float billboardScales[2] = {1.0f, 1.0f};
    uint8_t worldReady = 0;
    uint8_t useParentMatrix = 0;
};

struct oxGfxParticleEmitter {
    float radius = 0.0f;
    float centre[3] = {};
};

struct oxGfxParticleDrawDescriptor {
    oxGfxParticleSystem* system = nullptr;
    const oxGfxParticleEmitter* emitter = nullptr;
    Mat44 parent = kMat44Identity;
    uint32_t count = 0;
    oxGfxParticle* particles = nullptr;
    uint8_t flatQuads = 0;
    uint8_t perCornerColours = 0;
    uint32_t word = 0;  // handed on to the draw record
};

// Writes every particle's visibility value (1.0, then its own test's result). The world effects
// implement it.
class ParticleVisibilityReceiver {
  public:
    virtual ~ParticleVisibilityReceiver() = default;
    virtual void Update(oxGfxParticleDrawDescriptor& descriptor) = 0;
    uint8_t visibilityTest = 0;  // whether the writers skip particles that are not visible
};

struct oxGfxParticleDrawSettings {
    uint32_t renderMode = 0;   // 5: layout A (B with two colours), 6: layout B, others: layout C
    int32_t modeOverride = 0;  // replaces the material's display mode when at least 1
    ParticleVisibilityReceiver* receiver = nullptr;
};

// The fire pipeline's particle renderer, which takes the systems of display modes 1 to 4. Installed by
// the pipeline that implements it; null until then.
class oxGfxFireParticleRenderer {
  public:
    virtual ~oxGfxFireParticleRenderer() = default;
    virtual bool Enabled() const = 0;
    // Grows the renderer's bounding box of the frame.
    virtual void GrowBounds(const Vec4& minimum, const Vec4& maximum) = 0;
    // Whether display mode 2 of this material is drawn as mode 3.
    virtual bool DrawsMode2AsMode3(const oxGfxMaterial& material) const = 0;
    virtual void Draw(const oxGfxParticleDrawDescriptor& descriptor, const Quat& orientation,
                      uint32_t mode) = 0;
};
extern oxGfxFireParticleRenderer* g_GfxFireParticleRenderer;

// The names of the material parameters read (integers, the orientation one a float).
inline constexpr char kParticleDisplayModeParam[] = "ParticleDisplayMode";
inline constexpr char kParticleFireModeParam[] = "ParticleFireMode";  // 1 forces display mode 3
inline constexpr char kParticleOrientationParam[] = "FadeOrientationCoef";
inline constexpr char kParticleTwoColoursParam[] = "ParticleTwoColors";

// ---- The batches ----------------------------------------------------------------------------------------

enum class oxGfxParticleLayout : uint32_t { A = 0, B = 1, C = 2 };
inline constexpr uint32_t kParticleStrides[3] = {32, 36, 36};
// "useNormal", "nbUV", "nbPrelight" of each layout's draw records.
inline constexpr uint8_t kParticleSpecValues[3][3] = {{3, 1, 1}, {3, 1, 2}, {1, 1, 1}};

// The process-wide batch of each layout (null until set).
CGenericDisplayList* oxGfxParticleBatch(oxGfxParticleLayout layout);
void oxGfxSetParticleBatch(oxGfxParticleLayout layout, CGenericDisplayList* batch);

// ---- The writers ----------------------------------------------------------------------------------------

void DrawParticleGeometry(oxGfxParticleDrawDescriptor* descriptor, const oxGfxParticleDrawSettings* settings);
// The rotation of a draw matrix as a quaternion (x, y, z, w).
Quat oxGfxParticleDrawQuaternion(const Mat44& m);
// The draw matrix of a system: the identity, or with the orientation parameter its orientation matrix
// turned into the axis convention of the shaders (and by the parent's rotation when it follows it).
Mat44 oxGfxParticleDrawMatrix(const oxGfxParticleDrawDescriptor& descriptor, bool hasOrientation);

void WriteParticlesLayoutA(CGenericDisplayList* batch, oxGfxParticleDrawDescriptor& descriptor,
                           const Mat44& draw, bool visibility);
void WriteParticlesLayoutB(CGenericDisplayList* batch, oxGfxParticleDrawDescriptor& descriptor,
                           const Mat44& draw, bool visibility);
void WriteParticlesLayoutC(CGenericDisplayList* batch, oxGfxParticleDrawDescriptor& descriptor,
                           const Mat44& draw, bool visibility);
// Flat quads of one layout and colour mode.
void WriteFlatQuads(oxGfxParticleLayout layout, bool perCorner, CGenericDisplayList& batch,
                    const oxGfxParticle* particles, uint32_t count, bool visibility);
// Billboard quads of one layout: filler index = colour mode + 2 x visibility; another index draws nothing.
void WriteBillboardQuads(oxGfxParticleLayout layout, const oxGfxParticle* particles, const float scales[2],
                         uint32_t count, CGenericDisplayList& batch, uint32_t colourMode, bool visibility);
// A colour word from bytes red, green, blue, alpha.
inline uint32_t oxGfxParticleColour(const uint8_t rgba[4]) {
    return uint32_t(rgba[3]) << 24 | uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
}
