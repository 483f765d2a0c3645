/*
 * Turns a parametric gait description into keyed bone turns. PlanGaitCycles resolves the bone
 * names to indices once, then reads each cycle's numbers through GaitReadParams and samples the
 * cycle key by key. At a key, GaitFootOffset places every foot, the legs together settle one
 * shared pelvis sink, and only then is each leg solved as a two-bone chain against the sunken hip.
 * Angles are worked out in radians in the z-y plane as absolute directions, then stored in degrees
 * as turns away from the rest pose and relative to the parent bone.
 */
#include "tools/content/animation/gait_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tools/content/tool_files.h"

namespace {

constexpr double kGaitPi = 3.141592653589793;
constexpr double kGaitDegrees = kGaitPi / 180.0;
// A leg is never stretched past this share of its length: the knee keeps a bend to solve about.
constexpr double kGaitReach = 0.97;

// Bone fields are indices into the skeleton's list. The phase is in periods and may be any finite
// number, since it is wrapped where it is used.
struct GaitLeg {
    int32_t hip = -1, knee = -1, ankle = -1;
    double phase = 0;
};

struct GaitArm {
    int32_t shoulder = -1, elbow = -1;
    double phase = 0;
};

// The initial values stand for keys a cycle leaves out. PlanGaitCycles makes a new one for each
// cycle, so nothing carries over from one cycle to the next.
struct GaitParams {
    double seconds = 1, speed = 0, stance = 0, lift = 0, spread = 0, tuck = 0, ankle = 0;
    double armSwing = 0, armRaise = 0, elbow = 0, lean = 0, yaw = 0, kick = 0;
    bool loops = true;
};

// The whole text has to parse to a finite number: "1e999" overflows to infinity and is refused.
// The output may be overwritten even when the result is false.
bool GaitNumber(const JsonValue* v, double* out) {
    if (!v || !v->Is(JsonValue::Kind::kNumber)) return false;
    char* end = nullptr;
    *out = std::strtod(v->text.c_str(), &end);
    return end && !*end && std::isfinite(*out);
}

// The first bone of that name wins when names repeat, and the output is left alone when none
// matches.
bool GaitBoneIndex(const JsonValue* v, const std::vector<GaitBone>& bones, int32_t* out) {
    if (!v || !v->Is(JsonValue::Kind::kString)) return false;
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == v->text) {
            *out = static_cast<int32_t>(i);
            return true;
        }
    return false;
}

std::string GaitText(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// The phase's fraction in [0, 1).
double GaitWrap(double p) {
    // Floor rounds down for negative phases too, so -0.25 becomes 0.75 rather than -0.25.
    return p - std::floor(p);
}

// Where a foot stands at phase p relative to its rest place: forward (z) and up (y), in metres.
void GaitFootOffset(const GaitParams& g, double p, double sign, double* z, double* y) {
    // This is tested first, so a kick never reaches the stance or airborne formulas below.
    if (g.kick > 0) {
        // The kicking foot (the caller's sign 1) swings out, to its reach at mid-cycle, and back; the others
        // stay planted.
        const double out = sign > 0 ? std::sin(kGaitPi * p) : 0.0;
        *z = g.kick * out;
        *y = 0.5 * g.kick * out;
        return;
    }
    if (g.stance > 0) {
        // The stride is the ground the body covers while the foot is planted. At 1.5 m/s, stance
        // 0.6 and 1 second it is 0.9 m, so the foot goes from 0.45 m ahead of its rest place to
        // 0.45 m behind it.
        const double stride = g.speed * g.stance * g.seconds;
        if (p < g.stance) {
            // Planted: carried back under the body as fast as the body goes forward.
            *z = stride / 2 - stride * (p / g.stance);
            *y = 0;
        } else {
            // The swing's own progress from 0 to 1. The smoothstep of u starts and ends the
            // forward travel at zero speed and meets the planted part at both ends of the stride.
            // Stance is capped at 0.95, so the divisor cannot reach zero.
            const double u = (p - g.stance) / (1 - g.stance);
            *z = -stride / 2 + stride * u * u * (3 - 2 * u);
            *y = g.lift * std::sin(kGaitPi * u);
        }
        return;
    }
    // Airborne: the feet apart front and back, drawn up, paddling a little.
    *z = sign * g.spread / 2 + g.lift * std::sin(2 * kGaitPi * p);
    *y = g.tuck;
}

// The angle from straight down towards +z of the side-plane vector (dz, dy).
double GaitDownAngle(double dz, double dy) {
    // Straight down (0, -1) gives 0 and straight ahead (1, 0) gives a quarter turn, so a growing
    // angle swings a hanging bone forward.
    return std::atan2(dz, -dy);
}

bool GaitReadParams(const JsonMember& m, GaitParams* g, std::string* error) {
    const std::string what = "gait cycle \"" + m.key + "\"";
    if (m.key.empty() || !m.value.Is(JsonValue::Kind::kObject))
        return Fail(error, what + " must be an object");
    // Each row ties a key to the member it fills and its inclusive range. The lower bound on
    // "seconds" matters beyond input checking, because the planner divides by it.
    struct Field {
        const char* name;
        double* value;
        double lo, hi;
    } fields[] = {{"seconds", &g->seconds, 1e-3, 600},
                  {"speed", &g->speed, 0, 100},
                  {"stance", &g->stance, 0, 0.95},
                  {"lift", &g->lift, 0, 2},
                  {"spread", &g->spread, -2, 2},
                  {"tuck", &g->tuck, 0, 2},
                  {"ankle", &g->ankle, -90, 90},
                  {"armSwing", &g->armSwing, -180, 180},
                  {"armRaise", &g->armRaise, -180, 180},
                  {"elbow", &g->elbow, -180, 180},
                  {"lean", &g->lean, -90, 90},
                  {"yaw", &g->yaw, -180, 180},
                  {"kick", &g->kick, 0, 2}};
    for (const JsonMember& f : m.value.members) {
        if (f.key == "loop") {
            if (!f.value.Is(JsonValue::Kind::kBool))
                return Fail(error, what + ": \"loop\" must be true or false");
            g->loops = f.value.boolean;
            continue;
        }
        Field* found = nullptr;
        for (Field& field : fields)
            if (f.key == field.name) found = &field;
        // An unknown key is an error, so a misspelt one cannot quietly leave its default in place.
        if (!found) return Fail(error, what + ": unknown key \"" + f.key + "\"");
        // The number is stored before its range is checked, so after a failure the parameters may
        // hold a refused value and must be dropped, as the caller does.
        if (!GaitNumber(&f.value, found->value) || *found->value < found->lo || *found->value > found->hi)
            return Fail(error, what + ": \"" + f.key + "\" must be a number from " + GaitText(found->lo) +
                                   " to " + GaitText(found->hi));
    }
    // The member has a default of 1, yet the length must be stated.
    if (!m.value.Find("seconds")) return Fail(error, what + ": \"seconds\" is missing");
    // Checked after the loop because the keys may come in any order. GaitFootOffset would
    // otherwise ignore these values without a word.
    if (g->kick > 0 && (g->stance > 0 || g->spread != 0 || g->tuck > 0))
        return Fail(error,
                    what + ": a \"kick\" stands on its other feet: no \"stance\", \"spread\" or \"tuck\"");
    return true;
}

}  // namespace

bool PlanGaitCycles(const JsonValue& description, const std::vector<GaitBone>& bones, uint32_t keyRate,
                    std::vector<GaitCycle>* cycles, std::string* error) {
    if (!description.Is(JsonValue::Kind::kObject)) return Fail(error, "the gait must be an object");
    // The key times are divided by this rate.
    if (keyRate == 0) return Fail(error, "the gait's key rate must be above 0");
    std::vector<GaitLeg> legs;
    const JsonValue* legList = description.Find("legs");
    if (!legList || !legList->Is(JsonValue::Kind::kArray) || legList->items.empty())
        return Fail(error, "the gait's \"legs\" must list {\"hip\", \"knee\", \"ankle\", \"phase\"}");
    for (const JsonValue& l : legList->items) {
        GaitLeg leg;
        if (!GaitBoneIndex(l.Find("hip"), bones, &leg.hip) ||
            !GaitBoneIndex(l.Find("knee"), bones, &leg.knee) ||
            !GaitBoneIndex(l.Find("ankle"), bones, &leg.ankle) ||
            (l.Find("phase") && !GaitNumber(l.Find("phase"), &leg.phase)))
            return Fail(error,
                        "a gait leg names its \"hip\", \"knee\" and \"ankle\" bones of the skeleton, and a "
                        "\"phase\" number");
        // The ankle's turn below cancels exactly the turns of the hip and knee, which holds only
        // when the three bones form a direct chain.
        if (bones[static_cast<size_t>(leg.knee)].parent != leg.hip ||
            bones[static_cast<size_t>(leg.ankle)].parent != leg.knee)
            return Fail(error, "a gait leg's knee hangs from its hip and its ankle from its knee");
        legs.push_back(leg);
    }
    std::vector<GaitArm> arms;
    if (const JsonValue* armList = description.Find("arms")) {
        if (!armList->Is(JsonValue::Kind::kArray)) return Fail(error, "the gait's \"arms\" must be an array");
        for (const JsonValue& a : armList->items) {
            GaitArm arm;
            if (!GaitBoneIndex(a.Find("shoulder"), bones, &arm.shoulder) ||
                !GaitBoneIndex(a.Find("elbow"), bones, &arm.elbow) ||
                (a.Find("phase") && !GaitNumber(a.Find("phase"), &arm.phase)))
                return Fail(error,
                            "a gait arm names its \"shoulder\" and \"elbow\" bones, and a \"phase\" number");
            arms.push_back(arm);
        }
    }
    // An index of -1 means the bone was not named: the trunk step is then skipped, and the pelvis
    // index is passed on as it is.
    int32_t pelvis = -1, trunk = -1;
    if (description.Find("pelvis") && !GaitBoneIndex(description.Find("pelvis"), bones, &pelvis))
        return Fail(error, "the gait's \"pelvis\" must name a bone of the skeleton");
    if (description.Find("trunk") && !GaitBoneIndex(description.Find("trunk"), bones, &trunk))
        return Fail(error, "the gait's \"trunk\" must name a bone of the skeleton");
    const JsonValue* list = description.Find("cycles");
    if (!list || !list->Is(JsonValue::Kind::kObject))
        return Fail(error, "the gait's \"cycles\" must be an object");

    const auto origin = [&bones](int32_t i, int c) {
        return static_cast<double>(bones[static_cast<size_t>(i)].origin[c]);
    };
    for (const JsonMember& m : list->members) {
        GaitParams g;
        if (!GaitReadParams(m, &g, error)) return false;
        GaitCycle cycle;
        cycle.name = m.key;
        cycle.seconds = static_cast<float>(g.seconds);
        cycle.speed = static_cast<float>(g.speed);
        cycle.loops = g.loops;
        cycle.pelvisBone = pelvis;
        // The small addend absorbs rounding: 0.29 s at 100 keys a second comes to just under 29 in
        // doubles and would otherwise lose a step.
        const uint32_t steps = static_cast<uint32_t>(std::floor(g.seconds * keyRate + 1e-6));
        for (uint32_t k = 0; k <= steps; ++k)
            cycle.times.push_back(static_cast<float>(k) / static_cast<float>(keyRate));
        // A length that is not a whole number of steps gets a closing key. With 0.75 s at 10 a
        // second, the eight keys from 0 to 0.7 are followed by one at 0.75.
        if (g.seconds - cycle.times.back() > 1e-6) cycle.times.push_back(static_cast<float>(g.seconds));
        for (const float t : cycle.times) {
            std::vector<float> side(bones.size(), 0.0f), up(bones.size(), 0.0f);
            const double cyclePhase = t / g.seconds;
            // Each foot's target in model space, then how far the pelvis must sink for every leg to reach.
            std::vector<double> targetY(legs.size()), targetZ(legs.size());
            // Starting at 0 and taking minima means the pelvis can sink but is never raised.
            double sink = 0;
            for (size_t l = 0; l < legs.size(); ++l) {
                const GaitLeg& leg = legs[l];
                double dz = 0, dy = 0;
                // A kick's phase is the cycle's own; its first leg kicks.
                const double sign = g.kick > 0 ? (l == 0 ? 1 : -1) : GaitWrap(leg.phase) < 0.5 ? 1 : -1;
                // In a kick all legs follow the cycle's phase and their own phase is ignored.
                GaitFootOffset(g, g.kick > 0 ? cyclePhase : GaitWrap(cyclePhase + leg.phase), sign, &dz, &dy);
                targetZ[l] = origin(leg.ankle, 2) + dz;
                targetY[l] = origin(leg.ankle, 1) + dy;
                // Lengths are measured in the side plane, so a sideways slant of the bones does
                // not count.
                const double thigh = std::hypot(origin(leg.knee, 2) - origin(leg.hip, 2),
                                                origin(leg.knee, 1) - origin(leg.hip, 1));
                const double shin = std::hypot(origin(leg.ankle, 2) - origin(leg.knee, 2),
                                               origin(leg.ankle, 1) - origin(leg.knee, 1));
                const double reach = kGaitReach * (thigh + shin);
                const double ahead = targetZ[l] - origin(leg.hip, 2);
                // By Pythagoras, the root of this is the greatest height at which the hip still
                // reaches the foot. With a reach of 0.873 m, a foot 0.4 m ahead allows 0.776 m, so
                // a hip 0.9 m above it gives a drop of -0.124. If the foot is further ahead than
                // the reach, no height would do and the drop falls back to the full reach.
                const double room = reach * reach - ahead * ahead;
                const double drop = room > 0 ? targetY[l] - origin(leg.hip, 1) + std::sqrt(room) : -reach;
                sink = std::min(sink, drop);
            }
            // One sink serves all legs, which is why the targets take a first pass and the joint
            // angles a second.
            cycle.pelvis.push_back({0.0f, static_cast<float>(sink), 0.0f});
            for (size_t l = 0; l < legs.size(); ++l) {
                const GaitLeg& leg = legs[l];
                const double hz = origin(leg.hip, 2), hy = origin(leg.hip, 1) + sink;
                const double kz0 = origin(leg.knee, 2) - origin(leg.hip, 2),
                             ky0 = origin(leg.knee, 1) - origin(leg.hip, 1);
                const double az0 = origin(leg.ankle, 2) - origin(leg.knee, 2),
                             ay0 = origin(leg.ankle, 1) - origin(leg.knee, 1);
                const double l1 = std::hypot(kz0, ky0), l2 = std::hypot(az0, ay0);
                const double rz = targetZ[l] - hz, ry = targetY[l] - hy;
                // Hip, knee and foot must form a triangle, so the distance is kept between the
                // difference and the sum of the bone lengths. The margins also keep it above zero
                // when both bones are equally long, as the cosine rule below divides by it. Two
                // bones of 0.45 m with the foot 0.8 m away give an alpha of about 27 degrees.
                const double d =
                    std::clamp(std::hypot(rz, ry), std::fabs(l1 - l2) + 1e-6, (l1 + l2) * 0.9999);
                // The knee bends forward of the line from hip to foot.
                const double alpha =
                    std::acos(std::clamp((l1 * l1 + d * d - l2 * l2) / (2 * l1 * d), -1.0, 1.0));
                const double thighAngle = GaitDownAngle(rz, ry) + alpha;
                const double kz = hz + l1 * std::sin(thighAngle), ky = hy - l1 * std::cos(thighAngle);
                const double shinAngle = GaitDownAngle(targetZ[l] - kz, targetY[l] - ky);
                // Turns count from the rest direction, and a child's turn leaves out what its
                // parent already gives it. For a leg hanging straight at rest, a thigh at 30
                // degrees and a shin at -10 give a hip turn of 30 and a knee turn of -40; the
                // ankle then gets 10, which brings the foot back to its rest pitch.
                const double hipTurn = thighAngle - GaitDownAngle(kz0, ky0);
                const double kneeTurn = shinAngle - GaitDownAngle(az0, ay0) - hipTurn;
                // The foot keeps its rest pitch on the ground and lifts its toes in the swing.
                double toes = 0;
                const double p = GaitWrap(cyclePhase + leg.phase);
                // Airborne cycles and kicks have a stance of 0, so their toes stay at rest.
                if (g.stance > 0 && p >= g.stance)
                    toes = g.ankle * std::sin(kGaitPi * (p - g.stance) / (1 - g.stance));
                // Legs assign their bones while the arms and trunk add to theirs, so the legs have
                // to be written first.
                side[static_cast<size_t>(leg.hip)] = static_cast<float>(hipTurn / kGaitDegrees);
                side[static_cast<size_t>(leg.knee)] = static_cast<float>(kneeTurn / kGaitDegrees);
                side[static_cast<size_t>(leg.ankle)] =
                    static_cast<float>((-hipTurn - kneeTurn) / kGaitDegrees + toes);
            }
            for (const GaitArm& arm : arms) {
                // The cosine puts the arm furthest along its swing at phase 0 and furthest the
                // other way half a cycle later, both around armRaise.
                const double p = GaitWrap(cyclePhase + arm.phase);
                side[static_cast<size_t>(arm.shoulder)] +=
                    static_cast<float>(g.armRaise + g.armSwing * std::cos(2 * kGaitPi * p));
                side[static_cast<size_t>(arm.elbow)] += static_cast<float>(g.elbow);
            }
            if (trunk >= 0) {
                // An upright bone tilts forward under a negative side turn.
                side[static_cast<size_t>(trunk)] -= static_cast<float>(g.lean);
                up[static_cast<size_t>(trunk)] +=
                    static_cast<float>(g.yaw * std::sin(2 * kGaitPi * cyclePhase));
            }
            cycle.side.push_back(std::move(side));
            cycle.up.push_back(std::move(up));
            // The root travels at the same speed at which planted feet are carried back, so the
            // two cancel and the feet stay put on the ground.
            cycle.advance.push_back(static_cast<float>(g.speed * t));
        }
        // Cycles are appended, and those finished before a later one fails stay in the list.
        cycles->push_back(std::move(cycle));
    }
    return true;
}
