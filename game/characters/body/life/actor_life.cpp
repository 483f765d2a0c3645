/*
 * Keeps the arithmetic of health, shield and regeneration on one set of numbers. Read fills only
 * the limits, so Refill has to follow it before the current values mean anything. After that
 * ApplyDamage lowers the values and Update raises them, and they share two flags: damage sets or
 * clears regenerating, while Update only ever takes knockedDown back.
 */
#include "game/characters/body/life/actor_life.h"

#include <algorithm>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"

void CActorLife::Read(const oxXMBNode& node) {
    maxHealth = XmbReadFloat(node, "Health_Max", 100.0f);
    regenerationTime = XmbReadFloat(node, "RegenerationTime", 0.0f);
    standUpPercent = XmbReadFloat(node, "LifePercentToStandUp", 30.0f);
    maxShield = XmbReadFloat(node, "Shield_Max", 25.0f);
    shieldDelay = XmbReadFloat(node, "Shield_Regeneration_Delay", 3.0f);
    shieldDuration = XmbReadFloat(node, "Shield_Regeneration_Duration", 1.5f);
}

void CActorLife::Refill() {
    health = maxHealth;
    knockedDown = regenerating = dead = 0;
    shield = maxShield;
    shieldTimer = 0.0f;
}

void CActorLife::Update(float dt) {
    ZORVA_ASSERT_MAIN_THREAD();
    // With maxHealth 100 and regenerationTime 5, a frame of 0.1 s adds 2.
    if (regenerationTime > 0.0f && !dead && regenerating && health < maxHealth)
        health = std::min(health + maxHealth / regenerationTime * dt, maxHealth);
    // Down until the percentage reaches the threshold; health keeps regenerating to full after that.
    if (knockedDown) knockedDown = standUpPercent > health / maxHealth * 100.0f;
    if (maxShield > 0.0f) {
        shieldTimer += dt;
        // A zero duration would divide by zero: the shield then comes back whole at once.
        if (shieldTimer > shieldDelay)
            shield = shieldDuration > 0.0f ? std::min(shield + maxShield / shieldDuration * dt, maxShield)
                                           : maxShield;
    }
}

uint32_t CActorLife::ApplyDamage(float damage, bool dryRun) {
    float taken = damage;
    const bool lethal = damage >= health;
    if (lethal) {
        // Capped so that health lands on exactly 0: a damage of 40 on health 30 takes 30.
        taken = health;
        shield = 0.0f;
        shieldTimer = 0.0f;
    }
    // Tested before the shield is lowered, so a dry run gets the same answer.
    const bool shieldBroken = maxShield > 0.0f && shield - damage <= 0.0f;
    if (!dryRun) {
        health -= taken;
        if (maxShield > 0.0f) {
            // The shield loses the whole damage but absorbs none of it.
            shield = std::max(shield - damage, 0.0f);
            shieldTimer = 0.0f;
        }
        if (regenerationTime > 0.0f && !dead) {
            if (!knockedDown) knockedDown = health <= 0.0f;
            // A hit that leaves a standing actor above 0 clears regenerating: health stops
            // climbing until the next knock-down.
            regenerating = knockedDown;
        }
    }
    if (lethal) return kLifeLethal;
    if (shieldBroken) return kLifeShieldBroken;
    if (taken < 0.1f) return kLifeNegligible;
    return kLifeNormal;
}
