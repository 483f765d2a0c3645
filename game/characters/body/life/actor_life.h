// The health record of an actor whose data has a "Life" block: its health, an optional shield that recharges
// after a quiet delay, and the regeneration that keeps a knocked-down actor down until enough health has
// come back. The actor decides what a hit costs and what death means; the record keeps the numbers and
// says what a damage does to them. Main thread only.
#pragma once

#include <cstdint>

class oxXMBNode;

// What a damage does, by precedence: lethal over shield broken over negligible.
enum ELifeOutcome : uint32_t {
    kLifeNormal = 0,        // taken, the actor survives it
    kLifeShieldBroken = 1,  // the shield is emptied by it
    kLifeLethal = 2,        // at least the current health
    kLifeNegligible = 3,    // what is actually taken is below 0.1
};

class CActorLife {
  public:
    // The six keys of the "Life" block; the state fields are set by Refill.
    void Read(const oxXMBNode& node);
    // Full health and shield, flags cleared, shield timer 0.
    void Refill();
    // One frame of dt seconds: health regeneration, standing up, shield recharge.
    void Update(float dt);
    // The damage's outcome; a dry run changes nothing but the shield and its timer of a lethal damage.
    uint32_t ApplyDamage(float damage, bool dryRun);
    bool CanRegenerate() const { return regenerationTime > 0.0f && !dead; }
    // Alive while health is above 0 and the dead flag is clear.
    bool IsAlive() const { return health > 0.0f && !dead; }

    float maxHealth = 100.0f;
    float regenerationTime = 0.0f;  // seconds from 0 to full; 0: never regenerates nor is knocked down
    float standUpPercent = 30.0f;
    float maxShield = 25.0f;      // 0: no shield
    float shieldDelay = 3.0f;     // quiet seconds after the last damage before the shield recharges
    float shieldDuration = 1.5f;  // seconds from 0 to full
    float health = 0.0f;
    uint8_t knockedDown = 0;
    uint8_t regenerating = 0;  // the knocked-down flag as of the last applied damage
    uint8_t dead = 0;          // set by the owner
    float shield = 0.0f;
    float shieldTimer = 0.0f;  // seconds since the last applied damage
};
