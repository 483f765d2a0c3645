// The liquid side of an object's contents, as the hero's pour sees it: the container he pours into links
// its first liquid to the container in his hand (its transfer source), whose spout then runs into it.
// Main thread only.
#pragma once

#include "game/inventory/contents/object_contents.h"

class CLiquidContent;

class CLiquidContainer : public CObjectContents {
  public:
    void Unresolve() override;
    void Clear() override;
    // The source's spout pours into this container's first liquid while linked; null unlinks and stops it.
    // A source without a liquid or a spout, or a container without a liquid, links nothing.
    void SetTransferSource(CObjectContents* source) override;
    // The hero's fill or empty step is over: whatever poured into this container stops.
    void OnHeroActionDone() override;
    // The source's liquid goes (its object's teardown): the pour from it stops while it is still whole.
    void ForgetSource(CLiquidContent& source);

  private:
    void StopTransfer();
    CLiquidContent* pouring_ = nullptr;
};
