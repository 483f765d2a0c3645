// Small records and one-line helpers that game code of several subsystems shares, kept in one place so
// that they behave alike everywhere.
#pragma once

#include <cstdint>

#include "engine/platform/mathlib.h"
#include "game/objects/weak_ref.h"

// The action name without its "PL_ACTION_" prefix, at most 31 characters, into a 32-character buffer.
// The prefix is skipped by its length, not compared (every action of the table carries it); a name
// shorter than the prefix gives the empty text.
void StripActionPrefix(const char* actionName, char (&out)[32]);

// The physics motion types, as the physics kit numbers them.
enum EMotionType : int32_t {
    kMotionInvalid = 0,
    kMotionDynamic = 1,
    kMotionSphereInertia = 2,
    kMotionStabilizedSphereInertia = 3,
    kMotionBoxInertia = 4,
    kMotionStabilizedBoxInertia = 5,
    kMotionKeyframed = 6,
    kMotionFixed = 7,
    kMotionThinBoxInertia = 8,
    kMotionMaxId = 9,
};

// The body setting of a motion type, from the first or the second column; 1 for a type not listed.
int32_t LookupModeTable(int32_t motionType, bool secondColumn);

// The velocity of a world point of a rigid body: linear + angular x (point - centre of mass), with the
// linear velocity's fourth component.
Vec4 GetPointVelocity(const Vec4& linear, const Vec4& angular, const Vec4& centreOfMass, const Vec4& point);

struct CSelectionRecord {
    int32_t ids[4];  // -1: none
    uint8_t flagA;
    CWeakRef target;
    uint8_t flagB;
    uint32_t word;
};
// Four ids -1, both flags 0, the reference reset, the word 0.
CSelectionRecord& ResetSelectionRecord(CSelectionRecord& record);

struct CHeroProbeResult {
    float start[3];
    float distance;  // -1 after a reset
    float values[12];
    uint32_t word0;
    uint32_t word1;  // kept by the reset
    uint32_t word2;
    uint32_t word3;
    uint8_t flagA;
    uint8_t flagB;
};
void ResetHeroProbeResult(CHeroProbeResult& result);

// A list of three-word entries under an id; the first word of an entry is its owner's and takes no part
// in a comparison.
struct CKeyedList {
    uint32_t id;
    uint32_t count;
    const uint32_t (*entries)[3];
};
bool CompareKeyedLists(const CKeyedList& a, const CKeyedList& b);
