// How fire moves through a brush's elements: the reset's starting states, one element's life from ignition
// to burnt out, heat over links (upwards more than downwards, less when wet), impulses, water, contact
// transfers and probes, and a spreading grid's invariants.
#include "game/fire/fire_elements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// MaxPower, PowerResistance, PowerLoss, increase rate, decrease rate, InflammabilityTreshold, FuelQuantity,
// UpPropagationFactor, DownPropagationFactor, AdditionnalVerticalTransfer, HumidityLossPerSecond,
// MaxHumidity (rates already divided out, as the material reader stores them).
constexpr float kDefault[12] = {100.0f,  0.0f, 0.0f,  10.0f, 20.0f, 50.0f,
                                6000.0f, 1.5f, 0.21f, 0.0f,  20.0f, 100.0f};

// Owns the arrays that the state merely points into. Do not copy a Brush or resize its vectors
// after construction: the state's pointers would go on referring to the old storage.
struct Brush {
    CFireBrushState state;
    std::vector<CFireElement> elements;
    std::vector<Vec4> vertices;
    std::vector<uint32_t> links;

    // Reset comes first so that it cannot wipe what is set after it. The material pointer must
    // offer at least as many floats as state.material holds, since the copy takes its size from
    // the destination.
    explicit Brush(const std::vector<Vec4>& at, const float* material = kDefault) : vertices(at) {
        state.Reset();
        std::memcpy(state.material, material, sizeof(state.material));
        elements.resize(at.size());
        state.cells = elements.data();
        state.cellCount = int32_t(at.size());
        state.cellPositions = vertices.data();
    }
    // A link is two consecutive indices, hence the count of half the array. The pointer is set
    // again on each call because push_back may have moved the storage. Indices are not checked
    // here, which lets a test pass one that is out of range.
    void Link(uint32_t a, uint32_t b) {
        links.push_back(a);
        links.push_back(b);
        state.connectivity = links.data();
        state.linkCount = int32_t(links.size() / 2);
    }
    // Works out the buffer from sequence at each call, so call it again after a step rather than
    // keeping an older reference.
    const CFireBrushState::Buffer& Read() const { return state.buffers[state.sequence & 1u]; }
    // An element belongs to exactly one of the five counts, so after a step the sum must equal the
    // number of elements. A shortfall or excess means one was dropped or counted twice.
    int32_t CountSum() const {
        const CFireBrushState::Buffer& b = Read();
        return b.intact + int32_t(b.heating + b.burning + b.cooling) + b.burntOut;
    }
};

// The centre is the midpoint of the box. For fire impulses a power of -1 is a special value that
// ignites, not an amount of heat.
CFireImpulse Impulse(const Vec4& lo, const Vec4& hi, float power) {
    CFireImpulse impulse;
    impulse.boxMin = lo;
    impulse.boxMax = hi;
    impulse.centre = {0.5f * (lo.x + hi.x), 0.5f * (lo.y + hi.y), 0.5f * (lo.z + hi.z), 1.0f};
    impulse.power = power;
    return impulse;
}

// One cluster around everything, holding the given brushes.
void Apply(std::vector<CFireBrushState*> brushes, const CFireImpulse& impulse, bool water) {
    // The entries carry zero for intact and burnt out, so the tests using this depend on the
    // elements themselves and not on the counts handed over.
    std::vector<CFireBrushWork> members;
    for (CFireBrushState* b : brushes)
        members.push_back({b, 0, 0, b->cellCount});
    CFireClusterRecord cluster;
    // The bounds are far wider than the brushes in these tests, so it is the impulse's own box
    // that decides which elements are hit.
    cluster.bounds[0] = {-1000, -1000, -1000, 1};
    cluster.bounds[1] = {1000, 1000, 1000, 1};
    cluster.memberCount = uint32_t(members.size());
    FireApplyImpulses(members.data(), &cluster, 1, &impulse, 1, water);
}

// Equal to the cluster bounds in Apply, so an impulse from kLo to kHi reaches each element.
const Vec4 kLo = {-1000, -1000, -1000, 1}, kHi = {1000, 1000, 1000, 1};

TEST(FireReset, FuelModifiersGiveTheTotalAndTheRemainingFuelAlike) {
    Brush brush({{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}});
    const float halves[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    // Slot 2 goes with flag 32 here and slot 0 with flag 8 below, which in both cases is 8 shifted
    // left by the slot number. Four elements of 6000 * 0.5 = 3000 give the total of 12000.
    brush.state.modifiers[2] = halves;
    brush.state.effectFlags = 32u;
    ResetBrushBuffer(brush.state, 0, false, false, false);
    EXPECT_FLOAT_EQ(brush.state.totalFuel, 12000.0f);
    EXPECT_FLOAT_EQ(brush.Read().fuel, 12000.0f);
    for (const CFireElement& e : brush.elements) {
        EXPECT_FLOAT_EQ(e.fuel, 3000.0f);
        EXPECT_FLOAT_EQ(e.initialFuel, 3000.0f);
    }
    // The modifiers count only with their flag bit.
    brush.state.effectFlags = 0;
    // Slot 2 is still set from before, so with the flags cleared neither array may count: fuel is
    // back at 4 * 6000 and maximum power stays at 100.
    brush.state.modifiers[0] = halves;
    ResetBrushBuffer(brush.state, 0, false, false, false);
    EXPECT_FLOAT_EQ(brush.state.totalFuel, 24000.0f);
    EXPECT_FLOAT_EQ(brush.elements[0].maxPower, 100.0f);
    brush.state.effectFlags = 8u;
    ResetBrushBuffer(brush.state, 0, false, false, false);
    EXPECT_FLOAT_EQ(brush.elements[0].maxPower, 50.0f);
}

TEST(FireReset, StartingStatesByFlags) {
    struct Case {
        bool ignited, fully, burnt;
        uint32_t state;
        float power, heat, fuel;
        int32_t intact, burntOut;
    };
    // Expected heat in the fully burning row is the ignition threshold of 50, and power is
    // MaxPower.
    const Case cases[] = {
        {false, false, false, kFireIntact, 0.0f, 0.0f, 6000.0f, 3, 0},
        {true, false, false, kFireIgnited, 0.0f, 0.0f, 6000.0f, 3, 0},
        // Fully burning: the elements burn at their maximum, the counts wait for the first step.
        {false, true, false, kFireBurning, 100.0f, 50.0f, 6000.0f, 3, 0},
        // Burnt out wins over fully burning.
        {false, true, true, kFireBurntOut, 0.0f, 0.0f, 0.0f, 0, 3},
    };
    for (const Case& c : cases) {
        Brush brush({{0, 0, 0, 1}, {1, 2, 3, 1}, {4, 5, 6, 1}});
        ResetBrushBuffer(brush.state, 0, c.ignited, c.fully, c.burnt);
        for (const CFireElement& e : brush.elements) {
            EXPECT_EQ(e.state, c.state);
            EXPECT_FLOAT_EQ(e.power, c.power);
            EXPECT_FLOAT_EQ(e.heat, c.heat);
            EXPECT_FLOAT_EQ(e.fuel, c.fuel);
        }
        // The reset counts unlit, ignited and fully burning elements alike as intact, so straight
        // after it the counts can disagree with the element states until a step recounts them.
        EXPECT_EQ(brush.Read().intact, c.intact);
        EXPECT_EQ(brush.Read().burntOut, c.burntOut);
        EXPECT_FLOAT_EQ(brush.Read().fuel, c.burnt ? 0.0f : 18000.0f);
        // position[0] holds the brush's own coordinates, copied from cellPositions; the world
        // position is kept separately in position[1].
        EXPECT_FLOAT_EQ(brush.elements[1].position[0].y, 2.0f);
        EXPECT_FLOAT_EQ(brush.elements[2].position[0].z, 6.0f);
    }
}

TEST(FireReset, SelectorPicksTheBufferAndNoElementsResetsTheCountsOnly) {
    Brush brush({{0, 0, 0, 1}, {1, 0, 0, 1}});
    brush.state.sequence = 1;
    // 77 is a marker that no reset of a two-element brush could produce, so a buffer still holding
    // it was left alone.
    brush.state.buffers[0].intact = brush.state.buffers[1].intact = 77;
    // Selector 0 means the buffer being read and 1 the other one. With sequence at 1 the other one
    // is buffer 0.
    ResetBrushBuffer(brush.state, 1, false, false, false);
    EXPECT_EQ(brush.state.buffers[0].intact, 2);  // (1 + 1) & 1
    EXPECT_EQ(brush.state.buffers[1].intact, 77);
    ResetBrushBuffer(brush.state, 2, false, false, true);  // no such selector
    EXPECT_EQ(brush.state.buffers[1].intact, 77);

    // cellCount stays 2, so intact and fuel can still be worked out from the count and the
    // material: 2 * 6000 = 12000. The burnt flag is passed to show that it has no effect here.
    brush.state.cells = nullptr;
    brush.state.buffers[1].burntOut = 5;
    ResetBrushBuffer(brush.state, 0, false, false, true);
    EXPECT_EQ(brush.state.buffers[1].intact, 2);
    EXPECT_EQ(brush.state.buffers[1].burntOut, 0) << "without elements a brush cannot be marked burnt out";
    EXPECT_FLOAT_EQ(brush.state.buffers[1].fuel, 12000.0f);
}

// MaxPower 100 reached in 1 s and lost in 1 s, 300 fuel, 20 steps a second: full at step 20, its fuel gone
// at step 70, burnt out at step 90.
TEST(FireStep, OneElementGrowsBurnsAndDiesDownOnTime) {
    // At 0.05 s a step, power rises by 5 a step from step 1 and reaches 100 at step 20. The climb
    // uses 0.05 * (5 + 10 + ... + 100) = 52.5 fuel, and the other 247.5 lasts 50 steps at 5 each,
    // up to step 70. Losing 5 a step then takes 20 more, up to step 90.
    const float material[12] = {100.0f, 0, 0, 100.0f, 100.0f, 50.0f, 300.0f, 1.5f, 0.21f, 0, 20.0f, 100.0f};
    Brush brush({{0, 0, 0, 1}}, material);
    ResetBrushBuffer(brush.state, 0, false, false, false);
    Apply({&brush.state}, Impulse(kLo, kHi, 60.0f), false);
    // -1 stands for not seen yet. Each is set once, at the first step showing that phase, and a
    // phase that is never reached fails the comparisons after the loop.
    int full = -1, dying = -1, out = -1;
    float lastFuel = 300.0f;
    for (int step = 0; step < 200 && out < 0; ++step) {
        FireBrushStep(brush.state, 0.05f);
        const CFireBrushState::Buffer& b = brush.Read();
        // 60 heat is above the threshold of 50, but the impulse only stores heat; the change of
        // state happens in the step.
        if (step == 0) {
            EXPECT_EQ(b.heating, 1u) << "ignited by the step after the impulse";
        }
        if (full < 0 && b.burning == 1) full = step;
        if (dying < 0 && b.cooling == 1) dying = step;
        if (out < 0 && b.burntOut == 1) out = step;
        EXPECT_LE(b.fuel, lastFuel);
        lastFuel = b.fuel;
        EXPECT_EQ(brush.CountSum(), 1);
    }
    EXPECT_EQ(full, 20);
    EXPECT_EQ(dying, 70);
    EXPECT_EQ(out, 90);
    EXPECT_EQ(brush.elements[0].state, kFireBurntOut);
    EXPECT_FLOAT_EQ(brush.Read().powerSum, 0.0f);
}

TEST(FireStep, HeatRisesFasterThanItFallsAndWetElementsTakeLess) {
    struct Case {
        float humidityAbove;
        float expectedAbove;  // heat taken in one step from a neighbour burning at 100 over dt 0.1, 1 m below
    };
    // Heat taken is power * dt * direction factor * (1 - humidity / MaxHumidity). At humidity 50
    // that is 100 * 0.1 * 1.5 * 0.5 = 7.5, and a soaked element takes nothing.
    const Case cases[] = {{0.0f, 100.0f * 0.1f * 1.5f}, {50.0f, 100.0f * 0.1f * 1.5f * 0.5f}, {100.0f, 0.0f}};
    float material[12];
    std::memcpy(material, kDefault, sizeof(material));
    // If a neighbour caught fire during the step, its heat would no longer show the transfer
    // alone.
    material[5] = 1e9f;   // nothing ignites
    material[10] = 0.0f;  // and the humidity stays
    for (const Case& c : cases) {
        // Element 0 is the source, with one neighbour above, one below and one beside it, each
        // about 1 m away. The last is raised by 5 mm to test that tiny height differences count as
        // level.
        Brush brush({{0, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {1, 0.005f, 0, 1}}, material);
        brush.Link(0, 1);
        brush.Link(0, 2);
        brush.Link(0, 3);
        brush.Link(0, 9);  // names an element the brush does not have: skipped
        ResetBrushBuffer(brush.state, 0, false, false, false);
        // Set by hand after the reset, which would otherwise overwrite the state and power.
        // Starting at MaxPower also means power cannot grow within the step and blur the expected
        // numbers.
        brush.elements[0].state = kFireBurning;
        brush.elements[0].power = 100.0f;
        brush.elements[1].humidity = c.humidityAbove;
        FireBrushStep(brush.state, 0.1f);
        EXPECT_NEAR(brush.elements[1].heat, c.expectedAbove, 1e-3f) << c.humidityAbove;
        EXPECT_NEAR(brush.elements[2].heat, 100.0f * 0.1f * 0.21f, 1e-3f);
        EXPECT_NEAR(brush.elements[3].heat, 100.0f * 0.1f, 1e-3f) << "level within 0.01 m: factor 1";
    }
}

TEST(FireStep, AnElementAboveTheFireIgnitesBeforeOneBelow) {
    Brush brush({{0, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}});
    brush.Link(0, 1);
    brush.Link(0, 2);
    ResetBrushBuffer(brush.state, 0, false, false, false);
    // A power of -1 lights the source whatever its threshold; the neighbours then have to be
    // reached by heat over the links.
    Apply({&brush.state}, Impulse({-0.1f, -0.1f, -0.1f, 1}, {0.1f, 0.1f, 0.1f, 1}, -1.0f), false);
    int above = -1, below = -1;
    // With power growing by 10 a second, and leaving heat loss aside, the upper element gathers
    // 7.5 * t * t and reaches 50 after about 2.6 s; the lower gathers 1.05 * t * t and needs about
    // 6.9 s. The loop allows 33 s.
    for (int step = 0; step < 2000 && below < 0; ++step) {
        FireBrushStep(brush.state, 1.0f / 60.0f);
        if (above < 0 && brush.elements[1].state != kFireIntact) above = step;
        if (below < 0 && brush.elements[2].state != kFireIntact) below = step;
    }
    // Above 0 rather than at least 0: ignition in the very first step would mean the impulse had
    // lit the neighbour directly.
    ASSERT_GT(above, 0);
    ASSERT_GT(below, 0);
    EXPECT_LT(above, below);
}

TEST(FireImpulse, FirePowerHeatsMinusOneIgnitesAndOnlyInsideTheBox) {
    Brush brush({{0, 0, 0, 1}, {5, 0, 0, 1}});
    ResetBrushBuffer(brush.state, 0, false, false, false);
    FireBrushStep(brush.state, 0.0f);  // world positions
    const Vec4 lo = {-1, -1, -1, 1}, hi = {1, 1, 1, 1};
    Apply({&brush.state}, Impulse(lo, hi, 20.0f), false);
    EXPECT_FLOAT_EQ(brush.elements[0].heat, 20.0f);
    EXPECT_FLOAT_EQ(brush.elements[1].heat, 0.0f);
    FireBrushStep(brush.state, 0.05f);
    EXPECT_EQ(brush.elements[0].state, kFireIntact) << "20 is below the threshold of 50";
    Apply({&brush.state}, Impulse(lo, hi, -1.0f), false);
    // Exactly the threshold, whatever is left of the earlier 20: -1 brings the heat to the
    // ignition point instead of adding to it.
    EXPECT_FLOAT_EQ(brush.elements[0].heat, 50.0f);
    FireBrushStep(brush.state, 0.05f);
    EXPECT_EQ(brush.elements[0].state, kFireIgnited);
    EXPECT_EQ(brush.elements[1].state, kFireIntact);
    // A threshold of 0 does not light an element that no heat reached, but -1 still does.
    float material[12];
    std::memcpy(material, kDefault, sizeof(material));
    // A plain comparison of heat with the threshold would pass here with 0 against 0 and set
    // untouched brushes alight, so an element needs some other sign that fire reached it.
    material[5] = 0.0f;
    Brush zero({{0, 0, 0, 1}}, material);
    ResetBrushBuffer(zero.state, 0, false, false, false);
    FireBrushStep(zero.state, 0.05f);
    EXPECT_EQ(zero.elements[0].state, kFireIntact);
    // At this threshold the heat given by -1 cannot be told from no heat at all, so the ignition
    // must be carried some other way than by the heat value.
    Apply({&zero.state}, Impulse(lo, hi, -1.0f), false);
    FireBrushStep(zero.state, 0.05f);
    EXPECT_EQ(zero.elements[0].state, kFireIgnited);
}

TEST(FireImpulse, WaterPutsFireOutAndTheElementKeepsItsFuel) {
    Brush brush({{0, 0, 0, 1}, {0.5f, 0, 0, 1}});
    ResetBrushBuffer(brush.state, 0, false, true, false);
    FireBrushStep(brush.state, 0.1f);
    // Kept as a reference: putting the fire out must neither use up fuel nor restore what has
    // burned, so this value has to reappear unchanged at the end.
    const float fuel = brush.elements[0].fuel;
    ASSERT_LT(fuel, 6000.0f);
    const float before = brush.Read().powerSum;
    Apply({&brush.state}, Impulse({-0.1f, -0.1f, -0.1f, 1}, {0.1f, 0.1f, 0.1f, 1}, 40.0f), true);
    // Water takes its power off the element's power one for one, 100 - 40 = 60, and adds the same
    // amount to humidity.
    EXPECT_FLOAT_EQ(brush.elements[0].power, 60.0f);
    EXPECT_FLOAT_EQ(brush.elements[0].humidity, 40.0f);
    EXPECT_FLOAT_EQ(brush.elements[1].power, 100.0f) << "outside the box";
    // Exactly the remaining 60, so power lands on 0. That edge must count as out; otherwise an
    // element without power would go on as burning.
    Apply({&brush.state}, Impulse({-0.1f, -0.1f, -0.1f, 1}, {0.1f, 0.1f, 0.1f, 1}, 60.0f), true);
    EXPECT_EQ(brush.elements[0].state, kFireIntact) << "water equal to the power puts it out";
    // More water on an element that is already out: power must stop at 0 instead of going
    // negative, and humidity, which has reached 40 + 60 = 100, must not rise further.
    Apply({&brush.state}, Impulse({-0.1f, -0.1f, -0.1f, 1}, {0.1f, 0.1f, 0.1f, 1}, 500.0f), true);
    EXPECT_EQ(brush.elements[0].state, kFireIntact);
    EXPECT_FLOAT_EQ(brush.elements[0].power, 0.0f);
    EXPECT_FLOAT_EQ(brush.elements[0].heat, 0.0f);
    EXPECT_FLOAT_EQ(brush.elements[0].fuel, fuel);
    EXPECT_FLOAT_EQ(brush.elements[0].humidity, 100.0f) << "capped at MaxHumidity";
    FireBrushStep(brush.state, 0.1f);
    EXPECT_LT(brush.Read().powerSum, before);
    // The element that was put out counts as intact again, so it can be lit later with the fuel it
    // kept.
    EXPECT_EQ(brush.Read().intact, 1);
    EXPECT_FLOAT_EQ(brush.Read().fuel, fuel + brush.elements[1].fuel);
}

TEST(FireContact, EachBurningSideGivesOneTransferAtItsPowerWeightedCentre) {
    // The third element also burns, at 100, but stands outside the overlap; if it were counted,
    // both the power and the centre would be far off.
    Brush a({{0, 0, 0, 1}, {1, 0, 0, 1}, {9, 0, 0, 1}});
    Brush b({{1, 0, 0, 1}});
    ResetBrushBuffer(a.state, 0, false, true, false);
    ResetBrushBuffer(b.state, 0, false, false, false);
    // Steps of zero length bring the world positions up to date without using fuel or changing
    // power.
    FireBrushStep(a.state, 0.0f);
    FireBrushStep(b.state, 0.0f);
    // The centre is weighted by power: (0 * 30 + 1 * 10) / 40 = 0.25. An unweighted mean would
    // give 0.5.
    a.elements[0].power = 30.0f;
    a.elements[1].power = 10.0f;
    CFireContactRecord contact;
    contact.overlap[0] = {-0.5f, -1, -1, 1};
    contact.overlap[1] = {1.5f, 1, 1, 1};
    contact.brushA = &a.state;
    contact.brushB = &b.state;
    FireContactTransfer(contact, 0.5f);
    ASSERT_EQ(contact.transferCount, 1u) << "B has nothing burning";
    EXPECT_FLOAT_EQ(contact.transferPower[0], 40.0f * 0.5f);
    EXPECT_FLOAT_EQ(contact.transferCentre[0].x, 0.25f);
    // A box that holds no burning element gives no transfer.
    contact.overlap[0] = {3, -1, -1, 1};
    // This box lies between the elements at x 1 and x 9. The record is reused on purpose: the
    // count of 1 from the first call has to be brought back to 0.
    contact.overlap[1] = {4, 1, 1, 1};
    FireContactTransfer(contact, 0.5f);
    EXPECT_EQ(contact.transferCount, 0u);
}

TEST(FireProbeKernel, FindsBurningElementsInItsBoxOnly) {
    // The brush stands 2 m along z: its elements' world positions carry the move.
    Brush brush({{0, 0, -2, 1}, {1, 0, -2, 1}, {5, 0, -2, 1}, {0, 2.5f, -2, 1}});
    ResetBrushBuffer(brush.state, 0, false, true, false);
    // Row 3 of the matrix is the translation. It must be in the read buffer before the step, which
    // uses it to turn local z -2 into world z 0.
    brush.state.buffers[brush.state.sequence & 1u].matrix.r[3] = {0, 0, 2, 1};
    FireBrushStep(brush.state, 0.0f);
    EXPECT_FLOAT_EQ(brush.elements[0].position[1].z, 0.0f);
    brush.elements[0].power = 20.0f;
    brush.elements[1].power = 60.0f;
    CFireBrushWork member = {&brush.state, 0, 0, 4};
    CFireClusterRecord cluster;
    cluster.memberCount = 1;
    CFireProbe probes[2];
    // Corners that differ on every axis, so that each must be read from its own place.
    const float in[8] = {-0.5f, -1, -0.25f, 1, 1.5f, 2, 0.5f, 1};
    // Covers x 2 to 4, the gap between the elements at 1 and 5, so nothing may be found.
    const float out[8] = {2, -1, -1, 1, 4, 1, 1, 1};
    std::memcpy(probes[0].shapeA, in, sizeof(in));
    std::memcpy(probes[1].shapeA, out, sizeof(out));
    FireProbe(&member, &cluster, 1, probes, 2);
    EXPECT_EQ(probes[0].found, 1);
    // The strongest power in the box, not the sum of 80. The position, however, is weighted over
    // both elements: (0 * 20 + 1 * 60) / 80 = 0.75.
    EXPECT_FLOAT_EQ(probes[0].resultPower, 60.0f);
    EXPECT_FLOAT_EQ(probes[0].resultPosition.x, 0.75f);
    EXPECT_EQ(probes[1].found, 0);
}

TEST(FireStep, BadTimeStepsChangeNothing) {
    Brush brush({{0, 0, 0, 1}});
    ResetBrushBuffer(brush.state, 0, false, true, false);
    // Taken at face value, -1 would give 100 fuel back, and a NaN would spread into power and fuel
    // and stay there.
    for (float dt : {NAN, INFINITY, -1.0f}) {
        FireBrushStep(brush.state, dt);
        EXPECT_FLOAT_EQ(brush.elements[0].power, 100.0f);
        EXPECT_FLOAT_EQ(brush.elements[0].fuel, 6000.0f);
    }
}

// A 12 x 12 grid lit at one corner: the five counts always sum to the elements, fuel never comes back,
// burnt-out elements never light again, no value goes bad.
TEST(FireStep, ASpreadingGridKeepsItsInvariants) {
    constexpr int kSide = 12;
    std::vector<Vec4> at;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            at.push_back({float(x) * 0.25f, float(y) * 0.25f, 0, 1});
    float material[12];
    std::memcpy(material, kDefault, sizeof(material));
    // The corner's power grows by 10 a second, so it uses 5 * t * t fuel and runs dry after about
    // 6.3 s at power 63; losing 20 a second it is out near 9.5 s. The run lasts 600 / 60 = 10 s,
    // so a shorter run or more fuel would leave nothing burnt out.
    material[6] = 200.0f;  // burns out within the run
    Brush brush(at, material);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // Each pair of neighbours is linked once, to the right and upwards; the bounds checks
            // keep a row's end from linking to the start of the next row.
            if (x + 1 < kSide) brush.Link(uint32_t(y * kSide + x), uint32_t(y * kSide + x + 1));
            if (y + 1 < kSide) brush.Link(uint32_t(y * kSide + x), uint32_t((y + 1) * kSide + x));
        }
    ResetBrushBuffer(brush.state, 0, false, false, false);
    FireBrushStep(brush.state, 0.0f);
    // The box reaches 0.1 and the grid spacing is 0.25, so just the corner element is lit.
    Apply({&brush.state}, Impulse({-0.1f, -0.1f, -0.1f, 1}, {0.1f, 0.1f, 0.1f, 1}, -1.0f), false);
    float lastFuel = brush.Read().fuel;
    int32_t lastBurnt = 0, mostBurning = 0;
    for (int step = 0; step < 600; ++step) {
        FireBrushStep(brush.state, 1.0f / 60.0f);
        const CFireBrushState::Buffer& b = brush.Read();
        // ASSERT ends the test at the first bad step and reports its number, instead of repeating
        // the failure for the rest of the run.
        ASSERT_EQ(brush.CountSum(), kSide * kSide) << step;
        ASSERT_LE(b.fuel, lastFuel) << step;
        ASSERT_GE(b.burntOut, lastBurnt) << step;
        ASSERT_TRUE(std::isfinite(b.powerSum) && std::isfinite(b.fuel)) << step;
        lastFuel = b.fuel;
        lastBurnt = b.burntOut;
        // The peak is kept because the number burning may have dropped again by the last step.
        mostBurning = std::max(mostBurning, int32_t(b.heating + b.burning + b.cooling));
    }
    EXPECT_GT(mostBurning, 10) << "the fire spread from its corner";
    EXPECT_GT(lastBurnt, 0);
}

}  // namespace
