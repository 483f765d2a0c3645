// Changing seats: a character holding a place takes one of the place's possible links to another place of
// the same set, into it when it is free, or by changing places with the character who holds it.
#include "engine/platform/contract.h"
#include "game/npc/hotpoints/link_actions.h"
#include "game/objects/entities/entity.h"
#include "game/vehicles/holdpositions/hold_link_command.h"
#include "game/vehicles/holdpositions/hold_position.h"

namespace {

// A possible link as the two-occupant tests see it: the place it leads to and its validity.
class CPossibleLinkObject final : public ILinkObject {
  public:
    void Read(CResourceBank*, const oxXMBNode&) override {}
    void Release() override { link = nullptr; }
    void Term() override {}
    const void* Target() const override { return link ? link->linkTo : nullptr; }
    const CLinkCondition* Condition() const override { return link ? &link->validity : nullptr; }
    const CHoldLinkAction* link = nullptr;
};

std::unique_ptr<ILinkObject> MakePossibleLinkObject() {
    return std::make_unique<CPossibleLinkObject>();
}

// The place's possible links as a link action set (the ways out of it, each found by its target place).
void PossibleLinkWays(const CHoldPosition& place, CLinkActionSet& ways) {
    const int32_t count = static_cast<int32_t>(place.possibleLinks.size());
    if (!ways.Construct(count, MakePossibleLinkObject)) return;
    for (int32_t i = 0; i < count; ++i)
        static_cast<CPossibleLinkObject*>(ways[i].link.get())->link = place.possibleLinks[size_t(i)].get();
}

}  // namespace

CHoldPosition* CHoldPositionSet::ChangeHeroSeat(CEntity* hero, const CHoldInput& input,
                                                ILinkHeroAction& action, int32_t* reason) {
    ZORVA_ASSERT_MAIN_THREAD();
    CHoldPosition* from = PlaceUsedBy(hero);
    if (!from || !owner) return nullptr;
    // The stick as a direction in the world, for the links that point toward their place.
    const float ahead[2] = {0.0f, 1.0f};
    float stick[2] = {};
    Vec4 direction = {0.0f, 0.0f, 0.0f, 0.0f};
    GetStickExitDirection(owner->rotation, input, ahead, stick, direction);
    for (const std::unique_ptr<CHoldLinkAction>& link : from->possibleLinks) {
        CHoldPosition* to = link ? link->linkTo : nullptr;
        if (!to || to == from) continue;
        CEntity* other = to->occupant;
        if (!other || other == hero) {
            if (!from->TryLinkAction(0, *link, hero, &input, false, owner, reason, to, direction)) continue;
            Unseat(*from, hero);
            if (Seat(*to, hero, 0, reason)) return to;
            Seat(*from, hero, 0, nullptr);  // the place he left takes him back
            continue;
        }
        // Another character holds it: the player's command first, then both ways of the exchange.
        if (!CommandHolds(link->command, *from, to, direction, input, false)) {
            if (reason) *reason = kHoldCommand;
            continue;
        }
        CLinkActionSet fromWays, toWays;
        PossibleLinkWays(*from, fromWays);
        PossibleLinkWays(*to, toWays);
        const CHoldPositionSeat seat(*from, &fromWays), target(*to, &toWays);
        if (!CLinkAction::TestHeroAction(action, seat, &target, owner, reason)) continue;
        // A character only marked as the holder keeps only the mark; one seated there sits in the other
        // place.
        const bool otherSeated = to->inUse != 0;
        const int32_t otherKind = CLinkAction::CategoryOf(other);
        Unseat(*to, other);
        Unseat(*from, hero);
        if (!Seat(*to, hero, 0, reason)) {
            Seat(*from, hero, 0, nullptr);
            if (otherSeated)
                Seat(*to, other, otherKind, nullptr);
            else
                to->SetOccupant(other, 0);
            return nullptr;
        }
        if (otherSeated)
            Seat(*from, other, otherKind, nullptr);
        else
            from->SetOccupant(other, 0);
        return to;
    }
    return nullptr;
}
