/*
 * Turns a material into a key of name, context and option hash, hands back the copy stored under
 * it or makes, counts and stores a new one, and at the hand-shake swaps the two maps and empties
 * the one that becomes current.
 */
#include "engine/render/core/displaylists/displaylistmateriallib.h"

#include <utility>

#include "engine/render/core/geometry/material.h"
#include "engine/render/core/resources/resourcemanager.h"

oxGfxDisplayListMaterialLib::~oxGfxDisplayListMaterialLib() {
    ReleaseAll(*other_);
    ReleaseAll(*current_);
}

oxGfxDisplayListMaterialLib::MaterialCacheKey oxGfxDisplayListMaterialLib::KeyOf(
    const oxGfxMaterial& material) {
    MaterialCacheKey key;
    key.name = material.Name();
    key.bank = material.Context();
    key.spec = oxGfxHashcode(material.spec);
    return key;
}

oxGfxMaterial* oxGfxDisplayListMaterialLib::GetOrCreate(oxGfxMaterial* material) {
    if (!material) return nullptr;
    const MaterialCacheKey key = KeyOf(*material);
    Map::Node* found = current_->Find(key);
    // An entry whose value is null is not a hit; a new copy then fills that same entry.
    if (found != Map::End() && found->value) return found->value;
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (!manager) return nullptr;
    auto* copy = static_cast<oxGfxMaterial*>(
        manager->CreateNamedResource(kGfxNullHashcode, kGfxNullHashcode, oxGfxMaterial::kType));
    if (!copy) return nullptr;
    copy->CopyFrom(material);
    copy->AddRef();
    // The entry is made last, so a failure before this line leaves no empty one behind.
    oxGfxMaterial** slot = current_->FindOrInsert(key);
    if (!slot) {
        ReleaseGfxResource(copy);
        return nullptr;
    }
    *slot = copy;
    return copy;
}

void oxGfxDisplayListMaterialLib::ReleaseAll(Map& map) {
    // The value is nulled before the release, so the map holds no pointer to a destroyed copy.
    for (Map::Node* n = map.Begin(); n != Map::End(); n = Map::Next(n))
        if (oxGfxMaterial* copy = std::exchange(n->value, nullptr)) ReleaseGfxResource(copy);
    map.Clear();
}

void oxGfxDisplayListMaterialLib::SwapAndRelease() {
    std::swap(current_, other_);
    ReleaseAll(*current_);
}
