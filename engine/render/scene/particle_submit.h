// The render side's particle submission: a particle system's prepared run of vertex records, handed to the
// particle writers with its renderer matrix, its bound material and its bounding sphere.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "engine/render/core/displaylists/particlewriters.h"

class oxGfxMaterial;

// One renderer's draw record, filled by the particle library's draw preparation.
struct oxGfxParticleDrawRecord {
    const void* renderer = nullptr;  // the renderer that prepared it; null while none did
    oxGfxMaterial* material = nullptr;
    Mat44 rendererMatrix = kMat44Identity;
    float centre[3] = {};
    float radius = 0.0f;
    int32_t count = 0;  // records drawn
    oxGfxParticle* vertices = nullptr;
    uint32_t word = 0;        // the renderer's word handed on to the draw record
    uint8_t orientation = 0;  // 0 camera-facing (mode 1), 1 oriented by the renderer matrix (mode 3)
    uint8_t sheet = 0;        // a texture sheet is present
    uint8_t rotation = 0;     // the sprites turn
    uint8_t pivot = 0;        // pivot offsets are present
    uint8_t perCornerColours = 0;
    float corners[8] = {};  // texture coordinates of the four corners
    uint8_t debugView = 0;  // the run is shown by the particle debug view too
    // The writers' state of this system, kept from frame to frame.
    oxGfxParticleSystem system;
    oxGfxParticleEmitter sphere;
};

// Hands the record's run to the particle writers (camera-facing billboards, or flat quads for an oriented
// renderer). Nothing without particles, without a second argument, without a renderer or without a bound
// material.
void SubmitParticleDrawRecord(oxGfxParticleDrawRecord* record, void* second);
