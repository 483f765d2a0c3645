// Locomotion cycles (walk, run, turn, jump, fall) for a skeleton from a small parametric gait description:
// where each foot stands by phase (planted and carried back at the cycle's speed during its stance, lifted
// and brought forward during its swing), from which the hip, knee and ankle turns follow by two-bone
// inverse kinematics in the side plane; the arms swing against the legs; the pelvis sinks where a stretched
// leg would not reach its foot; the root advances at the cycle's speed.
//
// Form: {"legs": [{"hip": bone, "knee": bone, "ankle": bone, "phase": periods}, ...],
//        "arms": [{"shoulder": bone, "elbow": bone, "phase": periods}, ...] (optional),
//        "pelvis": bone (optional), "trunk": bone (optional),
//        "cycles": {NAME: cycle, ...}}.
// A cycle: {"seconds": s, "speed": m/s (0), "stance": fraction of the cycle a foot is planted (0: airborne,
// the feet follow "spread" and "tuck" instead), "lift": m (0), "spread": m (0), "tuck": m (0), "ankle":
// degrees of toe lift in the swing (0), "armSwing": degrees (0), "armRaise": degrees (0), "elbow": degrees
// (0), "lean": degrees forward (0), "yaw": degrees of trunk twist to and fro (0), "kick": m (0: none; the
// first leg's foot swings that far forward, and half as far up, and back once over the cycle while the other
// feet stay planted; a kick has no stance, spread or tuck), "loop": bool (true)}.
// The skeleton faces +z with y up; turns are about the side axis (positive swings a hanging bone forward)
// and, for "yaw", about y.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/content/json.h"

struct GaitBone {
    std::string name;
    int32_t parent = -1;
    float origin[3] = {0, 0, 0};  // in model space, at rest
};

// One cycle's keys: for each key and bone, its turn about the side axis and about y (degrees, through the
// bone's rest origin, applied before its parent's), the pelvis bone's offset and the root's forward travel.
struct GaitCycle {
    std::string name;
    float seconds = 1;
    float speed = 0;
    bool loops = true;
    std::vector<float> times;
    std::vector<std::vector<float>> side, up;  // [key][bone]
    std::vector<std::array<float, 3>> pelvis;  // [key]
    int32_t pelvisBone = -1;
    std::vector<float> advance;  // [key]
};

// The cycles of the description for the skeleton, keyed at keyRate a second (and at the cycle's end).
bool PlanGaitCycles(const JsonValue& description, const std::vector<GaitBone>& bones, uint32_t keyRate,
                    std::vector<GaitCycle>* cycles, std::string* error);
