// What the decals read of the world around them: the game's clock, the physics rays, the bank a body
// came from, the carriers' matrices, the materials' options, the scene's decal batch, the hero and the
// landing effects. The game installs its own at start-up; the default has no world (no ray hits, time
// stands still) and is what the unit tests replace.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CGenericDisplayList;
class CResourceBank;
class oxGfxMaterial;
struct DecalHit;

// One decal ray: rayLayer is the ray's own collision layer, filterLayer 15 casts without a filter and any
// other value through the one-layer filter of that layer.
struct DecalRay {
    Vec4 origin{0, 0, 0, 1};
    Vec4 direction{0, 0, 1, 0};
    float length = 1.0f;
    uint32_t rayLayer = 0;
    uint32_t filterLayer = 15;
};

// The pool sizes, from CONF.INI [System].
struct DecalPoolSizes {
    int32_t entity = 256, entityFire = 128, entityStimulus = 128;
    int32_t segments = 4096, segmentsFire = 128, segmentsStimulus = 128;
    int32_t skids = 128, skidsFire = 64, skidsStimulus = 64;
    int32_t paths = 8, pathsFire = 8, pathsStimulus = 8;
    int32_t fireBlocks = 128;
    int32_t delayed = 32;
    int32_t jobs = 4;
    int32_t rayBudget = 8;
};

class CDecalWorld {
  public:
    virtual ~CDecalWorld() = default;
    // The pool sizes the manager makes at engine start.
    virtual DecalPoolSizes PoolSizes() const { return {}; }
    // In-game absolute time and this frame's in-game step.
    virtual float Now() const { return 0.0f; }
    virtual float TimeStep() const { return 0.0f; }
    // The closest hit written into hit; false when nothing was hit.
    virtual bool CastRay(const DecalRay& ray, DecalHit& hit) {
        (void)ray, (void)hit;
        return false;
    }
    // The bank whose data the body came from (null when none), and whether that bank is loaded.
    virtual const CResourceBank* SurfaceOwner(const void* body) const {
        (void)body;
        return nullptr;
    }
    // The bank of the object that carries the struck surface (null when none): the owner of a body
    // made by the object itself rather than by a bank's physics data.
    virtual const CResourceBank* CarrierBank(const void* carrier) const {
        (void)carrier;
        return nullptr;
    }
    virtual bool BankLoaded(const CResourceBank* bank) const {
        (void)bank;
        return false;
    }
    // The contact type of a surface's material id (the hit word's low byte).
    virtual int32_t ContactType(uint32_t materialId) const { return int32_t(materialId); }
    // The carrier's bone matrix for the reference when it has bones, else its world matrix.
    virtual bool CarrierMatrix(void* carrier, const uint32_t bone[2], Mat44& out) const {
        (void)carrier, (void)bone, (void)out;
        return false;
    }
    // A shader option of a material.
    virtual void SetMaterialOption(oxGfxMaterial* material, uint64_t option, uint32_t value) {
        (void)material, (void)option, (void)value;
    }
    // The carrier's bone of the reference (its index in the carrier's bone table) and the part of the
    // carrier that bone moves with (-1: none); false when the carrier has no bones or no such bone.
    virtual bool CarrierBone(void* carrier, const uint32_t bone[2], int32_t& index, int32_t& part) const {
        (void)carrier, (void)bone, (void)index, (void)part;
        return false;
    }
    // [System] "NbMaxRecurForDecalSkidSubdivision" and "DotTestMaxForDecalSkidSubdivision", read at every
    // bend.
    virtual int32_t SkidSubdivisionDepth() const { return 4; }
    virtual float SkidSubdivisionDot() const { return 0.99f; }
    // The scene's decal batch (layout G), or null when there is no scene.
    virtual CGenericDisplayList* DecalBatch() { return nullptr; }
    // The hero's position; false while there is no hero.
    virtual bool HeroPosition(Vec4& out) const {
        (void)out;
        return false;
    }
    // Starts the landing effect of a falling decal at a point: fx is the configuration's bound "Fx"
    // (null: none to start). delayDisable asks the effect to stop once played.
    virtual void StartLandingFx(void* fx, const Vec4& position, bool delayDisable) {
        (void)fx, (void)position, (void)delayDisable;
    }
};

CDecalWorld& DecalWorld();
// A decal ray cast through the physics world, the game's way of answering `CastRay`: the nearest hit's
// point, normal and fraction, the struck body, its carrying entity, bone and surface word.
bool CastDecalRayThroughPhysics(const DecalRay& ray, DecalHit& hit);
// Null puts the default back.
void SetDecalWorld(CDecalWorld* world);

// The option names' 64-bit keys.
uint64_t DecalOptionKey();
uint64_t UseDecalProjectionKey();
uint64_t UseNormalDetectionKey();
