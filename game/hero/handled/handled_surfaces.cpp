/*
 * Samples the grip bone's pose for pairings of a handler's analog records with the main walk
 * animations and stores the poses in one group of the surface table. A first pass asks the sampler
 * which pairings resolve, because the group is created with its final size; a second pass fills
 * the surfaces. Both passes share one scratch variable list, so ids and blend variables must be
 * set before a pose is read from it.
 */
#include "game/hero/handled/handled_surfaces.h"

#include <cmath>

#include "game/characters/animation/anim_var_list.h"
#include "game/hero/handled/handling_records.h"
#include "game/hero/handled/pure_dyn_words.h"
#include "game/hero/hands/constraint_surfaces.h"

const int64_t kSurfaceMainAnims[kSurfaceMainAnimCount] = {1733, 1734, 1735, 1736, 1900,
                                                          1901, 1902, 1903, 1904};

namespace {

constexpr float kSurfaceTwoPi = 6.28318531f;

// The list takes an id as two 32-bit halves, low word first. The all-ones id of a record without
// an animation therefore gives 0xFFFFFFFF in both halves.
void SetAnimId(CAnimVarList& list, const char* name, int64_t id) {
    list.SetId(name, static_cast<uint32_t>(id), static_cast<uint32_t>(static_cast<uint64_t>(id) >> 32));
}

CAnalogBlendInput ImmediateInput(const Vec4& stick, int32_t count) {
    CAnalogBlendInput in;
    in.stick = stick;
    in.count = count;
    in.immediate = true;
    return in;
}

// Each branch divides by s, four times the component it solves for, so the branch is picked to
// keep s away from zero. A half turn about x has the diagonal (1, -1, -1) and trace -1: the trace
// formula would give s = 0, while the x branch gives s = 4 and q.x = 1.
Quat QuatOfMatrix(const Mat44& m) {
    const float trace = m.r[0].x + m.r[1].y + m.r[2].z;
    Quat q;
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(m.r[1].z - m.r[2].y) / s, (m.r[2].x - m.r[0].z) / s, (m.r[0].y - m.r[1].x) / s, 0.25f * s};
    } else if (m.r[0].x > m.r[1].y && m.r[0].x > m.r[2].z) {
        const float s = std::sqrt(1.0f + m.r[0].x - m.r[1].y - m.r[2].z) * 2.0f;
        q = {0.25f * s, (m.r[1].x + m.r[0].y) / s, (m.r[2].x + m.r[0].z) / s, (m.r[1].z - m.r[2].y) / s};
    } else if (m.r[1].y > m.r[2].z) {
        const float s = std::sqrt(1.0f + m.r[1].y - m.r[0].x - m.r[2].z) * 2.0f;
        q = {(m.r[1].x + m.r[0].y) / s, 0.25f * s, (m.r[2].y + m.r[1].z) / s, (m.r[2].x - m.r[0].z) / s};
    } else {
        const float s = std::sqrt(1.0f + m.r[2].z - m.r[0].x - m.r[1].y) * 2.0f;
        q = {(m.r[2].x + m.r[0].z) / s, (m.r[2].y + m.r[1].z) / s, 0.25f * s, (m.r[0].y - m.r[1].x) / s};
    }
    return q;
}

// The grip pose with the scratch variables, placed at the hero's position.
CHandSample PlacedPose(IHandPoseSampler& sampler, const CAnimVarList& variables, const Vec4& hero) {
    Mat44 pose = kMat44Identity;
    sampler.GripPose(variables, pose);
    CHandSample sample;
    sample.position = {pose.r[3].x + hero.x, pose.r[3].y + hero.y, pose.r[3].z + hero.z, pose.r[3].w};
    const Quat q = QuatOfMatrix(pose);
    sample.rotation = {q.x, q.y, q.z, q.w};
    return sample;
}

}  // namespace

CHandSurfaceBuild BuildConstraintSurfaces(CHandlingConstraintSurfaces& table, uint32_t classCode,
                                          const CPureDynHandlingHandler& handler, IHandPoseSampler& sampler,
                                          CAnalogBlend& analog, const Vec4& heroPosition) {
    CHandSurfaceBuild build;
    // Both early exits come before the reset below and leave `analog` as the caller passed it.
    if (handler.analogics.count <= 0) return build;
    if (table.FindGroup(classCode)) {
        build.result = EHandSurfaceBuild::kExisting;
        return build;
    }
    // The behaviour's analog state starts from rest.
    analog = CAnalogBlend{};
    EvaluateAnalogBlend(analog, nullptr, ImmediateInput(kVec4Zero, kAnalogBlendVariables), CAnalogSector{});
    int64_t ids[kSurfaceCombinationRoom] = {};
    int32_t inputs[kSurfaceCombinationRoom] = {};
    int32_t n = 0;
    CAnimVarList scratch;
    for (int32_t a = 0; a < handler.analogics.count; ++a) {
        const CPureDynHandlingMovement* record = handler.analogics.items[a].movement;
        if (!record) continue;
        for (const int64_t main : kSurfaceMainAnims) {
            SetAnimId(scratch, "$Right", static_cast<int64_t>(record->anim));
            SetAnimId(scratch, "$Main", main);
            scratch.SetFloat("$_MainBlendWalkRun", 0.0f);
            if (!sampler.Resolves(scratch)) continue;
            // Sampling order decides who gets the room: two records that each resolve with all 9
            // animations make 18 pairings, of which 13 are kept and 5 only counted.
            if (n == kSurfaceCombinationRoom) {
                ++build.dropped;
                continue;
            }
            ids[n] = main;
            inputs[n] = sampler.BlendInputs(scratch);
            ++n;
        }
    }
    CConstraintSurfaceGroup* group = table.AddGroup(n);
    if (!group) {
        build.result = EHandSurfaceBuild::kRefused;
        return build;
    }
    group->handlerKey = classCode;
    build.result = EHandSurfaceBuild::kBuilt;
    build.surfaces = n;
    for (int32_t a = 0; a < handler.analogics.count; ++a) {
        const CPureDynHandlingMovement* record = handler.analogics.items[a].movement;
        if (!record) continue;
        const auto* analogRecord = record->type == CPureDynHandlingMovement::kAnalogic
                                       ? static_cast<const CPureDynAnalogicMovement*>(record)
                                       : nullptr;
        // The octant bits of the input word start at bit 5, so the shift brings the first one to
        // bit 0. A record of another kind has no such word and uses an empty mask.
        const CAnalogSector sector =
            AnalogSectorFromMask(analogRecord ? (analogRecord->keepOctanZone & kInputOctantMask) >> 5 : 0);
        SetAnimId(scratch, "$Right", static_cast<int64_t>(record->anim));
        CConstraintSurface* surface = group->first;
        for (int32_t k = 0; k < n && surface; ++k, surface = surface->next) {
            // The surface list is walked again for each record, so rows already allocated are
            // reused. The 8 and 64 must match the loop bounds below.
            if (surface->rowCount == 0) surface->AllocRows(8, 64);
            SetAnimId(scratch, "$Main", ids[k]);
            scratch.SetFloat("$_MainBlendWalkRun", 0.0f);
            if (k == 0)
                surface->flags |= CConstraintSurface::kDefaultSurface;
            else
                surface->key = static_cast<uint32_t>(ids[k]);
            // A local blend, new for each surface, keeps the sampling out of the caller's
            // `analog`.
            CAnalogBlend blend;
            EvaluateAnalogBlend(blend, &scratch, ImmediateInput(kVec4Zero, inputs[k]), sector);
            const CHandSample base = PlacedPose(sampler, scratch, heroPosition);
            surface->basePosition = base.position;
            surface->baseRotation = base.rotation;
            if (!surface->rows) continue;
            // Ring 0 has magnitude 0.125 and ring 7 reaches 1; d = 16 is a quarter turn and puts
            // the stick on +x. The centred stick is covered by the base pose.
            for (uint32_t r = 0; r < 8; ++r) {
                const float magnitude = static_cast<float>(r + 1) * 0.125f;
                for (uint32_t d = 0; d < 64; ++d) {
                    const float angle = static_cast<float>(d) * 0.015625f * kSurfaceTwoPi;
                    const Vec4 stick = {std::sin(angle) * magnitude, 0.0f, std::cos(angle) * magnitude, 0.0f};
                    EvaluateAnalogBlend(blend, &scratch, ImmediateInput(stick, inputs[k]), sector);
                    surface->At(r, d) = PlacedPose(sampler, scratch, heroPosition);
                }
            }
        }
    }
    return build;
}
