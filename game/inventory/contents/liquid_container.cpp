#include "game/inventory/contents/liquid_container.h"

#include "engine/platform/contract.h"
#include "game/inventory/contents/liquid_content.h"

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
    if (!into || !from || !from->FindFlowPoint(kFlowSpout)) return;
    transferSource = source;
    pouring_ = from;
    from->SetPourTarget(kFlowSpout, into);
    from->SetFlowingOfType(kFlowSpout, true);
}

void CLiquidContainer::OnHeroActionDone() {
    ZORVA_ASSERT_MAIN_THREAD();
    StopTransfer();
}

// Only a link this container made is undone: the source's spout may since pour somewhere else.
void CLiquidContainer::StopTransfer() {
    CLiquidContent* from = pouring_;
    pouring_ = nullptr;
    transferSource = nullptr;
    if (!from || from->GetPourTarget(kFlowSpout) != LiquidContentOf(this)) return;
    from->ClearPourTarget(kFlowSpout);
    from->SetFlowingOfType(kFlowSpout, false);
}
