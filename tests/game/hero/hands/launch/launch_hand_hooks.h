// What a launch hand's test double answers for the hooks every launch hand shares: the hand layer's end, the
// discard, the pockets read, the emptied hand and the pocket asked for, each from the double's fields or
// noted in its log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/hero/hands/launch/launch_hand.h"

namespace zorva::test {

template <typename Hand>
class LaunchHandHooks : public Hand {
  public:
    bool HandLayerEnded() const override { return ended; }
    void DiscardHeld() override { log.push_back("discard"); }
    bool ReadPockets(CRefillEntry (&out)[12]) const override {
        for (int32_t i = 0; i < 12; ++i)
            out[i] = i < int32_t(pockets.size()) ? pockets[i] : CRefillEntry{};
        return hasInventory;
    }
    void EmptyHand() override { log.push_back("empty"); }
    void RequestTakePocket(int32_t pocket) override { log.push_back("take " + std::to_string(pocket)); }

    std::vector<std::string> log;
    std::vector<CRefillEntry> pockets;
    bool hasInventory = true;
    bool ended = false;
};

}  // namespace zorva::test
