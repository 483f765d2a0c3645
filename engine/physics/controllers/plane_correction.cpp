/*
 * Gathers the planes that take part into compact arrays on the stack, relaxes their multipliers
 * against each other and sums the normals weighted by them. No heap memory is used, and the result
 * depends on the entries' order, since the sweep count is fixed.
 */
#include "engine/physics/controllers/plane_correction.h"

Vec4 SolvePlaneCorrection(const CPlaneCorrectionEntry* entries, int32_t count, float* lambdas) {
    // Kept on the stack: at most ten planes.
    const Vec4* normals[kPlaneCorrectionMax];
    float depth[kPlaneCorrectionMax];
    float lambda[kPlaneCorrectionMax];
    float gram[kPlaneCorrectionMax][kPlaneCorrectionMax];
    int32_t m = 0;
    for (int32_t i = 0; entries && i < count && m < kPlaneCorrectionMax; ++i) {
        // Written as a negated test so that a NaN depth is left out as well.
        if (!(entries[i].depth >= 0.0f)) continue;
        normals[m] = &entries[i].normal;
        depth[m] = entries[i].depth;
        lambda[m] = entries[i].depth;
        ++m;
    }
    Vec4 out{0, 0, 0, 0};
    if (m == 0) return out;
    for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < m; ++j)
            gram[i][j] = i == j ? 1.0f : Vec4DotXYZ(*normals[i], *normals[j]);
    for (int32_t sweep = 0; sweep < 4; ++sweep) {
        for (int32_t i = 0; i < m; ++i) {
            float sum = 0.0f;
            for (int32_t j = 0; j < m; ++j)
                if (j != i) sum += gram[i][j] * lambda[j];
            // The unit diagonal spares a division. Two planes of depth 1 whose normals have dot
            // product 0.5 start at 1 and 1; the first sweep gives 0.5, then 0.75 from that new
            // value.
            lambda[i] = depth[i] - sum;
        }
    }
    for (int32_t i = 0; i < m; ++i) {
        out.x += lambda[i] * normals[i]->x;
        out.y += lambda[i] * normals[i]->y;
        out.z += lambda[i] * normals[i]->z;
        if (lambdas) lambdas[i] = lambda[i];
    }
    return out;
}
