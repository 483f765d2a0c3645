/*
 * Simulates fire on the elements of brushes: resets them, advances them by a time step, applies
 * heat and water impulses, measures the heat at contacts and answers probes. An element goes from
 * intact through ignited and burning to burnt out, and water can turn a lit one back to intact.
 * FireBrushStep brings position[1] into world space, and the impulse, contact and probe functions
 * test that position, so they rely on a step having run. Impulses change the elements directly,
 * but added heat lights nothing until the next FireBrushStep. Contact and probe results go into
 * their own records and leave the elements alone.
 */
#include "game/fire/fire_elements.h"

#include <cmath>
#include <cstring>

namespace {

// Below this, heat is no heat: an element with a threshold of 0 does not light by itself.
constexpr float kLeastHeat = 1e-6f;
// Neighbours closer than this in height pass heat sideways.
constexpr float kLevel = 0.01f;

// Row vector times matrix, with the translation in the fourth row; the point's own w is ignored.
Vec4 PointTimes(const Vec4& v, const Mat44& m) {
    return {v.x * m.r[0].x + v.y * m.r[1].x + v.z * m.r[2].x + m.r[3].x,
            v.x * m.r[0].y + v.y * m.r[1].y + v.z * m.r[2].y + m.r[3].y,
            v.x * m.r[0].z + v.y * m.r[1].z + v.z * m.r[2].z + m.r[3].z, 1.0f};
}

bool InBox(const Vec4& p, const Vec4& lo, const Vec4& hi) {
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

bool BoxesOverlap(const Vec4& aLo, const Vec4& aHi, const Vec4& bLo, const Vec4& bHi) {
    return aLo.x <= bHi.x && bLo.x <= aHi.x && aLo.y <= bHi.y && bLo.y <= aHi.y && aLo.z <= bHi.z &&
           bLo.z <= aHi.z;
}

// The power test matters for an element that has just ignited: it starts at power 0 and gives off
// no heat until it has grown for a step.
bool Lit(const CFireElement& e) {
    return (e.state == kFireIgnited || e.state == kFireBurning) && e.power > 0.0f;
}

// The heat one element takes from a burning neighbour over dt: more from below, less from above, less
// the wetter it is.
void TakeHeat(CFireElement& to, const CFireElement& from, float dt, float maxHumidity) {
    if (!Lit(from)) return;
    // Negative when the source lies below the receiver: a source at height 1 and a receiver at 3
    // give -2, which selects upFactor.
    const float dy = from.position[1].y - to.position[1].y;
    const float f = dy < -kLevel ? to.upFactor : (dy > kLevel ? to.downFactor : 1.0f);
    float dry = 1.0f;
    // With humidity 3 of at most 4, a quarter of the heat gets through; at the maximum none does.
    // A material whose maximum is 0 ignores humidity here.
    if (maxHumidity > 0.0f) dry = 1.0f - to.humidity / maxHumidity;
    if (!(dry > 0.0f)) return;
    to.gathered += from.power * dt * f * dry;
}

// Fuel burnt over dt; an element whose fuel is gone starts dying down from the next step.
void BurnFuel(CFireElement& e, float dt) {
    e.fuel -= e.power * dt;
    if (!(e.fuel > 0.0f)) {
        e.fuel = 0.0f;
        // The decrease value serves as a flag that sends the burning case of UpdateElement into
        // its dying branch. Setting the state too lets an element that runs out of fuel while
        // still growing skip the rest of its growth.
        e.decrease = 1.0f;
        e.state = kFireBurning;
    }
}

// Makes at most one move along the states per call, except that an ignited element may reach full
// power and run out of fuel together. Heat does not fade here, so small doses add up over many
// steps until they reach the threshold.
void UpdateElement(CFireElement& e, float dt, float humidityLoss) {
    e.heat += e.gathered;
    e.gathered = 0.0f;
    if (e.humidity > 0.0f) {
        e.humidity -= humidityLoss * dt;
        if (!(e.humidity > 0.0f)) e.humidity = 0.0f;
    }
    switch (e.state) {
        case kFireIntact:
            if (e.heat > kLeastHeat && e.heat >= e.threshold) {
                e.state = kFireIgnited;
                e.power = 0.0f;
                e.decrease = 0.0f;
            }
            break;
        case kFireIgnited:
            // With an increaseRate of 2, a maxPower of 1 and dt 0.25, the power is 0.5 after one
            // step and 1 after the second, when the element becomes burning.
            e.power += e.increaseRate * dt;
            if (!(e.power < e.maxPower)) {
                e.power = e.maxPower;
                e.state = kFireBurning;
            }
            BurnFuel(e, dt);
            break;
        case kFireBurning:
            if (e.decrease > 0.0f) {
                e.power -= e.decreaseRate * dt;
                if (!(e.power > 0.0f)) {
                    e.state = kFireBurntOut;
                    e.power = 0.0f;
                    e.fuel = 0.0f;
                    e.decrease = 0.0f;
                }
            } else {
                BurnFuel(e, dt);
            }
            break;
        // A burnt-out element stays so whatever heat it gathers.
        default:
            break;
    }
}

}  // namespace

// The elements exist once per brush, not once per buffer, so a reset through either selector
// resets them. The burntOut flag is applied last and overrides the other two.
void ResetBrushBuffer(CFireBrushState& brush, int32_t selector, bool ignited, bool fullyBurning,
                      bool burntOut) {
    if (selector < 0 || selector > 1) return;
    // Selector 0 is the buffer FireBrushStep writes at the current sequence, 1 the other: at
    // sequence 5 they are buffers 1 and 0.
    CFireBrushState::Buffer& b = brush.buffers[(brush.sequence + uint32_t(selector)) & 1u];
    const int32_t n = brush.cellCount > 0 ? brush.cellCount : 0;
    const float* m = brush.material;
    b.intact = n;
    b.heating = b.cooling = b.burning = 0;
    b.burntOut = 0;
    b.zoneFlags = 0;
    b.powerSum = 0.0f;
    // A provisional figure that stands only when the brush has no element storage; otherwise the
    // sum over the elements replaces it.
    b.fuel = float(n) * m[6];
    brush.totalFuel = b.fuel;
    CFireElement* elements = FireElements(brush);
    if (!elements) return;
    // A modifier needs both its flag bit and its array. It scales the material's value for each
    // element, so a material value of 2 with a modifier of 0.5 gives 1.
    const bool maxPowerModified = (brush.effectFlags & 8u) && brush.modifiers[0];
    const bool thresholdModified = (brush.effectFlags & 16u) && brush.modifiers[1];
    const bool fuelModified = (brush.effectFlags & 32u) && brush.modifiers[2];
    float total = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        CFireElement& e = elements[i];
        e = CFireElement();
        e.state = ignited ? kFireIgnited : kFireIntact;
        e.maxPower = m[0] * (maxPowerModified ? brush.modifiers[0][i] : 1.0f);
        e.threshold = m[5] * (thresholdModified ? brush.modifiers[1][i] : 1.0f);
        e.resistance[0] = e.resistance[1] = m[1];
        e.increaseRate = m[3];
        e.decreaseRate = m[4];
        e.upFactor = m[7];
        e.downFactor = m[8];
        e.initialFuel = m[6] * (fuelModified ? brush.modifiers[2][i] : 1.0f);
        e.fuel = e.initialFuel;
        // A decal pattern's positions lie in its bank data, on no 16-byte boundary: copied, not referenced.
        Vec4 vertex{0.0f, 0.0f, 0.0f, 1.0f};
        if (brush.cellPositions)
            std::memcpy(
                &vertex,
                reinterpret_cast<const unsigned char*>(brush.cellPositions) + sizeof(Vec4) * size_t(i),
                sizeof vertex);
        // The first position stays as the untransformed source from which each FireBrushStep
        // computes the second.
        e.position[0] = e.position[1] = e.position[2] = {vertex.x, vertex.y, vertex.z, 1.0f};
        total += e.initialFuel;
        if (fullyBurning) {
            e.state = kFireBurning;
            e.power = e.maxPower;
            e.heat = e.threshold;
        }
    }
    // The remaining fuel is what the elements hold, so that the burnt share starts at 0 with modifiers too.
    brush.totalFuel = b.fuel = total;
    // From here on totalFuel keeps the sum just made, so a burnt-out brush holds 0 of that total.
    if (!burntOut) return;
    b.intact = 0;
    b.heating = b.cooling = b.burning = 0;
    b.burntOut = n;
    b.powerSum = 0.0f;
    b.fuel = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        CFireElement& e = elements[i];
        e.state = kFireBurntOut;
        e.power = e.fuel = e.heat = 0.0f;
        e.decrease = 0.0f;
    }
}

// Works in three passes: world positions, heat gathered over the links, then the update of each
// element with a fresh count. A dt of 0 is accepted and still refreshes positions and counts; a
// negative or non-finite one changes nothing.
void FireBrushStep(CFireBrushState& brush, float dt) {
    CFireElement* elements = FireElements(brush);
    const int32_t n = brush.cellCount;
    if (!elements || n <= 0 || !std::isfinite(dt) || dt < 0.0f) return;
    CFireBrushState::Buffer& b = brush.buffers[brush.sequence & 1u];
    const float maxHumidity = brush.material[11];
    for (int32_t i = 0; i < n; ++i) {
        // Must come before the links, because TakeHeat compares world heights.
        elements[i].position[1] = PointTimes(elements[i].position[0], b.matrix);
        elements[i].gathered = 0.0f;
    }
    // Gather first, so that every element's heat comes from its neighbours as they were.
    // The link pairs lie in a decal pattern's bank data, on no 4-byte boundary: each pair is copied out.
    if (const auto* links = static_cast<const unsigned char*>(brush.connectivity))
        for (int32_t l = 0; l < brush.linkCount; ++l) {
            uint32_t pair[2];
            std::memcpy(pair, links + sizeof pair * size_t(l), sizeof pair);
            const uint32_t a = pair[0], c = pair[1];
            // The indices come from data, so a pair that points outside the elements or links an
            // element to itself is skipped.
            if (a >= uint32_t(n) || c >= uint32_t(n) || a == c) continue;
            // One stored link serves both directions.
            TakeHeat(elements[a], elements[c], dt, maxHumidity);
            TakeHeat(elements[c], elements[a], dt, maxHumidity);
        }
    int32_t intact = 0, growing = 0, burning = 0, dying = 0, burntOut = 0;
    float powerSum = 0.0f, fuel = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        CFireElement& e = elements[i];
        UpdateElement(e, dt, brush.material[10]);
        switch (e.state) {
            case kFireIntact:
                ++intact;
                break;
            case kFireIgnited:
                ++growing;
                break;
            case kFireBurning:
                // Dying elements are counted apart from burning ones, though both share a state,
                // and their remaining power still goes into the sum below. The five counts add up
                // to n.
                ++(e.decrease > 0.0f ? dying : burning);
                break;
            default:
                ++burntOut;
                break;
        }
        if (e.state == kFireIgnited || e.state == kFireBurning) powerSum += e.power;
        if (e.fuel > 0.0f) fuel += e.fuel;
    }
    b.intact = intact;
    b.heating = uint32_t(growing);
    b.burning = uint32_t(burning);
    b.cooling = uint32_t(dying);
    b.burntOut = burntOut;
    b.powerSum = powerSum;
    b.fuel = fuel;
    // Only brushes with this bit have the field written; it is 1 while any element is growing,
    // burning or dying.
    if (brush.kindWord & 2u) b.changed = (growing + burning + dying) > 0 ? 1 : 0;
}

// The members lie in one flat array, cluster after cluster in the order of the records. Each
// impulse is first tested against the cluster's bounds, then against every element's world
// position.
void FireApplyImpulses(const CFireBrushWork* members, const CFireClusterRecord* clusters,
                       int32_t clusterCount, const CFireImpulse* impulses, int32_t impulseCount, bool water) {
    if (!members || !clusters || !impulses) return;
    const CFireBrushWork* member = members;
    for (int32_t c = 0; c < clusterCount; ++c) {
        const CFireClusterRecord& cluster = clusters[c];
        for (int32_t k = 0; k < impulseCount; ++k) {
            const CFireImpulse& impulse = impulses[k];
            if (!BoxesOverlap(impulse.boxMin, impulse.boxMax, cluster.bounds[0], cluster.bounds[1])) continue;
            // A NaN or infinite power added to an element's heat would stay there through later
            // steps.
            if (!std::isfinite(impulse.power)) continue;
            for (uint32_t mi = 0; mi < cluster.memberCount; ++mi) {
                CFireBrushState* brush = member[mi].brush;
                CFireElement* elements = brush ? FireElements(*brush) : nullptr;
                if (!elements) continue;
                const float maxHumidity = brush->material[11];
                for (int32_t i = 0; i < brush->cellCount; ++i) {
                    CFireElement& e = elements[i];
                    if (!InBox(e.position[1], impulse.boxMin, impulse.boxMax)) continue;
                    if (water) {
                        const float w = impulse.power;
                        if (!(w > 0.0f)) continue;
                        // Intact elements get wet as well, which later slows the heat they take;
                        // only lit ones go on to lose power.
                        e.humidity += w;
                        if (maxHumidity > 0.0f && e.humidity > maxHumidity) e.humidity = maxHumidity;
                        if (e.state != kFireIgnited && e.state != kFireBurning) continue;
                        // Water of 1 on an element of power 3 leaves 2, and water of 3 puts it
                        // out.
                        e.power -= w;
                        if (!(e.power > 0.0f)) {
                            // Put out: it may light again, with the fuel it has left.
                            e.state = kFireIntact;
                            e.power = 0.0f;
                            e.heat = 0.0f;
                            e.decrease = 0.0f;
                        }
                    } else if (impulse.power > 0.0f) {
                        // A single dose, scaled by neither the time step nor the element's
                        // humidity.
                        e.heat += impulse.power;
                    } else if (impulse.power < 0.0f) {
                        // A negative power means lighting outright: its size does not matter, and
                        // heat is raised just to the threshold. The floor of twice kLeastHeat is
                        // there because UpdateElement asks for strictly more than kLeastHeat, even
                        // when the threshold is 0.
                        const float least = e.threshold > kLeastHeat ? e.threshold : 2.0f * kLeastHeat;
                        if (e.heat < least) e.heat = least;
                    }
                }
            }
        }
        // Has to happen for every cluster, hit or not: with member counts 3 and 2, the second
        // cluster starts at entry 3.
        member += cluster.memberCount;
    }
}

// Sums up the fire of each side inside the shared box. Entries are packed, so if only brushB burns
// there its transfer is entry 0; the index does not tell the side.
void FireContactTransfer(CFireContactRecord& contact, float dt) {
    contact.transferCount = 0;
    CFireBrushState* sides[2] = {contact.brushA, contact.brushB};
    for (CFireBrushState* brush : sides) {
        const CFireElement* elements = brush ? FireElements(*brush) : nullptr;
        if (!elements) continue;
        float sum = 0.0f;
        Vec4 centre = {0.0f, 0.0f, 0.0f, 1.0f};
        for (int32_t i = 0; i < brush->cellCount; ++i) {
            const CFireElement& e = elements[i];
            if (!Lit(e) || !InBox(e.position[1], contact.overlap[0], contact.overlap[1])) continue;
            sum += e.power;
            centre.x += e.position[1].x * e.power;
            centre.y += e.position[1].y * e.power;
            centre.z += e.position[1].z * e.power;
        }
        // Also guards the divisions below against a sum of 0.
        if (!(sum > 0.0f) || !(dt > 0.0f)) continue;
        const uint32_t k = contact.transferCount++;
        // Powers 1 at x 0 and 3 at x 4 over a dt of 0.5 give a transfer of 2 centred at x 3, since
        // stronger elements pull the centre towards them.
        contact.transferPower[k] = sum * dt;
        contact.transferCentre[k] = {centre.x / sum, centre.y / sum, centre.z / sum, 1.0f};
    }
}

// Writes a probe's results only on a hit, so found must be cleared before the call for a miss to
// be recognisable.
void FireProbe(const CFireBrushWork* members, const CFireClusterRecord* clusters, int32_t clusterCount,
               CFireProbe* probes, int32_t probeCount) {
    if (!members || !clusters || !probes) return;
    for (int32_t p = 0; p < probeCount; ++p) {
        CFireProbe& probe = probes[p];
        float box[8];
        static_assert(sizeof(box) == sizeof(probe.shapeA), "a box of two corners");
        std::memcpy(box, probe.shapeA, sizeof(box));
        // The corners are floats 0 to 2 and 4 to 6; the fourth of each group is not used.
        const Vec4 lo = {box[0], box[1], box[2], 1.0f}, hi = {box[4], box[5], box[6], 1.0f};
        Mat44 inverse;
        // The box is axis-aligned only in the probe's own space, so elements are taken there
        // through the inverse. A probe whose matrix has none is passed over.
        if (!Mat44Inverse(probe.matrix, inverse)) continue;
        float sum = 0.0f, strongest = 0.0f;
        Vec4 at = {0.0f, 0.0f, 0.0f, 1.0f};
        const CFireBrushWork* member = members;
        for (int32_t c = 0; c < clusterCount; ++c) {
            for (uint32_t mi = 0; mi < clusters[c].memberCount; ++mi) {
                const CFireBrushState* brush = member[mi].brush;
                const CFireElement* elements = brush ? FireElements(*brush) : nullptr;
                if (!elements) continue;
                for (int32_t i = 0; i < brush->cellCount; ++i) {
                    const CFireElement& e = elements[i];
                    if (!Lit(e) || !InBox(PointTimes(e.position[1], inverse), lo, hi)) continue;
                    sum += e.power;
                    at.x += e.position[1].x * e.power;
                    at.y += e.position[1].y * e.power;
                    at.z += e.position[1].z * e.power;
                    if (e.power > strongest) strongest = e.power;
                }
            }
            member += clusters[c].memberCount;
        }
        if (!(sum > 0.0f)) continue;
        probe.found = 1;
        probe.resultPosition = {at.x / sum, at.y / sum, at.z / sum, 1.0f};
        // The strongest single element, not the sum, while the position is weighted over all those
        // found: powers 2 and 5 report 5.
        probe.resultPower = strongest;
    }
}
