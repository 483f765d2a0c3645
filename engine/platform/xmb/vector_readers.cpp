/*
 * Turns small data-tree records into float arrays, remembering where the components lie so that
 * later records skip the name search. The vector and rotation readers share ReadComponents and
 * differ in slot table and defaults; the matrix reader hands its rows to the vector reader, and
 * the transform reader combines a rotation and a position. The slot tables are process-wide, so
 * ResetXmbVectorReaderSlots must run before records of a changed layout are read.
 */
#include "engine/platform/xmb/vector_readers.h"

#include <atomic>
#include <cmath>

namespace {

// The resolved offsets of one reader, -1 until resolved and for an absent component.
template <int N>
struct Slots {
    std::atomic<int32_t> slot[N];
    Slots() { Reset(); }
    void Reset() {
        for (auto& s : slot)
            s.store(-1, std::memory_order_relaxed);
    }
};

const char* const kComponents[] = {"X", "Y", "Z", "W"};
const char* const kRows[] = {"_0", "_1", "_2", "_3"};

// The matrix table holds the child indices of the rows; the other tables hold byte offsets into
// the record's value.
Slots<4> g_Vector4Slots, g_QuaternionSlots, g_MatrixSlots;
Slots<3> g_Vector3Slots;
Slots<2> g_Vector2Slots;

// Reads N float components. While "X" is unresolved every call resolves the slots again.
template <int N>
void ReadComponents(const oxXMBNode& node, Slots<N>& slots, const float* defaults, float* out) {
    if (!node.HasValue()) {
        for (int i = 0; i < N; ++i)
            out[i] = defaults[i];
        return;
    }
    // X stands for the whole table: a component absent when X was resolved keeps its default until
    // a reset.
    if (slots.slot[0].load(std::memory_order_relaxed) == -1) {
        for (int i = 0; i < N; ++i) {
            int32_t j = node.FindChildLinear(kComponents[i]);
            slots.slot[i].store(j >= 0 ? node.GetChildDataOffset(j) : -1, std::memory_order_relaxed);
        }
    }
    for (int i = 0; i < N; ++i) {
        int32_t at = slots.slot[i].load(std::memory_order_relaxed);
        out[i] = at >= 0 ? node.ReadFloatAt(at, defaults[i]) : defaults[i];
    }
}

constexpr float kUnit[4] = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};

}  // namespace

void ReadXmbVector4(const oxXMBNode& node, float out[4]) {
    ReadComponents(node, g_Vector4Slots, kUnit, out);
}

void ReadXmbQuaternion(const oxXMBNode& node, float out[4]) {
    ReadComponents(node, g_QuaternionSlots, kUnit, out);
}

void ReadXmbVector3(const oxXMBNode& node, float out[4]) {
    ReadComponents(node, g_Vector3Slots, kZero, out);
    // ReadComponents writes three floats here, so the fourth is filled separately.
    out[3] = 0.0f;
}

void ReadXmbVector2(const oxXMBNode& node, float out[2]) {
    ReadComponents(node, g_Vector2Slots, kZero, out);
}

void ReadXmbMatrix44(const oxXMBNode& node, float out[16]) {
    if (!node.HasValue()) {
        // Indices 0, 5, 10 and 15 are the diagonal.
        for (int i = 0; i < 16; ++i)
            out[i] = i % 5 == 0 ? 1.0f : 0.0f;
        return;
    }
    if (g_MatrixSlots.slot[0].load(std::memory_order_relaxed) == -1) {
        for (int i = 0; i < 4; ++i)
            g_MatrixSlots.slot[i].store(node.FindChildLinear(kRows[i]), std::memory_order_relaxed);
    }
    for (int i = 0; i < 4; ++i) {
        // An absent row has index -1, for which GetChild returns the Empty node.
        ReadXmbVector4(node.GetChild(g_MatrixSlots.slot[i].load(std::memory_order_relaxed)), out + 4 * i);
    }
}

void ReadXmbTransform(const oxXMBNode& node, XmbTransform* out) {
    ReadXmbQuaternion(node.GetChildByName("Rot"), out->rotation);
    ReadXmbVector3(node.GetChildByName("Pos"), out->position);
}

bool IsIdentityTransform(const XmbTransform& t) {
    // Absolute values cannot cancel out as 1 and -1 would, and a NaN fails the comparison.
    float sum = std::fabs(t.rotation[0]) + std::fabs(t.rotation[1]) + std::fabs(t.rotation[2]) +
                std::fabs(t.position[0]) + std::fabs(t.position[1]) + std::fabs(t.position[2]);
    return sum == 0.0f && t.rotation[3] == 1.0f;
}

void ResetXmbVectorReaderSlots() {
    g_Vector4Slots.Reset();
    g_QuaternionSlots.Reset();
    g_MatrixSlots.Reset();
    g_Vector3Slots.Reset();
    g_Vector2Slots.Reset();
}
