// A quick-time prompt set-up: the press gauge the player fills by pressing one button, the button asked
// for and the help text shown beside it. Components that start a quick-time event (the grip, the run, the
// phone...) keep one each and copy it whole into the hero's prompt display when they start it; the record
// is plain data, read from the component's own data block.
#pragma once

#include <cstdint>

#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/motions/fades.h"

struct CQTEPrompt {
    // "triggering_gauge" (the gauge keys with their defaults), then "triggering_action" (1) and "Text" (0);
    // the gauge starts empty and draining.
    static void Read(CQTEPrompt& prompt, const oxXMBNode& node);
    // Empty, draining, pressing flag set, sampling due at the first update: the state a prompt opens in.
    void ResetGauge();

    CPressGauge gauge;
    int32_t triggeringAction = 1;  // 1-4: a, b, x, y; 5: back; 6: left trigger
    uint64_t textId = 0;           // language text of the help line; 0 for the default one
};
