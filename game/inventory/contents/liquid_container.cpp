/*
 * Ties the first liquid of a source container to this container's own first liquid, so that the
 * source's spout runs into it. Both ends hold the link, pouring_ here and pourLink on the source
 * liquid, and StopTransfer undoes both. The teardown overrides call it before the base, while this
 * container's liquid can still be looked up and compared with the spout's target.
 */
#include "game/inventory/contents/liquid_container.h"

#include "engine/platform/contract.h"
#include "game/inventory/contents/liquid_content.h"

namespace {

const char* NameOf(const IContentsOwner* owner) {
    const char* name = owner ? owner->ContentsName() : nullptr;
    return name ? name : "?";
}

}  // namespace

void CLiquidContainer::Unresolve() {
    StopTransfer();
    CObjectContents::Unresolve();
}

void CLiquidContainer::Clear() {
    StopTransfer();
    CObjectContents::Clear();
}

void CLiquidContainer::SetTransferSource(CObjectContents* source) {
    ZORVA_ASSERT_MAIN_THREAD();
    StopTransfer();
    CLiquidContent* into = LiquidContentOf(this);
    CLiquidContent* from = source != this ? LiquidContentOf(source) : nullptr;
    // The old pour has already ended, so a refused source still leaves this container unlinked.
    if (!into || !from || !from->FindFlowPoint(kFlowSpout)) return;
    // A liquid pours into one container at a time: a link another container made goes first.
    if (from->pourLink) from->pourLink->ForgetSource(*from);
    transferSource = source;
    pouring_ = from;
    from->pourLink = this;
    from->SetPourTarget(kFlowSpout, into);
    // An empty source ignores this start: the link stands, but its spout does not run.
    from->SetFlowingOfType(kFlowSpout, true);
    ObjectLog().Message("Contents of %s: %s pours into them, %d units in them, %d in it\n", NameOf(owner),
                        NameOf(source->owner), into->GetUnitCount(), from->GetUnitCount());
}

void CLiquidContainer::ForgetSource(CLiquidContent& source) {
    if (pouring_ == &source) StopTransfer();
}

void CLiquidContainer::OnHeroActionDone() {
    ZORVA_ASSERT_MAIN_THREAD();
    StopTransfer();
}

// Only a link this container made is undone: the source's spout may since pour somewhere else.
void CLiquidContainer::StopTransfer() {
    // The link fields are cleared before the spout is stopped, so a repeated call finds no source
    // and returns.
    CLiquidContent* from = pouring_;
    pouring_ = nullptr;
    transferSource = nullptr;
    if (from && from->pourLink == this) from->pourLink = nullptr;
    CLiquidContent* into = LiquidContentOf(this);
    if (!from || from->GetPourTarget(kFlowSpout) != into) return;
    from->ClearPourTarget(kFlowSpout);
    from->SetFlowingOfType(kFlowSpout, false);
    ObjectLog().Message("Contents of %s: the pour stops, %d units in them, %d in the source\n", NameOf(owner),
                        into ? into->GetUnitCount() : 0, from->GetUnitCount());
}
