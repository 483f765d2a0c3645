// The hero's start-up in a chapter: the items, objects and wounds the chapter chain gives him, the oldest
// chapter first, less what newer chapters take away.
#include "game/hero/entity/hero_startup.h"

#include <algorithm>

#include "game/hero/actions/hero_actions.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/life/hero_life_system.h"
#include "game/objects/registry/object_host.h"
#include "game/world/chapters/chapter.h"

namespace {

bool SameKind(const CObjectTypeCondition& a, const CObjectTypeCondition& b) {
    return a.type == b.type && a.subtype == b.subtype;
}

}  // namespace

CHeroStartUp BuildHeroStartUp(const CChapter& current) {
    std::vector<const CChapter*> chain;
    for (const CChapter* c = &current; c && std::find(chain.begin(), chain.end(), c) == chain.end();
         c = c->parent)
        chain.push_back(c);
    std::reverse(chain.begin(), chain.end());  // oldest first
    CHeroStartUp out;
    for (size_t i = 0; i < chain.size(); ++i) {
        const CChapter& chapter = *chain[i];
        for (uint32_t k = 0; k < chapter.requiredGeneric.count; ++k) {
            const CObjectRequirement& item = chapter.requiredGeneric.items[k];
            int32_t count = item.quantity;
            for (size_t j = i + 1; j < chain.size(); ++j) {
                const CObjectRequirements& removed = chain[j]->unrequiredGeneric;
                for (uint32_t r = 0; r < removed.count; ++r)
                    if (SameKind(removed.items[r].condition, item.condition))
                        count -= removed.items[r].quantity;
            }
            if (count > 0) out.items.push_back({item.condition, count});
        }
    }
    for (size_t i = 0; i < chain.size(); ++i)
        for (CEntity* object : chain[i]->requiredSpecific) {
            if (!object || object->carrier.value) continue;
            bool removed = false;
            for (size_t j = i + 1; j < chain.size() && !removed; ++j) {
                const std::vector<CEntity*>& gone = chain[j]->unrequiredSpecific;
                removed = std::find(gone.begin(), gone.end(), object) != gone.end();
            }
            if (!removed) out.objects.push_back(object);
        }
    for (const CChapter* chapter : chain)
        out.wounds.insert(out.wounds.end(), chapter->initialWounds.begin(), chapter->initialWounds.end());
    return out;
}

void VoskarEntity::UpdateActivation(bool force) {
    const bool wasEnabled = (stateFlags & kEntityEnabled) != 0;
    CCharacter::UpdateActivation(force);
    if (!(stateFlags & kEntityEnabled)) return;
    if (!wasEnabled) {
        // In his Reset the start-up waits for his services' reset, which would take its wounds away again.
        CChapter* chapter = ChapterWorld().CurrentChapter();
        startUpOwed = chapter == nullptr || inReset;
        if (!startUpOwed) TakeStartUp(*chapter);
    } else if (force) {
        // A fresh start makes its chapter current after the hero's bank has enabled him: the checkpoint's
        // forced activation pays what he owes, before the checkpoint's commit saves his state.
        PayOwedStartUp();
    }
}

// Else his first update with a chapter current pays it.
void VoskarEntity::PayOwedStartUp() {
    if (!startUpOwed || !(stateFlags & kEntityEnabled)) return;
    CChapter* chapter = ChapterWorld().CurrentChapter();
    if (!chapter) return;
    startUpOwed = false;
    TakeStartUp(*chapter);
}

void VoskarEntity::TakeStartUp(const CChapter& chapter) {
    const CHeroStartUp startUp = BuildHeroStartUp(chapter);
    // The items become the inventory's gifts and the objects go into its pockets; the wounds go to his life
    // system, whose own rules (the chapter's health floor among them) may refuse one. What the chain gives
    // is counted in the log.
    CHeroActionServices& services = HeroActionServices();
    int32_t items = 0;
    for (const CHeroStartItem& item : startUp.items) {
        items += item.count;
        services.GiveStartUpItems(
            uint32_t(uint16_t(item.kind.type)) | (uint32_t(uint16_t(item.kind.subtype)) << 16), item.count);
    }
    for (CEntity* object : startUp.objects)
        services.StoreStartUpObject(object);
    int32_t woundsTaken = 0;
    if (lifeSystem)
        for (const CChapterWound& wound : startUp.wounds)
            woundsTaken += lifeSystem->ApplyWoundToZone(wound.zone, wound.kind) ? 1 : 0;

    ObjectLog().Message("Hero: start-up in chapter %s: %d items, %zu objects, %zu wounds (%d taken)\n",
                        chapter.name ? chapter.name : "", items, startUp.objects.size(),
                        startUp.wounds.size(), woundsTaken);
}
