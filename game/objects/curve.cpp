/*
 * Reads curves of keys and tangents from XMB nodes, evaluates them as cubic Hermite segments, and
 * keeps the ids and bound pointers of animation graphs. The key and tangent views point into the
 * node's data and copy nothing, so that data must outlive the curve's use. EvaluateAt finds the
 * segment holding x, then searches for the point on it, and MapValue builds on that answer. Script
 * proxies are made on first request and counted across all curves.
 */
#include "game/objects/curve.h"

#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/behavior_services.h"
#include "game/objects/object_banks.h"

namespace {

uint32_t s_liveCurveProxies = 0;

// The Hermite basis at t for p0, p1, m0 and m1.
struct HermiteBasis {
    float h00, h01, h10, h11;
};

// The weights are 1, 0, 0, 0 at t = 0 and 0, 1, 0, 0 at t = 1, so a segment passes exactly through
// both its keys.
HermiteBasis Basis(float t) {
    const float t2 = t * t;
    const float t3 = t2 * t;
    return {2 * t3 - 3 * t2 + 1, 3 * t2 - 2 * t3, t3 - 2 * t2 + t, t3 - t2};
}

}  // namespace

// Anything but a float array, an empty one included, leaves an empty view with null data.
void CFloatArrayView::Read(const oxXMBNode& node) {
    const bool floats = node.IsArray() && node.GetType() == kXmbFloat;
    count = capacity = floats ? static_cast<uint32_t>(node.GetArraySize()) : 0;
    data = count ? node.GetData() : nullptr;
    if (!data) count = capacity = 0;
}

float CFloatArrayView::At(uint32_t i) const {
    return i < count ? oxXMBNode::ReadFloat(data + size_t{i} * sizeof(float)) : 0.0f;
}

void CFloatPairs::Read(const oxXMBNode& node) {
    CFloatArrayView floats;
    floats.Read(node);
    // An odd last float is dropped: 7 floats make 3 pairs.
    count = capacity = floats.count / 2;
    data = count ? floats.data : nullptr;
}

// Pairs lie interleaved, so component is 0 or 1; the bounds check covers i alone.
float CFloatPairs::Get(uint32_t i, uint32_t component) const {
    return i < count ? oxXMBNode::ReadFloat(data + (size_t{i} * 2 + component) * sizeof(float)) : 0.0f;
}

void CCurve::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    for (int32_t i = 0; i < 2; ++i) {
        minScale[i] = node.GetChildByName("MinScale").GetArrayItem(i).GetFloat();
        maxScale[i] = node.GetChildByName("MaxScale").GetArrayItem(i).GetFloat();
    }
    keys.Read(node.GetChildByName("PosArray_"));
    inTangents.Read(node.GetChildByName("TgtInArray_"));
    outTangents.Read(node.GetChildByName("TgtOutArray_"));
}

// With keys at x = 0, 1 and 2, x = 1 answers segment 0, x = 1.5 answers 1, and x = 5 answers 2,
// the last key, which has no successor. Callers must check for that.
int32_t CCurve::FindSegment(float x) const {
    if (keys.count == 0) return -1;
    uint32_t passed = 0;
    while (passed < keys.count && x > keys.X(passed))
        ++passed;
    return passed == 0 ? 0 : static_cast<int32_t>(passed) - 1;
}

CurvePoint CCurve::SegmentPoint(uint32_t segment, float t) const {
    const HermiteBasis b = Basis(t);
    const uint32_t next = segment + 1;
    // A segment leaves its first key by that key's out tangent and reaches the next by that one's
    // in tangent.
    return {keys.X(segment) * b.h00 + keys.X(next) * b.h01 + outTangents.X(segment) * b.h10 +
                inTangents.X(next) * b.h11,
            keys.Y(segment) * b.h00 + keys.Y(next) * b.h01 + outTangents.Y(segment) * b.h10 +
                inTangents.Y(next) * b.h11};
}

float CCurve::EvaluateAt(float x) const {
    const int32_t found = FindSegment(x);
    if (found < 0) return 0.0f;
    const auto segment = static_cast<uint32_t>(found);
    if (x <= keys.X(segment)) return keys.Y(segment);
    // A lone last key holds its value beyond itself.
    if (segment + 1 >= keys.count) return keys.Y(segment);
    if (x >= keys.X(segment + 1)) return keys.Y(segment + 1);
    // X is itself a cubic in t, so t is found by halving 0 to 1; this relies on x rising along the
    // segment.
    float low = 0.0f, high = 1.0f;
    for (int step = 0; step < 32; ++step) {
        const float mid = (low + high) * 0.5f;
        if (SegmentPoint(segment, mid).x >= x)
            high = mid;
        else
            low = mid;
    }
    return SegmentPoint(segment, low).y;
}

// Unlike EvaluateAt, this takes t as the plain fraction of x between the keys, so the returned
// point's x can differ from the x asked for.
CurvePoint CCurve::EvaluatePoint(int32_t segment, float x) const {
    if (segment < 0 || static_cast<uint32_t>(segment) + 1 >= keys.count) return {0.0f, 0.0f};
    const auto s = static_cast<uint32_t>(segment);
    const float span = keys.X(s + 1) - keys.X(s);
    float t = span != 0.0f ? (x - keys.X(s)) / span : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return SegmentPoint(s, t);
}

float CCurve::MapValue(float value, float from, float to, float resultAt0, float resultAt1) const {
    value = value < from ? from : (value > to ? to : value);
    const float unit = to != from ? (value - from) / (to - from) : 0.0f;
    // For value 5 in 0 to 10 the curve is read at 0.5; an answer of 0.25 with results 100 and 200
    // gives 125. Answers outside 0 to 1 are held at the end results.
    const float answer = EvaluateAt(unit);
    if (answer <= 0.0f) return resultAt0;
    if (answer >= 1.0f) return resultAt1;
    if (resultAt0 == resultAt1) return resultAt0;
    return resultAt0 + (resultAt1 - resultAt0) * answer;
}

void* CCurve::GetScriptProxy() {
    if (!scriptProxy) {
        // The block holds one pointer back to this curve. A failed allocation stores nothing, so a
        // later call tries again.
        void* block = ScriptHandlers().AllocProxy(sizeof(CCurve*));
        if (!block) return nullptr;
        *static_cast<CCurve**>(block) = this;
        scriptProxy = block;
        ++s_liveCurveProxies;
    }
    return scriptProxy;
}

void CCurve::ReleaseScriptProxy() {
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

// Needs the ids from Load; an id of 0 binds null. Unbind keeps the ids, so binding can be
// repeated.
void CAnimGraphRef::Bind() {
    graph = graphId ? ObjectBanks().FindKindObject(bank, kKindAnimGraph, graphId) : nullptr;
    transition = transitionId ? ObjectBanks().FindKindObject(bank, kKindAnimGraph, transitionId) : nullptr;
}

void CAnimGraphRef::Unbind() {
    graph = nullptr;
    transition = nullptr;
}
