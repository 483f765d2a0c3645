/*
 * Fills a prompt record from its data node and returns its press gauge to the opening state.
 */
#include "game/objects/motions/qte_prompt.h"

#include "engine/platform/xmb/xmb_readers.h"

void CQTEPrompt::Read(CQTEPrompt& prompt, const oxXMBNode& node) {
    CPressGaugeParams::Read(prompt.gauge, node.GetChildByName("triggering_gauge"));
    // Reading the gauge sets only its parameters; this resets its level, flags and timers.
    prompt.ResetGauge();
    prompt.triggeringAction = XmbReadInt(node, "triggering_action", 1);
    prompt.textId = ReadPropertyU64(node, "Text");
}

void CQTEPrompt::ResetGauge() {
    gauge.Reset();
}
