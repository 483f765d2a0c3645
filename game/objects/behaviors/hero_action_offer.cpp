/*
 * Creates and destroys offered hero actions through the maker function kept in g_Maker; the maker
 * builds the offer for the bank, and only then is it read from the node.
 */
#include "game/objects/behaviors/hero_action_offer.h"

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "game/objects/registry/object_host.h"

namespace {

HeroActionOfferMaker g_Maker = nullptr;

}  // namespace

void SetHeroActionOfferMaker(HeroActionOfferMaker maker) {
    ZORVA_ASSERT_MAIN_THREAD();
    g_Maker = maker;
}

CHeroActionOffer* CreateHeroActionOffer(CResourceBank* bank, CEntity* owner, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!g_Maker) return nullptr;
    CHeroActionOffer* offer = g_Maker(bank);
    if (!offer) {
        ObjectLog().Error("Hero action: no bank memory for an offered action\n");
        return nullptr;
    }
    offer->Read(bank, owner, node);
    return offer;
}

void DestroyHeroActionOffer(CHeroActionOffer* offer) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!offer) return;
    // Clear runs first, while the object is still whole; the explicit destructor call frees no
    // memory, which stays with the arena.
    offer->Clear();
    offer->~CHeroActionOffer();
}
