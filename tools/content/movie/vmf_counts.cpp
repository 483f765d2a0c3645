/*
 * Replays the place, remove and show-frame records of a timeline tree to find how many display
 * entries and clips can be live at once and how deep each display list must be. The counter first
 * gathers the tree's sprites by id, then counts recursively from the root, a placed sprite adding
 * its own maximum to the frame that holds it. Results are cached by sprite id, so gathering has to
 * come first. Sprites the root does not reach are counted last.
 */
#include "tools/content/movie/vmf_counts.h"

#include <algorithm>
#include <map>
#include <set>

#include "engine/flash/format/movie_format.h"

namespace zorva::tools {
namespace {

bool CountFail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

struct CountResult {
    uint32_t entries = 0;
    uint32_t sprites = 0;
};

class Counter {
  public:
    explicit Counter(std::string* error) : error_(error) {}

    void Collect(VmfTimeline& t) {
        for (VmfTimeline::Tag& tag : t.tags)
            if (tag.code == flash::kTagCodeSprite) {
                sprites_[tag.spriteId] = tag.sprite.get();
                // Points into the tag itself, so the tag vectors must not grow or move while the
                // counter is in use: Count raises the sprite's capacity through this pointer.
                capacity_[tag.spriteId] = &tag.depthCapacity;
                Collect(*tag.sprite);
            }
    }

    // The root passes self 0, which skips the cache and the cycle check. A cached result leaves
    // *capacity unwritten; the callers that pass a sprite id ignore that value.
    bool Count(VmfTimeline& t, uint32_t self, CountResult* out, uint16_t* capacity) {
        if (self) {
            if (auto it = done_.find(self); it != done_.end()) {
                *out = it->second;
                return true;
            }
            if (!open_.insert(self).second)
                return CountFail(error_, "sprite " + std::to_string(self) + " places itself");
        }
        std::map<uint16_t, uint32_t> live;
        CountResult most;
        uint32_t highest = 0;
        auto measure = [&]() {
            CountResult now;
            // A root holding one shape and two copies of a sprite that itself holds two shapes
            // gives 3 + 2 + 2 = 7 entries and 2 clips.
            for (const auto& [depth, character] : live) {
                ++now.entries;
                auto s = sprites_.find(character);
                if (s == sprites_.end()) continue;
                CountResult inner;
                uint16_t innerCapacity;
                if (!Count(*s->second, character, &inner, &innerCapacity)) return false;
                now.entries += inner.entries;
                now.sprites += 1 + inner.sprites;
            }
            // The two maxima are kept apart and may come from different frames.
            most.entries = std::max(most.entries, now.entries);
            most.sprites = std::max(most.sprites, now.sprites);
            return true;
        };
        for (const VmfTimeline::Tag& tag : t.tags) {
            if (tag.code == flash::kTagCodeShowFrame) {
                if (!measure()) return false;
            } else if (tag.code == flash::kTagCodeRemoveObj && tag.body.size() >= 2) {
                live.erase(static_cast<uint16_t>(tag.body[0] | tag.body[1] << 8));
            } else if (tag.code == flash::kTagCodePlaceObj && tag.body.size() >= 4) {
                const auto depth = static_cast<uint16_t>(tag.body[0] | tag.body[1] << 8);
                const auto flags = static_cast<uint16_t>(tag.body[2] | tag.body[3] << 8);
                highest = std::max<uint32_t>(highest, depth);
                // The layout's offsets count from the start of the tag, while body begins after
                // its 8-byte header: offset 12 reads bytes 4 and 5. A placement without a
                // character leaves the depth's occupant as it was.
                const flash::PlaceObjParts parts = flash::PlaceObjLayout(flags);
                if (parts.characterId && tag.body.size() >= parts.characterId - 8 + 2)
                    live[depth] = tag.body[parts.characterId - 8] | tag.body[parts.characterId - 7] << 8;
            }
        }
        // Measures what was placed after the last show-frame, or in a timeline that has none.
        if (!measure()) return false;
        *capacity = static_cast<uint16_t>(std::min<uint32_t>(0xFFFF, highest + 1));
        if (self) {
            // Closed again so that only a sprite met inside itself counts as a cycle, not one
            // placed twice side by side.
            open_.erase(self);
            done_[self] = most;
            *capacity = std::max(*capacity, *capacity_[self]);
            *capacity_[self] = *capacity;
        }
        *out = most;
        return true;
    }

    // Sprites no timeline places still get their depth capacity.
    bool CountUnplaced() {
        for (const auto& [id, timeline] : sprites_) {
            CountResult r;
            uint16_t capacity;
            if (!Count(*timeline, id, &r, &capacity)) return false;
        }
        return true;
    }

  private:
    std::string* error_;
    std::map<uint32_t, VmfTimeline*> sprites_;
    std::map<uint32_t, uint16_t*> capacity_;
    std::map<uint32_t, CountResult> done_;
    std::set<uint32_t> open_;
};

}  // namespace

bool ComputeVmfCounts(VmfTimeline& root, uint16_t* displayEntries, uint16_t* spriteInstances,
                      uint16_t* rootDepthCapacity, std::string* error) {
    Counter counter(error);
    counter.Collect(root);
    CountResult r;
    if (!counter.Count(root, 0, &r, rootDepthCapacity) || !counter.CountUnplaced()) return false;
    // By now the depth capacities have been written, even when this check fails.
    if (r.entries > 0xFFFF || r.sprites > 0xFFFF)
        return CountFail(error, "more than 65535 display entries or clips live at once");
    *displayEntries = static_cast<uint16_t>(std::max<uint32_t>(1, r.entries));
    *spriteInstances = static_cast<uint16_t>(std::max<uint32_t>(1, r.sprites));
    return true;
}

}  // namespace zorva::tools
