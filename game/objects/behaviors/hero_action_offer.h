// An action an entity offers the hero, as the entities that embed one see it: read from the entity's data,
// resolved against its bank, tested and handed to the hero every frame, released with the entity. The hero
// side makes them (it alone knows the hero); the entities below it hold them through this interface and
// get one only once the game's start-up has installed the maker. Main thread only.
#pragma once

#include <cstdint>

class CCamera;
class CEntity;
class CResourceBank;
class oxXMBNode;

class CHeroActionOffer {
  public:
    virtual ~CHeroActionOffer() = default;
    // The owner may be null while it loads: the first update names it.
    virtual void Read(CResourceBank* bank, CEntity* owner, const oxXMBNode& node) = 0;
    virtual void Clear() = 0;
    virtual void Resolve(CResourceBank* bank) = 0;
    virtual void Unresolve() = 0;
    // The per-frame test and hand-over, with the owner's own descriptor.
    virtual void UpdateOffer(CEntity* owner) = 0;
    // The camera shown while the action is possible; null when none.
    virtual CCamera* PossibleActionCamera() const = 0;
    // A disabled offer is neither tested nor handed to the hero.
    virtual void SetEnabled(bool on) = 0;
    virtual bool IsEnabled() const = 0;
};

// Builds an offer in the bank's arena (null when the arena is full).
using HeroActionOfferMaker = CHeroActionOffer* (*)(CResourceBank* bank);
// Null removes the maker.
void SetHeroActionOfferMaker(HeroActionOfferMaker maker);
// An offer read from the node (null without a maker, without room in the arena: logged).
CHeroActionOffer* CreateHeroActionOffer(CResourceBank* bank, CEntity* owner, const oxXMBNode& node);
// Cleared and destroyed in place (the arena keeps the memory); null is nothing.
void DestroyHeroActionOffer(CHeroActionOffer* offer);
