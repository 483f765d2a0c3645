#include "game/characters/character/fight_lock_creature.h"

#include <cmath>

#include "engine/platform/contract.h"

IHeroFightLock* g_HeroFightLock = nullptr;

namespace {

float Wrap16(float angle) {
    constexpr float kTwoPi = 6.28318530718f;
    const auto steps = static_cast<int64_t>(angle * 65536.0f / kTwoPi);
    return static_cast<float>(static_cast<uint32_t>(steps) & 0xFFFFu) * kTwoPi / 65536.0f;
}

}  // namespace

int32_t FightLockPlace(const IHeroFightLock& lock, const CEntity* creature) {
    ZORVA_ASSERT_MAIN_THREAD();
    const int32_t index = lock.GetIndex(creature);
    if (index < 0) return -1;
    if (lock.HasCurrentTarget()) return index;
    // Without a current target the lock numbers from 1, newest first: place 0, before the hero, would stay
    // empty. The places go by arrival instead, the earliest before him, so a newcomer never takes one held.
    return lock.CreatureCount() - index;
}

float FightLockPlaceAngle(const Vec4& heroForward, int32_t place, int32_t count,
                          const FightLockCreatureSettings& settings) {
    float heading = std::atan2(heroForward.z, heroForward.x);
    if (settings.angleGridInFront > 0.0f)
        heading = std::trunc(heading / settings.angleGridInFront) * settings.angleGridInFront;
    if (place <= 0) return heading;
    const float step = settings.angleRangeInFront / float(count > 0 ? count : 1);
    const int32_t k = (place & 1) ? (place + 1) / 2 : -place / 2;
    return Wrap16(heading + float(k) * step);
}
