/*
 * Advances one particle system by a time step: emitters run first, then forces gather in each live
 * particle, are integrated into velocity and position, and particles past their lifetime are
 * removed. PrtUpdateSystem fixes this order and sends its bulk steps through PrtRunSimulation,
 * with the operations that PrtSimulationKernel carries out; curves have a kernel of their own.
 * Live particles stay packed at the front of the effect's array, which is why a pointer and a
 * count are enough for the kernels. The bounding sphere and the triggers come last and work from
 * what ageing has left.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/fx/particles/prt_kernels.h"

namespace {

// The first entry of the list stands for all the system's renderers where a single space or sprite
// size is needed. A system without renderers gives null, which the callers test.
const oxPrtRenderer* FirstRenderer(const oxPrtEffect& effect, const oxPrtSystem& system) {
    return system.renderers.count >= 1 ? &effect.Renderer(int32_t(effect.ListIndices(system.renderers)[0]))
                                       : nullptr;
}

const oxPrtEmitter* FirstEmitter(const oxPrtEffect& effect, const oxPrtSystem& system) {
    return system.emitters.count >= 1 ? &effect.Emitter(int32_t(effect.ListIndices(system.emitters)[0]))
                                      : nullptr;
}

// Carries particles along with the emitter by adding a share of its displacement straight to their
// positions. No force is involved, so this works even for a system whose physics byte is zero.
void EmitterDrag(const oxPrtModifier& m, const oxPrtEmitter& emitter, oxPrtParticle* particles,
                 int32_t live) {
    const bool ageLimit = m.dragLimits & 1, distanceLimit = m.dragLimits & 2;
    // A limit that is switched on but zero ends the pass here, before anything below divides by
    // it.
    if ((m.dragLimits & 4) || (ageLimit && m.dragAgeLimit == 0.0f) ||
        (distanceLimit && m.dragDistanceLimit == 0.0f))
        return;
    const float* d = emitter.displacement;
    // The squared length, compared with a limit that is squared too, so no root is needed. With
    // displacement (3, 0, 4), q is 25; a limit of 100, strength 0.8 and fall-off give w = 0.8 * (1
    // - 0.25) = 0.6, which moves the particle by (1.8, 0, 2.4).
    const float q = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const bool falloff = m.dragOptions & 1;
    for (int32_t i = 0; i < live; ++i) {
        oxPrtParticle& p = particles[i];
        float w = m.dragStrength;
        if (distanceLimit)
            w = q > m.dragDistanceLimit ? 0.0f : falloff ? w * (1.0f - q / m.dragDistanceLimit) : w;
        // Starts from the w the distance limit left, so with fall-off the two reductions multiply.
        if (ageLimit) w = p.age > m.dragAgeLimit ? 0.0f : falloff ? w * (1.0f - p.age / m.dragAgeLimit) : w;
        for (int a = 0; a < 3; ++a)
            p.position[a] += d[a] * w;
    }
}

// Gives all the system's renderers the first emitter's matrix while the follow time lasts, then
// the identity. The time is advanced before the comparison, so the update that reaches
// followDuration already writes the identity. Without an emitter neither the time nor the
// renderers change.
void FollowOne(oxPrtEffect& effect, oxPrtSystem& system, oxPrtModifier& m, float step, bool advance) {
    const oxPrtEmitter* emitter = FirstEmitter(effect, system);
    if (!emitter) return;
    if (advance) m.followElapsed += step;
    const uint32_t* renderers = effect.ListIndices(system.renderers);
    for (int32_t i = 0; i < system.renderers.count; ++i) {
        oxPrtRenderer& r = effect.Renderer(int32_t(renderers[i]));
        if (m.followElapsed < m.followDuration)
            std::memcpy(r.second, emitter->matrix, sizeof(r.second));
        else
            std::memcpy(r.second, &kMat44Identity, sizeof(r.second));
        r.cached = 0;
    }
}

// Works in two passes per trigger: the first stops targets whose time or parent particle has run
// out, the second hands idle targets to newly born particles. In this order a target stopped here
// can be started again in the same call.
void RunTriggers(oxPrtEffect& effect, oxPrtSystem& system) {
    const uint32_t* triggers = effect.ListIndices(system.triggers);
    oxPrtParticle* particles = effect.Particles();
    const int32_t capacity = effect.Capacity();
    for (int32_t t = 0; t < system.triggers.count; ++t) {
        oxPrtTrigger& trigger = effect.Trigger(int32_t(triggers[t]));
        if (!trigger.enabled || (trigger.targetKind != 1 && trigger.targetKind != 2)) continue;
        const uint32_t* targets = effect.At<uint32_t>(trigger.targetsOffset);
        auto parentOf = [&](int32_t i) -> uint32_t& {
            return trigger.targetKind == 1 ? effect.Emitter(int32_t(targets[i])).parent
                                           : effect.Modifier(int32_t(targets[i])).parent;
        };
        auto stop = [&](int32_t i) {
            parentOf(i) = 0;
            if (trigger.targetKind == 1)
                effect.Emitter(int32_t(targets[i])).active = 0;
            else
                effect.Modifier(int32_t(targets[i])).active = 0;
        };
        for (int32_t i = 0; i < trigger.targetCount; ++i) {
            uint32_t& parent = parentOf(i);
            float& timer = trigger.targetKind == 1 ? effect.Emitter(int32_t(targets[i])).runTimer
                                                   : effect.Modifier(int32_t(targets[i])).runTimer;
            if (parent == 1) {
                // The timer is tested before it grows. From 0 with a step of 0.5 and a duration of
                // 1, three calls raise it to 1.5 and the fourth stops the target.
                if (timer > trigger.duration)
                    stop(i);
                else
                    timer += system.currentStep;
            } else if (parent > 1) {
                // Undoes the offset of 2 that keeps slot numbers apart from the values 0 and 1:
                // parent 7 means slot 5. A slot outside the array counts as dead, which stops the
                // target.
                const int64_t slot = int64_t(parent) - 2;
                const uint8_t state = particles && slot < capacity ? particles[slot].state : kPrtDead;
                if (state != kPrtAlive && state != kPrtBorn) stop(i);
            }
        }
        if (trigger.event != 1 || !particles) continue;
        for (int32_t s = 0; s < capacity; ++s) {
            const oxPrtParticle& p = particles[s];
            if (p.marker != kPrtSlotUsed || p.state == 2 || p.state == 3 || p.state == 4) continue;
            // Newly born particles are counted off between starts: with a reload of 2, one
            // particle starts a target, the next two are passed over and the following one starts
            // the next. The count is reloaded even when no target turns out to be idle.
            if (trigger.countdown != 0) {
                --trigger.countdown;
                continue;
            }
            trigger.countdown = trigger.reload;
            for (int32_t i = 0; i < trigger.targetCount; ++i) {
                // A nonzero parent means the target is already running. The break below limits
                // each particle to one target, so further idle ones wait for later particles.
                if (parentOf(i) != 0) continue;
                parentOf(i) = uint32_t(s) + 2;
                if (trigger.targetKind == 1) {
                    oxPrtEmitter& e = effect.Emitter(int32_t(targets[i]));
                    e.runTimer = 0.0f;
                    e.active = 1;
                    e.triggerWord = 0;
                    // Elements 12 to 14 are the matrix's translation: the emitter is placed where
                    // the particle is at the moment of the start.
                    for (int a = 0; a < 3; ++a)
                        e.matrix[12 + a] = p.position[a];
                } else {
                    oxPrtModifier& m = effect.Modifier(int32_t(targets[i]));
                    m.runTimer = 0.0f;
                    m.active = 1;
                }
                break;
            }
        }
    }
    if (effect.Root()) effect.Root()->status = 4;
}

}  // namespace

// Applies one operation to a run of particles. The meaning of params.v depends on the operation,
// and result is written only by the prepare and bound operations, which both accept null for it.
void PrtSimulationKernel(uint32_t op, const PrtSimParams& params, oxPrtParticle* particles, uint32_t count,
                         PrtSimResult* result) {
    const float* v = params.v;
    switch (op) {
        case kPrtPrepare: {
            uint32_t oldest = 0;
            float greatest = -99.0f;
            for (uint32_t i = 0; i < count; ++i) {
                oxPrtParticle& p = particles[i];
                // Saves the position from before this step's motion and clears the force, because
                // the force operations add to it and would otherwise build on the last update's
                // sum.
                std::memcpy(p.start, p.position, sizeof(p.start));
                std::memset(p.force, 0, sizeof(p.force));
                // The strict comparison keeps the first of equally old particles; an empty run
                // answers index 0.
                if (p.age > greatest) {
                    greatest = p.age;
                    oldest = i;
                }
            }
            if (result) result->oldest = oldest;
            break;
        }
        case kPrtAccelerate:
            for (uint32_t i = 0; i < count; ++i) {
                float* f = particles[i].force;
                f[0] += v[0], f[1] += v[1], f[2] += v[2], f[3] = 0.0f;
            }
            break;
        case kPrtDrag:
            for (uint32_t i = 0; i < count; ++i) {
                oxPrtParticle& p = particles[i];
                // The force opposes the velocity relative to the wind in v[0..2]. For a velocity
                // of 5 along x, wind 1, particle drag 0.5 and coefficient 1.5, it is (5 - 1) * -2
                // = -8.
                const float k = -(p.drag + v[3]);
                for (int a = 0; a < 3; ++a)
                    p.force[a] += (p.velocity[a] - v[a]) * k;
                p.force[3] = 0.0f;
            }
            break;
        case kPrtSwirl:
            for (uint32_t i = 0; i < count; ++i) {
                oxPrtParticle& p = particles[i];
                const float* u = p.velocity;
                // The cross product of velocity and swirl vector: at right angles to the velocity,
                // so it bends the path. Velocity (1, 0, 0) with swirl (0, 0, 2) adds (0, -2, 0).
                p.force[0] += u[1] * v[2] - u[2] * v[1];
                p.force[1] += u[2] * v[0] - u[0] * v[2];
                p.force[2] += u[0] * v[1] - u[1] * v[0];
                p.force[3] = 0.0f;
            }
            break;
        case kPrtIntegrate: {
            const float dt = v[0];
            for (uint32_t i = 0; i < count; ++i) {
                oxPrtParticle& p = particles[i];
                // With no counted force pass the velocity stays as it is, and the particle still
                // moves by it below.
                if (params.passes >= 1) {
                    const float k = p.inverseMass * dt;
                    for (int a = 0; a < 3; ++a)
                        p.velocity[a] += p.force[a] * k;
                }
                // Uses the velocity just updated. The multiplier scales the distance moved but not
                // the stored velocity, so it does not build up from step to step.
                const float k = p.velocityMultiplier * dt;
                for (int a = 0; a < 3; ++a)
                    p.position[a] += p.velocity[a] * k;
                p.velocity[3] = p.position[3] = 0.0f;
            }
            break;
        }
        case kPrtBound: {
            if (count == 0 || !result) break;
            float lo[3], hi[3];
            for (int a = 0; a < 3; ++a)
                lo[a] = hi[a] = particles[0].position[a];
            for (uint32_t i = 0; i < count; ++i) {
                const oxPrtParticle& p = particles[i];
                // A size byte of 255 stands for the full size, and 1/510 turns it into half of
                // that: byte 255 with size 2 gives 1. Width is also scaled by v[2], and the
                // magnitudes of v[0] and v[1] widen the two extents.
                const float r1 = float(p.sizeBytes[0]) * p.size * (1.0f / 510.0f) * v[2] + std::fabs(v[0]);
                const float r2 = float(p.sizeBytes[1]) * p.size * (1.0f / 510.0f) + std::fabs(v[1]);
                const float r = std::max(r1, r2);
                for (int a = 0; a < 3; ++a) {
                    lo[a] = std::min(lo[a], p.position[a] - r);
                    hi[a] = std::max(hi[a], p.position[a] + r);
                }
            }
            float d2 = 0.0f;
            for (int a = 0; a < 3; ++a) {
                result->bound[a] = (lo[a] + hi[a]) * 0.5f;
                d2 += (hi[a] - lo[a]) * (hi[a] - lo[a]);
            }
            // Half the box's diagonal, so the sphere around the centre encloses the whole box.
            result->bound[3] = 0.5f * std::sqrt(d2);
            break;
        }
        default:
            break;
    }
}

// Evaluates a 16-key curve per particle and writes the value into the record at the byte offset
// c.field, which must leave room for it inside the record. If several input flags are set, the
// first one tested wins.
void PrtCurveKernel(const PrtCurveContext& c, oxPrtParticle* particles, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        oxPrtParticle& p = particles[i];
        float x = 0.0f;
        if (c.flags & kPrtCurveAge)
            x = p.lifetime != 0.0f ? p.age / p.lifetime : 1.0f;
        else if (c.flags & kPrtCurveDistance)
            x = std::sqrt(p.position[0] * p.position[0] + p.position[1] * p.position[1] +
                          p.position[2] * p.position[2]);
        else if (c.flags & kPrtCurveDistanceXZ)
            x = std::sqrt(p.position[0] * p.position[0] + p.position[2] * p.position[2]);
        else if (c.flags & kPrtCurveSize)
            x = p.size;
        x = std::clamp(x, 0.0f, 1.0f);
        // clamp lets a NaN through, and this turns it into 0 before the conversion to an integer.
        if (!(x == x)) x = 0.0f;
        const float scaled = c.segments * x;
        // With 15 segments, age 3 of lifetime 12 gives x = 0.25 and scaled = 3.75: key 3 plus
        // three quarters of the way to key 4. Index 15 takes the last key as it is, since there is
        // no key after it.
        const int32_t k = std::clamp(int32_t(scaled), 0, 15);
        float value;
        if (k == 15) {
            value = c.keys[15];
        } else {
            float part = (scaled - float(k)) * (c.keys[k + 1] - c.keys[k]);
            if (!(c.flags & kPrtCurveAge) && c.divisor != 0.0f) part /= c.divisor;
            value = c.keys[k] + part;
        }
        auto* field = reinterpret_cast<uint8_t*>(&p) + c.field;
        // Written as a negated test so that NaN becomes 0 as well; the conversion then only sees
        // values between 0 and 255 and drops the fraction.
        if (c.flags & kPrtCurveByte) {
            *field = !(value > 0.0f) ? 0 : value >= 255.0f ? 255 : uint8_t(value);
        } else {
            std::memcpy(field, &value, sizeof(value));
        }
    }
}

// Does the renderer-follow part of an update without simulating. With advance false the matrices
// are refreshed but no follow time is used up.
void PrtFollowRenderers(oxPrtEffect& effect, oxPrtSystem& system, float step, bool advance) {
    const uint32_t* modifiers = effect.ListIndices(system.modifiers);
    for (int32_t i = 0; i < system.modifiers.count; ++i) {
        oxPrtModifier& m = effect.Modifier(int32_t(modifiers[i]));
        if (m.active && (m.operations & kPrtOpRendererFollow)) FollowOne(effect, system, m, step, advance);
    }
}

void PrtUpdateSystem(oxPrtEffect& effect, oxPrtSystem& system, float step) {
    system.cleared68 = 0.0f;
    system.currentStep = step;
    const oxPrtRenderer* firstRenderer = FirstRenderer(effect, system);
    const uint32_t* emitters = effect.ListIndices(system.emitters);
    for (int32_t i = 0; i < system.emitters.count; ++i) {
        oxPrtEmitter& e = effect.Emitter(int32_t(emitters[i]));
        // Emitters run before system.live is read, so a particle they add takes part in this whole
        // update.
        if (e.active) PrtRunEmitter(effect, system, e, firstRenderer, step);
    }
    oxPrtParticle* particles = effect.Particles();
    // Without particle storage the update ends here, and the triggers are not run either.
    if (!particles) return;
    PrtSimResult result;
    PrtRunSimulation(kPrtPrepare, PrtSimParams{}, particles, uint32_t(std::max(system.live, 0)), &result);
    system.oldest = int16_t(result.oldest & 0xFFFF);
    if (system.live > 0) {
        const uint32_t live = uint32_t(system.live);
        int32_t passes = 0;
        if (system.physics &&
            (std::fabs(system.gravity[0]) > 0.0001f || std::fabs(system.gravity[1]) > 0.0001f ||
             std::fabs(system.gravity[2]) > 0.0001f)) {
            PrtSimParams g;
            std::memcpy(g.v, system.gravity, sizeof(system.gravity));
            PrtRunSimulation(kPrtAccelerate, g, particles, live, nullptr);
            passes = 1;
        }
        const uint32_t* modifiers = effect.ListIndices(system.modifiers);
        for (int32_t i = 0; i < system.modifiers.count; ++i) {
            const int32_t index = int32_t(modifiers[i]);
            oxPrtModifier& m = effect.Modifier(index);
            if (!m.active) continue;
            PrtSimParams params;
            if (m.operations & kPrtOpAccelerate) {
                std::memcpy(params.v, m.acceleration, sizeof(m.acceleration));
                PrtRunSimulation(kPrtAccelerate, params, particles, live, nullptr);
            }
            if (m.operations & kPrtOpDrag) {
                std::memcpy(params.v, m.wind, sizeof(m.wind));
                params.v[3] = m.dragCoefficient;
                PrtRunSimulation(kPrtDrag, params, particles, live, nullptr);
                ++passes;
            }
            if (m.operations & kPrtOpSwirl) {
                std::memcpy(params.v, m.swirl, sizeof(m.swirl));
                params.v[3] = 0.0f;
                PrtRunSimulation(kPrtSwirl, params, particles, live, nullptr);
                ++passes;
            }
            if (m.operations & kPrtOpCallback) {
                // Looked up by the modifier's index in the effect's table, not through the record,
                // whose callbackSlot is not read.
                if (oxPrtModifierCallback callback = effect.ModifierCallback(index))
                    for (uint32_t k = 0; k < live; ++k)
                        callback(system, m, particles[k]);
                ++passes;
            }
            if ((m.operations & kPrtOpEmitterDrag) && FirstEmitter(effect, system)) {
                EmitterDrag(m, *FirstEmitter(effect, system), particles, system.live);
                ++passes;
            }
            if ((m.operations & kPrtOpRendererFollow) && FirstEmitter(effect, system)) {
                FollowOne(effect, system, m, step, true);
                ++passes;
            }
        }
        // The media the game gave the system (a smoke volume's flow) move the particles first.
        const int32_t group = effect.IndexOf(system);
        if (group < effect.RenderGroupCount()) {
            oxPrtSpace space;
            // The identity matrices stay for a system without a renderer and for space 3. Follow
            // modifiers have run by now, so the second matrix is the one of this update; if the
            // product cannot be inverted, toLocal falls back to the identity.
            if (firstRenderer && firstRenderer->space != 3) {
                Mat44 second, world;
                std::memcpy(&second, firstRenderer->second, sizeof(second));
                std::memcpy(&world, firstRenderer->world, sizeof(world));
                space.toWorld = Mat44Mul(second, world);
                if (!Mat44Inverse(space.toWorld, space.toLocal)) space.toLocal = kMat44Identity;
            }
            PrtApplyMedia(effect.RenderGroup(group), particles, system.live, space);
        }
        if (system.physics) {
            PrtSimParams integrate;
            integrate.passes = passes;
            integrate.v[0] = step;
            PrtRunSimulation(kPrtIntegrate, integrate, particles, live, nullptr);
        }
        // Ageing: the dying particle's slot takes the last live one, which is examined in its turn.
        for (int32_t i = 0; i < system.live;) {
            oxPrtParticle& p = particles[i];
            p.age += system.currentStep;
            // A particle whose age equals its lifetime lives one more update; a negative age ends
            // it at once.
            if (!(p.age > p.lifetime) && !(p.age < 0.0f)) {
                ++i;
                continue;
            }
            p.marker = kPrtSlotFree;
            // Must come before the swap: p refers to slot i, which holds a different particle
            // afterwards.
            effect.LeaveCell(system, p);
            const int32_t last = system.live - 1;
            // With five live particles and slot 1 dying, slot 4 moves into slot 1, live drops to 4
            // and i stays at 1. This keeps the live ones packed at the front.
            if (i != last) std::swap(particles[i], particles[last]);
            particles[last].state = kPrtDead;
            if (!(system.flags & kPrtSystemNoRecycling)) system.budget += 1;
            system.live -= 1;
        }
    }
    // Measured after ageing, so removed particles do not widen the sphere. When none are left, the
    // centre and radius keep their previous values.
    if (system.live > 0) {
        if (firstRenderer) {
            PrtSimParams bound;
            bound.v[0] = firstRenderer->geometryParams[0];
            bound.v[1] = firstRenderer->geometryParams[1];
            bound.v[2] = firstRenderer->stretch;
            PrtRunSimulation(kPrtBound, bound, particles, uint32_t(system.live), &result);
            std::memcpy(system.centre, result.bound, sizeof(system.centre));
            system.radius = result.bound[3];
        } else {
            // Without a renderer there are no sprite sizes to bound: the sphere is the first particle.
            std::memcpy(system.centre, particles[0].position, sizeof(system.centre));
            system.radius = 0.0f;
        }
    }
    // Runs after ageing, so a target whose parent slot was just marked dead is stopped in this
    // same update.
    RunTriggers(effect, system);
    // A particle is new for one update only: the triggers have seen it.
    for (int32_t i = 0; i < system.live; ++i)
        if (particles[i].state == kPrtBorn) particles[i].state = kPrtAlive;
}
