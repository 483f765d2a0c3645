// The reaction states' own steps beyond their module watch: the situations each keeps raised while it
// lasts (71, which makes other reaction requests wait, and the one that tells which reaction runs), the
// movement mode some set on entry, and the knock-out recovery (17), which holds the body still until the
// knock-out's duration is over.
#include "engine/platform/contract.h"
#include "game/ai/link/ai_link.h"
#include "game/npc/base/npc.h"
#include "game/npc/behaviors/npc_behavior.h"

namespace {

constexpr int32_t kSituationReacting = 71;

// The second situation of each reaction state; -1: 71 alone; -2: none at all.
int32_t ReactionSituationOf(int32_t state) {
    switch (state) {
        case 10:
            return 63;
        case 11:
            return 24;
        case 12:
            return 66;
        case 14:
        case 26:
            return -1;
        case 15:
            return 68;
        case 16:
        case 17:
            return 67;
        case 18:
            return 25;
        case 19:
            return 26;
        case 20:
            return 27;
        case 24:
            return 4;
        default:
            return -2;
    }
}

void HoldStill(CNpc& npc) {
    npc.wantedSpeed = 0.0f;
    if (oxPhysController* body = npc.body) {
        body->SetLinearVelocity({0, 0, 0, 0});
        body->SetAngularVelocity({0, 0, 0, 0});
    }
}

}  // namespace

void CNpcBehavior::RaiseReactionSituations(int32_t index) {
    CNpc* npc = Npc();
    const int32_t second = ReactionSituationOf(index);
    if (!npc || second == -2) return;
    npc->RaiseSituation(kSituationReacting);
    if (second >= 0) npc->RaiseSituation(second);
}

void CNpcBehavior::EnterReaction(int32_t entered) {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpc* npc = Npc();
    if (!npc) return;
    RaiseReactionSituations(entered);
    CAiAgent* actions = npc->GetAiActions(0);
    const int32_t mode = entered == 10 ? 1 : entered >= 18 && entered <= 20 ? 0 : -1;
    if (actions && mode >= 0) {
        actions->requestedMode = mode;
        actions->modeChangeRequested = 1;
    }
    if (entered == 17) HoldStill(*npc);
}

bool CNpcBehavior::TickKnockOutRecovery() {
    CNpc* npc = Npc();
    if (!npc) return false;
    HoldStill(*npc);
    if (stateTime <= m_KnockOutDuration) return false;
    ReturnToSavedState();
    return true;
}
