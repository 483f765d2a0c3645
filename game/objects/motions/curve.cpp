/*
 * Loads curves and animation graph references from XMB nodes, evaluates curves and gives them
 * script proxies. Point arrays are used where they lie in the image when aligned, so that image
 * must outlive the curve; misaligned ones are copied to the bank's arena. Graph references work in
 * two steps: Load stores ids, and Bind later turns them into objects.
 */
#include "game/objects/motions/curve.h"

#include <cstring>

#include "engine/platform/math/curve.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/registry/object_banks.h"

namespace {

uint32_t s_liveCurveProxies = 0;

}  // namespace

namespace {

// An array may claim more elements than its image holds: only those that lie in the image count. The
// elements are contiguous (the caller checked their stride), so the count is the last one found in it.
int32_t ElementsInImage(const oxXMBNode& array) {
    int32_t low = 0;
    int32_t high = array.GetArraySize();
    while (low < high) {
        // Rounds up so that low = mid always advances; rounding down would loop forever at low 4,
        // high 5. With 8 claimed and 5 present, mid goes 4, 6, 5 and the answer is 5.
        const int32_t mid = low + (high - low + 1) / 2;
        if (array.GetArrayItem(mid - 1).HasValue())
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

}  // namespace

void CFloatArrayView::Read(const oxXMBNode& node) {
    // The view reads the floats in place, one every four bytes: a layout of another element size is no
    // float array it can read.
    const bool floats = node.IsArray() && node.GetType() == kXmbFloat && node.GetValueSize() == sizeof(float);
    count = capacity = floats ? static_cast<uint32_t>(ElementsInImage(node)) : 0;
    data = count ? node.GetData() : nullptr;
    // Keeps the rule that a non-zero count comes with data, which At relies on.
    if (!data) count = capacity = 0;
}

float CFloatArrayView::At(uint32_t i) const {
    return i < count ? oxXMBNode::ReadFloat(data + size_t{i} * sizeof(float)) : 0.0f;
}

void ReadCurvePoints(CResourceBank* bank, const oxXMBNode& node, CurvePointArray& out) {
    CFloatArrayView floats;
    floats.Read(node);
    // Two floats make a point, and an odd last one is dropped: 7 floats give 3 points.
    const uint32_t count = floats.count / 2;
    const void* points = floats.data;
    if (count && reinterpret_cast<uintptr_t>(points) % alignof(CurvePoint) != 0) {
        // CurvePoint can't be read through a misaligned pointer, but memcpy can copy from one. If
        // the arena has no room, the array ends up empty.
        void* copy = ObjectBanks().ArenaAlloc(bank, count * sizeof(CurvePoint));
        if (copy) std::memcpy(copy, points, count * sizeof(CurvePoint));
        points = copy;
    }
    out.count = out.capacity = points ? count : 0;
    out.points = out.count ? static_cast<const CurvePoint*>(points) : nullptr;
}

void CCurve::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    for (int32_t i = 0; i < 2; ++i) {
        minScale[i] = node.GetChildByName("MinScale").GetArrayItem(i).GetFloat();
        maxScale[i] = node.GetChildByName("MaxScale").GetArrayItem(i).GetFloat();
    }
    ReadCurvePoints(owner, node.GetChildByName("PosArray_"), curve.keys);
    ReadCurvePoints(owner, node.GetChildByName("TgtInArray_"), curve.tangentsIn);
    ReadCurvePoints(owner, node.GetChildByName("TgtOutArray_"), curve.tangentsOut);
}

CurvePoint CCurve::EvaluatePoint(int32_t segment, float x) const {
    const CurvePointArray& keys = curve.keys;
    // A segment needs its key and the next: with 3 keys, segments 0 and 1 are valid. Fewer than
    // two keys always give the zero point.
    if (segment < 0 || static_cast<uint32_t>(segment) + 1 >= keys.count) return {0.0f, 0.0f};
    const auto s = static_cast<uint32_t>(segment);
    const auto point = [](const CurvePointArray& array, uint32_t i) {
        // Tangent arrays may be shorter than the keys; a missing tangent counts as zero.
        return i < array.count ? Vec4{array.points[i].x, array.points[i].y, 0, 0} : Vec4{0, 0, 0, 0};
    };
    const HermiteSegment h = {point(keys, s), point(keys, s + 1), point(curve.tangentsOut, s),
                              point(curve.tangentsIn, s + 1)};
    const float span = h.p1.x - h.p0.x;
    // Keys at x 2 and 4 with x = 3 give t = 0.5; keys at the same x give 0 instead of a division
    // by zero. Since t is linear in x, the returned x can differ from the one asked for.
    float t = span != 0.0f ? (x - h.p0.x) / span : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const Vec4 p = SegmentHermite(h, t);
    return {p.x, p.y};
}

float CCurve::MapValue(float value, float from, float to, float resultAt0, float resultAt1) const {
    // Expects from <= to. Mapping 15 from 10..20 gives unit 0.5; if the curve answers 0.25 there,
    // results 100 and 200 yield 125.
    value = value < from ? from : (value > to ? to : value);
    const float unit = to != from ? (value - from) / (to - from) : 0.0f;
    const float answer = EvaluateAt(unit);
    // A curve may overshoot 0..1; these exits keep the result between the two ends and return the
    // ends exactly.
    if (answer <= 0.0f) return resultAt0;
    if (answer >= 1.0f) return resultAt1;
    if (resultAt0 == resultAt1) return resultAt0;
    return resultAt0 + (resultAt1 - resultAt0) * answer;
}

void* CCurve::GetScriptProxy() {
    if (!scriptProxy) {
        // The proxy is a block holding just a pointer to this curve, made on first request and
        // reused. After a failed allocation nothing is stored, so a later call tries again.
        void* block = ScriptHandlers().AllocProxy(sizeof(CCurve*));
        if (!block) return nullptr;
        *static_cast<CCurve**>(block) = this;
        scriptProxy = block;
        ++s_liveCurveProxies;
    }
    return scriptProxy;
}

void CCurve::ReleaseScriptProxy() {
    // Makes repeated calls harmless and lowers the live count once per proxy.
    if (!scriptProxy) return;
    *static_cast<CCurve**>(scriptProxy) = nullptr;
    ScriptHandlers().FreeProxy(scriptProxy);
    scriptProxy = nullptr;
    --s_liveCurveProxies;
}

uint32_t CCurve::LiveScriptProxies() {
    return s_liveCurveProxies;
}

void CAnimGraphRef::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    graphId = FirstReferenceOfKind(node.GetChildByName("FileAnimGraph"), kKindAnimGraph);
    transitionId = FirstReferenceOfKind(node.GetChildByName("FileAnimGraphTransition"), kKindAnimGraph);
}

void CAnimGraphRef::Bind() {
    // An id of 0 means no reference and skips the lookup.
    graph = graphId ? ObjectBanks().FindKindObject(bank, kKindAnimGraph, graphId) : nullptr;
    transition = transitionId ? ObjectBanks().FindKindObject(bank, kKindAnimGraph, transitionId) : nullptr;
}

void CAnimGraphRef::Unbind() {
    // The ids are kept, so Bind can look the graphs up again.
    graph = nullptr;
    transition = nullptr;
}
