/*
 * Keeps one record per registered light and gives shadow maps to some of them each frame.
 * UpdateLight puts records into slots, PrepareFrame picks among the slots and attaches maps, and
 * ResetFrame takes the maps back and empties the slots for the next round. The records belong to
 * records_, while slots_ and each record's map are plain pointers into storage held elsewhere, so
 * they have to be cleared before that storage goes. The outcome for a light is passed on through
 * bits in its own flag word.
 */
#include "engine/render/core/shadow.h"

#include <algorithm>

namespace {

// Must stay in descending order: AcquireShadowMap only ever halves the wanted size as it walks the
// pages, and CreatePages takes the first page with maps as the largest.
constexpr uint32_t kPageSizes[oxGfxShadowManager::kPageCount] = {1024, 512, 256, 128};

uint32_t ShadowMode(const oxGfxShadowLight& light) {
    // The shift binds tighter than the mask, so this reads bits 2-3: the default flags 4 give 4 >>
    // 2 & 3 = 1, the mode that takes a map.
    return light.flags >> 2 & 3;
}

}  // namespace

oxGfxShadowMap* oxGfxShadowPage::Allocate() {
    for (oxGfxShadowMap& map : maps_) {
        if (map.inUse) continue;
        map.size = size_;
        map.inUse = true;
        return &map;
    }
    return nullptr;
}

uint32_t oxGfxShadowPage::Release(const oxGfxShadowMap* map) {
    for (oxGfxShadowMap& own : maps_) {
        // Ownership is decided by address alone, so a map of another page falls through to 1 and
        // the manager can simply try page after page.
        if (&own != map) continue;
        if (!own.inUse) return 1;
        own.inUse = false;
        return 0;
    }
    return 1;
}

void oxGfxShadowPage::ReleaseAll() {
    for (oxGfxShadowMap& map : maps_)
        map.inUse = false;
}

uint32_t oxGfxShadowManager::Init(const oxGfxShadowSettings& settings) {
    settings_ = settings;
    maximum_ = 0;
    for (uint32_t count : settings_.hardShadows)
        maximum_ += count;
    // Counts {4, 1, 0, 0} with 3 additional slots give a maximum of 5 and 8 slots. With no maps at
    // all the additional slots are dropped too, and no update can then enter a slot.
    const uint32_t capacity = maximum_ == 0 ? 0 : maximum_ + settings_.additionalSlots;
    slots_.assign(capacity, nullptr);
    slotsUsed_ = 0;
    CreatePages();
    return 0;
}

void oxGfxShadowManager::CreatePages() {
    largestMapSize_ = 0;
    // Destroys the maps that records may point to, which is why SetQuality runs ReleaseFrameMaps
    // before coming here.
    pages_.clear();
    for (uint32_t i = 0; i < kPageCount; ++i) {
        if (largestMapSize_ == 0 && settings_.hardShadows[i] != 0)
            largestMapSize_ = kPageSizes[i] / sizeDivisor_;
        pages_.emplace_back(kPageSizes[i], settings_.hardShadows[i]);
    }
}

uint32_t oxGfxShadowManager::Term() {
    records_.clear();
    pages_.clear();
    slots_.clear();
    slotsUsed_ = 0;
    return 0;
}

uint32_t oxGfxShadowManager::HandleCommand(uint32_t command, oxGfxShadowLight* light,
                                           const oxGfxShadowUpdate* update, uint32_t level) {
    switch (command) {
        case kShadowAddLight:
            return AddLight(light);
        case kShadowRemoveLight:
            return RemoveLight(light);
        case kShadowUpdateLight:
            return update != nullptr ? UpdateLight(light, *update) : 6;
        case kShadowSetQuality:
            return SetQuality(level);
        default:
            // Unhandled numbers up to 8, such as 3 to 7, give 1; from 9 on the answer is 6.
            return command > kShadowSetQuality ? 6 : 1;
    }
}

uint32_t oxGfxShadowManager::AddLight(oxGfxShadowLight* light) {
    if (light == nullptr) return 6;
    // Tested before the capacity, so a light already registered gets 4 even when the records are
    // full.
    if (records_.count(light) != 0) return 4;
    if (settings_.recordCapacity == 0 || records_.size() >= settings_.recordCapacity) return 2;
    if (light->point) return 1;
    auto record = std::make_unique<oxGfxShadow>();
    record->light = light;
    records_.emplace(light, std::move(record));
    return 0;
}

uint32_t oxGfxShadowManager::RemoveLight(oxGfxShadowLight* light) {
    if (light == nullptr) return 6;
    auto found = records_.find(light);
    if (found == records_.end()) return 1;
    oxGfxShadow* record = found->second.get();
    if (record->map != nullptr) ReleaseShadowMap(record->map);
    // Slots hold raw record pointers, so every slot naming this record is nulled before the erase
    // frees it; PrepareFrame skips null slots.
    std::replace(slots_.begin(), slots_.end(), record, static_cast<oxGfxShadow*>(nullptr));
    records_.erase(found);
    return 0;
}

oxGfxShadow* oxGfxShadowManager::FindShadow(const oxGfxShadowLight* light) const {
    auto found = records_.find(light);
    return found == records_.end() ? nullptr : found->second.get();
}

uint32_t oxGfxShadowManager::UpdateLight(oxGfxShadowLight* light, const oxGfxShadowUpdate& update) {
    if (light == nullptr) return 6;
    oxGfxShadow* record = FindShadow(light);
    if (record == nullptr) return 4;
    // A slot number past the array leaves the light without a slot this time, yet the settings
    // below are still stored and the result is 0.
    if (update.slot < slots_.size()) {
        slots_[update.slot] = record;
        light->flags |= oxGfxShadowLight::kSlotBit;
        ++slotsUsed_;  // counts updates: a slot updated twice counts twice
    }
    record->nearOffset = std::max(update.nearOffset, 0.0f);
    record->pcfEnabled = update.pcfEnabled;
    record->pcfSize = update.pcfSize;
    record->gsmEnabled = update.gsmEnabled;
    record->gsmClamp = update.gsmClamp;
    record->gsmScale = update.gsmScale;
    record->gsmFuzzy = update.gsmFuzzy;
    record->dualDepthEnabled = light->directional;
    record->dualDepthValue = 5.0f;
    // Only the wanted size; SetupShadowScene replaces it with the size of the map really obtained,
    // which may be smaller.
    record->mapSize = 1024 / sizeDivisor_;
    record->bias = update.bias;
    return 0;
}

uint32_t oxGfxShadowManager::SetQuality(uint32_t level) {
    static constexpr uint32_t kLevels[4][4] = {{0, 0, 0, 0}, {0, 0, 5, 0}, {0, 5, 0, 0}, {4, 1, 0, 0}};
    // A level of 4 or more keeps the current counts, but the maps are still released and the pages
    // rebuilt. Level 3 asks for four maps of 1024 and one of 512.
    if (level < 4) std::copy(kLevels[level], kLevels[level] + 4, settings_.hardShadows);
    ReleaseFrameMaps();
    CreatePages();
    return 0;
}

bool oxGfxShadowManager::PrepareShadow(const oxGfxShadow& record) const {
    return !record.light->point && (record.light->flags & oxGfxShadowLight::kSlotBit) != 0;
}

bool oxGfxShadowManager::SetupShadowScene(oxGfxShadow& record) {
    // Any mode other than 1 gets no map, which PrepareFrame treats just like having run out of
    // maps.
    record.map = ShadowMode(*record.light) == 1 ? AcquireShadowMap(1024 / sizeDivisor_) : nullptr;
    if (record.map == nullptr) return false;
    record.mapSize = record.map->size;
    return true;
}

uint32_t oxGfxShadowManager::PrepareFrame() {
    // More updates than slots in a frame still examine only the slot array.
    const uint32_t examined = std::min<uint32_t>(slotsUsed_, uint32_t(slots_.size()));
    uint32_t accepted = 0;
    // First pass: lower slots win. With a maximum of 5 and seven eligible lights in slots 0 to 6,
    // the last two lose their slot bit, and that cleared bit is what keeps the second pass from
    // giving them maps.
    for (uint32_t i = 0; i < examined; ++i) {
        oxGfxShadow* record = slots_[i];
        if (record == nullptr) continue;
        if (accepted < maximum_ && PrepareShadow(*record))
            ++accepted;
        else
            record->light->flags &= ~oxGfxShadowLight::kSlotBit;
    }
    for (uint32_t i = 0; i < examined; ++i) {
        oxGfxShadow* record = slots_[i];
        if (record == nullptr || (record->light->flags & oxGfxShadowLight::kSlotBit) == 0) continue;
        if (SetupShadowScene(*record))
            record->light->flags |= oxGfxShadowLight::kReadyBit;
        else
            record->light->flags &= ~oxGfxShadowLight::kSlotBit;
    }
    return 0;
}

oxGfxShadowMap* oxGfxShadowManager::AcquireShadowMap(uint32_t size) {
    for (oxGfxShadowPage& page : pages_) {
        // Falls back to smaller maps only. A request for 1024 with that page used up is halved to
        // 512 at the second page, and so on down; a request for 512 passes over the 1024 page even
        // if it has free maps.
        while (page.Size() < size)
            size /= 2;
        if (page.Size() != size) continue;
        if (oxGfxShadowMap* map = page.Allocate()) return map;
    }
    return nullptr;
}

uint32_t oxGfxShadowManager::ReleaseShadowMap(const oxGfxShadowMap* map) {
    for (oxGfxShadowPage& page : pages_)
        if (page.Release(map) == 0) return 0;
    return 1;
}

void oxGfxShadowManager::ReleaseFrameMaps() {
    // The records let go of their maps before the pages mark them free, so no record still names a
    // map that the next AcquireShadowMap may hand to another light.
    for (auto& [light, record] : records_)
        record->map = nullptr;
    for (oxGfxShadowPage& page : pages_)
        page.ReleaseAll();
}

uint32_t oxGfxShadowManager::ResetFrame() {
    for (auto& [light, record] : records_) {
        record->light->flags &= ~oxGfxShadowLight::kSlotBit;
        // Only lights whose kind bits equal 2 lose the ready bit here; the other kinds carry it
        // over into the next frame.
        if ((record->light->flags & 3) == 2) record->light->flags &= ~oxGfxShadowLight::kReadyBit;
    }
    ReleaseFrameMaps();
    std::fill(slots_.begin(), slots_.end(), nullptr);
    slotsUsed_ = 0;
    return 0;
}
