/*
 * Decides which state and take a character gets at a door or cupboard, and turns the take's events
 * into values that move the leaf and weight the hand. A phase is an event's time divided by the
 * take's length. For cupboards, ReadOpenEvents fills the phases that CupboardTargetRatio and
 * CupboardHandWeight read. For the hero's doors, HeroDoorSituation feeds HeroDoorTake, and
 * ReadPushEvents feeds PushHandWeight and FastCloseNow. The functions keep no state between calls.
 */
#include "game/characters/behaviors/open/open_rules.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace {

constexpr float kDegreesToRadians = 0.01745329f;
constexpr float kClosedTolerance = 0.01f;

CDoorPoint Flat(const CDoorPoint& from, const CDoorPoint& to) {
    CDoorPoint d{to.x - from.x, 0.0f, to.z - from.z};
    const float length = std::sqrt(d.x * d.x + d.z * d.z);
    // Points above one another give a zero vector; its dot products are 0, so the strict
    // comparisons made with it answer false.
    if (length > 0) d.x /= length, d.z /= length;
    return d;
}

bool Has(std::string_view name, std::string_view key) {
    return name.find(key) != std::string_view::npos;
}

}  // namespace

int32_t OpenRequestToState(int32_t request) {
    if (request == 3 || request == 4) return kOpenDoorRequest;
    if (request == 5) return kOpenCupboardRequest;
    return -1;
}

int32_t OpenBeginState(const CPhysDoor& leaf, bool cupboard) {
    if (cupboard) return leaf.IsClosedAndLocked() ? kOpenCupboardTry : kOpenCupboardOpen;
    if (leaf.IsClosedAndLocked()) return kOpenDoorTry;
    if (leaf.IsClosed()) return kOpenDoorOpen;
    const float closed = leaf.AngleToRatio(leaf.closedAngle);
    // A leaf standing less than 0.05 from its closed ratio still gets opened; one standing wider
    // gets closed.
    return std::fabs(leaf.GetOpenRatio() - closed) < 0.05f ? kOpenDoorOpen : kOpenDoorClose;
}

bool OpenNoisesPending(const CPhysDoor& leaf) {
    return leaf.IsLatched() || std::fabs(leaf.GetAngle() - leaf.closedAngle) < kClosedTolerance;
}

float CupboardOpenSide(const CPhysDoor& leaf, const CDoorPoint& at) {
    // Where a point of the closed leaf goes as the angle grows (DirectionAt's derivative at 0).
    const CDoorPoint d = leaf.closedDirection;
    const float towards = (at.x - leaf.hingePivot.x) * d.z - (at.z - leaf.hingePivot.z) * d.x;
    const float side = towards >= 0 ? 1.0f : -1.0f;
    // A leaf whose limits let it turn only one way goes that way, whichever side the point is on.
    if (side > 0 && leaf.upperLimit <= leaf.closedAngle && leaf.lowerLimit < leaf.closedAngle) return -1.0f;
    if (side < 0 && leaf.lowerLimit >= leaf.closedAngle && leaf.upperLimit > leaf.closedAngle) return 1.0f;
    return side;
}

float ReadOpenEvents(const CPhysDoor& leaf, float length, const std::vector<CTakeMessage>& messages,
                     COpenPhases& phases, float side) {
    // The substitute length is also returned, so the caller can use the same one the phases were
    // divided by.
    if (length <= 0) length = 2.0f;
    bool widest = false;
    for (const CTakeMessage& message : messages) {
        const std::string_view name = message.name;
        const float phase = message.time / length;
        if (Has(name, "angle_max") && Has(name, "<"))
            phases.angleMaxRatio = leaf.AngleToRatio(side * EventNumber(name) * kDegreesToRadians),
            widest = true;
        else if (Has(name, "open_start"))
            phases.openStart = phase;
        else if (Has(name, "open_end"))
            phases.openEnd = phase;
        else if (Has(name, "close_start"))
            phases.closeStart = phase;
        else if (Has(name, "close_end"))
            phases.closeEnd = phase;
    }
    // Without an angle event the preset width stays, turned negative for a leaf that opens to the
    // negative side.
    if (!widest && side < 0) phases.angleMaxRatio = -std::fabs(phases.angleMaxRatio);
    const float r = leaf.GetOpenRatio();
    const float c = leaf.AngleToRatio(leaf.closedAngle);
    const float m = phases.angleMaxRatio;
    // Multiplying by the direction lets the same comparisons serve leaves that open towards either
    // sign.
    const float direction = m >= c ? 1.0f : -1.0f;
    // A leaf already wider than the take's maximum skips the opening stretch.
    if ((r - m) * direction > 0) {
        phases.startPhase = phases.openEnd;
    } else if (leaf.IsLatched() || std::fabs(leaf.GetAngle() - leaf.closedAngle) < kClosedTolerance) {
        // A closed leaf plays the take from its beginning, including the part before the leaf
        // moves.
        phases.startPhase = 0;
    } else if ((r - c) * direction <= 0) {
        phases.startPhase = phases.openStart;
    } else if ((r - m) * direction >= 0) {
        phases.startPhase = phases.openEnd;
    } else if (phases.openEnd == phases.openStart || m == c) {
        // Keeps the division below from having a zero divisor.
        phases.startPhase = phases.openEnd;
    } else {
        // Picks the phase at which CupboardTargetRatio yields the leaf's present ratio, so the
        // leaf does not jump. Opening from 0.2 to 0.6 with closed 0, maximum 0.8 and the leaf at
        // 0.4 gives 0.4.
        phases.startPhase = phases.openStart + (r - c) / (m - c) * (phases.openEnd - phases.openStart);
    }
    return length;
}

// Ramps from closed (c) to the maximum, holds it, then ramps back. Opening from 0.2 to 0.4 with c
// = 0 and maximum 0.8, p = 0.3 gives 0.4.
float CupboardTargetRatio(const COpenPhases& phases, float p, float c) {
    const float m = phases.angleMaxRatio;
    if (p > phases.openStart && p < phases.openEnd) {
        if (m == c || phases.openEnd == phases.openStart) return m;
        return c + (p - phases.openStart) * (m - c) / (phases.openEnd - phases.openStart);
    }
    if (p > phases.closeStart && p < phases.closeEnd) {
        if (m == c || phases.closeEnd == phases.closeStart) return c;
        return m + (p - phases.closeStart) * (c - m) / (phases.closeEnd - phases.closeStart);
    }
    return p > phases.openStart && p < phases.closeEnd ? m : c;
}

float CupboardHandWeight(const COpenPhases& phases, bool layerBusy, float blend, float p) {
    if (layerBusy) {
        // While the layer is busy the hand follows its blend, but only over the upper half: 0.75
        // gives 0.5.
        if (blend <= 0.5f) return 0.0f;
        if (blend >= 1.0f) return 1.0f;
        return (blend - 0.5f) * 2.0f;
    }
    if (p > phases.openStart && p < phases.closeEnd) return 1.0f;
    if (p <= phases.openStart) {
        // The hand reaches out during the second half of the time before opening: with openStart
        // 0.4, the weight is 0.5 at p = 0.3.
        const float lo = phases.openStart * 0.5f;
        if (p <= lo) return 0.0f;
        if (p >= phases.openStart) return 1.0f;
        return (p - lo) / (phases.openStart - lo);
    }
    // The hand lets go during the first half of what remains after closing: with closeEnd 0.8, the
    // weight reaches 0 at 0.9.
    const float hi = phases.closeEnd + (1.0f - phases.closeEnd) * 0.5f;
    if (p <= phases.closeEnd) return 1.0f;
    if (p >= hi) return 0.0f;
    return 1.0f - (p - phases.closeEnd) / (hi - phases.closeEnd);
}

int32_t CupboardTake(float handleAboveFeet, float handHeight) {
    // The difference is signed, so a handle below the hand also gets 0x218.
    return handleAboveFeet - handHeight < 0.15f ? 0x218 : 0x217;
}

float DoorHandWeight(float start, float releaseTime, float firstEventTime, float length) {
    float w;
    // A release time of 0 means no release, so the weight never fades. With release at 1.5 and
    // length 2, start 1.75 gives 0.5.
    if (start > releaseTime && releaseTime > 0)
        w = length > releaseTime ? 1.0f - (start - releaseTime) / (length - releaseTime) : 0.0f;
    else if (start >= firstEventTime)
        w = 1.0f;
    else
        w = firstEventTime > 0 ? start / firstEventTime : 1.0f;
    // A start beyond the take's length would otherwise give a negative weight.
    return std::clamp(w, 0.0f, 1.0f);
}

CHeroDoorSituation HeroDoorSituation(const CDoorPoint& pivot, const CDoorPoint& axis, const CDoorPoint& doorZ,
                                     const CDoorPoint& handles, const CDoorPoint& hero,
                                     const CDoorPoint& heroForward) {
    const CDoorPoint n = DoorCross(doorZ, axis);
    const CDoorPoint u = Flat(pivot, handles);
    const CDoorPoint m = DoorCross(u, axis);
    const CDoorPoint v = Flat(hero, handles);
    const CDoorPoint w = Flat(pivot, hero);
    CHeroDoorSituation s;
    // Hero and handles are compared against the plane through the hinge with normal n; standing
    // exactly on it counts as not the same side.
    s.sameSide = DoorDot(w, n) * DoorDot(u, n) > 0;
    s.negativeSide = DoorDot(w, n) < 0;
    s.handlesAheadOfHinge = DoorDot(heroForward, u) > 0;
    s.handlesAhead = DoorDot(heroForward, v) > 0;
    // True when the hero stands in the wedge between that plane and the leaf.
    s.between = s.sameSide && ((DoorDot(w, m) > 0) != (DoorDot(u, n) > 0));
    return s;
}

// The state is both read and rewritten: a second call after a change to an across or along state
// would fall through to the opening takes.
int32_t HeroDoorTake(int32_t& state, const CHeroDoorSituation& s) {
    if (state == kOpenDoorClose) {
        const int32_t k = !s.sameSide ? 0 : (s.between ? 2 : 1);
        const int32_t a = (s.between ? s.handlesAheadOfHinge : s.handlesAhead) ? 1 : 0;
        // Three groups of four takes: k picks the group, a adds 2 and the negative side adds 1.
        // Between, handles ahead and negative side give 0x20b + 1 + 2 + 8 = 0x216, which sets the
        // along state.
        const int32_t take = 0x20b + (s.negativeSide ? 1 : 0) + 2 * a + 4 * k;
        if (take >= 0x20f && take <= 0x212) state = kOpenDoorCloseAcross;
        if (take >= 0x213 && take <= 0x216) state = kOpenDoorCloseAlong;
        return take;
    }
    if (state == kOpenDoorTry) return s.negativeSide ? 0x208 : 0x207;
    return s.negativeSide ? 0x204 : 0x206;
}

// An explicit list, since the numbers follow no usable pattern; a take not listed answers false.
bool IsLeftHandTake(int32_t take) {
    switch (take) {
        case 0x206:
        case 0x207:
        case 0x208:
        case 0x209:
        case 0x20c:
        case 0x20d:
        case 0x20f:
        case 0x211:
        case 0x213:
        case 0x216:
            return true;
        default:
            return false;
    }
}

float HeroAlignmentDuration(float horizontalDistance, float turnAngle) {
    // The slower of moving and turning sets the time: distance 1 and a half turn each need about
    // 0.71. The floor keeps the result above zero.
    return std::max({horizontalDistance / 1.4142135f, std::fabs(turnAngle) / 4.4428829f, 0.001f});
}

CHeroPushEvents ReadPushEvents(const CPhysDoor& leaf, int32_t state, float length,
                               const std::vector<CTakeMessage>& messages) {
    if (length <= 0) length = 2.0f;
    CHeroPushEvents push;
    for (const CTakeMessage& message : messages) {
        const std::string_view name = message.name;
        const float phase = message.time / length;
        if (state == kOpenDoorOpen && Has(name, "fast_close_start")) push.fastCloseStartPhase = phase;
        if (Has(name, "push_start")) {
            push.pushStartPhase = phase;
            // Without a "<" the phase is still taken, but the ratio keeps its default.
            if (Has(name, "<"))
                push.pushStartRatio = leaf.AngleToRatio(EventNumber(name) * kDegreesToRadians);
        }
        if (Has(name, "push_end")) {
            push.pushEndPhase = phase;
            if (Has(name, "<")) push.pushEndRatio = leaf.AngleToRatio(EventNumber(name) * kDegreesToRadians);
        }
    }
    return push;
}

float ClampPushRatio(float x, int32_t state, bool negativeSide, float closed) {
    switch (state) {
        case kOpenDoorOpen:
            return std::clamp(x, -1.0f, 1.0f);
        case kOpenDoorClose:
        case kOpenDoorFastClose:
            // The closed ratio is one end of the range, so a closing leaf cannot be pushed through
            // it. With closed 0 on the negative side, 0.2 becomes 0.
            return negativeSide ? std::clamp(x, -1.0f, closed) : std::clamp(x, closed, 1.0f);
        case kOpenDoorCloseAcross:
        case kOpenDoorCloseAlong:
            // These two states use the opposite halves: the same 0.2 on the negative side stays
            // 0.2.
            return negativeSide ? std::clamp(x, closed, 1.0f) : std::clamp(x, -1.0f, closed);
        default:
            return x;
    }
}

float CoastRatio(float r, float rate, float dt, int32_t state, float closed) {
    const float y = r + rate * dt;
    if (state == kOpenDoorOpen) return std::clamp(y, -1.0f, 1.0f);
    // A leaf falling towards closed stops there: 0.1 at rate -1 over 0.2 s would reach -0.1 and
    // gives 0 when closed is 0.
    if (rate < 0) return std::min(std::max(y, closed), 1.0f);
    return std::min(std::max(y, -1.0f), closed);
}

float PushHandWeight(const CHeroPushEvents& push, float p) {
    // Rises to 1 at the push's start and falls back to 0 at the take's end; the guards avoid
    // dividing by zero when the push touches either end.
    if (p < push.pushStartPhase) return push.pushStartPhase > 0 ? p / push.pushStartPhase : 1.0f;
    if (p > push.pushEndPhase) return push.pushEndPhase < 1 ? (1.0f - p) / (1.0f - push.pushEndPhase) : 0.0f;
    return 1.0f;
}

bool FastCloseNow(const CHeroPushEvents& push, float p, float layerLength, int32_t currentTake,
                  int32_t& take) {
    // Written whatever the answer is; 0 means the current take has no fast-closing counterpart.
    take = currentTake == 0x204 ? 0x20a : currentTake == 0x206 ? 0x209 : 0;
    // Widens the event to 1/15 s on either side, as a frame rarely lands exactly on it. A layer of
    // 2 s gives about 0.033 of phase.
    const float w = layerLength > 0 ? (1.0f / 15.0f) / layerLength : 0.0f;
    return p >= push.fastCloseStartPhase - w && p <= push.fastCloseStartPhase + w;
}
