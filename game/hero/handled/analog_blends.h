// The blend weights the handled object gives the hero's animation graph: the analog blend of the stick
// (a centre weight and up to twelve subdivisions of the record's allowed sector), the heavy-walk blend (four
// quadrants and their "Alt" twins) and the switch-side blend (front, side and back on either side). Each is
// a pure computation over its state and the variable list it writes. Main thread.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CAnimVarList;
class CCurve;

inline constexpr int32_t kAnalogBlendVariables = 13;
extern const char* const kAnalogBlendNames[kAnalogBlendVariables];
extern const char* const kHeavyWalkBlendNames[8];
extern const char* const kSwitchSideBlendNames[6];

// The allowed sector of an analog record: its reference direction (x, z) and half-width S in radians.
struct CAnalogSector {
    Vec4 reference = {0, 0, 1, 0};
    float halfWidth = 3.14159265f;
};
// The sector an eight-bit octant mask allows: centred on the mask's octants, 22.5 degrees per octant either
// side. A mask that is empty or not one run round the circle allows the whole circle ahead of +z.
CAnalogSector AnalogSectorFromMask(uint32_t mask);

struct CAnalogBlend {
    Vec4 smoothed = {0, 0, 1, 0};  // smoothed direction
    float magnitude = 0.0f;        // smoothed magnitude M
    Vec4 target = {0, 0, 1, 0};    // target direction
    float rawMagnitude = 0.0f;
    float centre = 1.0f;
    float subdivisions[12] = {};
};

struct CAnalogBlendInput {
    Vec4 stick = kVec4Zero;
    int32_t count = 0;  // n, the blend node's inputs (1 to 13)
    bool immediate = false;
    float turnRate = 0.0f;
    float riseRate = 0.0f;
    float fallRate = 0.0f;
    float frameTime = 0.0f;
    const CCurve* inertia = nullptr;
};

// One evaluation: the state moves towards the stick, the weights follow from where the smoothed direction
// lies in the sector, and (with a list) "$_RightBlendAnalogCenter" and the first n - 1 subdivisions are set.
// True when the smoothed direction lies inside the sector (false while both magnitudes are below 0.1).
// Counts outside 1 to 13 change nothing and answer false.
bool EvaluateAnalogBlend(CAnalogBlend& blend, CAnimVarList* list, const CAnalogBlendInput& in,
                         const CAnalogSector& sector);

// The first variable of the table 1, the others 0.
void ResetAnalogBlend(CAnimVarList& list);
void ResetHeavyWalkBlend(CAnimVarList& list);

// The heavy-walk targets for the stick direction against the facing: the quadrant's weight and the next one's
// share the fraction; the "Alt" weights (4 to 7) are always 0.
void HeavyWalkTargets(const Vec4& stick, const Vec4& facing, float (&out)[8]);
// Each weight read from the list (1 for the first, 0 for the others when missing) moves towards its target
// by 6 a second without passing it; the eight variables are set.
void UpdateHeavyWalkBlend(CAnimVarList& list, const float (&targets)[8], float frameTime);

// The switch-side weights for a use target seen from the hero: false (nothing to set) when the target lies
// exactly behind him. `rightSide` is true for the first three weights (the right-hand side).
bool SwitchSideWeights(const Vec4& heroPosition, const Vec4& facing, const Vec4& target, float (&out)[6],
                       bool& rightSide);
