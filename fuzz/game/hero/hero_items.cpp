// Fuzzes the readers of the hero's behaviour items ("HeroMoves", "HeroGrips" and their kin): any data tree
// read as the item of the hero behaviour class its "ClassId" names, made as the bank makes it, loaded,
// cleared and destroyed. A tree naming no class of the hero is read as the hero's move.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/platform/memory/memlib.h"
#include "engine/platform/oxsys.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "fuzz/object_data_fuzz.h"
#include "game/hero/behaviors/hero_cheat_fly.h"
#include "game/hero/behaviors/hero_fissure_ride.h"
#include "game/hero/behaviors/hero_grip.h"
#include "game/hero/behaviors/hero_heal.h"
#include "game/hero/behaviors/hero_lock_on.h"
#include "game/hero/behaviors/hero_play_anim.h"
#include "game/hero/behaviors/hero_projection.h"
#include "game/hero/behaviors/hero_resuscitation.h"
#include "game/hero/behaviors/hero_wake_up.h"
#include "game/hero/carry/hero_carry.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/hands/hero_hand.h"
#include "game/hero/hands/hero_inventory_hand.h"
#include "game/hero/locomotion/hero_move.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/registry/class_registry.h"

namespace {

bool Setup() {
    if (!TimerInit() || !g_MemoryLib.Init()) return false;
    RegisterHeroClasses();
    RegisterHeroGripBehavior();
    RegisterHeroMoveBehavior();
    RegisterHeroCheatFlyBehavior();
    RegisterHeroLockOnBehavior();
    RegisterHeroCarryBehaviors();
    RegisterHeroHandBehaviorClasses();
    RegisterHeroInventoryHandBehavior();
    RegisterHeroPlayAnimBehavior();
    RegisterHeroProjectionBehaviors();
    RegisterHeroWakeUpBehaviors();
    RegisterHeroResuscitationBehavior();
    RegisterHeroFissureRideBehavior();
    RegisterHeroHealBehavior();
    BuildClassRegistries();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    if (!ready) return 0;
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    const oxXMBNode tree = zorva::fuzz::TreeOf(image, data, size);
    CBehaviorClassDesc** slot = FindBehaviorClass(ReadXmbInt(tree, "ClassId", kNoClassCode));
    const CBehaviorClassDesc* desc =
        slot && (*slot)->size && (*slot)->factory ? *slot : &CHeroMoveBehavior::s_ClassDesc;
    void* memory = std::aligned_alloc(64, (desc->size + 63) & ~size_t{63});
    if (!memory) return 0;
    std::memset(memory, 0, desc->size);
    CBehavior* behavior = desc->factory(memory);
    behavior->classDesc = desc;
    behavior->Load(nullptr, tree);
    behavior->Clear();
    desc->destroy(behavior);
    std::free(memory);
    return 0;
}
