/*
 * Provides small helpers for action names, motion settings, point velocities and record resets and
 * comparisons, and a delayed write of the options record. The helpers work on their arguments and
 * constant tables alone; the delayed write keeps one file-wide flag, so many requests before a
 * flush lead to a single write.
 */
#include "game/objects/shared_records.h"

#include <cstring>

#include "engine/physics/controllers/phys_controller.h"
#include "game/core/progress/chunk_stream.h"
#include "game/core/progress/options.h"
#include "game/objects/resource.h"
#include "game/resources/banks/resource_bank.h"  // the bank is the anchor of references to its objects

namespace {

constexpr char kActionPrefix[] = "PL_ACTION_";
constexpr size_t kActionPrefixLength = sizeof kActionPrefix - 1;

struct CModeRow {
    int32_t motionType;
    int32_t first;
    int32_t second;
};

// Searched in order; the row of kMotionMaxId ends the table.
constexpr CModeRow kModeTable[] = {
    {kMotionInvalid, 3, 3},       {kMotionDynamic, 3, 3},
    {kMotionSphereInertia, 5, 5}, {kMotionStabilizedSphereInertia, 7, 7},
    {kMotionBoxInertia, 7, 7},    {kMotionStabilizedBoxInertia, 3, 1},
    {kMotionFixed, 13, 1},        {kMotionKeyframed, 1, 1},
    {kMotionMaxId, 1, 1},
};

}  // namespace

void StripActionPrefix(const char* actionName, char (&out)[32]) {
    // The bounded length keeps a short name from being read past its end. "PL_ACTION_JUMP" gives
    // "JUMP"; the bare prefix gives the empty text.
    const size_t length = strnlen(actionName, kActionPrefixLength);
    const char* rest = length < kActionPrefixLength ? "" : actionName + kActionPrefixLength;
    const size_t kept = strnlen(rest, sizeof out - 1);
    std::memcpy(out, rest, kept);
    out[kept] = '\0';
}

int32_t LookupModeTable(int32_t motionType, bool secondColumn) {
    for (const CModeRow& row : kModeTable) {
        if (row.motionType == motionType) return secondColumn ? row.second : row.first;
        // `kMotionThinBoxInertia` has no row, so it runs to the end of the table and gets 1.
        if (row.motionType == kMotionMaxId) break;
    }
    return 1;
}

Vec4 GetPointVelocity(const Vec4& linear, const Vec4& angular, const Vec4& centreOfMass, const Vec4& point) {
    const Vec4 arm = {point.x - centreOfMass.x, point.y - centreOfMass.y, point.z - centreOfMass.z, 0.0f};
    // The arm is taken from the centre of mass, not the body's origin. Turning at (0, 2, 0) with
    // an arm of (3, 0, 0) adds (0, 0, -6).
    const Vec4 spin = Vec3Cross(angular, arm);
    return {linear.x + spin.x, linear.y + spin.y, linear.z + spin.z, linear.w};
}

CSelectionRecord& ResetSelectionRecord(CSelectionRecord& record) {
    for (int32_t& id : record.ids)
        id = -1;
    record.flagA = 0;
    record.target.Reset();
    record.flagB = 0;
    record.word = 0;
    return record;
}

void ResetHeroProbeResult(CHeroProbeResult& result) {
    std::memset(result.start, 0, sizeof result.start);
    result.distance = -1.0f;
    std::memset(result.values, 0, sizeof result.values);
    result.word0 = result.word2 = result.word3 = 0;
    result.flagA = result.flagB = 0;
}

bool CompareKeyedLists(const CKeyedList& a, const CKeyedList& b) {
    // Equal counts let one index serve both lists. Entries are compared in place, so the same
    // entries in another order differ, and two empty lists with one id match without touching
    // `entries`.
    if (a.id != b.id || a.count != b.count) return false;
    for (uint32_t i = 0; i < a.count; ++i)
        if (a.entries[i][1] != b.entries[i][1] || a.entries[i][2] != b.entries[i][2]) return false;
    return true;
}

void AssignWeakRefMember(CWeakRef& member, CResource* object) {
    member.Assign(object);
}

bool IsKind12Object(const oxPhysController* held) {
    return held && held->IsType(12);
}

namespace {

bool s_gstWritePending = false;

}  // namespace

void RequestGstRecordWrite() {
    s_gstWritePending = true;
}

void ClearGstRecordWrite() {
    s_gstWritePending = false;
}

bool IsGstRecordWritePending() {
    return s_gstWritePending;
}

void FlushPendingGstRecord() {
    // Without a request this does nothing, so it can be called freely.
    if (!s_gstWritePending) return;
    Options::Write(g_OptionsStream);
    s_gstWritePending = false;
}
