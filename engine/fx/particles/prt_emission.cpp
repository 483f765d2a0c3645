/*
 * Turns elapsed time into new particles and gives them their starting state. PrtRunEmitter counts
 * the emission periods that fall due in a step, SpawnParticle claims the slot just past the live
 * range, and InitParticle fills it from a point on the shape, a direction and the distributions.
 * The random values come from the state word in the emitter, so the order and number of draws
 * decide the outcome: one draw added or moved changes the values after it. PrtResetEmitter derives
 * the period that PrtRunEmitter counts with, so it has to come first.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/fx/particles/prt_kernels.h"

namespace {

constexpr int32_t kMostPeriods = 4096;

struct PrtVec3 {
    float x, y, z;
};

PrtVec3 EmitCross(const PrtVec3& a, const PrtVec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float EmitLength(const PrtVec3& a) {
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}

// A zero vector comes back unchanged instead of being divided by zero, so callers can receive a
// direction of length 0.
PrtVec3 EmitNormalised(const PrtVec3& a) {
    const float l = EmitLength(a);
    return l > 0.0f ? PrtVec3{a.x / l, a.y / l, a.z / l} : a;
}

// p x M (rows of a 4x4 in the row-vector convention); `point` adds the translation row.
PrtVec3 EmitTransform(const PrtVec3& p, const float m[16], bool point) {
    PrtVec3 r{p.x * m[0] + p.y * m[4] + p.z * m[8], p.x * m[1] + p.y * m[5] + p.z * m[9],
              p.x * m[2] + p.y * m[6] + p.z * m[10]};
    // Directions and normals skip the translation row, since moving the emitter must not bend
    // them.
    if (point) r = {r.x + m[12], r.y + m[13], r.z + m[14]};
    return r;
}

uint8_t EmitByte(float v) {
    // The negated test sends NaN to 0 together with zero and negative values, which keeps the cast
    // below within range.
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : static_cast<uint8_t>(v);
}

// A position on the shape, in shape units, and its normal where the shape has one.
PrtVec3 EmitOnShape(uint32_t shape, uint32_t variant, uint32_t directionMode, uint32_t& state, PrtVec3* n) {
    constexpr float kTwoPi = 6.2831853f;
    *n = {0.0f, 1.0f, 0.0f};
    switch (shape) {
        case 1: {  // unit box
            if (variant == 0) {
                // The corner comes from bits 16 to 18 because the low bits of a linear
                // congruential generator repeat after very few steps.
                const uint32_t bits = PrtStep(state) >> 16;
                return {bits & 1 ? 0.5f : -0.5f, bits & 2 ? 0.5f : -0.5f, bits & 4 ? 0.5f : -0.5f};
            }
            if (variant == 1) {
                // Edges 0 to 3 run along X, 4 to 7 along Y and 8 to 11 along Z; the two low bits
                // pick the signs of the other two axes. Edge 6 gives {-0.5, along, 0.5}.
                const uint32_t edge = (PrtStep(state) >> 16) % 12;
                const float along = PrtUniform(state) - 0.5f;
                const float a = edge & 1 ? 0.5f : -0.5f, b = edge & 2 ? 0.5f : -0.5f;
                if (edge < 4) return {along, a, b};
                if (edge < 8) return {a, along, b};
                return {a, b, along};
            }
            if (variant == 2) {
                // Two faces per axis, with the low bit choosing the side: face 3 gives the
                // position {u, 0.5, v} and the normal {0, 1, 0}.
                const uint32_t face = (PrtStep(state) >> 16) % 6;
                const float sign = face & 1 ? 0.5f : -0.5f;
                const float u = PrtUniform(state) - 0.5f, v = PrtUniform(state) - 0.5f;
                const float s = sign * 2.0f;
                // The comma operator stores the normal first and then returns the position.
                if (face < 2) return *n = {s, 0, 0}, PrtVec3{sign, u, v};
                if (face < 4) return *n = {0, s, 0}, PrtVec3{u, sign, v};
                return *n = {0, 0, s}, PrtVec3{u, v, sign};
            }
            // Braces evaluate their draws from left to right, so x, y and z take them in a fixed
            // order; plain function arguments would not promise that.
            const PrtVec3 p{PrtUniform(state) - 0.5f, PrtUniform(state) - 0.5f, PrtUniform(state) - 0.5f};
            // Inside the box the normal points to the side of the largest coordinate: {0.1, -0.4,
            // 0.2} gets {0, -1, 0}.
            const float ax = std::fabs(p.x), ay = std::fabs(p.y), az = std::fabs(p.z);
            if (ax >= ay && ax >= az)
                *n = {p.x < 0 ? -1.0f : 1.0f, 0, 0};
            else if (ay >= az)
                *n = {0, p.y < 0 ? -1.0f : 1.0f, 0};
            else
                *n = {0, 0, p.z < 0 ? -1.0f : 1.0f};
            return p;
        }
        case 2: {  // sphere
            // Latitude spans -90 to 90 degrees and is uniform in angle, not in area, so points lie
            // denser towards the poles.
            const float latitude = (PrtUniform(state) - 0.5f) * kPi;
            const float longitude = PrtUniform(state) * kTwoPi;
            const PrtVec3 d{std::cos(latitude) * std::cos(longitude), std::sin(latitude),
                            std::cos(latitude) * std::sin(longitude)};
            // Variant 3 fills the inside with a second radius draw; other variants stay on the
            // surface at 0.5 and use one draw fewer.
            const float r = variant == 3 ? 0.5f * PrtUniform(state) : 0.5f;
            *n = d;
            return {d.x * r, d.y * r, d.z * r};
        }
        case 3: {  // cylinder
            const float angle = PrtUniform(state) * kTwoPi;
            const float r = variant == 3 ? 0.5f * PrtUniform(state) : 0.5f;
            const float h = PrtUniform(state) - 0.5f;
            *n = {std::cos(angle), 0.0f, std::sin(angle)};
            // The normal is purely radial, so it also serves as the unit direction that the radius
            // scales.
            return {n->x * r, h, n->z * r};
        }
        case 6: {  // square in the X-Z plane
            if (variant == 0) {
                const uint32_t bits = PrtStep(state) >> 16;
                return {bits & 1 ? 0.5f : -0.5f, 0.0f, bits & 2 ? 0.5f : -0.5f};
            }
            if (variant == 1) {
                // Edges 0 and 1 lie at a fixed X and run along Z; edges 2 and 3 lie at a fixed Z
                // and run along X.
                const uint32_t edge = (PrtStep(state) >> 16) % 4;
                const float along = PrtUniform(state) - 0.5f;
                const float sign = edge & 1 ? 0.5f : -0.5f;
                if (edge < 2) return *n = {sign * 2.0f, 0, 0}, PrtVec3{sign, 0.0f, along};
                return *n = {0, 0, sign * 2.0f}, PrtVec3{along, 0.0f, sign};
            }
            return {PrtUniform(state) - 0.5f, 0.0f, PrtUniform(state) - 0.5f};
        }
        case 7:  // a point
            // A point has no surface, so direction mode 1 gets a random vector instead. It is not
            // normalised: its length, at most about 0.87, scales the speed too.
            if (directionMode == 1)
                *n = {PrtUniform(state) - 0.5f, PrtUniform(state) - 0.5f, PrtUniform(state) - 0.5f};
            return {0, 0, 0};
        case 8: {  // segment on the X axis
            if (variant == 0) {
                const float end = (PrtStep(state) >> 16) & 1 ? 0.5f : -0.5f;
                *n = {end * 2.0f, 0, 0};
                return {end, 0, 0};
            }
            return {PrtUniform(state) - 0.5f, 0, 0};
        }
        case 9: {  // circle in the X-Z plane
            const float angle = PrtUniform(state) * kTwoPi;
            const float r = variant == 2 || variant == 3 ? 0.5f * PrtUniform(state) : 0.5f;
            *n = {std::cos(angle), 0.0f, std::sin(angle)};
            return {n->x * r, 0.0f, n->z * r};
        }
        // Other shape numbers emit from the origin with the +Y normal and draw nothing.
        default:
            return {0, 0, 0};
    }
}

// Turns `d` by `angle` about the unit axis `k`.
PrtVec3 EmitRotate(const PrtVec3& d, const PrtVec3& k, float angle) {
    // Rodrigues' rotation formula. It relies on a unit axis; a zero axis merely scales `d` by
    // cos(angle).
    const float c = std::cos(angle), s = std::sin(angle);
    const PrtVec3 kxd = EmitCross(k, d);
    const float kd = k.x * d.x + k.y * d.y + k.z * d.z;
    return {d.x * c + kxd.x * s + k.x * kd * (1 - c), d.y * c + kxd.y * s + k.y * kd * (1 - c),
            d.z * c + kxd.z * s + k.z * kd * (1 - c)};
}

void InitParticle(oxPrtEffect& effect, oxPrtSystem& system, oxPrtEmitter& e, const oxPrtRenderer* renderer,
                  oxPrtSpawnSource* source, int32_t sourceIndex, oxPrtParticle& p, float t, float step) {
    const oxPrtEffectRecord& root = *effect.Root();
    uint32_t& state = e.random;
    // Halving the state before the first draw means a particle does not simply continue the
    // sequence where the last one stopped.
    state >>= 1;
    // One byte packs both choices: 0x31 means direction mode 1 and variant 3.
    const uint32_t directionMode = e.modeByte & 0xF;
    uint32_t variant = e.modeByte >> 4;
    uint32_t shape = e.shape;
    if (source && (source->flags & 2)) shape = uint32_t(source->shapeOverride);
    // The following lines fold variants a shape does not have into ones it does. Sphere and
    // cylinder know only surface (2) and volume (3), so 0 and 1 become 2.
    if (shape == 2 || shape == 3) variant = variant < 2 ? 2 : variant;
    if (shape == 6 && variant == 3) variant = 2;
    if (shape == 8 && variant >= 2) variant = 1;
    // A circle knows only the ring (1) and the disc (2): 0 becomes 1 and 3 becomes 2.
    if (shape == 9) variant = variant == 0 ? 1 : variant == 3 ? 2 : variant;
    PrtVec3 n;
    PrtVec3 position = EmitOnShape(shape, variant, directionMode, state, &n);
    // The source transform applies first and the emitter matrix second, so a source is placed
    // relative to its emitter.
    if (source && (source->flags & 1)) position = EmitTransform(position, source->transform, true);
    if (e.worldSpace) position = EmitTransform(position, e.matrix, true);
    const float spread = PrtDistribution(e.spreadDistribution, e.spreadAngle[0], e.spreadAngle[1], state);
    PrtVec3 direction{0, 1, 0};
    switch (directionMode) {
        case 0:
            // Matrix row 1 is the emitter's Y axis; normalising removes any scale in the matrix
            // from the speed.
            if (e.worldSpace) direction = EmitNormalised({e.matrix[4], e.matrix[5], e.matrix[6]});
            break;
        case 1:
            // The transformed normal keeps the matrix scale, which therefore carries over into the
            // speed.
            direction = e.worldSpace ? EmitTransform(n, e.matrix, false) : n;
            break;
        case 2:
            // Without motion the direction is zero, and the particle starts at rest unless a
            // source bias is added below.
            direction = EmitNormalised({e.motion[0], e.motion[1], e.motion[2]});
            break;
        default:
            break;
    }
    if (spread != 0.0f) {
        // The cross product with a random vector yields an axis perpendicular to the direction, so
        // the tilt is by `spread` towards a random side.
        const PrtVec3 r{PrtUniform(state) - 0.5f, PrtUniform(state) - 0.5f, PrtUniform(state) - 0.5f};
        const PrtVec3 axis = EmitNormalised(EmitCross(direction, r));
        direction = EmitRotate(direction, axis, spread);
    }
    float speed = PrtDistribution(e.speedDistribution, e.speed[0], e.speed[1], state);
    if (source && (source->flags & 4)) {
        // Direction and bias are averaged, which shortens the vector, and dividing the speed by
        // the new length makes up for it. {0, 1, 0} with bias {1, 0, 0} has length 0.707, so a
        // speed of 10 becomes 14.14 and the velocity still measures 10 before speedFactor.
        direction = {(direction.x + source->bias[0]) * 0.5f, (direction.y + source->bias[1]) * 0.5f,
                     (direction.z + source->bias[2]) * 0.5f};
        const float length = EmitLength(direction);
        if (length != 0.0f) speed /= length;
        speed *= source->speedFactor;
    }
    PrtVec3 velocity{direction.x * speed, direction.y * speed, direction.z * speed};
    if (e.spreadAlongMove && step > 0.0f) {
        // `t` is how long before the end of the step the particle was due. With a step of 0.1 and
        // t of 0.025 it starts a quarter of the displacement back, which spreads the particles of
        // one step along the path.
        const float back = t / step;
        position = {position.x - e.displacement[0] * back, position.y - e.displacement[1] * back,
                    position.z - e.displacement[2] * back};
    }
    // The particle covers the time since its emission here, before the effect's speedFactor scales
    // the velocity.
    position = {position.x + velocity.x * t, position.y + velocity.y * t, position.z + velocity.z * t};
    velocity = {velocity.x * root.speedFactor, velocity.y * root.speedFactor, velocity.z * root.speedFactor};
    p.position[0] = position.x, p.position[1] = position.y, p.position[2] = position.z, p.position[3] = 0.0f;
    std::memcpy(p.start, p.position, sizeof(p.start));
    p.velocity[0] = velocity.x, p.velocity[1] = velocity.y, p.velocity[2] = velocity.z, p.velocity[3] = 0.0f;
    std::memset(p.force, 0, sizeof(p.force));
    p.age = t;
    p.lifetime =
        PrtDistribution(e.lifetimeDistribution, e.lifetime[0], e.lifetime[1], state) * root.lifetimeFactor;
    // A lifetime no longer than `t` would make the particle expire at birth, so its age restarts
    // at 0. The negated test also catches a NaN lifetime.
    if (!(p.lifetime > t)) p.age = 0.0f;
    // Has to be set before PrtChooseSheetFrames, which picks the frames from this value.
    p.random = PrtStep(state);
    for (int c = 0; c < 4; ++c)
        p.colour[c] = EmitByte(float(e.colourBase[c]) + PrtSigned(state) * float(e.colourSpread[c]));
    std::memset(p.colour2, 0, sizeof(p.colour2));
    p.spin = e.spinBase + PrtSigned(state) * e.spinSpread;
    p.size = e.sizeBase + PrtSigned(state) * e.sizeSpread;
    if (source && (source->flags & 8)) p.size *= source->sizeFactor;
    std::memset(p.sizeBytes, 255, sizeof(p.sizeBytes));
    std::memset(p.tint, 255, sizeof(p.tint));
    p.drag = e.dragBase + PrtSigned(state) * e.dragSpread;
    // Uses the size before sizeMultiplier and the effect's sizeFactor are applied further down, so
    // those two do not alter the drag.
    if (e.flags & 1) p.drag *= p.size * p.size;
    p.drag = std::max(p.drag, FLT_MIN);
    // The FLT_MIN floor keeps the mass above zero and the reciprocal below finite.
    p.mass = std::max(e.massBase + PrtSigned(state) * e.massSpread, FLT_MIN);
    p.velocityMultiplier = 1.0f;
    p.inverseMass = 1.0f / p.mass;
    p.size *= e.sizeMultiplier * root.sizeFactor;
    // These defaults stay in force without a renderer or with a sheet of one frame, where
    // PrtChooseSheetFrames returns early.
    p.firstFrame = p.frameCount = p.runLength = p.frameRate = 0;
    p.frameStep = 1;
    if (renderer) PrtChooseSheetFrames(*renderer, p);
    p.cell = 0;
    // Stored as index plus one, so that 0 can mean no source.
    p.source = source ? uint32_t(sourceIndex + 1) : 0;
    (void)system;
}

// One new particle at the live count; false when none can be made.
bool SpawnParticle(oxPrtEffect& effect, oxPrtSystem& system, oxPrtEmitter& e, const oxPrtRenderer* renderer,
                   oxPrtSpawnSource* source, int32_t sourceIndex, float t, float step) {
    oxPrtParticle* particles = effect.Particles();
    const int32_t capacity = effect.Capacity();
    if (system.budget == 0) {
        // With the budget used up, a particle can be made only by replacing a live one, which the
        // emitter must ask for and the system must permit.
        if (e.recycle != 1 || (system.flags & kPrtSystemNoRecycling) || system.live <= 0) return false;
        // The oldest particle makes room; the one after it is the oldest now.
        int32_t oldest = system.oldest >= 0 && system.oldest < system.live ? system.oldest : 0;
        // Live particles fill slots 0 to live - 1 without gaps. With live 5 and oldest 1, slot 1
        // swaps with slot 4, live drops to 4 and oldest becomes 2; the freed slot 4 is the one
        // taken below.
        const int32_t last = system.live - 1;
        particles[oldest].marker = kPrtSlotFree;
        // The particle leaves its cell before the swap, while the reference still names the one
        // being retired.
        effect.LeaveCell(system, particles[oldest]);
        if (oldest != last) std::swap(particles[oldest], particles[last]);
        particles[last].state = kPrtDead;
        system.budget += 1;
        system.live -= 1;
        system.oldest = int16_t(oldest + 1 >= capacity ? 0 : oldest + 1);
    }
    // The budget can still have room when the array is full, so this bound is checked separately.
    if (system.live >= capacity) return false;
    oxPrtParticle& p = particles[system.live];
    oxPrtShapeTarget* shape = effect.ShapeTarget(system);
    if (shape) std::memcpy(e.targetWords, shape->words, sizeof(e.targetWords));
    InitParticle(effect, system, e, renderer, source, sourceIndex, p, t, step);
    p.state = kPrtBorn;
    p.marker = kPrtSlotUsed;
    system.live += 1;
    // The game's target object takes the new particle: its grid cell lists it, or the shape target keeps it.
    if (oxPrtSpatialGrid* grid = effect.Grid(system)) {
        // The particle stores the cell number plus one, with 0 for a position outside the grid,
        // while the grid takes the plain number. It lists the particle by `index`, which travels
        // with it through swaps, not by its slot.
        const int32_t cell = grid->CellOf(p.position);
        p.cell = cell >= 0 ? uint32_t(cell) + 1 : 0;
        if (cell >= 0) grid->Add(cell, p.index);
    }
    if (shape) {
        shape->spawned += 1;
        std::memcpy(shape->last, p.position, sizeof(shape->last));
        shape->lastIndex = p.index;
    }
    // A recycled slot raised the budget to 1, so this returns it to 0 and the next spawn recycles
    // again.
    if (system.budget != 0) system.budget -= 1;
    // The callback comes last, when the particle is complete and already counted as live.
    const oxPrtEffect::EmitterSide& side = effect.EmitterRuntime(effect.IndexOf(e));
    if (side.callback) side.callback(effect, e);
    return true;
}

// The size measure of a source that transforms its positions.
float SourceMeasure(const oxPrtSpawnSource& s, uint32_t shape) {
    // The length of a matrix row is the scale along that axis. A box scaled by 2, 3 and 1 measures
    // 6 and emits six times as many particles, which keeps the density even; flat shapes use X and
    // Z, the segment X.
    auto row = [&](int r) {
        return EmitLength({s.transform[4 * r], s.transform[4 * r + 1], s.transform[4 * r + 2]});
    };
    if (shape >= 1 && shape <= 5) return row(0) * row(1) * row(2);
    if (shape == 6 || shape == 9) return row(0) * row(2);
    if (shape == 8) return row(0);
    return 1.0f;
}

}  // namespace

float PrtUniform(uint32_t& state) {
    // A mantissa of 0x400000 makes the float 1.5 and the result 0.5; the largest result is 1 -
    // 2^-23.
    const uint32_t bits = 0x3F800000u | (PrtStep(state) & 0x7FFFFFu);
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f - 1.0f;
}

// Uniform and falling take one draw, normal takes two and an unknown kind none, so changing a kind
// shifts the random values that follow.
float PrtDistribution(uint8_t kind, float base, float spread, uint32_t& state) {
    switch (kind) {
        case 1:
            return base + spread * PrtSigned(state);
        case 2:
            // The logarithm's argument stays between 0.1 and 1, so the offset runs from 0 to about
            // 2.3 times the spread.
            return base + spread * -std::log(0.1f + 0.9f * PrtUniform(state));
        case 3: {
            const float u1 = 1.0f - PrtUniform(state);  // (0, 1]: the logarithm stays finite
            const float u2 = PrtUniform(state);
            // Box-Muller transform with `spread` as the standard deviation; the smallest u1,
            // 2^-23, limits the offset to about 5.65 spreads.
            return base + spread * std::sqrt(-2.0f * std::log(u1)) * std::cos(6.2831853f * u2);
        }
        default:
            return 0.0f;
    }
}

void PrtResetEmitter(oxPrtEmitter& e) {
    e.enabled = 1;
    e.active = 1;
    e.carried = 0.0f;
    // A rate of 4 gives a period of 0.25. FLT_MAX marks a rate of 0, and PrtRunEmitter tests for
    // exactly that value.
    e.period = e.rate != 0.0f ? 1.0f / e.rate : FLT_MAX;
    std::memset(e.reset128, 255, sizeof(e.reset128));
    std::memset(e.reset134, 255, sizeof(e.reset134));
    std::memset(e.reset1d8, 0, sizeof(e.reset1d8));
    std::memset(e.reset1e4, 0, sizeof(e.reset1e4));
}

void PrtTrackEmitterPosition(oxPrtEmitter& e) {
    for (int a = 0; a < 3; ++a) {
        // The difference must be taken before `previous` is overwritten; a second call without
        // movement sets the displacement to 0.
        e.displacement[a] = e.matrix[12 + a] - e.previous[a];
        e.previous[a] = e.matrix[12 + a];
    }
    e.previous[3] = 1.0f;
}

void PrtChooseSheetFrames(const oxPrtRenderer& r, oxPrtParticle& p) {
    const uint32_t frames = uint32_t(r.columns) * r.rows;
    if (frames <= 1) return;
    // Each pair holds a base and a range. Ranges of 0 and 1 add nothing, which also avoids a
    // modulo by zero.
    uint32_t first = r.firstFrame[0] + (r.firstFrame[1] > 1 ? p.random % r.firstFrame[1] : 0);
    uint32_t count = r.frameCount[0] + (r.frameCount[1] > 1 ? (p.random >> 1) % r.frameCount[1] : 0);
    p.frameRate = r.frameRate[0] + (r.frameRate[1] > 1 ? (p.random >> 2) % r.frameRate[1] : 0);
    // At least one frame, or `first + count - 1` could wrap below zero.
    count = std::max(count, 1u);
    first = std::min(first, frames - 1);
    // The run is cut at the end of the sheet: with 16 frames, first 14 and count 5, last is 15 and
    // the count becomes 2.
    uint32_t last = std::min(first + count - 1, frames - 1);
    count = last - first + 1;
    const bool backward = r.direction == 1 || (r.direction == 2 && (p.random & 1));
    p.frameStep = backward ? -1 : 1;
    // Backward playback starts at the last frame of the same run and steps by -1.
    p.firstFrame = backward ? last : first;
    p.frameCount = count;
    p.runLength = r.pingPong == 1 ? 2 * count : count;
}

void PrtRunEmitter(oxPrtEffect& effect, oxPrtSystem& system, oxPrtEmitter& e, const oxPrtRenderer* renderer,
                   float step) {
    oxPrtEffectRecord& root = *effect.Root();
    // Following a parent particle (2 + its slot).
    if (e.parent > 1 && int64_t(e.parent) - 2 < effect.Capacity() && effect.Particles()) {
        const oxPrtParticle& parent = effect.Particles()[e.parent - 2];
        std::memcpy(e.parentPosition, parent.position, sizeof(e.parentPosition));
        if (e.followMode == 2 || e.followMode == 3) {
            const float* v = e.followMode == 2 ? parent.velocity : parent.force;
            // When the parent barely moves its direction means little, so the emitter keeps the
            // rotation it had.
            if (std::fabs(v[0]) > 0.001f || std::fabs(v[1]) > 0.001f || std::fabs(v[2]) > 0.001f) {
                // Builds axes with Y along the parent's velocity or force; a Y of {0, 1, 0} yields
                // the identity rotation.
                const PrtVec3 y = EmitNormalised({v[0], v[1], v[2]});
                const PrtVec3 z = EmitNormalised(EmitCross({1, 0, 0}, y));
                const PrtVec3 x = EmitCross(y, z);
                const float rows[3][3] = {{x.x, x.y, x.z}, {y.x, y.y, y.z}, {z.x, z.y, z.z}};
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c)
                        e.matrix[4 * r + c] = rows[r][c];
            }
        }
        for (int a = 0; a < 3; ++a)
            e.matrix[12 + a] = parent.position[a];
        for (int a = 0; a < 3; ++a) {
            // Following counts as no movement of its own: the displacement is zero, so
            // spreadAlongMove has no path to fill.
            e.previous[a] = e.matrix[12 + a];
            e.displacement[a] = 0.0f;
        }
    }
    if (step != 0.0f) {
        // The number of updates per emission: rate 4 and step 0.125 give 2. Values that do not fit
        // an int32_t become 0, since converting them would be undefined.
        const float perStep = 1.0f / (e.rate * step);
        e.perStep = std::isfinite(perStep) && std::fabs(perStep) < 2147483520.0f ? int32_t(perStep) : 0;
    }
    if (!effect.Particles() || (system.flags & kPrtSystemFinished)) return;
    // A rate of 0 never reaches a period. (The restart's accumulated time equals the period, and the
    // largest float absorbs any step, so the period test alone would let one emission through.)
    if (!(e.period < FLT_MAX)) {
        PrtTrackEmitterPosition(e);
        root.status = 4;
        return;
    }
    oxPrtEffect::EmitterSide& side = effect.EmitterRuntime(effect.IndexOf(e));
    const int32_t sourceCount = side.sources ? side.sourceCount : 1;
    // One fraction passes through the sources in turn and returns to the emitter after the loop.
    float c = e.carried;
    for (int32_t k = 0; k < sourceCount; ++k) {
        oxPrtSpawnSource* source = side.sources ? &side.sources[k] : nullptr;
        if (source && source->hasDelay && source->delay > 0.0f) {
            // The update that uses up the delay emits nothing yet; the source starts with the next
            // one.
            source->delay -= step;
            continue;
        }
        float& accumulated = source ? source->accumulated : e.accumulated;
        // The time left in the step after the first emission due: accumulated 0.2, step 0.1 and
        // period 0.25 give 0.05.
        float t = accumulated + step - e.period;
        if (!(t >= 0.0f)) {
            accumulated += step;
        } else {
            float measure = 1.0f;
            if (source && (source->flags & 1))
                measure =
                    SourceMeasure(*source, (source->flags & 2) ? uint32_t(source->shapeOverride) : e.shape);
            // Data with a tiny period or a huge count would loop for ever: an update makes at most twice the
            // array's slots and runs at most kMostPeriods periods, then the rest of the step is dropped.
            int32_t spawned = 0, periods = 0;
            const int32_t mostSpawned = 2 * std::max(effect.Capacity(), 1);
            while (t >= 0.0f) {
                if (++periods > kMostPeriods || spawned >= mostSpawned) {
                    // Whole particles still owed are dropped, but the fraction and the position
                    // within the period survive.
                    c -= std::floor(c);
                    t = std::fmod(t, e.period) - e.period;
                    break;
                }
                float n = root.spawnFactor * e.countMultiplier * e.perEmission * measure + c;
                n = std::min(n, 4294967296.0f);
                // The minimum count grows with the period and replaces a smaller result, carried
                // fraction included.
                n = std::max(n, e.period * e.minCountFactor);
                if (!std::isfinite(n)) n = 0.0f;
                bool failed = false;
                while (n >= 1.0f) {
                    if (spawned >= mostSpawned ||
                        !SpawnParticle(effect, system, e, renderer, source, k, t, step)) {
                        n -= std::floor(n);  // the fraction stays for the next period
                        // After a failed spawn the accumulated time ends at 0, so a full period
                        // passes before the next attempt.
                        t = 0.0f;
                        failed = true;
                        break;
                    }
                    ++spawned;
                    // Large floats have gaps wider than 1: 2^26 - 1 rounds back to 2^26. Stepping
                    // to the next smaller float keeps the count falling.
                    const float less = n - 1.0f;
                    n = less != n ? less : std::nextafter(n, 0.0f);
                }
                // A count of 2.5 makes two particles and carries 0.5 into the next period.
                c = n;
                t -= e.period;
                if (failed) break;
            }
            // With accumulated 0.2, step 0.4 and period 0.25, `t` runs 0.35, 0.1, -0.15 and 0.1
            // remains accumulated.
            accumulated = e.period + t;
            if (accumulated < 0.0f) accumulated = 0.0f;
        }
        if (source) {
            std::memcpy(source->previous, &e.matrix[12], sizeof(float) * 3);
            source->previous[3] = 1.0f;
        }
    }
    e.carried = c;
    // Tracking follows the loop, so the spawns above used the displacement from the tracking
    // before this one.
    PrtTrackEmitterPosition(e);
    root.status = 4;
}
