// The neighbour search of a flock's force pass. The boids of one list are sorted into cubic cells whose
// side is the largest reach of any configuration in the list, so every boid a creature can feel lies in
// the 27 cells around its own. A creature then visits only those boids, in the order of the list, and
// its forces come out bit for bit as a walk over the whole list would give them: the boids left out are
// exactly ones the force rules give nothing for. Whatever the cells cannot promise that for (a reach
// that is not finite or above the cell side, a position that is not finite) is left to the whole walk.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"

class CBoid;

class CBoidGrid {
  public:
    // Sorts the list that starts at first; false (and nothing to ask) when no cell side can be had.
    bool Build(CBoid* first);
    void Clear();
    CBoid* First() const { return first_; }
    bool Built() const { return built_; }

    // The target marker of the list nearest to p (the first in list order of equal ones), or null.
    CBoid* NearestTarget(const Vec4& p) const;
    // The boids that may lie within the reach of self, in list order, with self's target where it is in
    // the list; false when self must walk the whole list (its reach or position is beyond the cells).
    bool Gather(const CBoid& self, std::vector<CBoid*>& out);

    // The largest reach of a configuration: its creature push and its repeller push.
    static float ReachOf(const CBoid& boid);

  private:
    struct Entry {
        float x, y, z;
        int32_t index;
    };
    struct Slot {
        uint64_t key;
        uint32_t begin, end;
    };
    // The entries of one cell: [begin, end) of entries_ (nothing when begin == end).
    void Range(int64_t x, int64_t y, int64_t z, uint32_t& begin, uint32_t& end) const;

    CBoid* first_ = nullptr;
    bool built_ = false;
    bool dense_ = false;
    float cell_ = 0.0f;
    std::vector<CBoid*> byIndex_;    // the list's boids in its order
    std::vector<Entry> entries_;     // creatures and repellers of finite position, by cell then list order
    std::vector<int32_t> unplaced_;  // creatures and repellers without a finite position: felt by all
    std::vector<int32_t> targets_;   // the target markers, in list order
    // Cells over the boxes of the boids: a dense array when it is small, else open addressing by key.
    int64_t min_[3] = {0, 0, 0};
    int64_t dim_[3] = {0, 0, 0};
    std::vector<uint32_t> starts_;  // dense: the first entry of every cell, one past the last at the end
    std::vector<Slot> slots_;
    std::vector<int64_t> cellOf_;         // scratch of the build: each entry's cell
    std::vector<uint64_t> keys_;          // scratch of the build
    std::vector<Entry> sorted_;           // scratch of the build
    std::vector<uint32_t> slotsScratch_;  // scratch of the build
    std::vector<uint32_t> order_;         // scratch of the build
    std::vector<int32_t> gathered_;       // one query's boids before their sort
};
