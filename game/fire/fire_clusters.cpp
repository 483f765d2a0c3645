/*
 * Groups the brushes of one step whose world boxes touch into clusters, then lists the member
 * pairs that can pass heat. Build drives it all: it keys and sorts the entries, grows one cluster
 * at a time by unlinking joined entries from the sorted list, and collects contacts once the
 * clusters are final. Members and contacts lie in flat arrays that the clusters address as
 * consecutive ranges. Both hold pointers into the caller's work array, so that array must stay in
 * place while the results are read. Create must succeed first, or Build leaves every count at
 * zero.
 */
#include "game/fire/fire_clusters.h"

#include "engine/platform/memory/memalloc.h"
#include "game/fire/fire_brush.h"

namespace {

double Clamp2000(float v) {
    if (v >= 2000.0f) return 2000.0;
    if (v <= -2000.0f) return -2000.0;
    return double(v);
}

// No constructor runs on this memory, so the structs' default member values do not apply; Build
// has to write every field of a cluster or contact it hands out.
template <class T>
T* AllocArray(int32_t n) {
    return static_cast<T*>(MemAlloc(sizeof(T) * size_t(n)));
}

}  // namespace

// The corner (0, 0, 0) gives 200 * 160000 + 200 * 400 + 200 = 32080200. Ten units more in x add
// 160000, in z 400 and in y 1. The quotients keep their fractions, so 0.025 units in x already
// weigh as much as ten units in z.
double FireSpatialKey(const Vec4& minCorner) {
    const double x = Clamp2000(minCorner.x), y = Clamp2000(minCorner.y), z = Clamp2000(minCorner.z);
    return ((x + 2000.0) * 0.1) * 160000.0 + ((z + 2000.0) * 0.1) * 400.0 + (y + 2000.0) * 0.1;
}

bool FireBoxesOverlap(const Vec4& aMin, const Vec4& aMax, const Vec4& bMin, const Vec4& bMax) {
    return !(aMax.x < bMin.x || bMax.x < aMin.x || aMax.y < bMin.y || bMax.y < aMin.y || aMax.z < bMin.z ||
             bMax.z < aMin.z);
}

// All or nothing: Created() looks at pairs_ alone, so a partly failed allocation must be freed
// whole, or Build would run on null arrays. The Destroy at the start keeps a second call from
// leaking the first set.
bool CFireClustering::Create() {
    Destroy();
    pairs_ = AllocArray<Pair>(kNodes);
    scratch_ = AllocArray<Pair>(kNodes);
    next_ = AllocArray<int32_t>(kNodes);
    clusters_ = AllocArray<CFireCluster>(kClusters);
    members_ = AllocArray<const CFireBrushWork*>(kNodes);
    contacts_ = AllocArray<CFireContact>(kContacts);
    if (pairs_ && scratch_ && next_ && clusters_ && members_ && contacts_) return true;
    Destroy();
    return false;
}

void CFireClustering::Destroy() {
    MemFree(pairs_);
    MemFree(scratch_);
    MemFree(next_);
    MemFree(clusters_);
    MemFree(members_);
    MemFree(contacts_);
    pairs_ = scratch_ = nullptr;
    next_ = nullptr;
    clusters_ = nullptr;
    members_ = nullptr;
    contacts_ = nullptr;
    Clear();
}

void CFireClustering::Clear() {
    clusterCount_ = memberCount_ = contactCount_ = 0;
}

// A stable merge sort on the preallocated scratch: tied keys keep the registered order.
void CFireClustering::SortPairs(int32_t n) {
    // Sorted runs double in length with each pass and the two buffers swap roles. Five entries
    // need three passes (widths 1, 2 and 4), which leaves the result in scratch_, hence the copy
    // back at the end.
    Pair* from = pairs_;
    Pair* to = scratch_;
    for (int32_t width = 1; width < n; width *= 2) {
        for (int32_t lo = 0; lo < n; lo += 2 * width) {
            const int32_t mid = lo + width < n ? lo + width : n;
            const int32_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            int32_t i = lo, j = mid, k = lo;
            // The strict comparison takes the left entry on a tie, which is what makes the sort
            // stable.
            while (i < mid && j < hi)
                to[k++] = from[j].key < from[i].key ? from[j++] : from[i++];
            while (i < mid)
                to[k++] = from[i++];
            while (j < hi)
                to[k++] = from[j++];
        }
        Pair* swap = from;
        from = to;
        to = swap;
    }
    if (from != pairs_)
        for (int32_t i = 0; i < n; ++i)
            pairs_[i] = from[i];
}

void CFireClustering::Build(const CFireBrushWork* work, int32_t n) {
    Clear();
    if (!Created() || !work || n <= 0) return;
    // Each entry joins at most one cluster, so this limit also keeps members_ within its capacity.
    if (n > kNodes) n = kNodes;
    for (int32_t i = 0; i < n; ++i) {
        CFireBrushState* brush = work[i].brush;
        // The brush keeps only a float copy, while the sort uses the double. Near 32 million
        // floats lie 2 apart, so a ten-unit step in y, worth 1, can vanish in the copy.
        brush->spatialKey = float(FireSpatialKey(brush->ReadBuffer().worldBox[0]));
        pairs_[i] = {FireSpatialKey(brush->ReadBuffer().worldBox[0]), i};
    }
    SortPairs(n);
    for (int32_t i = 0; i < n; ++i)
        next_[i] = i + 1 < n ? i + 1 : -1;

    // Seeds in sorted order; a joined node is unlinked and never becomes a seed.
    for (int32_t seed = 0; seed >= 0 && clusterCount_ < kClusters; seed = next_[seed]) {
        const CFireBrushWork& s = work[pairs_[seed].entry];
        CFireCluster& cluster = clusters_[clusterCount_++];
        const CFireBrushState::Buffer& sb = s.brush->ReadBuffer();
        cluster.bounds[0] = sb.worldBox[0];
        cluster.bounds[1] = sb.worldBox[1];
        cluster.firstMember = memberCount_;
        cluster.memberCount = 1;
        members_[memberCount_++] = &s;
        bool added = true;
        // A join can bring in a node refused earlier in the same pass, so passes repeat until one
        // adds nothing. If B touches only C, and C sorts after B but touches the seed, the first
        // pass takes C and the second takes B.
        while (added) {
            added = false;
            for (int32_t before = seed, node = next_[seed]; node >= 0; node = next_[node]) {
                const CFireBrushWork& w = work[pairs_[node].entry];
                const CFireBrushState::Buffer& b = w.brush->ReadBuffer();
                const Vec4& cmax = cluster.bounds[1];
                if (cmax.x <= b.worldBox[0].x && cmax.y <= b.worldBox[0].y && cmax.z <= b.worldBox[0].z)
                    break;
                bool joins =
                    FireBoxesOverlap(cluster.bounds[0], cluster.bounds[1], b.worldBox[0], b.worldBox[1]);
                // The cluster's bounds also span empty space between members, so passing that
                // cheap test is not enough: the box must touch at least one actual member.
                if (joins) {
                    joins = false;
                    for (int32_t m = cluster.firstMember; m < memberCount_ && !joins; ++m) {
                        const CFireBrushState::Buffer& mb = members_[m]->brush->ReadBuffer();
                        joins =
                            FireBoxesOverlap(mb.worldBox[0], mb.worldBox[1], b.worldBox[0], b.worldBox[1]);
                    }
                }
                // Only a node that stays in the list becomes the predecessor; after a join it is
                // unchanged, so several joins in a row unlink from the same place.
                if (!joins) {
                    before = node;
                    continue;
                }
                Vec4& lo = cluster.bounds[0];
                Vec4& hi = cluster.bounds[1];
                lo = {lo.x < b.worldBox[0].x ? lo.x : b.worldBox[0].x,
                      lo.y < b.worldBox[0].y ? lo.y : b.worldBox[0].y,
                      lo.z < b.worldBox[0].z ? lo.z : b.worldBox[0].z, lo.w};
                hi = {hi.x > b.worldBox[1].x ? hi.x : b.worldBox[1].x,
                      hi.y > b.worldBox[1].y ? hi.y : b.worldBox[1].y,
                      hi.z > b.worldBox[1].z ? hi.z : b.worldBox[1].z, hi.w};
                members_[memberCount_++] = &w;
                ++cluster.memberCount;
                next_[before] = next_[node];  // unlinked; the scan goes on after it
                added = true;
            }
        }
    }

    // Contacts between members that can pass heat: something burns or is left to burn on each side.
    for (int32_t c = 0; c < clusterCount_; ++c) {
        CFireCluster& cluster = clusters_[c];
        cluster.firstContact = contactCount_;
        cluster.contactCount = 0;
        const int32_t end = cluster.firstMember + cluster.memberCount;
        for (int32_t i = cluster.firstMember; i < end; ++i) {
            const CFireBrushWork& a = *members_[i];
            // Also drops a brush with no elements, as 0 equals 0. The tests below drop pairs where
            // nothing has caught fire yet and pairs with no intact element left to light.
            if (a.burntOut == a.elements) continue;
            for (int32_t j = i + 1; j < end; ++j) {
                const CFireBrushWork& b = *members_[j];
                if (b.burntOut == b.elements) continue;
                if (a.intact == a.elements && b.intact == b.elements) continue;
                if (a.intact <= 0 && b.intact <= 0) continue;
                const CFireBrushState::Buffer& ab = a.brush->ReadBuffer();
                const CFireBrushState::Buffer& bb = b.brush->ReadBuffer();
                // Two members may share a cluster only through a third, so the pair's own boxes
                // are tested again.
                if (!FireBoxesOverlap(ab.worldBox[0], ab.worldBox[1], bb.worldBox[0], bb.worldBox[1]))
                    continue;
                if (contactCount_ >= kContacts) continue;  // the pool is used up
                CFireContact& contact = contacts_[contactCount_++];
                contact.a = &a;
                contact.b = &b;
                contact.valid = 1;
                // The larger minimum and the smaller maximum: x ranges 0 to 10 and 8 to 20 share 8
                // to 10. Boxes that just touch give a flat box.
                const Vec4 *amin = &ab.worldBox[0], *amax = &ab.worldBox[1];
                const Vec4 *bmin = &bb.worldBox[0], *bmax = &bb.worldBox[1];
                contact.overlap[0] = {amin->x > bmin->x ? amin->x : bmin->x,
                                      amin->y > bmin->y ? amin->y : bmin->y,
                                      amin->z > bmin->z ? amin->z : bmin->z, 1.0f};
                contact.overlap[1] = {amax->x < bmax->x ? amax->x : bmax->x,
                                      amax->y < bmax->y ? amax->y : bmax->y,
                                      amax->z < bmax->z ? amax->z : bmax->z, 1.0f};
                ++cluster.contactCount;
            }
        }
    }
}
