/*
 * Reads a door's crossing data and answers what a character category can do with it: whether it
 * passes, where it enters and which animation it plays. Read fills the lists, and BoundSeedEdges
 * then derives one sphere around the edges. The side queries share a path: the category selects an
 * edge by its flag bit, the position selects the nearer end, and the end selects the animation or
 * entry point. Lookups take the first match, so the order of the data matters. Returned pointers
 * refer into the lists and last until those change.
 */
#include "game/objects/doors/door_ai_info.h"

#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/vector_readers.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/doors/phys_door.h"

namespace {

// An integer key kept as an array: its first element (the fallback when the array is empty or absent).
uint32_t FirstU32(const oxXMBNode& node, const char* key) {
    const oxXMBNode child = node.GetChildByName(key);
    if (!child.HasValue()) return 0;
    if (!child.IsArray()) return child.GetUInt32();
    return child.GetArraySize() > 0 ? child.GetArrayItem(0).GetUInt32() : 0;
}

// The elements of an array key (a single record counts as one).
template <typename Fn>
void ForEachItem(const oxXMBNode& node, const char* key, Fn&& fn) {
    const oxXMBNode child = node.GetChildByName(key);
    if (!child.HasValue()) return;
    if (!child.IsArray()) {
        fn(child);
        return;
    }
    for (int32_t i = 0; i < child.GetArraySize(); ++i)
        fn(child.GetArrayItem(i));
}

// Coordinates that are not given stay 0 and w is 1, so the list 3, 5 becomes the point (3, 5, 0,
// 1).
Vec4 ReadPoint(const oxXMBNode& node, const char* key) {
    float p[4] = {0, 0, 0, 1};
    const oxXMBNode child = node.GetChildByName(key);
    if (child.IsArray()) {
        // A list of up to three coordinates.
        for (int32_t i = 0; i < child.GetArraySize() && i < 3; ++i)
            p[i] = child.GetArrayItem(i).GetFloat();
    } else if (child.HasValue()) {
        ReadXmbVector3(child, p);  // X, Y and Z children
    }
    return Vec4{p[0], p[1], p[2], 1.0f};
}

float DistanceSquared(const Vec4& a, const Vec4& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z, dw = a.w - b.w;
    return dx * dx + dy * dy + dz * dz + dw * dw;
}

// Appends to the list, which is why Read clears the old records first.
void ReadAnims(std::vector<CDoorCategoryAnims>& list, const oxXMBNode& node, const char* key) {
    ForEachItem(node, key, [&](const oxXMBNode& item) {
        CDoorCategoryAnims anims;
        anims.category = XmbReadInt(item, "ForCategory", 0);
        anims.animAtoB = ReadPropertyU64(item, "AnimForAtoB");
        anims.animBtoA = ReadPropertyU64(item, "AnimForBtoA");
        list.push_back(anims);
    });
}

const CDoorCategoryAnims* FindAnims(const std::vector<CDoorCategoryAnims>& list, int32_t category) {
    for (const CDoorCategoryAnims& anims : list)
        if (anims.category == category) return &anims;
    return nullptr;
}

}  // namespace

uint32_t CDoorAiInfo::CategoryEdgeBit(int32_t category) {
    // Category 3 gives 0x8; categories such as 0, 13 or a negative one share bit 31 and therefore
    // the same edges.
    return category >= 1 && category <= 12 ? 1u << category : 1u << 31;
}

void CDoorAiInfo::Read(const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    Clear();
    doorFlags = FirstU32(node, "DoorFlags");
    testRef = ReadPropertyU64(node, "TestRef");
    distance = XmbReadFloat(node, "Distance", 0.0f);
    allowedFamilies = FirstU32(node, "InstanceAllowedFamilies");
    // The edges of all graphs go into one flat list in reading order, which decides the edge
    // FindEdge returns when several carry the same bit.
    ForEachItem(node, "SeedGraphes", [&](const oxXMBNode& graph) {
        ForEachItem(graph, "SeedEdgesArray", [&](const oxXMBNode& item) {
            CDoorSeedEdge edge;
            edge.a = ReadPoint(item, "A");
            edge.b = ReadPoint(item, "B");
            edge.flags = ReadXmbInt(item, "Flags", 0);
            seedEdges.push_back(edge);
        });
    });
    ForEachItem(node, "NPCCategoryInfos", [&](const oxXMBNode& item) {
        CDoorCategoryInfo info;
        info.category = XmbReadInt(item, "ForCategory", 0);
        ForEachItem(item, "BodiesArray",
                    [&](const oxXMBNode& body) { info.bodies.push_back(ReadPropertyU64(body, "Body")); });
        categoryInfos.push_back(std::move(info));
    });
    ReadAnims(breakThroughAnims, node, "NPCCategoryBreakingThroughWithAnim");
    ReadAnims(goThroughAnims, node, "NPCCategoryGoingThroughWithAnim");
}

void CDoorAiInfo::Clear() {
    seedEdges.clear();
    categoryInfos.clear();
    breakThroughAnims.clear();
    goThroughAnims.clear();
    seedCentre = Vec4{0, 0, 0, 1};
    seedRadius = 0.0f;
}

// Folds the edges' spheres into one, in list order. Without edges the sphere stays as it was,
// which after Clear is radius 0 at the origin.
void CDoorAiInfo::BoundSeedEdges() {
    bool first = true;
    for (const CDoorSeedEdge& edge : seedEdges) {
        // An edge's sphere: centred between its ends, reaching both.
        Vec4 c{(edge.a.x + edge.b.x) * 0.5f, (edge.a.y + edge.b.y) * 0.5f, (edge.a.z + edge.b.z) * 0.5f,
               1.0f};
        float r = std::sqrt(DistanceSquared(edge.a, edge.b)) * 0.5f;
        if (first) {
            seedCentre = c;
            seedRadius = r;
            first = false;
            continue;
        }
        const float d = std::sqrt(DistanceSquared(seedCentre, c));
        if (d + r <= seedRadius) continue;  // inside already
        // The new sphere swallows the old one. Equal centres end in this test or the one before,
        // so d is above zero in the division below.
        if (d + seedRadius <= r) {
            seedCentre = c;
            seedRadius = r;
            continue;
        }
        // The merged sphere spans the far sides of both. Radius 1 at x = 0 and radius 1 at x = 4
        // give d = 4, merged = 3 and t = 0.5, so the centre moves to x = 2 and covers -1 to 5.
        const float merged = (d + seedRadius + r) * 0.5f;
        const float t = (merged - seedRadius) / d;
        seedCentre = Vec4{seedCentre.x + (c.x - seedCentre.x) * t, seedCentre.y + (c.y - seedCentre.y) * t,
                          seedCentre.z + (c.z - seedCentre.z) * t, 1.0f};
        seedRadius = merged;
    }
}

// A record for the category is enough here, even one that lists no bodies.
bool CDoorAiInfo::CanCategoryBreak(int32_t category) const {
    if (category == kBreakerCategory) return true;
    for (const CDoorCategoryInfo& info : categoryInfos)
        if (info.category == category) return true;
    return false;
}

bool CDoorAiInfo::IsPassableFor(int32_t category, const CPhysDoor* door,
                                const CDoorPieceGroups* groups) const {
    if (!door) return false;
    // This category is decided before the opening is looked at, so a wide open leaf still on its
    // hinge does not pass it.
    if (category == kBreakerCategory) return !door->IsLatched() && !door->HasHinge();
    const float opening = door->GetOpening();
    // The opening is signed, so a swing to either side counts: 0.96 and -0.96 pass, while 0.95
    // goes on to the latch tests.
    if (opening > kWideOpen || opening < -kWideOpen) return true;
    if (!door->IsLatched() || !door->HasHinge()) return true;
    // From here the leaf is both latched and hinged, and what matters is the piece holding its
    // latch. Without groups, or with a latch in no piece, the door passes the category.
    const int32_t latchGroup = groups ? groups->GroupOf(door->linkedLatch) : CDoorPieceGroups::kNoGroup;
    if (latchGroup == CDoorPieceGroups::kNoGroup) return true;
    for (const CDoorCategoryInfo& info : categoryInfos) {
        // A record without bodies is skipped, since its empty list would otherwise count as all
        // bodies being off. Groups cannot be null here, because that case has already returned.
        if (info.category != category || info.bodies.empty()) continue;
        bool allOff = true;
        // One body still in the latch's piece spoils the record. With the latch in group 2, bodies
        // in groups 0 and 2 fail, while bodies in groups 0 and 1 pass. One passing record of the
        // category suffices.
        for (uint64_t body : info.bodies)
            if (groups->GroupOf(body) == latchGroup) allOff = false;
        if (allOff) return true;
    }
    return false;
}

const CDoorSeedEdge* CDoorAiInfo::FindEdge(int32_t category) const {
    const uint32_t bit = CategoryEdgeBit(category);
    for (const CDoorSeedEdge& edge : seedEdges)
        if (edge.flags & bit) return &edge;
    return nullptr;
}

bool CDoorAiInfo::StandsAtB(const CDoorSeedEdge& edge, const Vec4& position) {
    // Squared distances order the same way as real ones, so no root is needed.
    return DistanceSquared(position, edge.b) <= DistanceSquared(position, edge.a);
}

const CDoorCategoryAnims* CDoorAiInfo::FindBreakThroughAnims(int32_t category) const {
    return FindAnims(breakThroughAnims, category);
}

const CDoorCategoryAnims* CDoorAiInfo::FindGoThroughAnims(int32_t category) const {
    return FindAnims(goThroughAnims, category);
}

uint64_t CDoorAiInfo::SideAnim(const std::vector<CDoorCategoryAnims>& list, int32_t category,
                               const Vec4& position) const {
    const CDoorSeedEdge* edge = FindEdge(category);
    // Animations are looked up only once an edge is found, because without its two ends there is
    // no side to choose.
    const CDoorCategoryAnims* anims = edge ? FindAnims(list, category) : nullptr;
    if (!anims) return 0;
    // A character at B crosses towards A, so it gets the B to A animation.
    return StandsAtB(*edge, position) ? anims->animBtoA : anims->animAtoB;
}

uint64_t CDoorAiInfo::GetBreakThroughAnim(int32_t category, const Vec4& position) const {
    return SideAnim(breakThroughAnims, category, position);
}

uint64_t CDoorAiInfo::GetGoThroughAnim(int32_t category, const Vec4& position) const {
    return SideAnim(goThroughAnims, category, position);
}

bool CDoorAiInfo::GetEntryPoint(int32_t category, const Vec4& position, Vec4& out) const {
    const CDoorSeedEdge* edge = FindEdge(category);
    if (!edge) return false;
    out = StandsAtB(*edge, position) ? edge->b : edge->a;
    return true;
}
