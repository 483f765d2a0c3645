/*
 * Resets a jet record by assigning a freshly default-initialised one over it.
 */
#include "game/effects/jets/jet_state.h"

void ResetJetState(CJetState& record) {
    record = CJetState();
}
