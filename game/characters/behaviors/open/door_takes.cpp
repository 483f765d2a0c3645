/*
 * Turns a take's named events into a curve of leaf opening over time and picks the take that suits
 * the character. FillFromAnimation builds the curve, which RatioAtTime and TimeAtRatio read in
 * opposite directions. For a choice, Prepare comes first, then Consider for the candidates, then
 * GetChoice. Candidates come from a fixed pool shared by the callers.
 */
#include "game/characters/behaviors/open/door_takes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "engine/platform/contract.h"
#include "game/objects/doors/phys_door.h"

float EventNumber(std::string_view name) {
    const size_t at = name.find('<');
    if (at == std::string_view::npos) return 0.0f;
    const std::string digits(name.substr(at + 1));
    return std::strtof(digits.c_str(), nullptr);
}

bool CDoorTakeCandidate::FillFromAnimation(float length, const std::vector<CTakeMessage>& messages,
                                           bool hasLimbRig, bool handFacesBack) {
    filled = false;
    if (length < 0) return false;
    firstEventTime = 0;
    releaseTime = 0;
    releaseRatio = 0;
    hasPush = false;
    bool released = false;
    // Record 0 is kept for an event at time 0.
    events[0] = {0.0f, kDoorEventStart, 0.0f};
    eventCount = 1;
    for (const CTakeMessage& message : messages) {
        // The array holds 12 records; messages beyond that are dropped.
        if (eventCount > kMaxEvents - 1) break;
        // A message at time 0 takes over the slot of the start record.
        if (message.time == 0.0f) eventCount = 0;
        CDoorTakeEvent& record = events[eventCount++];
        const std::string_view name = message.name;
        int32_t kind = kDoorEventPlain;
        if (name.find("grasp_") != std::string_view::npos)
            kind = kDoorEventGrasp;
        else if (name.find("push_") != std::string_view::npos)
            kind = kDoorEventPush;
        else if (name.find("release") != std::string_view::npos)
            kind = kDoorEventRelease;
        record = {message.time, kind, EventNumber(name)};
        if (kind == kDoorEventPush) hasPush = true;
        if (kind == kDoorEventRelease && !released) {
            released = true;
            releaseTime = message.time;
            // Event values are degrees and 90 counts as fully open, so a release at 45 gives 0.5.
            releaseRatio = record.value / 90.0f;
        }
        // Stays open until a time above 0 arrives, so an event at time 0 does not count as the
        // first.
        if (firstEventTime <= 0) firstEventTime = message.time;
    }
    if (eventCount < kMaxEvents) {
        // The end record repeats the last value, so the curve runs flat to the end of the take. It
        // is left out when the array is full.
        events[eventCount] = {length, kDoorEventEnd, events[eventCount - 1].value};
        ++eventCount;
    }
    // The events and times are already written here, but filled stays false, so the chooser skips
    // this candidate.
    if (!hasLimbRig) return false;
    handMask = 1;
    side = hasPush == handFacesBack ? 1.0f : -1.0f;
    filled = true;
    return true;
}

float CDoorTakeCandidate::RatioAtTime(float t) const {
    if (eventCount <= 0) return 0.0f;
    int32_t i = 0;
    // Stops at the first event later than t, which makes i - 1 and i the pair around t. With 0 at
    // 1 s and 90 at 2 s, t = 1.5 gives 45 degrees, a ratio of 0.5.
    while (i < eventCount && events[i].time <= t)
        ++i;
    float value;
    if (i >= eventCount) {
        value = events[eventCount - 1].value;
    } else if (i == 0) {
        value = events[0].value;
    } else {
        const CDoorTakeEvent& a = events[i - 1];
        const CDoorTakeEvent& b = events[i];
        const float span = b.time - a.time;
        value = span > 0 ? a.value + (b.value - a.value) * (t - a.time) / span : b.value;
    }
    const float ratio = std::fabs(value) / 90.0f;
    return value >= 0 ? ratio : -ratio;
}

float CDoorTakeCandidate::TimeAtRatio(float ratio) const {
    if (eventCount <= 0) return 0.0f;
    // The sign is dropped on both sides of the comparison, so a leaf opening either way finds the
    // same time.
    const float wanted = std::clamp(std::fabs(ratio), 0.0f, 1.0f) * 90.0f;
    for (int32_t i = 0; i + 1 < eventCount; ++i) {
        const float a = std::fabs(events[i].value), b = std::fabs(events[i + 1].value);
        // A flat stretch has no single time for a value and would divide by zero below.
        if (a == b) continue;
        // The earliest bracketing pair wins. With 0 at 0.5 s and 60 at 1.5 s, ratio 0.5 asks for
        // 45 degrees and gives 1.25 s.
        if (wanted >= std::min(a, b) && wanted <= std::max(a, b))
            return events[i].time + (events[i + 1].time - events[i].time) * (wanted - a) / (b - a);
    }
    return events[eventCount - 1].time;
}

namespace {

std::array<CDoorTakeCandidate, CDoorTakeCandidate::kPoolSize>& Pool() {
    static std::array<CDoorTakeCandidate, CDoorTakeCandidate::kPoolSize> pool;
    return pool;
}

}  // namespace

// Answers null when all 32 are taken. The entry still holds its last user's data, so it has to be
// filled before use.
CDoorTakeCandidate* CDoorTakeCandidate::Acquire() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (CDoorTakeCandidate& candidate : Pool()) {
        if (!candidate.available) continue;
        candidate.available = false;
        return &candidate;
    }
    return nullptr;
}

void CDoorTakeCandidate::Release(CDoorTakeCandidate* candidate) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (candidate) candidate->available = true;
}

CDoorTakeCandidate& CDoorTakeCandidate::PoolEntry(int32_t index) {
    // Wraps negative indices too: -1 gives entry 31.
    return Pool()[static_cast<size_t>(((index % kPoolSize) + kPoolSize) % kPoolSize)];
}

// Compares positions along the leaf's normal only, and clears the wanted id and the choice, so a
// specific id has to be set after this call.
bool CDoorTakeChooser::Prepare(const CPhysDoor& leaf, const CDoorPoint& characterPosition) {
    wantedId = -1;
    chosen = nullptr;
    doorRatio = leaf.GetOpenRatio();
    const CDoorPoint normal = leaf.Normal();
    const CDoorPoint front = leaf.HandleFront(), rear = leaf.HandleRear();
    const float at = DoorDot(characterPosition, normal);
    if (at > DoorDot(front, normal)) {
        sideFront = true;
        handTarget[0] = front.x, handTarget[1] = front.y, handTarget[2] = front.z;
        return true;
    }
    if (at < DoorDot(rear, normal)) {
        sideFront = false;
        handTarget[0] = rear.x, handTarget[1] = rear.y, handTarget[2] = rear.z;
        return true;
    }
    handTarget[0] = handTarget[1] = handTarget[2] = 0;
    return false;
}

void CDoorTakeChooser::Consider(CDoorTakeCandidate& candidate) {
    if (!candidate.filled) return;
    // A wanted id wins without any test of side or direction.
    if (wantedId == candidate.id) {
        chosen = &candidate;
        return;
    }
    // While an id is wanted, other candidates are passed over. With -1 the last fitting candidate
    // replaces earlier ones.
    if (wantedId != -1) return;
    // Within 0.01 of ratio 0 the leaf's sign says nothing about its direction, so the character's
    // side decides instead.
    const float doorSign =
        std::fabs(doorRatio) > 0.01f ? (doorRatio < 0 ? -1.0f : 1.0f) : (sideFront ? 1.0f : -1.0f);
    const float candidateSign = candidate.side == 0 ? 1.0f : candidate.side / std::fabs(candidate.side);
    if (doorSign != candidateSign) return;
    // On the front side this accepts a positive take without a push or a negative one with a push;
    // on the rear side the reverse.
    if ((candidate.hasPush != (candidateSign >= 0)) == sideFront) chosen = &candidate;
}

CDoorTakeCandidate* CDoorTakeChooser::GetChoice() {
    if (!chosen) return nullptr;
    // The copy keeps the take's data even if the pool entry is refilled later.
    current = *chosen;
    return chosen;
}
