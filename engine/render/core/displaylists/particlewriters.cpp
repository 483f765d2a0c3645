/*
 * Turns the particles of one system into quads in a display-list batch, or hands the system to the
 * fire renderer when its display mode is 1 to 4. DrawParticleGeometry reads the material's
 * parameters, builds the draw matrix and picks a layout; WriteParticles then sets up and opens
 * that layout's batch, has flat or billboard quads written and submits them. The batch pointers
 * are process-wide and taken without a lock, and a layout whose batch is null draws nothing. Both
 * routes share the system's worldReady flag, so the world matrix is computed once until something
 * clears it.
 */
#include "engine/render/core/displaylists/particlewriters.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/platform/math/halffloat.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/records/hashcode.h"
#include "engine/render/core/records/helpers.h"

oxGfxFireParticleRenderer* g_GfxFireParticleRenderer = nullptr;

namespace {

// Indexed by the layout's number. The pointers are only borrowed: nothing here deletes a batch.
CGenericDisplayList* s_ParticleBatches[3] = {};

struct ParticleParamNames {
    oxGfxHashcode displayMode = oxGfxHashcode::FromString(kParticleDisplayModeParam);
    oxGfxHashcode fireMode = oxGfxHashcode::FromString(kParticleFireModeParam);
    oxGfxHashcode orientation = oxGfxHashcode::FromString(kParticleOrientationParam);
    oxGfxHashcode twoColours = oxGfxHashcode::FromString(kParticleTwoColoursParam);
};

// Built on the first call, so the four names are hashed once and not again for each system drawn.
const ParticleParamNames& ParticleNames() {
    static const ParticleParamNames names;
    return names;
}

// An integer parameter (a float one is taken as its integer part); 0 when absent or of another type.
uint32_t ParticleIntParam(const oxGfxMaterial& material, oxGfxHashcode name) {
    const oxGfxStaticParamMap::Node* node = material.FindStaticParam(name);
    if (node == oxGfxStaticParamMap::End()) return 0;
    if (node->value.type == oxGfxMaterial::kStaticInt) {
        // The value lies in the parameter as raw bytes, so it is copied out instead of being read
        // through a cast pointer. A negative integer wraps: -1 comes back as 4294967295.
        int32_t value;
        std::memcpy(&value, node->value.value, sizeof(value));
        return static_cast<uint32_t>(value);
    }
    if (node->value.type == oxGfxMaterial::kStaticFloat) {
        float value;
        std::memcpy(&value, node->value.value, sizeof(value));
        // C++ leaves the conversion undefined when the integer part does not fit, so negative
        // values, NaN and anything from 2^32 up give 0. 2.9 gives 2.
        return value >= 0.0f && value < 4294967296.0f ? static_cast<uint32_t>(value) : 0;
    }
    return 0;
}

void PutHalf2(uint8_t* at, float a, float b) {
    const uint16_t halves[2] = {FloatToHalfFast(a), FloatToHalfFast(b)};
    std::memcpy(at, halves, sizeof(halves));
}

void PutWord(uint8_t* at, uint32_t word) {
    std::memcpy(at, &word, sizeof(word));
}

void PutFloats(uint8_t* at, const float* values, uint32_t count) {
    std::memcpy(at, values, count * sizeof(float));
}

// Offsets of the texture coordinate and the colours in each layout's vertex.
constexpr uint32_t kColourOffset[3] = {28, 28, 20};

// The comparison is negated so that a NaN visibility hides the particle just as 0 or a negative
// value does.
bool ParticleHidden(const oxGfxParticle& p, bool visibility) {
    return visibility && !(p.visibility > 0.0f);
}

// Billboard corner k: offsets -w/2 / +w/2 along x, -h/2 / +h/2 along y, in the order (-,-), (+,-), (-,+),
// (+,+).
void CornerOffset(const oxGfxParticle& p, uint32_t k, float out[2]) {
    // Bit 0 of k picks the side in x and bit 1 the side in y: with width 4 and height 2, corner 1
    // is (2, -1) and corner 2 is (-2, 1).
    out[0] = (k & 1) ? p.width * 0.5f : -p.width * 0.5f;
    out[1] = (k & 2) ? p.height * 0.5f : -p.height * 0.5f;
}

// Fills the batch's staged vertex with the texture coordinate and colours of corner k; the
// position follows through AppendStagedVertex. The byte offsets must agree with those in
// WriteBillboardVertex, because both kinds of quad are submitted with the same stride and spec
// values.
void StageCorner(oxGfxParticleLayout layout, CGenericDisplayList& batch, const oxGfxParticle& p, uint32_t k,
                 bool perCorner) {
    uint8_t* staged = batch.StagedVertex();
    // Without per-corner colours the four corners share colour 0.
    const uint32_t c = perCorner ? k : 0;
    const uint32_t l = static_cast<uint32_t>(layout);
    if (layout == oxGfxParticleLayout::C) {
        PutFloats(staged + 12, p.texCoords[k], 2);
    } else {
        PutHalf2(staged + 24, p.texCoords[k][0], p.texCoords[k][1]);
    }
    PutWord(staged + kColourOffset[l], oxGfxParticleColour(p.coloursA[c]));
    if (layout == oxGfxParticleLayout::B) PutWord(staged + 32, oxGfxParticleColour(p.coloursB[c]));
}

// Writes one whole vertex. The position is the particle's centre for all four corners; what
// differs is the corner offset, the texture coordinate and, with perCorner, the colour. Layout C
// spends its bytes on full floats (12 + 8 + 4 + 12 = 36) and so carries neither scales nor spin.
void WriteBillboardVertex(oxGfxParticleLayout layout, uint8_t* v, const oxGfxParticle& p, uint32_t k,
                          const float scales[2], bool perCorner) {
    const uint32_t c = perCorner ? k : 0;
    float corner[2];
    CornerOffset(p, k, corner);
    PutFloats(v, p.position, 3);
    if (layout == oxGfxParticleLayout::C) {
        PutFloats(v + 12, p.texCoords[k], 2);
        PutWord(v + 20, oxGfxParticleColour(p.coloursA[c]));
        const float offset[3] = {corner[0], corner[1], 0.0f};
        PutFloats(v + 24, offset, 3);
        return;
    }
    PutHalf2(v + 12, corner[0], corner[1]);
    PutHalf2(v + 16, scales[0], scales[1]);
    PutWord(v + 20, p.spin);
    PutHalf2(v + 24, p.texCoords[k][0], p.texCoords[k][1]);
    PutWord(v + 28, oxGfxParticleColour(p.coloursA[c]));
    if (layout == oxGfxParticleLayout::B) PutWord(v + 32, oxGfxParticleColour(p.coloursB[c]));
}

// One billboard: four vertices reserved at once, their four indices and the two that join the next quad.
// The indices' room is taken first, so a quad is written whole or not at all.
void WriteBillboard(oxGfxParticleLayout layout, CGenericDisplayList& batch, const oxGfxParticle& p,
                    const float scales[2], bool perCorner) {
    const uint32_t stride = kParticleStrides[static_cast<uint32_t>(layout)];
    uint16_t* indices = batch.ReserveIndices(6);
    if (!indices) return;
    // Taken before the vertices are reserved, so that it is the number of this quad's first
    // vertex.
    const uint32_t first = batch.VertexCount();
    auto* vertices = static_cast<uint8_t*>(batch.ReserveVertices(4, stride));
    if (!vertices) {
        // Gives back the 12 bytes of the six indices, so that the next index written to the frame
        // does not leave a gap.
        batch.Manager().EditFrame().indexBytesUsed -= 6 * uint32_t(sizeof(uint16_t));
        return;
    }
    for (uint32_t k = 0; k < 4; ++k)
        WriteBillboardVertex(layout, vertices + k * stride, p, k, scales, perCorner);
    // With first = 8 this gives 8, 9, 10, 11, 11, 12, and the next quad goes on with 12, 13. The
    // triangles that use a repeated index have no area and are not seen. Six indices to a quad
    // also keep its start at an even place in the strip, which keeps the winding the same.
    const uint16_t written[6] = {uint16_t(first),     uint16_t(first + 1), uint16_t(first + 2),
                                 uint16_t(first + 3), uint16_t(first + 3), uint16_t(first + 4)};
    std::memcpy(indices, written, sizeof(written));
    batch.CountIndices(6);
}

// Common path of the three layouts. The batch gets its material before it is opened, and its
// matrix, extra word and bounding sphere before the quads are submitted as one draw record.
void WriteParticles(oxGfxParticleLayout layout, CGenericDisplayList* batch, oxGfxParticleDrawDescriptor& d,
                    const Mat44& draw, bool visibility) {
    if (!batch) return;
    oxGfxParticleSystem* system = d.system;
    batch->SetMaterial(system ? system->material : nullptr);
    if (system && !system->worldReady) {
        system->worldReady = 1;
        system->world = Mat44Mul(system->local, system->base);
        batch->SetFirstMatrix(system->world);
    }
    // Flat quads of layouts A and B open the batch in its particle form; billboards and layout C
    // use the ordinary one.
    const uint32_t began =
        d.flatQuads && layout != oxGfxParticleLayout::C ? batch->BeginParticleBatch() : batch->Begin();
    // A nonzero result means that the batch did not open, so no quad may be written to it.
    if (began != 0 || !d.particles) return;
    batch->SetSecondMatrix(draw);
    batch->SetExtraWord(d.word);
    if (d.emitter)
        batch->SetBoundingSphere(d.emitter->centre[0], d.emitter->centre[1], d.emitter->centre[2],
                                 d.emitter->radius);
    if (d.flatQuads) {
        WriteFlatQuads(layout, d.perCornerColours != 0, *batch, d.particles, d.count, visibility);
    } else {
        // Neutral scales for a descriptor without a system.
        static const float kNoScales[2] = {1.0f, 1.0f};
        WriteBillboardQuads(layout, d.particles, system ? system->billboardScales : kNoScales, d.count,
                            *batch, d.perCornerColours, visibility);
    }
    const uint32_t l = static_cast<uint32_t>(layout);
    // Stride and spec values are looked up by the layout's number and have to describe exactly the
    // bytes the writers put down: 32 for A, 36 for B and C.
    batch->SubmitParticleBatch(kParticleStrides[l], kParticleSpecValues[l]);
}

// A row of length 0 is handed back unchanged, which avoids a division by zero.
Vec4 ParticleUnitRow(const Vec4& r) {
    const float length = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
    return length > 0.0f ? Vec4{r.x / length, r.y / length, r.z / length, r.w / length} : r;
}

}  // namespace

CGenericDisplayList* oxGfxParticleBatch(oxGfxParticleLayout layout) {
    const uint32_t l = static_cast<uint32_t>(layout);
    // A number outside the enumeration gives null here and is ignored by the setter, so the array
    // is not indexed past its end.
    return l < 3 ? s_ParticleBatches[l] : nullptr;
}

void oxGfxSetParticleBatch(oxGfxParticleLayout layout, CGenericDisplayList* batch) {
    const uint32_t l = static_cast<uint32_t>(layout);
    if (l < 3) s_ParticleBatches[l] = batch;
}

void WriteFlatQuads(oxGfxParticleLayout layout, bool perCorner, CGenericDisplayList& batch,
                    const oxGfxParticle* particles, uint32_t count, bool visibility) {
    if (!particles || count == 0) return;
    const uint32_t stride = kParticleStrides[static_cast<uint32_t>(layout)];
    // Every quad of the system takes the first particle's size.
    const float a = particles[0].width, b = particles[0].height;
    for (uint32_t i = 0; i < count; ++i) {
        const oxGfxParticle& p = particles[i];
        // A skipped particle writes neither vertices nor indices, so it leaves no gap. A hidden
        // first particle has still given its size to the others.
        if (ParticleHidden(p, visibility)) continue;
        const float x = p.position[0], y = p.position[1], z = p.position[2];
        // The quad lies flat at the particle's y. Width and height are added whole on both sides,
        // so a width of 2 makes a quad 4 units wide.
        const float corners[4][3] = {
            {x - a, y, z + b}, {x + a, y, z + b}, {x - a, y, z - b}, {x + a, y, z - b}};
        bool whole = true;
        for (uint32_t k = 0; k < 4 && whole; ++k) {
            StageCorner(layout, batch, p, k, perCorner);
            whole = batch.AppendStagedVertex(corners[k], stride);
        }
        if (!whole) return;  // the frame is full: the rest of the system waits for the next frame
        // Joins this quad's strip to the next one, as the last two indices do in WriteBillboard.
        batch.AddDegenerateIndices();
    }
}

void WriteBillboardQuads(oxGfxParticleLayout layout, const oxGfxParticle* particles, const float scales[2],
                         uint32_t count, CGenericDisplayList& batch, uint32_t colourMode, bool visibility) {
    // Bit 0 means per-corner colours and bit 1 the visibility test: colour mode 1 with the test
    // gives 3. The colour mode has to be 0 or 1, since a 2 would land in the visibility bit.
    const uint32_t filler = colourMode + 2 * (visibility ? 1 : 0);
    if (filler > 3) {
        std::fputs("BADDD\n", stderr);
        return;
    }
    if (!particles) return;
    const bool perCorner = (filler & 1) != 0;
    const bool test = (filler & 2) != 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (ParticleHidden(particles[i], test)) continue;
        WriteBillboard(layout, batch, particles[i], scales, perCorner);
    }
}

void WriteParticlesLayoutA(CGenericDisplayList* batch, oxGfxParticleDrawDescriptor& descriptor,
                           const Mat44& draw, bool visibility) {
    WriteParticles(oxGfxParticleLayout::A, batch, descriptor, draw, visibility);
}

void WriteParticlesLayoutB(CGenericDisplayList* batch, oxGfxParticleDrawDescriptor& descriptor,
                           const Mat44& draw, bool visibility) {
    WriteParticles(oxGfxParticleLayout::B, batch, descriptor, draw, visibility);
}

void WriteParticlesLayoutC(CGenericDisplayList* batch, oxGfxParticleDrawDescriptor& descriptor,
                           const Mat44& draw, bool visibility) {
    WriteParticles(oxGfxParticleLayout::C, batch, descriptor, draw, visibility);
}

// Reads the upper 3x3 part as a pure rotation and ignores the translation. It solves first for a
// component that is large, because the others are found by dividing by it. The identity has trace
// 3, so r is 2, s is 0.25 and the result is (0, 0, 0, 1).
Quat oxGfxParticleDrawQuaternion(const Mat44& matrix) {
    float m[3][3];
    const Vec4* rows = matrix.r;
    for (int i = 0; i < 3; ++i) {
        m[i][0] = rows[i].x;
        m[i][1] = rows[i].y;
        m[i][2] = rows[i].z;
    }
    float q[4];  // x, y, z, w
    const float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.0f) {
        const float r = std::sqrt(trace + 1.0f);
        const float s = 0.5f / r;
        q[3] = 0.5f * r;
        q[0] = (m[2][1] - m[1][2]) * s;
        q[1] = (m[0][2] - m[2][0]) * s;
        q[2] = (m[1][0] - m[0][1]) * s;
    } else {
        // Here w may be close to 0, so the largest diagonal entry chooses x, y or z instead. The
        // triples i, j, k are cyclic, which keeps the signs below right. A half turn about z has
        // the diagonal (-1, -1, 1): i is 2, r is 2 and z comes out as 1.
        int i = 2, j = 0, k = 1;
        if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
            i = 0, j = 1, k = 2;
        } else if (m[1][1] >= m[0][0] && m[1][1] > m[2][2]) {
            i = 1, j = 2, k = 0;
        }
        const float r = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
        const float s = 0.5f / r;
        q[i] = 0.5f * r;
        q[3] = (m[k][j] - m[j][k]) * s;
        q[j] = (m[j][i] + m[i][j]) * s;
        q[k] = (m[k][i] + m[i][k]) * s;
    }
    return Quat{q[0], q[1], q[2], q[3]};
}

Mat44 oxGfxParticleDrawMatrix(const oxGfxParticleDrawDescriptor& d, bool hasOrientation) {
    if (!hasOrientation || !d.system) return kMat44Identity;
    // A quarter turn about x: the y row points along -z and the z row along +y.
    static const Mat44 kAxes = {{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}};
    Mat44 draw = Mat44Mul(d.system->orientation, kAxes);
    if (d.system->useParentMatrix) {
        Mat44 parent = d.parent;
        // Unit rows take the parent's scale out and the last row drops its position, so a parent
        // scaled by 3 turns the particles without enlarging them. This works on a copy; the
        // descriptor keeps its matrix.
        for (int i = 0; i < 3; ++i)
            parent.r[i] = ParticleUnitRow(parent.r[i]);
        parent.r[3] = Vec4{0, 0, 0, 1};
        draw = Mat44Mul(draw, parent);
    }
    return draw;
}

void DrawParticleGeometry(oxGfxParticleDrawDescriptor* descriptor,
                          const oxGfxParticleDrawSettings* settings) {
    if (!descriptor || !settings || descriptor->count == 0 || !descriptor->system) return;
    oxGfxParticleSystem& system = *descriptor->system;
    if (!system.material) return;
    const oxGfxMaterial& material = *system.material;
    const ParticleParamNames& names = ParticleNames();
    // The later source wins: the fire parameter beats the override, which beats the material's
    // display mode. With display mode 5, override 2 and fire mode 1 the mode is 3.
    uint32_t mode = ParticleIntParam(material, names.displayMode);
    if (settings->modeOverride >= 1) mode = static_cast<uint32_t>(settings->modeOverride);
    if (ParticleIntParam(material, names.fireMode) == 1) mode = 3;
    float unused;
    // What counts is whether the parameter can be read (result 0); its value is dropped.
    const bool hasOrientation = GetShaderParamFloat(material.statics, names.orientation, &unused) == 0;
    const Mat44 draw = oxGfxParticleDrawMatrix(*descriptor, hasOrientation);
    const Quat orientation = oxGfxParticleDrawQuaternion(draw);

    if (mode >= 1 && mode <= 4) {
        system.written = 0;
        oxGfxFireParticleRenderer* fire = g_GfxFireParticleRenderer;
        // There is no fallback: without an enabled fire renderer, systems of these modes are not
        // drawn.
        if (!fire || !fire->Enabled()) return;
        // The bounds below need the world matrix, so it is made here when no earlier draw has done
        // so.
        if (!system.worldReady) {
            system.worldReady = 1;
            system.world = Mat44Mul(system.local, system.base);
        }
        // The emitter's sphere becomes a box in world space: a transformed centre of (1, 2, 3)
        // with radius 2 grows the bounds by (-1, 0, 1) to (3, 4, 5).
        if (const oxGfxParticleEmitter* emitter = descriptor->emitter) {
            const Vec4 centre = MatrixTransformPoint(
                Vec4{emitter->centre[0], emitter->centre[1], emitter->centre[2], 1.0f}, system.world);
            const float r = emitter->radius;
            fire->GrowBounds(Vec4{centre.x - r, centre.y - r, centre.z - r, 1.0f},
                             Vec4{centre.x + r, centre.y + r, centre.z + r, 1.0f});
        }
        if (mode == 2 && fire->DrawsMode2AsMode3(material)) mode = 3;
        fire->Draw(*descriptor, orientation, mode);
        return;
    }

    const bool twoColours = ParticleIntParam(material, names.twoColours) != 0;
    oxGfxParticleLayout layout = oxGfxParticleLayout::C;
    if (settings->renderMode == 5)
        layout = twoColours ? oxGfxParticleLayout::B : oxGfxParticleLayout::A;
    else if (settings->renderMode == 6)
        layout = oxGfxParticleLayout::B;
    // Update has to run before the writers, which read the visibility values it stores. In other
    // modes, or without a receiver, those values are ignored and no particle is skipped.
    bool visibility = false;
    if (mode == 5 && settings->receiver) {
        settings->receiver->Update(*descriptor);
        visibility = settings->receiver->visibilityTest != 0;
    }
    CGenericDisplayList* batch = oxGfxParticleBatch(layout);
    switch (layout) {
        case oxGfxParticleLayout::A:
            return WriteParticlesLayoutA(batch, *descriptor, draw, visibility);
        case oxGfxParticleLayout::B:
            return WriteParticlesLayoutB(batch, *descriptor, draw, visibility);
        case oxGfxParticleLayout::C:
            return WriteParticlesLayoutC(batch, *descriptor, draw, visibility);
    }
}
