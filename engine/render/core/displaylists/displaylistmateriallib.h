// The display-list material library: immediate geometry names its look by a material that its caller may
// change again before the render thread draws the list, so each display-list draw takes a private copy,
// made once per material identity and option set and shared by every later request until the owner
// empties the map at its frame hand-shake. Two maps alternate: the one being filled this frame and the
// one the render thread may still be drawing from.
//
// A copy holds one count of the library's own. Emptying a map gives that count back; a copy that some
// holder still counts stays alive until its last holder lets it go.
#pragma once

#include <cstdint>

#include "engine/platform/containers/tree.h"
#include "engine/render/core/records/hashcode.h"

class oxGfxMaterial;

class oxGfxDisplayListMaterialLib {
  public:
    struct MaterialCacheKey {
        oxGfxHashcode name = kGfxNullHashcode;
        oxGfxHashcode bank = kGfxNullHashcode;
        oxGfxHashcode spec = kGfxNullHashcode;  // the option set, taken as one 64-bit value

        // By bank, then name, then option set, each as an unsigned 64-bit number.
        bool operator<(const MaterialCacheKey& other) const {
            if (bank.value != other.bank.value) return bank.value < other.bank.value;
            if (name.value != other.name.value) return name.value < other.name.value;
            return spec.value < other.spec.value;
        }
    };
    using Map = oxTree<oxMapTraits<MaterialCacheKey, oxGfxMaterial*>>;

    oxGfxDisplayListMaterialLib() = default;
    ~oxGfxDisplayListMaterialLib();
    oxGfxDisplayListMaterialLib(const oxGfxDisplayListMaterialLib&) = delete;
    oxGfxDisplayListMaterialLib& operator=(const oxGfxDisplayListMaterialLib&) = delete;

    static MaterialCacheKey KeyOf(const oxGfxMaterial& material);

    // The copy of the material for the current map: the one made earlier this frame for the same key, or
    // a new one from the material generator. Null for null, or when no material can be had.
    oxGfxMaterial* GetOrCreate(oxGfxMaterial* material);
    // Drops the library's count on every copy of the map (destroying those nobody else holds) and empties
    // it.
    void ReleaseAll(Map& map);
    // The hand-shake: the maps change roles and the one now current, filled two frames ago and drawn
    // since, is emptied.
    void SwapAndRelease();

    Map& Current() { return *current_; }
    Map& Other() { return *other_; }

  private:
    Map maps_[2];
    Map* current_ = &maps_[0];
    Map* other_ = &maps_[1];
};
