/*
 * Turns an effect's live particles into vertices and passes the finished runs on for drawing.
 * PrepareRenderers walks the enabled systems and their renderers, animates and sorts the
 * particles, fills one vertex per particle in three passes and a closing loop, and leaves a draw
 * record per renderer. Submit walks the same systems later and passes those records on, so a
 * prepare has to come before it. PrepareDraw and DrawImmediate differ only in where the vertices
 * go: the caller's area or the effect's own array. Curves and sorting change the particle array
 * itself, not a copy.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/fx/particles/prt_kernels.h"
#include "engine/fx/particles/prt_manager.h"

namespace {

// Heap sort of particle indices on (key, slot index): equal keys keep the order of their slots.
void DrawHeapSort(uint32_t* order, uint32_t n, const float* keys, const oxPrtParticle* particles,
                  bool descending) {
    // order holds places in the particle array and keys is read by place, while ties go to index,
    // the slot number that travels with the particle. A descending sort compares negated keys, so
    // ties still run upwards by slot.
    auto less = [&](uint32_t a, uint32_t b) {
        const float ka = descending ? -keys[a] : keys[a], kb = descending ? -keys[b] : keys[b];
        if (ka != kb) return ka < kb;
        return particles[a].index < particles[b].index;
    };
    // Sinks the entry at start until neither child sorts after it, within the first end entries. A
    // NaN key compares false both ways, so it can spoil the order, but the end tests still keep
    // the walk inside the array.
    auto sift = [&](uint32_t start, uint32_t end) {
        uint32_t root = start;
        for (;;) {
            uint32_t child = 2 * root + 1;
            if (child >= end) return;
            if (child + 1 < end && less(order[child], order[child + 1])) ++child;
            if (!less(order[root], order[child])) return;
            std::swap(order[root], order[child]);
            root = child;
        }
    };
    // Builds the heap from the last parent back: with n = 5 it sinks places 1 and 0, as 2 to 4
    // have no children.
    for (uint32_t start = n / 2; start-- > 0;)
        sift(start, n);
    // The largest entry left goes behind the shrinking heap each time, which leaves order
    // ascending.
    for (uint32_t end = n; end > 1; --end) {
        std::swap(order[0], order[end - 1]);
        sift(0, end - 1);
    }
}

// The texture rectangle of a sheet frame: u0, v0, u1, v1.
void SheetFrame(const oxPrtRenderer& r, const oxPrtParticle& p, float rect[4]) {
    const uint32_t columns = std::max<uint32_t>(r.columns, 1), rows = std::max<uint32_t>(r.rows, 1);
    uint32_t frame = p.firstFrame;
    if (p.runLength > 0 && p.frameCount > 0) {
        const float elapsed = std::max(p.age, 0.0f) * float(p.frameRate);
        // An elapsed value that is not finite or reaches 1e9 gives step 0, because converting it
        // to uint32_t could be out of range.
        uint32_t step = std::isfinite(elapsed) && elapsed < 1e9f ? uint32_t(elapsed) % p.runLength : 0;
        // With frameCount 4 and runLength 8, step 5 becomes 8 - 1 - 5 = 2, so the run shows steps
        // 0 1 2 3 3 2 1 0.
        if (step >= p.frameCount) step = p.runLength - 1 - step;  // the way back of a ping-pong run
        // Worked out in 64 bits; a result below zero wraps to a huge frame number, which the clamp
        // below turns into the last frame.
        frame = uint32_t(int64_t(p.firstFrame) + int64_t(p.frameStep) * int64_t(step));
    }
    frame = std::min(frame, columns * rows - 1);
    // In a sheet of 4 columns and 2 rows, frame 5 is column 1 of row 1: u runs from 0.25 to 0.5
    // and v from 0.5 to 1.
    rect[0] = float(frame % columns) / float(columns);
    rect[1] = float(frame / columns) / float(rows);
    rect[2] = rect[0] + 1.0f / float(columns);
    rect[3] = rect[1] + 1.0f / float(rows);
}

}  // namespace

// Runs one pass over count particles, vertex i taking its values from particle i. Each op writes
// its own vertex fields (spin; visibility, unused and texture corners; colours) and reads none of
// another's, and an unknown op writes nothing. Positions and sizes are left to the closing loop of
// PrepareRenderers.
void PrtVertexKernel(uint32_t op, const PrtPassContext& c, oxGfxParticle* vertices,
                     const oxPrtParticle* particles, uint32_t count) {
    const oxPrtRenderer& r = *c.renderer;
    switch (op) {
        case kPrtRotationPass:
            for (uint32_t i = 0; i < count; ++i) {
                const oxPrtParticle& p = particles[i];
                // The low 16 bits of the particle's stored random word give a value in 0..1,
                // shared by angle and spin. Nothing is drawn anew here, so a particle does not
                // flicker between frames while its word stays the same.
                const float pick = float(p.random & 0xFFFF) / 65535.0f;
                float angle = r.angle[0];
                if (r.geometryFlags & kPrtGeometryAngleRange)
                    angle = r.angle[0] + (r.angle[1] - r.angle[0]) * pick;
                float spin = r.spin[0] + (r.spin[1] - r.spin[0]) * pick;
                if ((r.geometryFlags & kPrtGeometryRandomSpin) && (p.random & 0x20)) spin = -spin;
                if (r.rotationMode == 0) {
                    // Mode 0 spreads the spin over the whole life: spin 3 at age 1 of lifetime 2
                    // adds 1.5. Mode 1 below takes spin per unit of age.
                    angle += p.lifetime != 0.0f ? spin * p.age / p.lifetime : 0.0f;
                } else if (r.rotationMode == 1) {
                    angle += spin * p.age;
                } else {
                    // The other modes turn the sprite along its velocity on screen. Mode 3 first
                    // takes off the camera's velocity, its motion divided by the time step, which
                    // needs a step above zero.
                    float v[3] = {p.velocity[0], p.velocity[1], p.velocity[2]};
                    if (r.rotationMode == 3 && c.timeStep > 0.0f) {
                        v[0] -= c.cameraMotion.x / c.timeStep;
                        v[1] -= c.cameraMotion.y / c.timeStep;
                        v[2] -= c.cameraMotion.z / c.timeStep;
                    }
                    const Mat44& m = c.view;
                    // Only the first three rows of the view apply: a velocity is a direction and
                    // must not pick up the translation in r[3].
                    const float x = v[0] * m.r[0].x + v[1] * m.r[1].x + v[2] * m.r[2].x;
                    const float y = v[0] * m.r[0].y + v[1] * m.r[1].y + v[2] * m.r[2].y;
                    // The floor avoids a division by zero; with no motion on screen y / length is
                    // 0 and the angle is a quarter turn.
                    const float length = std::max(std::sqrt(x * x + y * y), 0.000001f);
                    float a = std::acos(std::clamp(y / length, -1.0f, 1.0f));
                    // acos gives only 0..pi away from the view's y axis, so the sign of x has to
                    // tell the two sides apart.
                    if (x < 0.0f) a = -a;
                    // Mode 3 makes opposite directions look alike: an angle of 2.5 folds to 2.5 -
                    // pi, about -0.64.
                    if (r.rotationMode == 3 && std::fabs(a) > 0.5f * kPi) a += a > 0.0f ? -kPi : kPi;
                    angle += a;
                }
                // The bits are copied as they stand, with no numeric conversion to the field's own
                // type.
                std::memcpy(&vertices[i].spin, &angle, sizeof(angle));
            }
            break;
        case kPrtGeometryPass: {
            for (uint32_t i = 0; i < count; ++i) {
                oxGfxParticle& v = vertices[i];
                const oxPrtParticle& p = particles[i];
                v.visibility = 1.0f;
                v.unused = 0;
                float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
                if (uint32_t(r.columns) * r.rows > 1) SheetFrame(r, p, rect);
                // Corner k of a camera-facing sprite: (0,1), (1,1), (0,0), (1,0); of an oriented quad
                // (0,0), (0,1), (1,0), (1,1).
                static const float kFacing[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
                static const float kOriented[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
                const auto& corners = r.mode == 3 ? kOriented : kFacing;
                for (int k = 0; k < 4; ++k) {
                    v.texCoords[k][0] = rect[0] + (rect[2] - rect[0]) * corners[k][0];
                    v.texCoords[k][1] = rect[1] + (rect[3] - rect[1]) * corners[k][1];
                }
            }
            break;
        }
        case kPrtColourPass:
            for (uint32_t i = 0; i < count; ++i) {
                oxGfxParticle& v = vertices[i];
                const oxPrtParticle& p = particles[i];
                uint8_t first[4], second[4];
                std::memcpy(first, p.colour, 4);
                std::memcpy(second, p.colour2, 4);
                if (p.source != 0 || c.mixColours) {
                    // The second colour blends in by its own alpha: it is 0 at birth, so a particle whose
                    // second colour nobody wrote keeps its own colour, as an emitter's own particle does.
                    // (The tint bytes are the curves' and the game's scale, applied below; as the weight
                    // they would replace a spawn source's particles with the empty second colour.)
                    const uint32_t w = p.colour2[3];
                    for (int k = 0; k < 4; ++k) {
                        // The weights add up to 255 but the divisor is 256, so results come out
                        // slightly lower: with w = 0, a channel of 255 gives 65025 / 256 = 254.
                        const uint8_t mixed = uint8_t((p.colour[k] * (255 - w) + p.colour2[k] * w) / 256);
                        first[k] = second[k] = mixed;
                    }
                }
                // The particle's tint applies first and the effect's colour second. Only the first
                // colour is scaled; the second goes out as the particle or the blend left it.
                for (int k = 0; k < 4; ++k)
                    first[k] = PrtEffectChannel(PrtTintChannel(first[k], p.tint[k]), c.colour[k]);
                std::memset(v.coloursA, 0, sizeof(v.coloursA));
                std::memset(v.coloursB, 0, sizeof(v.coloursB));
                // Without corner tints only entry 0 of each array carries a colour and the others
                // stay zero.
                std::memcpy(v.coloursA[0], first, 4);
                std::memcpy(v.coloursB[0], second, 4);
                if (r.geometryFlags & kPrtGeometryCornerTints) {
                    // The first three channels are scaled by the corner's tint, as in 200 x 128 >>
                    // 8 = 100, and the fourth is kept.
                    for (int corner = 0; corner < 4; ++corner) {
                        for (int k = 0; k < 3; ++k)
                            v.coloursA[corner][k] = uint8_t((uint32_t(first[k]) * r.tints[corner]) >> 8);
                        v.coloursA[corner][3] = first[3];
                    }
                }
            }
            break;
        default:
            break;
    }
}

void oxPrtEffect::PrepareDraw(const oxPrtView& view, oxGfxParticle* area, int32_t room) {
    PrepareRenderers(view, area, room);
}

void oxPrtEffect::DrawImmediate(const oxPrtView& view) {
    PrepareRenderers(view, vertices_.data(), int32_t(vertices_.size()));
}

// Does nothing, not even clear the records, until an image is bound and a particle buffer is set.
// room counts the vertices in area and is shared by the renderers in the order they are walked.
void oxPrtEffect::PrepareRenderers(const oxPrtView& view, oxGfxParticle* area, int32_t room) {
    if (!root_ || !particles_) return;
    const uint8_t debugView = oxParticlesManager::debugDraw.load(std::memory_order_relaxed) ? 1 : 0;
    // Cleared ahead of the skips below, so that a renderer not drawn this time leaves Submit an
    // empty record instead of the last frame's vertices.
    for (oxGfxParticleDrawRecord& record : records_) {
        record.count = 0;
        record.renderer = nullptr;
        record.debugView = 0;
    }
    int32_t used = 0;
    // The camera in the world for the lighting's batch function: the view matrix's inverse translation.
    Mat44 cameraMatrix = kMat44Identity;
    if (!Mat44Inverse(view.view, cameraMatrix)) cameraMatrix = kMat44Identity;
    const Vec4 camera = {cameraMatrix.r[3].x, cameraMatrix.r[3].y, cameraMatrix.r[3].z, 1.0f};
    for (int32_t s = 0; s < SystemCount(); ++s) {
        oxPrtSystem& system = System(s);
        if (!system.enabled) continue;
        const uint32_t* renderers = ListIndices(system.renderers);
        for (int32_t ri = 0; ri < system.renderers.count; ++ri) {
            const int32_t index = int32_t(renderers[ri]);
            oxPrtRenderer& r = Renderer(index);
            if (r.active != 1 || system.live <= 0) continue;
            oxGfxParticleDrawRecord& record = records_[size_t(index)];
            Mat44 second, world;
            std::memcpy(&second, r.second, sizeof(second));
            std::memcpy(&world, r.world, sizeof(world));
            // Set before the mode test, so renderers of other modes get their matrix although they
            // get no vertices here.
            record.rendererMatrix = r.space == 3 ? kMat44Identity : Mat44Mul(second, world);
            if (r.mode != 1 && r.mode != 3) continue;
            int32_t n = system.live;
            // The run is cut to the renderer's own limit, then to the room left: 500 live,
            // maxDrawn 300 and 200 vertices left draw 200. A maxDrawn of 0 or less sets no limit.
            if (r.maxDrawn > 0) n = std::min(n, r.maxDrawn);
            n = std::min(n, room - used);
            if (n <= 0) continue;
            // Curves animate the particle fields before anything reads them.
            const uint32_t* modifiers = ListIndices(system.modifiers);
            for (int32_t mi = 0; mi < system.modifiers.count; ++mi) {
                const oxPrtModifier& m = Modifier(int32_t(modifiers[mi]));
                if (!m.active || !(m.operations & kPrtOpCurves)) continue;
                for (int32_t ci = 0; ci < m.curveCount; ++ci) {
                    const oxPrtCurve& curve = m.curves[ci];
                    PrtCurveContext context;
                    std::memcpy(context.keys, At<float>(curve.keysOffset), sizeof(context.keys));
                    context.flags = curve.flags;
                    context.field = curve.field;
                    context.divisor = curve.divisor;
                    PrtRunCurve(context, particles_, uint32_t(n));
                }
            }
            record.renderer = &r;
            record.word = r.word;
            record.orientation = r.mode == 1 ? 0 : 1;
            record.sheet = uint32_t(r.columns) * r.rows > 1;
            // Turning can be left out only when the angle comes from age or lifetime and both
            // ranges are zero; the modes that follow the velocity need it even then.
            record.rotation = !((r.rotationMode == 0 || r.rotationMode == 1) && r.angle[0] == 0.0f &&
                                r.angle[1] == 0.0f && r.spin[0] == 0.0f && r.spin[1] == 0.0f);
            record.pivot = r.pivot[0] != 0.0f || r.pivot[1] != 0.0f;
            record.perCornerColours = (r.geometryFlags & kPrtGeometryCornerTints) ? 1 : 0;
            static const float kFacing[8] = {0, 1, 1, 1, 0, 0, 1, 0};
            static const float kOriented[8] = {0, 0, 0, 1, 1, 0, 1, 1};
            std::memcpy(record.corners, r.mode == 1 ? kFacing : kOriented, sizeof(record.corners));
            std::memcpy(record.centre, system.centre, sizeof(record.centre));
            record.radius = system.radius;
            // Sorting: by age or depth as the blend flags ask, equal keys in slot order.
            if (r.blendFlags & 0xF) {
                // The whole live range is sorted, not just n, so that a run cut short draws the
                // first n in sorted order.
                const uint32_t live = uint32_t(system.live);
                const bool byAge = r.blendFlags & (kPrtSortAgeAscending | kPrtSortAgeDescending);
                // When several sort bits are set, age ascending wins, then age descending, then
                // depth descending.
                const bool descending = (r.blendFlags & kPrtSortAgeAscending)      ? false
                                        : (r.blendFlags & kPrtSortAgeDescending)   ? true
                                        : (r.blendFlags & kPrtSortDepthDescending) ? true
                                                                                   : false;
                const Mat44& m = view.view;
                for (uint32_t i = 0; i < live; ++i) {
                    const float* p = particles_[i].position;
                    keys_[i] = byAge ? particles_[i].age
                                     : p[0] * m.r[0].z + p[1] * m.r[1].z + p[2] * m.r[2].z + m.r[3].z;
                    order_[i] = i;
                }
                DrawHeapSort(order_.data(), live, keys_.data(), particles_, descending);
                // Goes through scratch_, as writing in place would overwrite particles still to be
                // read. The particles really move, so afterwards a particle's place may differ
                // from its index.
                for (uint32_t i = 0; i < live; ++i)
                    scratch_[i] = particles_[order_[i]];
                std::copy(scratch_.begin(), scratch_.begin() + live, particles_);
            }
            PrtPassContext context{};
            context.renderer = &r;
            context.effect = this;
            context.system = &system;
            std::memcpy(context.colour, root_->colour, 4);
            context.view = view.view;
            context.cameraMotion = view.cameraMotion;
            context.timeStep = view.timeStep;
            context.mixColours = false;
            oxGfxParticle* vertices = area + used;
            for (uint32_t op : {kPrtRotationPass, kPrtGeometryPass, kPrtColourPass})
                PrtRunVertexPass(op, context, vertices, particles_, uint32_t(n));
            // The closing pass: positions and sprite sizes.
            for (int32_t i = 0; i < n; ++i) {
                const oxPrtParticle& p = particles_[i];
                oxGfxParticle& v = vertices[i];
                std::memcpy(v.position, p.position, sizeof(v.position));
                // A size byte of 255 means the full size: size 2 with stretch 1.5 gives width 3
                // and height 2, as stretch acts on the width alone.
                v.width = float(p.sizeBytes[0]) * p.size / 255.0f * r.stretch;
                v.height = float(p.sizeBytes[1]) * p.size / 255.0f;
                // source counts from 1, with 0 for none. The first emitter in the system's list
                // whose array reaches that number supplies the source; if none does, the size
                // stays.
                if (p.source != 0) {
                    const EmitterSide* side = nullptr;
                    for (int32_t ei = 0; ei < system.emitters.count && !side; ++ei) {
                        const EmitterSide& candidate = emitterSide_[ListIndices(system.emitters)[ei]];
                        if (candidate.sources && int32_t(p.source) <= candidate.sourceCount)
                            side = &candidate;
                    }
                    const oxPrtSpawnSource* source = side ? &side->sources[p.source - 1] : nullptr;
                    if (source && (source->flags & 16)) {
                        v.width *= source->sizeFactors[0];
                        v.height *= source->sizeFactors[1];
                    }
                }
            }
            PrtShadeBatch(lighting, vertices, n, camera, record.rendererMatrix);
            // Filled in at the end, so count stays 0 on the paths that leave early; advancing used
            // then starts the next renderer behind this run.
            record.vertices = vertices;
            record.count = n;
            record.debugView = debugView;  // drawn by the debug view when the run is submitted
            used += n;
        }
    }
}

// The view is not consulted: a bound effect counts as visible.
bool oxPrtEffect::IsVisible(const oxPrtView&) const {
    return root_ != nullptr;
}

// Passes on the record of each active renderer in an enabled system, empty ones included, as the
// last prepare left it.
void oxPrtEffect::Submit(void* context) {
    if (!root_) return;
    for (int32_t s = 0; s < SystemCount(); ++s) {
        const oxPrtSystem& system = System(s);
        if (!system.enabled) continue;
        const uint32_t* renderers = ListIndices(system.renderers);
        for (int32_t ri = 0; ri < system.renderers.count; ++ri) {
            const int32_t index = int32_t(renderers[ri]);
            if (Renderer(index).active != 1) continue;
            const oxGfxParticleDrawRecord& record = records_[size_t(index)];
            SubmitParticleDrawRecord(&records_[size_t(index)], context);
            // The hook is loaded once into a local, so the pointer tested is the one called even
            // if another thread changes it in between.
            if (record.debugView && record.count > 0 && record.renderer)
                if (oxPrtDebugDrawHook hook =
                        oxParticlesManager::debugDrawHook.load(std::memory_order_relaxed))
                    hook(record);
        }
    }
}
