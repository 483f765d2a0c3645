/*
 * Sorts a boid list into cubic cells a little wider than the longest force reach, so that a
 * creature need look only at its own cell and the 26 around it. Build copies the positions, which
 * must not change until the last query, and stores them by cell in a dense table or, when the
 * boids are widely scattered, behind a hash table. Range hides that choice from Gather, which
 * returns its candidates in list order so that forces add up as in a full walk. Target markers are
 * kept apart, because their pull has no range limit.
 */
#include "game/effects/boids/boid_grid.h"

#include <algorithm>
#include <cmath>

#include "game/effects/boids/boid_flock.h"

namespace {

// Packed keys fill at most 63 bits, so a value with all 64 set cannot be a real cell.
constexpr uint64_t kEmptyKey = ~uint64_t(0);
constexpr int64_t kCellLimit = (int64_t(1) << 20) - 2;  // cells per axis each side; the neighbours fit
constexpr int kKeyBits = 21;

bool Finite(const Vec4& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Clamping keeps neighbouring cells neighbours: two points within a cell side end at most one apart.
int64_t CellOf(float v, double cell) {
    // Floor and not truncation, which would put -0.2 and 0.2 in the same cell and make cell 0
    // twice as wide. The value must not be NaN, since the conversion to an integer would be
    // undefined.
    const double c = std::floor(double(v) / cell);
    return int64_t(std::clamp(c, double(-kCellLimit), double(kCellLimit)));
}

uint64_t Pack(int64_t x, int64_t y, int64_t z) {
    // The bias makes negative cells positive so that each fits its own 21 bits: cell -1 becomes
    // 1048575.
    const int64_t bias = int64_t(1) << (kKeyBits - 1);
    return (uint64_t(x + bias) << (2 * kKeyBits)) | (uint64_t(y + bias) << kKeyBits) | uint64_t(z + bias);
}

// Mixes the high bits of the key into the low ones, the only bits the slot mask keeps.
uint64_t Hash(uint64_t key) {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdull;
    key ^= key >> 33;
    return key;
}

}  // namespace

float CBoidGrid::ReachOf(const CBoid& boid) {
    if (!boid.config) return 0.0f;
    // The forces compare against the squared reach, so a negative distance reaches as far as a
    // positive one.
    const float a = std::fabs(boid.config->predatorForceDist), b = std::fabs(boid.config->repulseForceDist);
    if (std::isnan(a) || std::isnan(b)) return NAN;
    return a > b ? a : b;
}

void CBoidGrid::Clear() {
    first_ = nullptr;
    built_ = false;
}

bool CBoidGrid::Build(CBoid* first) {
    // Set before anything can fail, so that GridFor recognises a list that could not be gridded.
    first_ = first;
    built_ = false;
    byIndex_.clear();
    entries_.clear();
    unplaced_.clear();
    targets_.clear();
    float reach = 0.0f;
    for (CBoid* b = first; b; b = b->GetNext()) {
        const float r = ReachOf(*b);
        if (!(r <= reach)) reach = r;  // NaN stays
    }
    // Without a positive, finite reach there is no usable cell size, and the caller walks the list
    // instead.
    if (!(reach > 0.0f) || !std::isfinite(reach)) return false;
    // A little over the reach, so that rounding never puts a boid within reach two cells away.
    cell_ = reach * 1.001f;
    // The index is the boid's place in the list and counts unknown kinds too, so that byIndex_
    // stays aligned.
    int32_t index = 0;
    for (CBoid* b = first; b; b = b->GetNext(), ++index) {
        byIndex_.push_back(b);
        if (b->kind == kBoidTarget) {
            targets_.push_back(index);
        } else if (b->kind == kBoidCreature || b->kind == kBoidRepeller) {
            if (Finite(b->position))
                entries_.push_back({b->position.x, b->position.y, b->position.z, index});
            else
                unplaced_.push_back(index);
        }
    }
    const size_t n = entries_.size();
    cellOf_.resize(n * 3);
    int64_t high[3] = {0, 0, 0};
    for (size_t i = 0; i < n; ++i) {
        // Reads x, y and z as an array, so Entry must keep them adjacent and in this order.
        const float* p = &entries_[i].x;
        for (int a = 0; a < 3; ++a) {
            const int64_t c = CellOf(p[a], cell_);
            cellOf_[i * 3 + size_t(a)] = c;
            if (i == 0 || c < min_[a]) min_[a] = c;
            if (i == 0 || c > high[a]) high[a] = c;
        }
    }
    // Counted in double because three wide axes could overflow an integer. An empty grid gives 0
    // cells and takes the dense path, where Range rejects any cell.
    double cells = 1;
    for (int a = 0; a < 3; ++a) {
        dim_[a] = n ? high[a] - min_[a] + 1 : 0;
        cells *= double(dim_[a]);
    }
    sorted_.resize(n);
    // Limits the table's memory to the number of boids: 100 entries allow up to 464 cells.
    dense_ = cells <= double(4 * n + 64);
    if (dense_) {
        // A counting sort: stable, so every cell keeps the list order.
        const size_t count = size_t(cells);
        starts_.assign(count + 1, 0);
        keys_.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const int64_t* c = &cellOf_[i * 3];
            keys_[i] = uint64_t(((c[2] - min_[2]) * dim_[1] + (c[1] - min_[1])) * dim_[0] + (c[0] - min_[0]));
            // Counted one place further on, so that the running sum turns counts of 2, 0 and 3
            // into starts 0, 2, 2, 5; cell c then spans starts_[c] to starts_[c + 1].
            ++starts_[keys_[i] + 1];
        }
        for (size_t c = 0; c < count; ++c)
            starts_[c + 1] += starts_[c];
        std::vector<uint32_t>& next = slotsScratch_;
        next.assign(starts_.begin(), starts_.end() - 1);
        for (size_t i = 0; i < n; ++i)
            sorted_[next[keys_[i]]++] = entries_[i];
    } else {
        order_.resize(n);
        keys_.resize(n);
        for (size_t i = 0; i < n; ++i) {
            keys_[i] = Pack(cellOf_[i * 3], cellOf_[i * 3 + 1], cellOf_[i * 3 + 2]);
            order_[i] = uint32_t(i);
        }
        std::stable_sort(order_.begin(), order_.end(),
                         [&](uint32_t a, uint32_t b) { return keys_[a] < keys_[b]; });
        for (size_t i = 0; i < n; ++i)
            sorted_[i] = entries_[order_[i]];
        size_t size = 16;
        // A power of two lets a mask replace the modulo, and at least twice the entries ensures
        // free slots, without which a search for an absent cell would not end. 100 entries give
        // 256 slots.
        while (size < n * 2)
            size *= 2;
        slots_.assign(size, Slot{kEmptyKey, 0, 0});
        for (uint32_t i = 0; i < n;) {
            const uint64_t key = keys_[order_[i]];
            uint32_t end = i + 1;
            // Equal keys are adjacent after the sort, so one slot describes a whole cell as a run
            // from i to end.
            while (end < n && keys_[order_[end]] == key)
                ++end;
            size_t at = Hash(key) & (size - 1);
            while (slots_[at].key != kEmptyKey)
                at = (at + 1) & (size - 1);
            slots_[at] = {key, i, end};
            i = end;
        }
    }
    // The entries are now in cell order, as the ranges expect; list order survives only in their
    // index.
    entries_.swap(sorted_);
    built_ = true;
    return true;
}

void CBoidGrid::Range(int64_t x, int64_t y, int64_t z, uint32_t& begin, uint32_t& end) const {
    begin = end = 0;
    if (dense_) {
        x -= min_[0];
        y -= min_[1];
        z -= min_[2];
        // Neighbours of a cell at the edge may lie outside the occupied box and are simply empty.
        if (x < 0 || y < 0 || z < 0 || x >= dim_[0] || y >= dim_[1] || z >= dim_[2]) return;
        const size_t c = size_t((z * dim_[1] + y) * dim_[0] + x);
        begin = starts_[c];
        end = starts_[c + 1];
        return;
    }
    const uint64_t key = Pack(x, y, z);
    const size_t mask = slots_.size() - 1;
    for (size_t at = Hash(key) & mask;; at = (at + 1) & mask) {
        if (slots_[at].key == key) {
            begin = slots_[at].begin;
            end = slots_[at].end;
            return;
        }
        // A free slot ends the probe: Build would have put the key there at the latest.
        if (slots_[at].key == kEmptyKey) return;
    }
}

CBoid* CBoidGrid::NearestTarget(const Vec4& p) const {
    CBoid* nearest = nullptr;
    float best = 0.0f;
    for (int32_t i : targets_) {
        CBoid* t = byIndex_[size_t(i)];
        const float d2 = Vec4DistanceSquared(t->position, p);
        // The markers are visited in list order, so ties go to the same marker as in the plain
        // walk.
        if (!nearest || d2 < best) {
            nearest = t;
            best = d2;
        }
    }
    return nearest;
}

bool CBoidGrid::Gather(const CBoid& self, std::vector<CBoid*>& out) {
    out.clear();
    if (!built_ || !Finite(self.position)) return false;
    // Within a little over the own reach (the forces measure all four components; these three are less).
    const float limit = ReachOf(self) * 1.001f;
    // The creature may have just taken a configuration with a longer reach than Build saw, and the
    // 27 cells would then miss boids. The negated test also refuses a NaN reach.
    if (!(limit <= cell_)) return false;
    const float limit2 = limit * limit;
    gathered_.clear();
    const float px = self.position.x, py = self.position.y, pz = self.position.z;
    const int64_t cx = CellOf(px, cell_), cy = CellOf(py, cell_), cz = CellOf(pz, cell_);
    for (int64_t dz = -1; dz <= 1; ++dz)
        for (int64_t dy = -1; dy <= 1; ++dy)
            for (int64_t dx = -1; dx <= 1; ++dx) {
                const int64_t x = cx + dx, y = cy + dy, z = cz + dz;
                // Clamped cells at the limit have no neighbour beyond it.
                if (std::abs(x) > kCellLimit || std::abs(y) > kCellLimit || std::abs(z) > kCellLimit)
                    continue;
                uint32_t begin, end;
                Range(x, y, z, begin, end);
                for (uint32_t i = begin; i < end; ++i) {
                    const Entry& e = entries_[i];
                    const float ex = e.x - px, ey = e.y - py, ez = e.z - pz;
                    // The creature finds itself here too; ApplyForceOf skips it.
                    if (ex * ex + ey * ey + ez * ez < limit2) gathered_.push_back(e.index);
                }
            }
    gathered_.insert(gathered_.end(), unplaced_.begin(), unplaced_.end());
    for (int32_t i : targets_)
        if (byIndex_[size_t(i)] == self.target) gathered_.push_back(i);
    // Restores list order across the cells; floating-point sums depend on the order of the
    // additions.
    std::sort(gathered_.begin(), gathered_.end());
    out.reserve(gathered_.size());
    for (int32_t i : gathered_)
        out.push_back(byIndex_[size_t(i)]);
    return true;
}
