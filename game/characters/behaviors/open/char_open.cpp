/*
 * Describes a nine-state behaviour class as static data and hands it to the class registry. The
 * descriptor can be fetched at any time, but fetching it does not register it.
 */
#include "game/characters/behaviors/open/char_open.h"

#include "engine/platform/contract.h"
#include "game/characters/behaviors/open/open_rules.h"
#include "game/characters/character/character.h"
#include "game/objects/registry/class_registry.h"

namespace {

constexpr int32_t kCharOpenStateCount = 9;

// Indexed by state number; the array and the descriptor's stateCount share one constant, so they
// have to grow together.
constexpr CActorBehaviorStateRecord kCharOpenStates[kCharOpenStateCount] = {
    {{0, 0}, -2}, {{0, 0}, -2}, {{0, 0}, -2}, {{0, 0}, -2},
    {{0, 0}, -2}, {{0, 0}, -2}, {{0, 0}, -2}, {{0, 0x8000000000000088ull}, -2},
    {{0, 0}, -2},
};

CBehaviorClassDesc s_charOpenClass = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("COPN"),
    .defaultStartState = kOpenDoorRequest,
    .parent = &CCharacterBehavior::s_ClassDesc,
    .entityClass = &CCharacter::s_ClassDesc,
    .stateCount = kCharOpenStateCount,
    .stateTable = kCharOpenStates,
};

}  // namespace

CBehaviorClassDesc& CharOpenBehaviorClass() {
    return s_charOpenClass;
}

void RegisterCharOpenBehaviorClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Repeat calls return here, so the registry receives the descriptor once.
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterBehaviorClass(s_charOpenClass);
}
